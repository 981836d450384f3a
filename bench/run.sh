#!/usr/bin/env bash
# Runs every benchmark and writes bench/results/results.md and results.png.
#
#   bench/run.sh            100 MB corpora (as in the README)
#   ROWVANE_BENCH_MB=10 bench/run.sh     smaller corpora for a quick look
#
# Builds in build/bench (Release), writes the corpora there, and installs
# what a Debian machine lacks (Google Benchmark, libcsv, gnuplot).
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes=${ROWVANE_BENCH_MB:-100}
repetitions=${ROWVANE_BENCH_REPETITIONS:-5}
pairs=$((2 * repetitions + 1))  # of the writers, whose ratio is a median
build=build/bench
run=$build/run
out=bench/results

. .ci/packages.sh
# make builds build/bench; gnuplot and python3 draw the chart and write the
# tables.
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_bench[@]}" make gnuplot-nox python3

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DROWVANE_BUILD_BENCHMARKS=ON \
  -DROWVANE_BUILD_TESTS=OFF -DROWVANE_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
bin=$build/bench
mkdir -p "$run/corpus" "$out"
shapes=(short numeric long quoted crlf)

echo "corpora: ${megabytes} MB each"
"$bin/rowvane_corpus" "$run/corpus" "$megabytes"
cat "$run"/corpus/*.csv >/dev/null  # into the page cache

echo "machine"
{
  printf '%s, %s cores, %s GiB, ' "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)" \
    "$(nproc)" "$(($(grep MemTotal /proc/meminfo | awk '{print $2}') / 1048576))"
  printf '%s, %s, %s MB corpora, best of %s runs, %s pairs of each writer and its floor\n' \
    "$(uname -sr)" "$(c++ --version | head -1)" "$megabytes" "$repetitions" "$pairs"
} >"$run/machine.txt"

echo "first calls in fresh processes"
: >"$run/first.txt"
for i in $(seq 15); do
  for mode in parse file; do
    echo "$mode $("$bin/rowvane_first" "$mode" "$run/corpus/first.csv")" >>"$run/first.txt"
  done
done

echo "peak memory"
: >"$run/peak.txt"
for s in "${shapes[@]}"; do
  echo "$s $("$bin/rowvane_peak" "$run/corpus/$s.csv")" >>"$run/peak.txt"
done

echo "reading and writing"
rm -f "$run"/bench-*.json
for part in "${shapes[@]}" write; do
  echo "  $part"
  runs=$repetitions
  [ "$part" = write ] && runs=$pairs
  "$bin/rowvane_bench" "$run/corpus" "$part" --benchmark_repetitions="$runs" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$run/bench-$part.json" --benchmark_out_format=json >"$run/bench-$part.txt"
done

echo "Python csv"
python3 bench/pycsv.py "$run/corpus" "${shapes[@]}" >"$run/python.json"

python3 bench/report.py "$run" "$out"
gnuplot -e "data='$run/chart.dat'; out='$out/results.png'" bench/chart.gp
cat "$out/results.md"
echo "wrote $out/results.md and $out/results.png"
