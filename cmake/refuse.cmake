# rowvane_refuse(MESSAGE...): stops a configure from a toolchain file with
# MESSAGE (its pieces joined) alone. CMake goes on to report the build
# program and the compilers unset when a toolchain file fails; giving them
# placeholders, as normal variables the cache never keeps, silences that.
macro(rowvane_refuse)
  set(CMAKE_MAKE_PROGRAM "${CMAKE_COMMAND}")
  set(CMAKE_C_COMPILER refused)
  set(CMAKE_CXX_COMPILER refused)
  string(CONCAT rowvane_refusal ${ARGN})
  message(FATAL_ERROR "${rowvane_refusal}")
endmacro()
