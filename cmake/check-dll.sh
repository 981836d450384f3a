#!/usr/bin/env bash
# Checks the Windows library built with mingw-w64:  cmake/check-dll.sh rowvane.dll
# A DLL for x86-64 that exports the class's constructor and four operations
# under their exact C++ signatures, and nothing else. Prints what it found and
# exits non-zero on the first mismatch.
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/members.sh"
dll=${1:?usage: check-dll.sh DLL}
objdump=x86_64-w64-mingw32-objdump
filt=x86_64-w64-mingw32-c++filt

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
exports_are "$demangled" "${names[@]}"
echo "check-dll: OK $dll"
