# macOS, built on Linux with clang-14 and ld64.lld against the SDK folder
# that macos-sdk.sh assembles: universal files with an x86-64 slice for macOS
# 10.12 and later and an arm64 slice (Apple silicon) for macOS 11 and later,
# the first version that runs on it, to which clang raises the minimum for
# that slice. CMAKE_OSX_ARCHITECTURES may name one of the two instead. The
# SDK folder is CMAKE_OSX_SYSROOT, by default build/macos-sdk in this
# project's folder (where the macos preset makes it, so that hosts reuse it),
# assembled there when missing. Nothing here runs the programs: the build is
# compiled, linked and inspected only.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 16.0)  # Darwin 16 is macOS 10.12
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Cache entries, which a host whose cmake_minimum_required is older than
# 3.21 (policy CMP0126 unset) keeps: CMake's Darwin files set cache entries
# of these names, and under the old policy that removes a normal variable.
if(NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES x86_64 arm64 CACHE STRING "The macOS processors to build for" FORCE)
endif()
if(NOT CMAKE_OSX_DEPLOYMENT_TARGET)
  set(CMAKE_OSX_DEPLOYMENT_TARGET 10.12 CACHE STRING "The oldest macOS to run on" FORCE)
endif()

if(NOT CMAKE_OSX_SYSROOT)
  get_filename_component(CMAKE_OSX_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/macos-sdk" ABSOLUTE)
  set(CMAKE_OSX_SYSROOT "${CMAKE_OSX_SYSROOT}" CACHE PATH "The macOS SDK folder")
endif()
# An SDK folder made for x86-64 alone, by an earlier version, has no lipo.
if(NOT EXISTS "${CMAKE_OSX_SYSROOT}/SDKSettings.json" OR NOT EXISTS "${CMAKE_OSX_SYSROOT}/usr/bin/lipo")
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/macos-sdk.sh" "${CMAKE_OSX_SYSROOT}" RESULT_VARIABLE sdk_status)
  if(NOT sdk_status EQUAL 0)
    include("${CMAKE_CURRENT_LIST_DIR}/refuse.cmake")
    rowvane_refuse("macos-sdk.sh could not assemble the SDK folder ${CMAKE_OSX_SYSROOT} (its lines above say why).")
  endif()
endif()

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
# An Apple target, so that clang takes -arch for each slice; the slices'
# processors come from CMAKE_OSX_ARCHITECTURES.
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos10.12)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos10.12)
# The SDK's libc++ headers only, even where the compiler has its own. clang
# builds each slice apart and joins them with the `lipo` it finds: the SDK
# folder's, which is llvm-lipo.
set(CMAKE_C_FLAGS_INIT "-B${CMAKE_OSX_SYSROOT}/usr/bin/")
set(CMAKE_CXX_FLAGS_INIT "-B${CMAKE_OSX_SYSROOT}/usr/bin/ -stdlib=libc++ -stdlib++-isystem ${CMAKE_OSX_SYSROOT}/usr/include/c++/v1")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
endforeach()
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-14)
set(CMAKE_LIPO llvm-lipo-14)

# CMake's Darwin rules ask the running system for its version; without one
# they turn off rpaths, which @rpath install names need.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/macos-rules.cmake")

set(CMAKE_FIND_ROOT_PATH "${CMAKE_OSX_SYSROOT}")
# The prefixes named in CMAKE_PREFIX_PATH hold target files too (an installed
# Rowvane, say): as roots of their own they are searched as they are.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
