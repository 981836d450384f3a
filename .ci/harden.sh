#!/usr/bin/env bash
# Hardening stage: the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (with the standard string and with libstdc++'s
# old one, whose heap copies the writer must not read past) and under
# ThreadSanitizer, each fuzz target for a bounded time (FUZZ_SECONDS, 60 by
# default), and the large-file stress program. Fails on any failing test, sanitizer report or fuzz finding.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${FUZZ_SECONDS:-60}

. .ci/packages.sh
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_fuzz[@]}"

step() {
  echo "== harden: $1 (${SECONDS} s in)"
}

step "test suite under AddressSanitizer + UndefinedBehaviorSanitizer"
bash .ci/variant.sh asan

step "test suite with the old std::string under AddressSanitizer + UndefinedBehaviorSanitizer"
bash .ci/variant.sh old-abi-asan

step "test suite under ThreadSanitizer"
bash .ci/variant.sh tsan

step "fuzz targets, ${fuzz_seconds} s each"
bash .ci/variant.sh fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The round trip writes a scratch file per input; memory is faster than disk.
fuzz_tmp=/tmp
if [[ -d /dev/shm && -w /dev/shm ]]; then fuzz_tmp=/dev/shm; fi
for target in parse roundtrip; do
  mkdir -p "$work/$target" "$work/$target-findings"
  echo "-- fuzz_$target"
  # New inputs go to the scratch corpus; the seeds in the tree stay as they are.
  if ! TMPDIR=$fuzz_tmp build/fuzz/fuzz/fuzz_$target "$work/$target" "fuzz/corpus/$target" \
      -max_total_time="$fuzz_seconds" -max_len=8192 -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$work/$target-findings/" 2>"$work/$target.log"; then
    tail -n 60 "$work/$target.log"
    for f in "$work/$target-findings"/*; do
      [[ -e $f ]] && echo "finding: $(basename "$f"): $(base64 -w0 "$f")"
    done
    echo "fuzz_$target found a fault" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$work/$target.log"
done

step "large-file stress"
cmake --preset linux >/dev/null
cmake --build --preset linux --target rowvane_stress_large_file
stress_dir=${TMPDIR:-/tmp}
free_kb=$(df -Pk "$stress_dir" | awk 'NR == 2 {print $4}')
if ((free_kb < 3 * 1024 * 1024)); then
  echo "the large-file stress needs 3 GB free in $stress_dir; $((free_kb / 1024)) MB are" >&2
  exit 1
fi
build/linux/tests/rowvane_stress_large_file "$stress_dir"

step "done"
