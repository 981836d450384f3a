#!/usr/bin/env bash
# Variants of the Linux build that CI runs beside the presets, each
# configured afresh in build/NAME (the CPU models in build/emulated), built,
# and its test suite run:
#   bash .ci/variant.sh NAME...
#   portable  the scalar code alone (__SSE2__ undefined: no SSE2 or AVX2 kernel)
#   old-abi   libstdc++'s old std::string (8 bytes, no 16-byte short-string
#             buffer), so the writer's byte-by-byte path only
#   libcxx    clang-14 with libc++ (the standard library of macOS)
#   CPU models: the suite under qemu-user as on another x86-64 processor,
#   built once in build/emulated for all the models named:
#   baseline  the x86-64 baseline alone (qemu64)
#   penryn    SSE4.1 without SSE4.2
#   nehalem   SSE4.2, no AVX or AVX2
#   sandybridge  AVX, no AVX2
#   avx-bmi1  AVX and BMI1 without AVX2, as an AMD Piledriver or Jaguar
#   haswell   AVX2
#   no-osxsave  AVX2 in CPUID, but no OSXSAVE: the system saves no AVX state
#             and XGETBV faults
#   no-avx-state  AVX2 in CPUID and OSXSAVE, but XCR0 without the AVX state
#   asan      AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the
#             first report
#   old-abi-asan  the old std::string under AddressSanitizer and
#             UndefinedBehaviorSanitizer: the 16-byte writer's reads, had it
#             not fallen back, overrun the string's heap copy
#   tsan      ThreadSanitizer, stopping at the first report
#   fuzz      clang: the libFuzzer targets, with AddressSanitizer and
#             UndefinedBehaviorSanitizer; built only (.ci/harden.sh runs them)
# Where GoogleTest must be built with the variant's own settings, it is built
# from its sources. Fails when a build or a test fails, or no test ran.
set -euo pipefail
cd "$(dirname "$0")/.."
(($# > 0)) || { sed -n '2,/^# from its sources/s/^# \{0,1\}//p' "$0" >&2; exit 2; }

# Each CPU model as qemu's -cpu and the features the tests may ask that it
# runs code of (ROWVANE_CPU_HAS, by CPUID's names; tests/reading_test.cpp).
# The -x2apic,-tsc-deadline and the like keep qemu from warning of
# features it does not emulate; where the model lacks AVX, qemu-user's XCR0
# lacks the AVX state.
haswell=Haswell,-pcid,-hle,-invpcid,-rtm,-x2apic,-tsc-deadline
declare -A cpu=(
  [baseline]='qemu64:'
  [penryn]='Penryn:SSE4.1'
  [nehalem]='Nehalem:SSE4.1 SSE4.2 POPCNT'
  [sandybridge]='SandyBridge,-x2apic,-tsc-deadline:SSE4.1 SSE4.2 POPCNT AVX'
  [avx-bmi1]='SandyBridge,+bmi1,-x2apic,-tsc-deadline:SSE4.1 SSE4.2 POPCNT AVX BMI1'
  [haswell]="$haswell:SSE4.1 SSE4.2 POPCNT AVX AVX2 BMI1"
  [no-osxsave]="$haswell,-xsave:SSE4.1 SSE4.2 POPCNT BMI1"
  [no-avx-state]="${haswell/Haswell/Haswell,-avx}:SSE4.1 SSE4.2 POPCNT BMI1"
)
emulated_built=
# CMAKE_CXX_FLAGS reaches the link lines too, so a sanitizer's runtime is
# linked without a linker flag of its own.
asan='-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer'
asan_env=(ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
for name; do
  if [[ -n ${cpu[$name]:-} ]]; then
    if [[ -z $emulated_built ]]; then
      echo "== variant: emulated x86-64 build"
      cmake -S . -B build/emulated -G Ninja --fresh -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/linux-x86_64-cpu.cmake"
      cmake --build build/emulated
      emulated_built=1
    fi
    echo "== variant: $name (qemu -cpu ${cpu[$name]%%:*})"
    QEMU_CPU=${cpu[$name]%%:*} ROWVANE_CPU_HAS=${cpu[$name]#*:} \
      ctest --test-dir build/emulated --output-on-failure --no-tests=error
    continue
  fi
  settings=(-DCMAKE_BUILD_TYPE=Release)
  targets=()
  test_env=()
  test_args=()
  case $name in
    portable) settings+=(-DCMAKE_CXX_FLAGS=-U__SSE2__) ;;
    old-abi) settings+=(-DCMAKE_CXX_FLAGS=-D_GLIBCXX_USE_CXX11_ABI=0 -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) ;;
    libcxx)
      settings+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS=-stdlib=libc++
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) ;;
    old-abi-asan)
      settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-D_GLIBCXX_USE_CXX11_ABI=0 $asan"
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
      test_env=("${asan_env[@]}")
      # Inlining is the old-abi variant's to check: the sanitizers' code
      # keeps more of the loop out of line with this string.
      test_args=(-E '^inline_fields$') ;;
    asan)
      settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$asan")
      test_env=("${asan_env[@]}") ;;
    tsan)
      settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer")
      test_env=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1) ;;
    fuzz)
      settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,${asan#-fsanitize=}" -DROWVANE_LIBFUZZER=ON)
      targets=(--target fuzz_parse fuzz_roundtrip) ;;
    *) echo "variant.sh: no variant '$name'; run it without arguments for the list" >&2; exit 2 ;;
  esac
  echo "== variant: $name"
  cmake -S . -B "build/$name" -G Ninja --fresh "${settings[@]}"
  cmake --build "build/$name" "${targets[@]}"
  if [[ $name != fuzz ]]; then
    env "${test_env[@]}" ctest --test-dir "build/$name" --output-on-failure --no-tests=error "${test_args[@]}"
  fi
done
