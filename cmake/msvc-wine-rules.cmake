# Read by msvc-wine.cmake's builds after CMake's platform rules. /GS- follows
# every compile's own flags, so it holds also where a project built here
# (such as GoogleTest, which asks for /GS) sets flags of its own: the
# security-cookie helpers that /GS calls live in the closed static part of
# Microsoft's runtime, which the kit has no stand-in for.
# CMake reads this file once for each language it enables.
foreach(lang C CXX)
  if(DEFINED CMAKE_${lang}_COMPILE_OBJECT AND NOT CMAKE_${lang}_COMPILE_OBJECT MATCHES "/GS-")
    string(REPLACE "<FLAGS>" "<FLAGS> /GS-" CMAKE_${lang}_COMPILE_OBJECT "${CMAKE_${lang}_COMPILE_OBJECT}")
  endif()
endforeach()
