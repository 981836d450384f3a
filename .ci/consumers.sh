#!/usr/bin/env bash
# CI: installs Rowvane into a fresh prefix, then builds and runs the host
# projects in tests/consumers: one that uses find_package against the
# installed tree, one that uses pkg-config, one that adds the sources with
# add_subdirectory. Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

. .ci/packages.sh
# make: the pkg-config host is a Makefile.
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_pkg_config[@]}" make
export CMAKE_GENERATOR=Ninja

version=$(sed -n 's/^project(Rowvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/rowvane-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

# The library and rowvane-show, installed; the build tree is removed so
# that the consumers can only see the installed files.
cmake -S . -B "$work/build" -DROWVANE_BUILD_TESTS=OFF
cmake --build "$work/build" -j "$jobs"
cmake --install "$work/build" --prefix "$work/prefix"
rm -rf "$work/build"
prefix=$work/prefix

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

subdirectory_host() {
  cmake -S tests/consumers/subdirectory -B "$work/subdirectory"
  cmake --build "$work/subdirectory" -j "$jobs"
  mkdir -p "$work/subdirectory/scratch"
  "$work/subdirectory/consumer" "$work/subdirectory/scratch"
  # Rowvane's installs are off in a host: the host's install is its program.
  cmake --install "$work/subdirectory" --prefix "$work/subdirectory-prefix"
  test "$(cd "$work/subdirectory-prefix" && find . -type f)" = ./bin/consumer
}

run "installed files" installed_layout
run find_package find_package_host
run pkg-config pkg_config_host
run add_subdirectory subdirectory_host

echo "consumers: $passed passed, $failed failed"
((failed == 0))
