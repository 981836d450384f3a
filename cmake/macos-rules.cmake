# Read by macos-x86_64.cmake's builds after CMake's platform rules: the rpath
# flag those rules leave unset when they cannot ask the system its version.
set(CMAKE_SHARED_LIBRARY_RUNTIME_C_FLAG "-Wl,-rpath,")
set(CMAKE_SHARED_LIBRARY_RUNTIME_CXX_FLAG "-Wl,-rpath,")
