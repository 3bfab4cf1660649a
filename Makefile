# The two commands of the README: `make demo` and `make test`. Each installs
# what it needs first (Debian packages, third-party libraries in a cache
# outside the repository).

BUILD ?= out
DEPS_CACHE ?= $(HOME)/.cache/zorvi-deps
JOBS ?= $(shell nproc)
export ZORVI_DEPS_CACHE := $(DEPS_CACHE)

.PHONY: all bootstrap configure build test demo clean format

all: build

bootstrap:
	@bash tools/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DZORVI_DEPS_FILE=$(DEPS_CACHE)/deps.cmake >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash tools/run_tests.sh $(BUILD) $(JOBS)

demo: build
	@bash tools/demo.sh $(BUILD)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
