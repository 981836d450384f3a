#!/usr/bin/env bash
# Checks the Windows library:  cmake/check-dll.sh rowvane.dll [OBJECT...]
# A DLL for x86-64 that exports the class's constructor and four operations
# under their exact C++ signatures; given the library's object files, also
# that every external symbol defined in them is exported. Prints what it
# found and exits non-zero on the first mismatch.
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/members.sh"
dll=${1:?usage: check-dll.sh DLL [OBJECT...]}
shift
objdump=x86_64-w64-mingw32-objdump
filt=x86_64-w64-mingw32-c++filt
nm=x86_64-w64-mingw32-nm

fail() { echo "check-dll: FAIL: $*" >&2; exit 1; }

# The COFF machine field follows the "PE\0\0" signature the header points to.
pe=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
[[ $(od -An -tx1 -j"$pe" -N4 "$dll" | tr -d ' ') == 50450000 ]] || fail "$dll is no PE file"
machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$dll" | tr -d ' ')
[[ $machine == 8664 ]] || fail "machine type 0x$machine, not 0x8664 (x86-64)"
echo "machine type: 0x$machine (x86-64)"
headers=$($objdump -p "$dll")
grep -q $'^\tDLL$' <<<"$headers" || fail "$dll is not marked as a DLL"
echo "file type: DLL"

# Exported names, mangled and demangled.
mangled=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$headers" | sort -u)
demangled=$($filt <<<"$mangled")
echo "exports: $(wc -l <<<"$mangled") names"

mapfile -t names < <(members 'std::' 'std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >')
for m in "${names[@]}"; do
  grep -qxF "$m" <<<"$demangled" || fail "not exported: $m"
  echo "exported: $m"
done

# Every external symbol the library's objects define is exported (names that
# start with a dot are the compiler's own helpers).
if (($# > 0)); then
  missing=$($nm -g --defined-only "$@" | awk 'NF == 3 && $3 !~ /^\./ {print $3}' | sort -u | comm -23 - <(echo "$mangled"))
  [[ -z $missing ]] || fail "$(wc -l <<<"$missing") defined but not exported, first: $($filt <<<"$missing" | head -n 1)"
  echo "all $($nm -g --defined-only "$@" | awk 'NF == 3 && $3 !~ /^\./' | sort -u | wc -l) external symbols of the objects exported"
fi
echo "check-dll: OK $dll"
