#!/usr/bin/env bash
# Checks that the reader builds each field inline in its loop:
#   cmake/check-inline.sh BINARY...
# BINARY: the library (ELF or Mach-O) or its object files (any format
# llvm-nm reads, COFF included). Fails if any of them holds, out of line, a
# function of the tokenizer's field loop (those marked ROWVANE_INLINE or
# ROWVANE_INLINE_ALL in src/tokenizer.h) or the standard library's in-place
# construction of one field at the end of a row, which the loop would then
# call for every field. The tokenizer's end_row, kept out of line on purpose,
# must be listed: without it the symbols were not read at all.
set -euo pipefail
export LC_ALL=C
[[ $# -gt 0 ]] || { echo "usage: check-inline.sh BINARY..." >&2; exit 2; }
nm=llvm-nm-14
# The loop's own functions, then the construction of one element in place:
# libstdc++ and libc++ (emplace_back of a pointer and a length), the MSVC STL.
inline_only='rowvane::Tokenizer<.*>::(run|walk|quoted_field|block_field|batch|collect_run|collect_cuts|out_of_line|resume|resume_section|gather_field|add_field|make_room)[<(]'
inline_only+='|::emplace_back<char const ?\*&|::__construct_one_at_end<|::_Emplace_one_at_back<'
inline_only+='|::_Emplace_back_with_unused_capacity<'
# Every defined name of the binaries, Itanium ones demangled by
# llvm-cxxfilt (Mach-O's with their extra leading underscore taken off),
# Microsoft ones by llvm-undname (which echoes each name before it demangles
# it).
names=$($nm --defined-only --format=just-symbols "$@" | grep -v '^\(.*:\)\?$' | sort -u)
names=$(grep -v '^?' <<<"$names" | sed 's/^__Z/_Z/' | llvm-cxxfilt-14
  grep '^?' <<<"$names" | llvm-undname-14 | grep -v '^?' || true)
if ! grep -q 'rowvane::Tokenizer<.*>::end_row(' <<<"$names"; then
  echo "check-inline: FAIL: $* list no Tokenizer<...>::end_row: their symbols were not read" >&2
  exit 1
fi
# The kernels' entries, out of line on purpose, name the tokenizer's paths
# that they run in their template arguments: they are left out.
if outside=$(grep -v '::entry<' <<<"$names" | grep -E "$inline_only"); then
  echo "check-inline: FAIL: field construction out of line in $*:" >&2
  echo "$outside" >&2
  exit 1
fi
echo "check-inline: field construction inline in $*"
