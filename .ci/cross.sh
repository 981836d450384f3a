#!/usr/bin/env bash
# CI stage for the Windows and macOS libraries: installs the cross tools a
# fresh Debian machine lacks; builds rowvane.dll with mingw-w64 and, where a
# clone of microsoft/STL is at hand, with Microsoft's ABI (clang-cl), and
# runs the whole test suite under wine for each; builds librowvane.dylib and
# the test programs for macOS 10.12 with clang-14 and ld64.lld; checks every
# library.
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

echo "== Windows, Microsoft's ABI: build, check, then the test suite under wine"
# The MSVC-ABI kit and a clone of microsoft/STL, whose headers it uses, are
# found beside this project's folder unless named.
export ROWVANE_MSVC_STL=${ROWVANE_MSVC_STL:-$(cd .. && pwd)/.mirror/microsoft+STL/repo}
export ROWVANE_MSVC_KIT=${ROWVANE_MSVC_KIT:-$(cd .. && pwd)/shared/msvc-kit}
if [[ ! -d $ROWVANE_MSVC_STL ]]; then
  echo "cross.sh: skipped the MSVC-ABI DLL: no clone of microsoft/STL in $ROWVANE_MSVC_STL (set ROWVANE_MSVC_STL)"
elif [[ ! -x $ROWVANE_MSVC_KIT/build-sysroot ]]; then
  echo "cross.sh: skipped the MSVC-ABI DLL: no MSVC-ABI kit in $ROWVANE_MSVC_KIT (set ROWVANE_MSVC_KIT)"
else
  bash .ci/install-missing.sh "${packages_msvc[@]}"
  cmake --workflow --preset msvc-wine --fresh
  cmake/check-msvc-dll.sh build/msvc-wine/rowvane.dll
  # The check tells the ABIs apart: the mingw-w64 DLL must fail it.
  if cmake/check-msvc-dll.sh build/windows/rowvane.dll >/dev/null 2>&1; then
    echo "cross.sh: check-msvc-dll.sh passed the mingw-w64 DLL" >&2
    exit 1
  fi
fi

echo "== macOS: the library and the test programs, built and inspected"
cmake --workflow --preset macos --fresh
cmake/check-dylib.sh build/macos/librowvane.dylib
llvm-otool-14 -hv build/macos/tests/rowvane_tests | grep -q ' EXECUTE ' ||
  { echo "cross.sh: build/macos/tests/rowvane_tests is not a macOS program" >&2; exit 1; }
echo "macOS test program linked: build/macos/tests/rowvane_tests"

echo "cross.sh: done in $((SECONDS - start)) s"
