# Linux x86-64 programs as on another x86-64 processor: built as for any
# x86-64 machine, run under qemu-user emulating the processor model that
# QEMU_CPU names when each program runs (`qemu-x86_64 -cpu help` lists them),
# so that one build runs as on several. The programs see the model's CPUID;
# the tests take the features it runs code of from ROWVANE_CPU_HAS
# (.ci/variant.sh sets both).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64)
