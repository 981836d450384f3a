# Read by macos.cmake's builds after CMake's platform rules.
# The rpath flag those rules leave unset when they cannot ask the system its
# version.
set(CMAKE_SHARED_LIBRARY_RUNTIME_C_FLAG "-Wl,-rpath,")
set(CMAKE_SHARED_LIBRARY_RUNTIME_CXX_FLAG "-Wl,-rpath,")
# Static libraries of universal objects (GoogleTest's, here), as Apple's
# libtool makes them: one archive per slice, joined. ar would store the
# universal objects whole, and the linker would find no symbols in them.
find_program(ROWVANE_LIBTOOL NAMES llvm-libtool-darwin-14 llvm-libtool-darwin HINTS /usr/lib/llvm-14/bin REQUIRED)
foreach(lang C CXX)
  set(CMAKE_${lang}_CREATE_STATIC_LIBRARY "${ROWVANE_LIBTOOL} -static -o <TARGET> <OBJECTS>")
endforeach()
