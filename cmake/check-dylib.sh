#!/usr/bin/env bash
# Checks the macOS library, or a program built with it, slice by slice:
#   cmake/check-dylib.sh librowvane.dylib
#   cmake/check-dylib.sh --program PROGRAM
# A universal file with two slices, each for its processor and minimum
# macOS: x86_64 for 10.12 (LC_VERSION_MIN_MACOSX), arm64 for 11.0
# (LC_BUILD_VERSION), the arm64 one with a valid code signature, since Apple
# silicon runs no unsigned code. Each loads only the system's libc++ and
# libSystem (a program, the library too, as @rpath/librowvane.dylib). The
# library's slices are MH_DYLIB named @rpath/librowvane.dylib with current
# and compatibility version 0.0.0, exporting the class's constructor and four
# operations under their exact C++ signatures and nothing else; a program's
# are MH_EXECUTE.
# Prints what it found and exits non-zero on the first mismatch.
set -euo pipefail
export LC_ALL=C
here=$(dirname "$0")
. "$here/members.sh"
program=
if [[ ${1:-} == --program ]]; then
  program=yes
  shift
fi
file=${1:?usage: check-dylib.sh [--program] FILE}

arch=
fail() { echo "check-dylib: FAIL: $file: ${arch:+$arch: }$*" >&2; exit 1; }

archs=$(llvm-lipo-14 -archs "$file" | xargs) || fail "not a Mach-O file"
[[ $archs == "x86_64 arm64" ]] || fail "slices '$archs', not x86_64 and arm64"
echo "slices: $archs"

# What each slice must say: its header's cputype, its minimum macOS and the
# load command that carries it.
declare -A cputype=([x86_64]=X86_64 [arm64]=ARM64)
declare -A minimum=([x86_64]=10.12 [arm64]=11.0)
declare -A version_command=([x86_64]=LC_VERSION_MIN_MACOSX [arm64]=LC_BUILD_VERSION)
if [[ -n $program ]]; then
  want_type=EXECUTE
  want_loads="/usr/lib/libSystem.B.dylib /usr/lib/libc++.1.dylib @rpath/librowvane.dylib"
else
  want_type=DYLIB
  want_loads="/usr/lib/libSystem.B.dylib /usr/lib/libc++.1.dylib"
  mapfile -t names < <(members 'std::__1::' 'std::__1::basic_string<char, std::__1::char_traits<char>, std::__1::allocator<char> >')
fi

for arch in $archs; do
  echo "-- $arch"
  # Mach header: magic cputype cpusubtype caps filetype ...
  read -r magic cpu _ _ filetype _ < <(llvm-objdump-14 --macho --arch="$arch" --private-header "$file" | awk '$1 ~ /^MH_/')
  [[ $magic == MH_MAGIC_64 && $cpu == "${cputype[$arch]}" ]] || fail "header $magic $cpu"
  [[ $filetype == "$want_type" ]] || fail "file type MH_$filetype, not MH_$want_type"
  echo "file type: MH_$filetype, cputype $cpu"

  # Load commands as "command|field|value" lines.
  commands=$(llvm-objdump-14 --macho --arch="$arch" --private-headers "$file" | awk '
    $1 == "cmd" { cmd = $2; print cmd "|cmd|" }
    $1 == "name" { print cmd "|name|" $2 }
    $1 == "current" && $2 == "version" { print cmd "|current|" $3 }
    $1 == "compatibility" && $2 == "version" { print cmd "|compatibility|" $3 }
    cmd == "LC_VERSION_MIN_MACOSX" && $1 == "version" { print cmd "|minos|" $2 }
    cmd == "LC_BUILD_VERSION" && $1 == "minos" { print cmd "|minos|" $2 }')
  field() { awk -F'|' -v c="$1" -v f="$2" '$1 ~ c && $2 == f { print $3 }' <<<"$commands"; }

  if [[ -z $program ]]; then
    name=$(field '^LC_ID_DYLIB$' name)
    [[ $name == @rpath/librowvane.dylib ]] || fail "install name '$name'"
    echo "install name: $name"
    current=$(field '^LC_ID_DYLIB$' current)
    compatibility=$(field '^LC_ID_DYLIB$' compatibility)
    [[ $current == 0.0.0 && $compatibility == 0.0.0 ]] ||
      fail "current version $current, compatibility version $compatibility"
    echo "current version: $current, compatibility version: $compatibility"
  fi
  minos=$(field "^${version_command[$arch]}\$" minos)
  [[ $minos == "${minimum[$arch]}" ]] || fail "minimum macOS '$minos' in ${version_command[$arch]}"
  echo "minimum macOS: $minos (${version_command[$arch]})"
  loads=$(field '^LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$' name | sort | paste -sd' ')
  [[ $loads == "$want_loads" ]] || fail "loads $loads"
  echo "loads: $loads"
  # ld64.lld signs arm64 output ad hoc; on x86-64 a signature is optional.
  if [[ $arch == arm64 ]] || [[ -n $(field '^LC_CODE_SIGNATURE$' cmd) ]]; then
    python3 "$here/check-signature.py" "$file" "$arch" || fail "code signature"
  fi

  if [[ -z $program ]]; then
    # What dyld sees: the exports trie, demangled.
    exports=$(llvm-objdump-14 --macho --arch="$arch" --exports-trie "$file" | awk '$1 ~ /^0x/ { print $2 }' | llvm-cxxfilt-14 -_)
    echo "exports: $(wc -l <<<"$exports") names"
    exports_are "$exports" "${names[@]}"
    # And the symbol table's external symbols, as nm lists them.
    symbols=$(llvm-nm-14 --arch="$arch" --extern-only --defined-only --demangle --just-symbol-name "$file")
    exports_are "$symbols" "${names[@]}" >/dev/null
    echo "external symbols: $(wc -l <<<"$symbols"), the same names"
  fi
done
echo "check-dylib: OK $file"
