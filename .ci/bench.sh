#!/usr/bin/env bash
# CI: builds the benchmarks (never runs them) so that they keep compiling.
# bench/run.sh is the command that runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(libbenchmark-dev libcsv-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
cmake -S . -B build/ci-bench --fresh -DCMAKE_BUILD_TYPE=Release -DROWVANE_BUILD_BENCHMARKS=ON \
  -DROWVANE_BUILD_TESTS=OFF -DROWVANE_BUILD_EXAMPLES=OFF
cmake --build build/ci-bench -j "$(nproc)"
