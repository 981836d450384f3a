#!/usr/bin/env bash
# CI: builds the benchmarks (never runs them) with each toolchain bench/run.sh
# takes, so that they keep compiling, and checks that each build's library
# keeps the construction of every field inline in the reader's loop.
# bench/run.sh is the command that runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_bench[@]}"
for toolchain in gcc:g++: clang:clang++-14: clang-libc++:clang++-14:-stdlib=libc++; do
  IFS=: read -r name cxx stdlib <<<"$toolchain"
  build=build/ci-bench/$name
  cmake -S . -B "$build" --fresh -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWVANE_BUILD_BENCHMARKS=ON \
    -DROWVANE_BUILD_TESTS=OFF -DROWVANE_BUILD_EXAMPLES=OFF -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$stdlib" -DCMAKE_EXE_LINKER_FLAGS="$stdlib" -DCMAKE_SHARED_LINKER_FLAGS="$stdlib"
  cmake --build "$build" -j "$(nproc)"
  cmake/check-inline.sh "$build/librowvane.so"
done
