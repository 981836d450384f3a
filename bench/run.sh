#!/usr/bin/env bash
# Runs every benchmark with one toolchain and writes
# bench/results/TOOLCHAIN/results.md (and results.png).
#
#   bench/run.sh            GCC and libstdc++, 100 MB corpora, best of 5 runs
#   ROWVANE_BENCH_TOOLCHAIN=clang-libc++ bench/run.sh
#   ROWVANE_BENCH_MB=10 bench/run.sh     smaller corpora for a quick look
#
# A run of the full size and count writes bench/results/TOOLCHAIN, the
# results bench/README.md links to; any other run (ROWVANE_BENCH_MB,
# ROWVANE_BENCH_REPETITIONS) writes its results.md in build/bench/run/TOOLCHAIN
# and leaves those alone.
#
# TOOLCHAIN: gcc (g++ and libstdc++), clang (clang++-14 and libstdc++) or
# clang-libc++ (clang++-14 and libc++, the standard library of macOS). The
# library and the benchmarks are built by that toolchain, the construction
# limit included. Debian's Google Benchmark is built for libstdc++, so with
# libc++ only the programs without it run: parse against the limit, the
# first calls and peak memory.
#
# Builds in build/bench/TOOLCHAIN (Release), writes the corpora in
# build/bench/run, and installs what a Debian machine lacks (Google
# Benchmark, libcsv, gnuplot, clang and libc++).
set -euo pipefail
cd "$(dirname "$0")/.."

toolchain=${ROWVANE_BENCH_TOOLCHAIN:-gcc}
case $toolchain in
  gcc) cxx=g++ stdlib= ;;
  clang) cxx=clang++-14 stdlib= ;;
  clang-libc++) cxx=clang++-14 stdlib=-stdlib=libc++ ;;
  *) echo "ROWVANE_BENCH_TOOLCHAIN: gcc, clang or clang-libc++, not $toolchain" >&2; exit 2 ;;
esac
full_megabytes=100
full_repetitions=5
megabytes=${ROWVANE_BENCH_MB:-$full_megabytes}
repetitions=${ROWVANE_BENCH_REPETITIONS:-$full_repetitions}
pairs=$((2 * repetitions + 1))  # of the writers and of parse against the limit, whose ratios are medians
build=build/bench/$toolchain
run=build/bench/run/$toolchain
corpus=build/bench/run/corpus
out=$run
if ((megabytes == full_megabytes && repetitions == full_repetitions)); then
  out=bench/results/$toolchain
fi

. .ci/packages.sh
# make builds the benchmarks; gnuplot and python3 draw the chart and write
# the tables.
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_bench[@]}" make gnuplot-nox python3

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DROWVANE_BUILD_BENCHMARKS=ON \
  -DROWVANE_BUILD_TESTS=OFF -DROWVANE_BUILD_EXAMPLES=OFF -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$stdlib" -DCMAKE_EXE_LINKER_FLAGS="$stdlib" -DCMAKE_SHARED_LINKER_FLAGS="$stdlib" >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
bin=$build/bench
# The same library ran parse up to 20% slower from the linker's output file
# than from a copy of it on the machine of the committed results (its kernel
# keeps files in the page cache in large pages), and which output was slow
# changed from build to build: each binary is measured from a copy written in
# one piece, as an installed one is.
for file in "$build"/librowvane.so.* "$bin"/rowvane_*; do
  if [[ -f $file && ! -L $file ]]; then cp "$file" "$file.copy" && mv "$file.copy" "$file"; fi
done
mkdir -p "$run" "$corpus" "$out"
shapes=(short numeric long quoted crlf)

echo "corpora: ${megabytes} MB each"
"$bin/rowvane_corpus" "$corpus" "$megabytes"
cat "$corpus"/*.csv >/dev/null  # into the page cache

echo "machine"
{
  # nproc alone counts the cores the run may use (taskset): both are named.
  used=$(nproc)
  printf '%s, %s cores%s, %s GiB, ' "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)" \
    "$(nproc --all)" "$( ((used < $(nproc --all))) && echo " (the run on $used)")" \
    "$(($(grep MemTotal /proc/meminfo | awk '{print $2}') / 1048576))"
  printf '%s, %s, %s MB corpora, %s rounds of parse against the limit' \
    "$(uname -sr)" "$("$cxx" --version | head -1)${stdlib:+ $stdlib}" "$megabytes" "$pairs"
  [[ -x $bin/rowvane_bench ]] && printf ', best of %s runs, %s pairs of each writer and its floor' "$repetitions" "$pairs"
  echo
} >"$run/machine.txt"

echo "first calls in fresh processes"
: >"$run/first.txt"
for i in $(seq 15); do
  for mode in parse file limit; do
    echo "$mode $("$bin/rowvane_first" "$mode" "$corpus/first.csv")" >>"$run/first.txt"
  done
done

echo "peak memory"
: >"$run/peak.txt"
for s in "${shapes[@]}"; do
  echo "$s $("$bin/rowvane_peak" "$corpus/$s.csv")" >>"$run/peak.txt"
done

echo "parse against the limit"
"$bin/rowvane_ratio" "$corpus" "$pairs" "${shapes[@]}" >"$run/ratio.txt"

rm -f "$run"/bench-*.json "$run/python.json" "$run/chart.dat"
if [[ -x $bin/rowvane_bench ]]; then
  echo "reading and writing"
  for part in "${shapes[@]}" write; do
    echo "  $part"
    runs=$repetitions
    [ "$part" = write ] && runs=$pairs
    "$bin/rowvane_bench" "$corpus" "$part" --benchmark_repetitions="$runs" \
      --benchmark_enable_random_interleaving=true \
      --benchmark_out="$run/bench-$part.json" --benchmark_out_format=json >"$run/bench-$part.txt"
  done
  echo "Python csv"
  python3 bench/pycsv.py "$corpus" "${shapes[@]}" >"$run/python.json"
fi

python3 bench/report.py "$run" "$out"
if [[ -f $run/chart.dat ]]; then
  gnuplot -e "data='$run/chart.dat'; out='$out/results.png'" bench/chart.gp
fi
cat "$out/results.md"
echo "wrote $out/results.md$([[ -f $run/chart.dat ]] && echo " and $out/results.png")"
