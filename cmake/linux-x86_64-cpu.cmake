# Linux x86-64 programs as on another x86-64 processor: built as for any
# x86-64 machine, run under qemu-user emulating the processor model
# ROWVANE_CPU (`qemu-x86_64 -cpu help` lists them), whose CPUID the programs
# then see. Nehalem has SSE4.2 but no AVX; Sandy Bridge AVX but no AVX2
# (the model's own name alone makes qemu warn of features it lacks); qemu64
# has the x86-64 baseline alone. So ctest runs the suite as a processor
# without AVX2 runs it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT ROWVANE_CPU)
  include("${CMAKE_CURRENT_LIST_DIR}/refuse.cmake")
  rowvane_refuse("Set ROWVANE_CPU to the processor model to emulate (Nehalem, qemu64, ...).")
endif()
# try_compile projects read this file again and need the model too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROWVANE_CPU)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu ${ROWVANE_CPU})
