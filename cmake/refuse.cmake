# rowvane_refuse(MESSAGE...): stops a configure from a toolchain file with
# MESSAGE (its pieces joined) alone. CMake goes on to report the build
# program and the compilers unset when a toolchain file fails; giving them
# the values the cache holds, or placeholders on a first configure, as
# normal variables, silences that.
macro(rowvane_refuse)
  foreach(rowvane_tool CMAKE_MAKE_PROGRAM CMAKE_C_COMPILER CMAKE_CXX_COMPILER)
    if(DEFINED CACHE{${rowvane_tool}})
      set(${rowvane_tool} "$CACHE{${rowvane_tool}}")
    else()
      set(${rowvane_tool} "${CMAKE_COMMAND}")
    endif()
  endforeach()
  string(CONCAT rowvane_refusal ${ARGN})
  message(FATAL_ERROR "${rowvane_refusal}")
endmacro()
