#!/usr/bin/env bash
# CI stage for the Windows and macOS libraries: installs the cross tools a
# fresh Debian machine lacks, builds rowvane.dll with mingw-w64 and runs the
# whole test suite under wine, builds librowvane.dylib and the test programs
# for macOS 10.12 with clang-14 and ld64.lld, and checks both libraries.
# Fails on any failing step.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

. .ci/packages.sh
packages=("${packages_build[@]}" "${packages_cross[@]}")
# The macOS SDK files come from an npm package.
command -v npm >/dev/null || packages+=(npm)
bash .ci/install-missing.sh "${packages[@]}"

echo "== Windows: build, then the test suite under wine"
cmake --workflow --preset windows --fresh
cmake/check-dll.sh build/windows/rowvane.dll build/windows/CMakeFiles/rowvane.dir/src/*.obj

echo "== macOS: the library and the test programs, built and inspected"
cmake --workflow --preset macos --fresh
cmake/check-dylib.sh build/macos/librowvane.dylib
llvm-otool-14 -hv build/macos/tests/rowvane_tests | grep -q ' EXECUTE ' ||
  { echo "cross.sh: build/macos/tests/rowvane_tests is not a macOS program" >&2; exit 1; }
echo "macOS test program linked: build/macos/tests/rowvane_tests"

echo "cross.sh: done in $((SECONDS - start)) s"
