#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine and builds
# the third-party libraries for mingw into a cache outside the repository.
# Idempotent: a second run finds everything in place and returns quickly.
set -euo pipefail
shopt -s inherit_errexit

CACHE="${ZORVI_DEPS_CACHE:-$HOME/.cache/zorvi-deps}"
JOBS="$(nproc)"

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev cmake ninja-build make googletest rapidjson-dev clang-format
  wine wine64 xvfb xdotool x11-apps imagemagick python3 dpkg-dev xz-utils perl
  openssl osslsigncode 7zip
)

log() { printf '[bootstrap] %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
apt_update_once() {
  if [ "$apt_updated" = 0 ]; then
    # Third-party lists on a machine may be unreachable; Debian's own are enough.
    as_root apt-get update -qq || log "apt-get update reported errors; continuing"
    apt_updated=1
  fi
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    apt_update_once
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

enable_deb_src() {
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    log "adding deb-src entries"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      as_root tee /etc/apt/sources.list.d/zorvi-deb-src.sources >/dev/null
    apt_updated=0
  fi
}

# Fetches a Debian source package's orig tarball into $CACHE/src/NAME and
# prints its path. The .dsc of a package with a security update may be gone
# while the orig tarball is still served; the tarball is all that is needed.
fetch_orig() {
  local name="$1" dir="$CACHE/src/$1"
  local found
  found=$(ls "$dir"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
  if [ -z "$found" ]; then
    enable_deb_src
    apt_update_once
    mkdir -p "$dir"
    # Newest version first; an older one when the newest is not served.
    local v
    for v in "" $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -ruV); do
      (cd "$dir" && apt-get source --download-only "$name${v:+=$v}" >/dev/null 2>&1 || true)
      found=$(ls "$dir"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
      [ -z "$found" ] || break
    done
    [ -n "$found" ] || { log "could not fetch the source of $name"; exit 1; }
  fi
  printf '%s\n' "$found"
}

# The cache key: the tarball's name without its package name and suffix.
version_of() { basename "$1" | sed -E 's/^[^_]+_//; s/\.orig\.tar\..*$//'; }

build_openssl() {
  local tarball ver prefix
  tarball=$(fetch_orig openssl)
  ver=$(version_of "$tarball")
  prefix="$CACHE/openssl-$ver"
  if [ -f "$prefix/lib/libcrypto.a" ]; then echo "$prefix"; return; fi
  log "building libcrypto $ver for mingw (with assembler)"
  local work; work=$(mktemp -d)
  tar -xf "$tarball" -C "$work"
  local srcdir; srcdir=$(find "$work" -maxdepth 1 -mindepth 1 -type d | head -n1)
  local build_log="$work/build.log"
  if ! (cd "$srcdir" &&
    ./Configure mingw64 no-shared no-tests no-module no-engine no-dso \
      --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix.tmp" --libdir=lib &&
    make -j"$JOBS" build_libs &&
    mkdir -p "$prefix.tmp/lib" "$prefix.tmp/include" &&
    cp libcrypto.a "$prefix.tmp/lib/" &&
    cp -r include/openssl "$prefix.tmp/include/") >"$build_log" 2>&1; then
    tail -n 40 "$build_log" >&2
    log "building libcrypto failed"
    exit 1
  fi
  rm -rf "$work" "$prefix"
  mv "$prefix.tmp" "$prefix"
  echo "$prefix"
}

unpack_sources() { # name subdir-wanted -> prints extracted source root
  local name="$1" tarball ver dest
  tarball=$(fetch_orig "$name")
  ver=$(version_of "$tarball")
  dest="$CACHE/$name-$ver-src"
  if [ ! -d "$dest" ]; then
    local work; work=$(mktemp -d)
    mkdir -p "$work/x"
    tar -xf "$tarball" -C "$work/x"
    # Tarballs either hold one top folder or the tree itself.
    local entries; entries=$(ls -A "$work/x" | wc -l)
    if [ "$entries" = 1 ] && [ -d "$work/x/$(ls -A "$work/x")" ]; then
      mv "$work/x/$(ls -A "$work/x")" "$dest"
    else
      mv "$work/x" "$dest"
    fi
    rm -rf "$work"
  fi
  echo "$dest"
}

main() {
  mkdir -p "$CACHE"
  # Two builds on one machine (two checkouts' `make test` at once) share the
  # cache, and apt's lock fails the second install: one bootstrap at a time,
  # the next finding everything in place.
  exec 9>"$CACHE/.bootstrap.lock"
  flock 9
  install_packages
  local ssl zlibsrc lzmasrc
  ssl=$(build_openssl)
  zlibsrc=$(unpack_sources zlib)
  lzmasrc=$(unpack_sources 7zip)
  # Replaced whole, never rewritten in place: another build's CMake may be
  # reading it.
  local deps="$CACHE/deps.cmake"
  cat >"$deps.$$" <<EOT
set(ZORVI_OPENSSL_ROOT "$ssl")
set(ZORVI_MINIZIP_SRC "$zlibsrc/contrib/minizip")
set(ZORVI_LZMA_SRC "$lzmasrc/C")
EOT
  if cmp -s "$deps.$$" "$deps"; then
    rm -f "$deps.$$"
  else
    mv -f "$deps.$$" "$deps"
  fi
  log "dependencies ready in $CACHE"
}

main "$@"
