#!/usr/bin/env bash
# Variants of the Linux build that CI runs beside the presets, each
# configured afresh in build/NAME, built, and its test suite run:
#   bash .ci/variant.sh NAME...
#   portable  the scalar code alone (__SSE2__ undefined: no SSE2 or AVX2 kernel)
#   old-abi   libstdc++'s old std::string (8 bytes, no 16-byte short-string
#             buffer), so the writer's byte-by-byte path only
#   libcxx    clang-14 with libc++ (the standard library of macOS)
#   nehalem   tests run under qemu-user as on a Nehalem (SSE4.2, no AVX or AVX2)
#   sandybridge  tests run under qemu-user as on a Sandy Bridge (AVX, no AVX2)
#   baseline  tests run under qemu-user as on a processor with the x86-64
#             baseline alone (qemu64)
#   asan      AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the
#             first report
#   tsan      ThreadSanitizer, stopping at the first report
#   fuzz      clang: the libFuzzer targets, with AddressSanitizer and
#             UndefinedBehaviorSanitizer; built only (.ci/harden.sh runs them)
# Where GoogleTest must be built with the variant's own settings, it is built
# from its sources. Fails when a build or a test fails, or no test ran.
set -euo pipefail
cd "$(dirname "$0")/.."
(($# > 0)) || { sed -n '2,/^# from its sources/s/^# \{0,1\}//p' "$0" >&2; exit 2; }

emulated=-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/linux-x86_64-cpu.cmake
# CMAKE_CXX_FLAGS reaches the link lines too, so a sanitizer's runtime is
# linked without a linker flag of its own.
asan='-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer'
for name; do
  settings=(-DCMAKE_BUILD_TYPE=Release)
  targets=()
  test_env=()
  case $name in
    portable) settings+=(-DCMAKE_CXX_FLAGS=-U__SSE2__) ;;
    old-abi) settings+=(-DCMAKE_CXX_FLAGS=-D_GLIBCXX_USE_CXX11_ABI=0 -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) ;;
    libcxx)
      settings+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS=-stdlib=libc++
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) ;;
    nehalem) settings+=("$emulated" -DROWVANE_CPU=Nehalem) ;;
    sandybridge) settings+=("$emulated" -DROWVANE_CPU=SandyBridge,-x2apic,-tsc-deadline) ;;
    baseline) settings+=("$emulated" -DROWVANE_CPU=qemu64) ;;
    asan)
      settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$asan")
      test_env=(ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1) ;;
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
    env "${test_env[@]}" ctest --test-dir "build/$name" --output-on-failure --no-tests=error
  fi
done
