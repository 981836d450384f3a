#!/usr/bin/env bash
# CI: installs Rowvane into a fresh prefix, then builds and runs the host
# projects in tests/consumers: one that uses find_package against the
# installed tree (at C++11 and at C++20), one that uses pkg-config, one that
# adds the sources with add_subdirectory. Then the release archives of the
# Linux x86-64 and arm64 builds: each is unpacked into a fresh folder and a
# host is built from it and run (arm64 under qemu-user), as is a host
# cross-built against an installed arm64 prefix. Then CMake 3.16, the oldest
# the library builds with (../shared/tools/, unpacked into a fresh folder):
# the top-level defaults as with the presets' CMake, the library built,
# installed and packed by it, a 3.16 host finding it with find_package, and a
# 3.16 host adding the sources with add_subdirectory. Fails when any of them
# fails.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source_dir=$PWD

. .ci/packages.sh
# make: the pkg-config host is a Makefile.
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_pkg_config[@]}" make "${packages_other_cpus[@]}"
export CMAKE_GENERATOR=Ninja

version=$(sed -n 's/^project(Rowvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/rowvane-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
arm64=(qemu-aarch64 -L /usr/aarch64-linux-gnu)

# The library and rowvane-show for PLATFORM, built with the toolchain
# arguments given, installed into $work/PLATFORM and packed into
# $work/archives; the build tree is removed so that the consumers can only
# see the installed files.
build() {
  local platform=$1
  shift
  cmake -S . -B "$work/build-$platform" -DROWVANE_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$work/build-$platform" -j "$jobs" >/dev/null
  cmake --install "$work/build-$platform" --prefix "$work/$platform" >/dev/null
  cpack --config "$work/build-$platform/CPackConfig.cmake" -B "$work/archives" | grep 'package: '
  rm -rf "$work/build-$platform"
}
build linux-x86_64
build linux-aarch64 -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/linux-aarch64.cmake"
prefix=$work/linux-x86_64

# An archive unpacked into a fresh folder: the folder inside it.
unpack() {
  local archive=$work/archives/Rowvane-$version-$1.tar.gz
  mkdir "$work/unpacked-$1"
  tar -xzf "$archive" -C "$work/unpacked-$1"
  echo "$work/unpacked-$1/Rowvane-$version-$1"
}

# The find_package host, built in $work/NAME against PREFIX with the
# arguments given, run by RUN... from its build tree, whose run path leads to
# PREFIX.
cmake_host() {
  local name=$1 prefix=$2
  shift 2
  local args=() run=()
  while (($#)) && [[ $1 != -- ]]; do args+=("$1"); shift; done
  (($#)) && shift && run=("$@")
  cmake -S tests/consumers/find-package -B "$work/$name" -DCMAKE_PREFIX_PATH="$prefix" \
    -DEXPECTED_VERSION="$version" "${args[@]}" >/dev/null
  cmake --build "$work/$name" >/dev/null
  mkdir -p "$work/$name/scratch"
  printf '%s: ' "$name"
  "${run[@]}" "$work/$name/consumer" "$work/$name/scratch"
}

passed=0
failed=0
run() {
  local name=$1
  shift
  echo "== consumer: $name"
  # A subshell of its own, so that set -e stops the case at its first error.
  set +e
  (set -e; "$@")
  local status=$?
  set -e
  if ((status == 0)); then
    passed=$((passed + 1))
  else
    echo "== consumer: $name FAILED"
    failed=$((failed + 1))
  fi
}

installed_layout() {
  local lib=$prefix/lib
  test -f "$prefix/include/rowvane.h"
  test "$(readlink "$lib/librowvane.so")" = "librowvane.so.$major"
  test "$(readlink "$lib/librowvane.so.$major")" = "librowvane.so.$version"
  test -f "$lib/librowvane.so.$version"
  readelf -d "$lib/librowvane.so.$version" | grep -q "Library soname: \[librowvane.so.$major\]"
  test -f "$lib/cmake/Rowvane/RowvaneConfig.cmake"
  test -f "$lib/cmake/Rowvane/RowvaneConfigVersion.cmake"
  test -f "$lib/pkgconfig/rowvane.pc"
  cmp LICENSE "$prefix/share/doc/Rowvane/LICENSE"
  # The tool, installed with the library, finds it by its run path.
  test "$("$prefix/bin/rowvane-show" -n 0 examples/sample.csv | head -n 1)" = "4 rows in 5 lines"
}

# The host installed beside the library runs by its RUNPATH alone.
find_package_host() {
  cmake -S tests/consumers/find-package -B "$work/find-package" \
    -DCMAKE_PREFIX_PATH="$prefix" -DEXPECTED_VERSION="$version"
  cmake --build "$work/find-package"
  cmake --install "$work/find-package" --prefix "$prefix"
  readelf -d "$prefix/bin/consumer" | grep -qF 'Library runpath: [$ORIGIN/../lib]'
  mkdir -p "$work/find-package/scratch"
  "$prefix/bin/consumer" "$work/find-package/scratch"
}

pkg_config_host() {
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  test "$(pkg-config --modversion rowvane)" = "$version"
  mkdir -p "$work/pkg-config/scratch"
  make -C "$work/pkg-config" -f "$source_dir/tests/consumers/pkg-config/Makefile"
  "$work/pkg-config/consumer" "$work/pkg-config/scratch"
}

find_package_cxx20_host() {
  cmake_host find-package-cxx20 "$prefix" -DHOST_CXX_STANDARD=20
}

# The archive's CMake package and pkg-config file find its files where it
# was unpacked.
archive_host() {
  local unpacked
  unpacked=$(unpack linux-x86_64)
  echo "unpacked: $(cd "$unpacked" && ls -m)"
  cmp LICENSE "$unpacked/share/doc/Rowvane/LICENSE"
  cmake_host archive-x86_64 "$unpacked"
  grep -F "Rowvane_DIR:PATH=$unpacked/lib/cmake/Rowvane" "$work/archive-x86_64/CMakeCache.txt" >/dev/null
  export PKG_CONFIG_PATH=$unpacked/lib/pkgconfig
  test "$(pkg-config --variable=libdir rowvane)" -ef "$unpacked/lib"
  mkdir -p "$work/archive-pkg-config/scratch"
  make -s -C "$work/archive-pkg-config" -f "$source_dir/tests/consumers/pkg-config/Makefile"
  "$work/archive-pkg-config/consumer" "$work/archive-pkg-config/scratch"
}

# Cross-built with the toolchain file, the prefix found through
# CMAKE_PREFIX_PATH alone; run under qemu-user.
arm64_host() {
  local toolchain=-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/linux-aarch64.cmake
  cmake_host arm64-cxx11 "$work/linux-aarch64" "$toolchain" -- "${arm64[@]}"
  cmake_host arm64-cxx20 "$work/linux-aarch64" "$toolchain" -DHOST_CXX_STANDARD=20 -- "${arm64[@]}"
  readelf -h "$work/arm64-cxx11/consumer" | grep -q 'Machine: *AArch64'
  local unpacked
  unpacked=$(unpack linux-aarch64)
  cmake_host archive-arm64 "$unpacked" "$toolchain" -- "${arm64[@]}"
  # rowvane-show from the archive runs by its run path.
  test "$("${arm64[@]}" "$unpacked/bin/rowvane-show" -n 0 examples/sample.csv | head -n 1)" = "4 rows in 5 lines"
}

# The subdirectory host, built in $work/NAME by the CMake in folder BIN
# (PATH's by default).
subdirectory_host() {
  local name=${1:-subdirectory} bin=${2:+$2/}
  "${bin}cmake" -S tests/consumers/subdirectory -B "$work/$name"
  "${bin}cmake" --build "$work/$name" -j "$jobs"
  mkdir -p "$work/$name/scratch"
  "$work/$name/consumer" "$work/$name/scratch"
  # Rowvane's installs are off in a host: the host's install is its program.
  "${bin}cmake" --install "$work/$name" --prefix "$work/$name-prefix"
  test "$(cd "$work/$name-prefix" && find . -type f)" = ./bin/consumer
}

# CMake 3.16 (ROWVANE_CMAKE_316 names the archive elsewhere).
cmake_316=${ROWVANE_CMAKE_316:-$(cd .. && pwd)/shared/tools/cmake-3.16.9-linux-x86_64.tar.xz}
old_cmake=$work/cmake-3.16/bin
mkdir -p "$work/cmake-3.16"
tar -xJf "$cmake_316" -C "$work/cmake-3.16"
"$old_cmake/cmake" --version | grep -qx 'cmake version 3.16.9'

# A fresh configure of the whole tree gives the same top-level settings with
# CMake 3.16 as with the presets' CMake.
cmake_316_defaults() {
  local bin
  for bin in "$old_cmake/" ""; do
    "${bin}cmake" -S . -B "$work/defaults-${bin:+3.16}" >/dev/null
    grep -E '^(CMAKE_BUILD_TYPE|ROWVANE_[A-Z_]*):' "$work/defaults-${bin:+3.16}/CMakeCache.txt" | sort \
      >"$work/defaults-${bin:+3.16}.txt"
  done
  cat "$work/defaults-.txt"
  diff "$work/defaults-.txt" "$work/defaults-3.16.txt"
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/defaults-3.16.txt"
  grep -qx 'ROWVANE_INSTALL:BOOL=ON' "$work/defaults-3.16.txt"
}

# Built, installed and packed by CMake 3.16, found by a host that asks for
# 3.16, configured by 3.16; the archive's rowvane.pc names its own folder.
cmake_316_find_package() {
  local build=$work/build-3.16 prefix=$work/prefix-3.16
  "$old_cmake/cmake" -S . -B "$build" -DROWVANE_BUILD_TESTS=OFF >/dev/null
  "$old_cmake/cmake" --build "$build" -j "$jobs" >/dev/null
  "$old_cmake/cmake" --install "$build" --prefix "$prefix" >/dev/null
  test -f "$prefix/share/doc/Rowvane/LICENSE"
  "$old_cmake/cpack" --config "$build/CPackConfig.cmake" -B "$work/archives-3.16" >/dev/null
  tar -xzOf "$work/archives-3.16/Rowvane-$version-linux-x86_64.tar.gz" \
    "Rowvane-$version-linux-x86_64/lib/pkgconfig/rowvane.pc" | grep -qx 'prefix=${pcfiledir}/../..'
  "$old_cmake/cmake" -S tests/consumers/find-package -B "$work/find-package-3.16" \
    -DCMAKE_PREFIX_PATH="$prefix" -DEXPECTED_VERSION="$version"
  "$old_cmake/cmake" --build "$work/find-package-3.16"
  mkdir -p "$work/find-package-3.16/scratch"
  "$work/find-package-3.16/consumer" "$work/find-package-3.16/scratch"
}

run "installed files" installed_layout
run find_package find_package_host
run "find_package, C++20" find_package_cxx20_host
run pkg-config pkg_config_host
run add_subdirectory subdirectory_host
run "CMake 3.16: the top-level defaults" cmake_316_defaults
run "CMake 3.16: built, installed, packed, found by find_package" cmake_316_find_package
run "CMake 3.16: add_subdirectory" subdirectory_host subdirectory-3.16 "$old_cmake"
run "release archive, Linux x86-64" archive_host
run "Linux arm64: installed prefix and release archive, under qemu" arm64_host

echo "consumers: $passed passed, $failed failed"
((failed == 0))
