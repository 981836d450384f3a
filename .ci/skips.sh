#!/usr/bin/env bash
# Lists the tests that the last ctest run in BUILD skipped, each with the
# reason it gave (ctest itself says only "Skipped"):
#   bash .ci/skips.sh build/arm64
set -euo pipefail
log=${1:?usage: skips.sh BUILD}/Testing/Temporary/LastTest.log
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[^:]*: /, "", name); reason = ""; taking = 0; next }
  /: Skipped$/ { taking = 1; next }
  /^\[  SKIPPED \]/ { taking = 0 }
  taking { reason = reason (reason == "" ? "" : " ") $0 }
  /^Skip regular expression found in output/ { n++; print name ": " (reason == "" ? "(no reason given)" : reason) }
  END { print (n + 0) " skipped" }
' "$log"
