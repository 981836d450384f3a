#!/usr/bin/env bash
# Checks the macOS library:  cmake/check-dylib.sh librowvane.dylib
# A thin x86-64 MH_DYLIB named @rpath/librowvane.dylib, current and
# compatibility version 0.0.0, for macOS 10.12 and later, loading only the
# system's libc++ and libSystem, and exporting the class's constructor and
# four operations under their exact C++ signatures. Prints what it found
# and exits non-zero on the first mismatch.
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/members.sh"
lib=${1:?usage: check-dylib.sh DYLIB}

fail() { echo "check-dylib: FAIL: $*" >&2; exit 1; }

# Mach header: magic cputype cpusubtype caps filetype ...
read -r magic cpu _ _ filetype _ < <(llvm-otool-14 -hv "$lib" | awk '$1 ~ /^MH_/')
[[ $magic == MH_MAGIC_64 && $cpu == X86_64 ]] || fail "header $magic $cpu, not a thin 64-bit x86_64 file"
[[ $filetype == DYLIB ]] || fail "file type MH_$filetype, not MH_DYLIB"
echo "file type: MH_$filetype, arch: x86_64"

# Load commands as "command|field|value" lines.
commands=$(llvm-objdump-14 --macho --private-headers "$lib" | awk '
  $1 == "cmd" { cmd = $2 }
  $1 == "name" { print cmd "|name|" $2 }
  $1 == "current" && $2 == "version" { print cmd "|current|" $3 }
  $1 == "compatibility" && $2 == "version" { print cmd "|compatibility|" $3 }
  cmd == "LC_VERSION_MIN_MACOSX" && $1 == "version" { print cmd "|minos|" $2 }
  cmd == "LC_BUILD_VERSION" && $1 == "minos" { print cmd "|minos|" $2 }')
field() { awk -F'|' -v c="$1" -v f="$2" '$1 ~ c && $2 == f { print $3 }' <<<"$commands"; }

name=$(field '^LC_ID_DYLIB$' name)
[[ $name == @rpath/librowvane.dylib ]] || fail "install name '$name'"
echo "install name: $name"
current=$(field '^LC_ID_DYLIB$' current)
compatibility=$(field '^LC_ID_DYLIB$' compatibility)
[[ $current == 0.0.0 && $compatibility == 0.0.0 ]] || fail "current version $current, compatibility version $compatibility"
echo "current version: $current, compatibility version: $compatibility"
minos=$(field '^LC_(VERSION_MIN_MACOSX|BUILD_VERSION)$' minos)
[[ $minos == 10.12 ]] || fail "minimum macOS '$minos'"
echo "minimum macOS: $minos"
loads=$(field '^LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$' name | sort | paste -sd' ')
[[ $loads == "/usr/lib/libSystem.B.dylib /usr/lib/libc++.1.dylib" ]] || fail "loads $loads"
echo "loads: $loads"

# What dyld sees: the exports trie, demangled.
exports=$(llvm-objdump-14 --macho --exports-trie "$lib" | awk '$1 ~ /^0x/ { print $2 }' | llvm-cxxfilt-14 -_)
echo "exports: $(wc -l <<<"$exports") names"
mapfile -t names < <(members 'std::__1::' 'std::__1::basic_string<char, std::__1::char_traits<char>, std::__1::allocator<char> >')
for m in "${names[@]}"; do
  grep -qxF "$m" <<<"$exports" || fail "not exported: $m"
  echo "exported: $m"
done
echo "check-dylib: OK $lib"
