#!/usr/bin/env bash
# Checks that the reader builds each field inline in its loop:
#   cmake/check-inline.sh BINARY...
# BINARY: the library (ELF or Mach-O) or its object files (any format
# llvm-nm reads, COFF included). Fails if the loop's own functions (marked
# ROWVANE_INLINE or ROWVANE_INLINE_ALL in src/tokenizer.h) or the standard
# library's in-place construction of one field are out of line, or if the
# loop (each kernel's feed entry) calls any of the library's functions but
# those kept out of line on purpose (marked ROWVANE_NOINLINE, each of which
# must be found) and the kernels' entries: a call for every field. Fails,
# too, where it finds none of what it looks for.
set -euo pipefail
export LC_ALL=C
[[ $# -gt 0 ]] || { echo "usage: check-inline.sh BINARY..." >&2; exit 2; }
nm=llvm-nm-14
header=$(dirname "$0")/../src/tokenizer.h
# Without the tools: skipped (77), or a failure where ROWVANE_REQUIRE_ALL is set.
for tool in llvm-nm-14 llvm-cxxfilt-14 llvm-undname-14; do
  command -v $tool >/dev/null && continue
  echo "check-inline: needs $tool (llvm-14)" >&2
  [[ ${ROWVANE_REQUIRE_ALL:-0} =~ ^0?$ ]] && exit 77
  exit 1
done
fail() { echo "check-inline: FAIL: $*" >&2; exit 1; }

# The members' names as tokenizer.h marks them: the word before the first
# parenthesis of each marked declaration.
marked() { grep -oE "^ *$1 [^(]*\(" "$header" | sed -E 's/.*[^A-Za-z0-9_~]([~A-Za-z0-9_]+)\($/\1/' | sort -u || true; }
loop=$(marked 'ROWVANE_INLINE(_ALL)?')
kept=$(marked ROWVANE_NOINLINE)
[[ -n $loop ]] || fail "$header marks no function of the field loop ROWVANE_INLINE"
[[ -n $kept ]] || fail "$header marks no member ROWVANE_NOINLINE"

# Every defined name of the binaries, Itanium ones demangled by
# llvm-cxxfilt (Mach-O's with their extra leading underscore taken off),
# Microsoft ones by llvm-undname (which echoes each name before it demangles
# it).
names=$($nm --defined-only --format=just-symbols "$@" | grep -v '^\(.*:\)\?$' | sort -u)
names=$(grep -v '^?' <<<"$names" | sed 's/^__Z/_Z/' | llvm-cxxfilt-14
  grep '^?' <<<"$names" | llvm-undname-14 | grep -v '^?' || true)
# The tokenizer's members out of line, by name; the kernels' entries, out of
# line on purpose, name the tokenizer's paths that they run in their
# template arguments: they are left out.
members=$(grep -v '::entry<' <<<"$names" |
  sed -nE 's/.*rowvane::Tokenizer<[^<>]*>::(~?[A-Za-z0-9_]+)[[<(].*/\1/p' | sort -u)
missing=$(comm -23 <(echo "$kept") <(echo "$members"))
[[ -z $missing ]] || fail "$* hold no Tokenizer<...>::$(head -n 1 <<<"$missing") out of line, which $header" \
  "marks ROWVANE_NOINLINE: their symbols were not read, or it is gone"
outside=$(comm -12 <(echo "$loop") <(echo "$members"))
[[ -z $outside ]] || fail "the field loop's functions out of line in $*: Tokenizer<...>::"$'\n'"$outside"

# What each kernel's loop (its feed entry) calls in namespace rowvane: only
# the members marked ROWVANE_NOINLINE and the kernel's entries. A call's
# target is named on its line (Mach-O: mangled), or by the relocation on
# the next line in an ELF or COFF object.
calls=$(llvm-objdump-14 -d -r --no-show-raw-insn -C "$@" | awk '
  /^[0-9a-f]+ <.*>:$/ || /^[^ \t]+:$/ {
    fn = $0; feed = fn ~ /Scan::feed<|Scan4feedI/; if (feed) feeds++; want = 0; next
  }
  !feed { next }
  want && /^\t\t[0-9a-f]+: +[A-Za-z0-9_]+\t/ { n = split($0, f, "\t"); print f[n]; want = 0; next }
  { want = 0 }
  $0 ~ /\t(callq?|bl|jmpq?|b)\t/ {
    n = split($0, f, "\t")
    if (match($0, /\t(0x)?[0-9a-f]+ <.*>$/)) {
      t = substr($0, RSTART); sub(/^\t(0x)?[0-9a-f]+ </, "", t); sub(/>$/, "", t)
      if (t !~ /\+0x[0-9a-f]+$/) print t; else want = 1
    } else if (f[n] ~ /^_/) print f[n]
    else want = 1
  }
  END { if (!feeds) print "NO-FEED" }' | sort -u)
grep -qx 'NO-FEED' <<<"$calls" && fail "$* hold no kernel's feed entry: the loop was not found"
calls=$(grep -v '^?' <<<"$calls" | sed 's/^__Z/_Z/' | llvm-cxxfilt-14
  grep '^?' <<<"$calls" | llvm-undname-14 | grep -v '^?' || true)
grep -q 'rowvane::' <<<"$calls" || fail "found no call of the library's functions in the loop in $*: its calls were not read"
allowed=$(sed 's/.*/::&(/' <<<"$kept")
called=$(grep 'rowvane::' <<<"$calls" | grep -v '::entry<' | grep -vF "$allowed" || true)
[[ -z $called ]] || fail "the loop in $* calls, for its fields:"$'\n'"$called"

# The construction of one element in place: libstdc++ and libc++
# (emplace_back of a pointer and a length), the MSVC STL.
construct='::emplace_back<char const ?\*&|::__construct_one_at_end<|::_Emplace_one_at_back<'
construct+='|::_Emplace_back_with_unused_capacity<'
if outside=$(grep -v '::entry<' <<<"$names" | grep -E "$construct"); then
  fail "field construction out of line in $*:"$'\n'"$outside"
fi
echo "check-inline: field construction inline in $* ($(wc -l <<<"$loop") loop functions inline; the loop calls" $kept "and the entries)"
