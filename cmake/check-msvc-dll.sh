#!/usr/bin/env bash
# Checks the Windows library built with Microsoft's ABI:
#   cmake/check-msvc-dll.sh rowvane.dll
# An x86-64 DLL that exports the class's constructor and four operations
# under their MSVC decorated names for their exact signatures (read back with
# llvm-undname) and the assignment operators the compiler gives the class
# (dllexport on a class exports them too), and nothing else; that imports
# nothing but the Visual C++ runtime (msvcp140, vcruntime140), the UCRT's
# api-ms-win-crt-* DLLs and kernel32; with its program database (.pdb) beside
# it and named in its debug directory, and built with stack cookies (/GS): its
# code calls __security_check_cookie, found by that program database. Prints
# what it found and exits non-zero on the first mismatch.
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/members.sh"
dll=${1:?usage: check-msvc-dll.sh DLL}
readobj=llvm-readobj-14
undname=llvm-undname-14

fail() { echo "check-msvc-dll: FAIL: $*" >&2; exit 1; }

headers=$($readobj --file-headers "$dll" 2>&1) || fail "$dll: $headers"
grep -q '^Format: COFF' <<<"$headers" || fail "$dll is no PE file"
grep -q 'Machine: IMAGE_FILE_MACHINE_AMD64' <<<"$headers" || fail "$dll is not for x86-64"
echo "machine type: x86-64"
grep -q 'IMAGE_FILE_DLL ' <<<"$headers" || fail "$dll is not marked as a DLL"
echo "file type: DLL"

# The members as llvm-undname spells MSVC's decorated names.
s='class std::basic_string<char, struct std::char_traits<char>, class std::allocator<char>>'
row="class std::vector<$s, class std::allocator<$s>>"
table="class std::vector<$row, class std::allocator<$row>>"
numbers='class std::vector<class std::vector<double, class std::allocator<double>>, class std::allocator<class std::vector<double, class std::allocator<double>>>>'
members=(
  "public: __cdecl Rowvane::Rowvane(void)"
  "public: static $table __cdecl Rowvane::parse($s const &, char)"
  "public: static bool __cdecl Rowvane::parseFromFile($s const &, $table &, char)"
  "public: static bool __cdecl Rowvane::write($s const &, $table &, $s)"
  "public: static bool __cdecl Rowvane::write($s const &, $numbers &, $s)"
  "public: class Rowvane & __cdecl Rowvane::operator=(class Rowvane const &)"
  "public: class Rowvane & __cdecl Rowvane::operator=(class Rowvane &&)"
)
decorated=$($readobj --coff-exports "$dll" | sed -n 's/^ *Name: \(..*\)$/\1/p')
[[ -n $decorated ]] || fail "$dll exports nothing"
# Each name as llvm-undname reads it; one that is no MSVC decorated name (a
# name of another ABI) stays as it is, and so matches no member.
readable=$(while read -r name; do
  if ! $undname "$name" 2>/dev/null | sed -n 2p | grep .; then echo "$name"; fi
done <<<"$decorated")
echo "exports: $(wc -l <<<"$decorated") names"
found=$(exports_are "$readable" "${members[@]}")
echo "${found//"$s"/std::string}"

imports=$($readobj --coff-imports "$dll" | sed -n 's/^ *Name: \(..*\)$/\1/p' | sort -u)
while read -r name; do
  [[ ${name,,} =~ ^(msvcp140|vcruntime140|kernel32|api-ms-win-crt-[a-z0-9-]+)\.dll$ ]] ||
    fail "imports $name, which is neither the Visual C++ runtime, the UCRT nor kernel32"
  echo "imports: $name"
done <<<"$imports"
# The program database: named in the debug directory, beside the DLL.
pdb=${dll%.dll}.pdb
named=$($readobj --coff-debug-directory "$dll" | sed -n 's/^ *PDBFileName: //p')
[[ ${named##*[/\\]} == "${pdb##*/}" ]] || fail "the debug directory names '${named:-no program database}', not ${pdb##*/}"
[[ -f $pdb ]] || fail "no $pdb beside the DLL"
echo "program database: ${pdb##*/}"

# Stack cookies: calls to __security_check_cookie, whose address (section
# and offset) the program database gives.
read -r section offset < <(llvm-pdbutil-14 dump -publics "$pdb" |
  awk '/`__security_check_cookie`$/ { getline; sub(/.*addr = /, ""); split($0, a, ":"); print a[1] + 0, a[2] + 0; exit }') || true
[[ -n ${section:-} ]] || fail "$pdb names no __security_check_cookie: built without /GS"
base=$($readobj --file-headers "$dll" | sed -n 's/^ *ImageBase: //p')
start=$($readobj --sections "$dll" | awk -v n="$section" '$1 == "Number:" { i = $2 } i == n && $1 == "VirtualAddress:" { print $2; exit }')
target=$(printf '0x%x' $((base + start + offset)))
calls=$(llvm-objdump-14 -d --no-show-raw-insn "$dll" | grep -c "call[q]*[[:space:]]*$target\b" || true)
((calls > 0)) || fail "no call to __security_check_cookie ($target): built without /GS"
echo "stack cookies: $calls calls to __security_check_cookie"
echo "check-msvc-dll: OK $dll"
