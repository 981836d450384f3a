#!/usr/bin/env bash
# CI: builds the benchmarks (never runs them) so that they keep compiling.
# bench/run.sh is the command that runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_bench[@]}"
cmake -S . -B build/ci-bench --fresh -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWVANE_BUILD_BENCHMARKS=ON \
  -DROWVANE_BUILD_TESTS=OFF -DROWVANE_BUILD_EXAMPLES=OFF
cmake --build build/ci-bench -j "$(nproc)"
