#!/usr/bin/env bash
# Checks where each scanning kernel's code lies in the library:
#   cmake/check-kernels.sh [--arch ARCH] LIBRARY PROGRAM
# PROGRAM: the test program, which holds the build's list of kernels as a
# string (reading_test.cpp); ARCH: the slice of a universal Mach-O library
# and program to check. For each kernel of the list, the library holds
# its entries, and the instructions it is known by (SSE2: pmovmskb, AVX2:
# vpmovmskb, NEON: addp of 16 bytes) in them. On x86-64, VEX- and
# EVEX-encoded instructions lie only in the kernels that ask the processor
# for an AVX feature (AVX, AVX2, AVX-512...), and each of those holds some:
# anywhere else they would end the host on a processor without AVX. No
# kernel outside the list leaves its instructions anywhere. A kernel's name
# and needs may hold any character but ':' and ';'.
set -euo pipefail
export LC_ALL=C
arch=
if [[ ${1:-} == --arch ]]; then arch=$2; shift 2; fi
[[ $# -eq 2 ]] || { echo "usage: check-kernels.sh [--arch ARCH] LIBRARY PROGRAM" >&2; exit 2; }
library=$1
program=$2
# Without the tools: skipped (77), or a failure where ROWVANE_REQUIRE_ALL is set.
for tool in llvm-objdump-14 llvm-lipo-14; do
  command -v $tool >/dev/null && continue
  echo "check-kernels: needs $tool (llvm-14)" >&2
  [[ ${ROWVANE_REQUIRE_ALL:-0} =~ ^0?$ ]] && exit 77
  exit 1
done
fail() { echo "check-kernels: FAIL: $*" >&2; exit 1; }

# "rowvane kernels: Class:name:needs;..." (reading_test.cpp).
slice() { if [[ -n $arch ]]; then llvm-lipo-14 "$1" -thin "$arch" -output /dev/stdout; else cat "$1"; fi; }
list=$(slice "$program" | grep -aoE 'rowvane kernels: ([A-Za-z0-9_]+:[^:;]*:[^:;]*;)+' |
  sed 's/^rowvane kernels: //' | head -n 1 || true)
[[ -n $list ]] || fail "$program holds no list of kernels"
# Each instruction as "function<TAB>mnemonic operands"; Mach-O names its
# functions mangled.
listing=$(llvm-objdump-14 -d --no-show-raw-insn -C ${arch:+--macho --arch=$arch} "$library") ||
  fail "llvm-objdump-14 could not read $library"
code=$(awk -F'\t' '/^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<")); next }
  /^[^ \t]+:$/ { fn = $0; next }
  NF >= 2 && $1 ~ /^ *[0-9a-f]+: *$/ { print fn "\t" $2 " " $3 }' <<<"$listing")
[[ -n $code ]] || fail "no code in $library"
format=$(sed -n 's/.*file format //p' <<<"$listing" | head -n 1)

# The instructions that tell each instruction set's kernel, as an extended
# regex over "mnemonic operands", by the kernel's name.
declare -A signature=([SSE2]='^pmovmskb ' [AVX2]='^vpmovmskb .*%ymm' [NEON]='^addp(\.16b | v[0-9]+\.16b)')
# A kernel's own functions, demangled or mangled.
of() { echo "rowvane::$1::|7rowvane${#1}$1"; }
declare -A listed=()
avx=()  # the kernels asked for an AVX feature
while IFS=: read -r class name needs; do
  [[ -n $class ]] || continue
  listed[$name]=1
  [[ " $needs" =~ \ AVX ]] && avx+=("$class")
  mine=$(grep -E "$(of "$class")" <<<"$code" || true)
  [[ -n $mine ]] || fail "$library holds no entries of $class"
  if [[ -n ${signature[$name]:-} ]] && ! cut -f2 <<<"$mine" | grep -E "${signature[$name]}" >/dev/null; then
    fail "$class holds no ${signature[$name]} instruction: no $name code"
  fi
  echo "$class ($name): $(cut -f1 <<<"$mine" | sort -u | wc -l) functions${needs:+, asked for $needs}"
done < <(tr ';' '\n' <<<"$list")
for name in "${!signature[@]}"; do
  if [[ -z ${listed[$name]:-} ]] && cut -f2 <<<"$code" | grep -E "${signature[$name]}" >/dev/null; then
    fail "$library holds ${signature[$name]} instructions, but the build lists no $name kernel"
  fi
done

if [[ $format == *x86-64* || $arch == x86_64 ]]; then
  # The functions of the kernels asked for AVX, then every function with a
  # VEX or EVEX instruction outside them.
  pattern='^$'
  for class in "${avx[@]}"; do pattern+="|$(of "$class")"; done
  vex=$(awk -F'\t' '$2 ~ /^v[a-z]/' <<<"$code")
  outside=$(grep -vE "$pattern" <<<"$vex" | cut -f1 | sort -u || true)
  [[ -z $outside ]] || fail "VEX-encoded code outside the kernels asked for AVX:"$'\n'"$outside"
  for class in "${avx[@]}"; do
    grep -qE "$(of "$class")" <<<"$vex" || fail "$class, asked for AVX, holds no VEX-encoded code"
  done
  echo "VEX-encoded code only in ${avx[*]:-no kernel}"
fi
echo "check-kernels: each kernel's code in its own entries in $library"
