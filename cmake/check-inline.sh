#!/usr/bin/env bash
# Checks that the reader builds each field inline in its loop:
#   cmake/check-inline.sh BINARY...
# BINARY: the library (ELF or Mach-O) or its object files (any format
# llvm-nm reads, COFF included). The tokenizer's members out of line in
# them must be those src/tokenizer.h keeps out of line on purpose: marked
# ROWVANE_NOINLINE, each of which must be found, or compiled once for each
# kernel (the end of the file). Any other, such as a function of the field
# loop (marked ROWVANE_INLINE or ROWVANE_INLINE_ALL), or the standard
# library's in-place construction of one field at the end of a row, would
# be a call for every field.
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
compiled=$(grep -oE '^ *how template .*Tokenizer<Scan>::~?[A-Za-z0-9_]+\(' "$header" |
  sed -E 's/.*::(~?[A-Za-z0-9_]+)\($/\1/' | sort -u || true)
[[ -n $loop ]] || fail "$header marks no function of the field loop ROWVANE_INLINE"
[[ -n $kept && -n $compiled ]] || fail "$header keeps no member out of line: ROWVANE_NOINLINE or the compiled members not found"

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
[[ -z $missing ]] || fail "$* hold no Tokenizer<...>::$(head -n 1 <<<"$missing") out of line, which $header marks ROWVANE_NOINLINE: its symbols were not read, or it is gone"
unexpected=$(comm -23 <(echo "$members") <(sort -u <(echo "$kept") <(echo "$compiled")))
[[ -z $unexpected ]] || fail "out of line in $*, unmarked or marked inline: Tokenizer<...>::"$'\n'"$unexpected"
# The construction of one element in place: libstdc++ and libc++
# (emplace_back of a pointer and a length), the MSVC STL.
construct='::emplace_back<char const ?\*&|::__construct_one_at_end<|::_Emplace_one_at_back<'
construct+='|::_Emplace_back_with_unused_capacity<'
if outside=$(grep -v '::entry<' <<<"$names" | grep -E "$construct"); then
  fail "field construction out of line in $*:"$'\n'"$outside"
fi
echo "check-inline: field construction inline in $* ($(wc -l <<<"$loop") loop functions; out of line: $(echo $kept $compiled))"
