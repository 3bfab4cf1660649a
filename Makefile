# The two commands of the README: `make demo` and `make test`. Each installs
# what it needs first (Debian packages, third-party libraries in a cache
# outside the repository).

BUILD ?= out
# The product that `make demo` runs is built apart from the tests' build,
# which keeps the DCHECKs: switching between the two rebuilds nothing.
DEMO_BUILD ?= $(BUILD)-demo
DEPS_CACHE ?= $(HOME)/.cache/zorvi-deps
JOBS ?= $(shell nproc)
export ZORVI_DEPS_CACHE := $(DEPS_CACHE)

.PHONY: all bootstrap configure build test demo screenshots clean format

all: build

bootstrap:
	@bash tools/bootstrap.sh

# DCHECKs on for the builds that run the tests.
configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DZORVI_DEPS_FILE=$(DEPS_CACHE)/deps.cmake \
	  -DZORVI_DCHECK_ALWAYS_ON=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash tools/run_tests.sh $(BUILD) $(JOBS)

# Pictures of the installer window's pages in English and Russian, which
# its tests take under Xvfb: $(BUILD)/screenshots/windows-<version>/.
screenshots: build
	@bash tools/run_tests.sh $(BUILD) $(JOBS) -R 'installer_ui_(end_to_end_)?unittests'
	@echo "Screenshots in $(BUILD)/screenshots/"

demo: bootstrap
	@cmake -S . -B $(DEMO_BUILD) -G Ninja --no-warn-unused-cli \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DZORVI_DEPS_FILE=$(DEPS_CACHE)/deps.cmake \
	  -DZORVI_DCHECK_ALWAYS_ON=OFF >/dev/null
	@cmake --build $(DEMO_BUILD) -j $(JOBS) --target installer zorvi sample_package sample_package_next
	@bash tools/demo.sh $(DEMO_BUILD)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
