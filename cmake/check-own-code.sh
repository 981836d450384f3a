#!/usr/bin/env bash
# Checks that the tests run the library's own code, on ELF systems:
#   cmake/check-own-code.sh NM LIBRARY TEST_OBJECT... -- LIBRARY_OBJECT...
#  - LIBRARY (librowvane.so) exports the class's members and nothing else,
#    and imports nothing of its own namespace: no call of the library's can
#    bind to a copy of its code in the program that loads it;
#  - no TEST_OBJECT defines a function of the library's namespace that a
#    LIBRARY_OBJECT, one the tests link, defines too: the linker would keep
#    one of the two, and the tests could run a copy of the code compiled
#    into the test program rather than the library's object.
# Prints what it found and exits non-zero on the first mismatch.
set -euo pipefail
export LC_ALL=C
nm=${1:?usage: check-own-code.sh NM LIBRARY TEST_OBJECT... -- LIBRARY_OBJECT...}
library=$2
shift 2
tests=()
while (($# > 0)) && [[ $1 != -- ]]; do tests+=("$1"); shift; done
shift
fail() { echo "check-own-code: FAIL: $*" >&2; exit 1; }
(($# > 0 && ${#tests[@]} > 0)) || fail "no objects given"

# Mangled names: the class's members start _ZN7Rowvane, and the names of
# namespace rowvane have 7rowvane as their first part.
own='^_Z[A-Z]*N[KVr]*7rowvane'
show() { c++filt 2>/dev/null || cat; }
# The names `nm ARGS` lists, each once; a failure of nm ends the script.
names() {
  local listed
  listed=$("$nm" "$@") || fail "$nm $* failed"
  awk 'NF > 1 { print $NF }' <<<"$listed" | sort -u
}
# The external functions that the objects define.
functions() {
  local listed
  listed=$("$nm" --defined-only --extern-only "$@") || fail "$nm $* failed"
  awk 'NF > 2 && $(NF - 1) ~ /^[TWi]$/ { print $NF }' <<<"$listed" | sort -u
}
mine() { grep "$own" || true; }

exported=$(names -D --defined-only "$library")
grep -q '^_ZN7Rowvane' <<<"$exported" || fail "$library exports no member of the class"
others=$(grep -v '^_ZN7Rowvane' <<<"$exported" || true)
[[ -z $others ]] || fail "$library exports $(wc -l <<<"$others") names beside the class's, first: $(head -n 1 <<<"$others" | show)"
echo "exports: $(wc -l <<<"$exported") names, all members of the class"
imported=$(names -D --undefined-only "$library" | mine)
[[ -z $imported ]] || fail "$library imports its own $(head -n 1 <<<"$imported" | show)"
echo "imports: nothing of namespace rowvane"

ours=$(functions "$@" | mine)
theirs=$(functions "${tests[@]}")
[[ -n $theirs ]] || fail "the test objects define no function: their symbols were not read"
theirs=$(mine <<<"$theirs")
[[ -n $ours ]] || fail "the library's objects define no function of namespace rowvane"
copies=$(comm -12 <(echo "$theirs") <(echo "$ours"))
[[ -z $copies ]] || fail "the test objects hold their own copy of $(wc -l <<<"$copies") of the library's functions, first: $(head -n 1 <<<"$copies" | show)"
echo "test objects: no copy of the $(wc -l <<<"$ours") functions of namespace rowvane in the library's objects"
echo "check-own-code: OK"
