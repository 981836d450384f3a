# 64-bit Windows with Microsoft's ABI (MSVC decorated names, the MSVC STL,
# msvcp140, vcruntime140 and the UCRT), built on Debian with clang-cl 14 and
# lld-link 14 through the MSVC-ABI kit, with programs run under wine. On a
# Windows machine use the windows-msvc presets instead.
#
# The kit's sysroot (the STL's headers, import libraries, runtime stand-ins)
# is assembled on first use in
#   ROWVANE_MSVC_SYSROOT  (default: build/msvc-sysroot in this project's
#                         folder, where the msvc-wine preset makes it, so that
#                         hosts built with this file use the library's own)
# from
#   ROWVANE_MSVC_KIT      the kit's folder (default: ../shared/msvc-kit beside
#                         this project's folder)
#   ROWVANE_MSVC_STL      a git clone of microsoft/STL (default:
#                         ../.mirror/microsoft+STL/repo beside it)
# given as environment variables or cache entries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

get_filename_component(rowvane_outside "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
foreach(setting KIT STL SYSROOT)
  if(NOT ROWVANE_MSVC_${setting} AND DEFINED ENV{ROWVANE_MSVC_${setting}})
    set(ROWVANE_MSVC_${setting} "$ENV{ROWVANE_MSVC_${setting}}")
  endif()
endforeach()
if(NOT ROWVANE_MSVC_KIT)
  set(ROWVANE_MSVC_KIT "${rowvane_outside}/shared/msvc-kit")
endif()
if(NOT ROWVANE_MSVC_STL)
  set(ROWVANE_MSVC_STL "${rowvane_outside}/.mirror/microsoft+STL/repo")
endif()
if(NOT ROWVANE_MSVC_SYSROOT)
  get_filename_component(ROWVANE_MSVC_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/msvc-sysroot" ABSOLUTE)
endif()
# try_compile projects read this file again and need the same folders.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROWVANE_MSVC_KIT ROWVANE_MSVC_STL ROWVANE_MSVC_SYSROOT)

include("${CMAKE_CURRENT_LIST_DIR}/refuse.cmake")
if(NOT EXISTS "${ROWVANE_MSVC_KIT}/build-sysroot")
  rowvane_refuse("No MSVC-ABI kit in ${ROWVANE_MSVC_KIT}: set ROWVANE_MSVC_KIT.")
endif()
set(sysroot "${ROWVANE_MSVC_SYSROOT}")
if(NOT EXISTS "${sysroot}/lib/rvcrt.lib")
  if(NOT EXISTS "${ROWVANE_MSVC_STL}")
    rowvane_refuse("No clone of microsoft/STL in ${ROWVANE_MSVC_STL}: set ROWVANE_MSVC_STL.")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "MIRROR=${ROWVANE_MSVC_STL}" "SYSROOT=${sysroot}" "${ROWVANE_MSVC_KIT}/build-sysroot"
    OUTPUT_QUIET RESULT_VARIABLE sysroot_status)
  if(NOT sysroot_status EQUAL 0)
    rowvane_refuse("The MSVC-ABI kit could not assemble the sysroot ${sysroot} (its lines above say why).")
  endif()
endif()

set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_CXX_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_MT llvm-mt-14)

# The kit's headers only: its stand-ins for the vcruntime headers, the STL,
# wine's C runtime and Windows headers. 19.34 is Visual Studio 2022 17.4.
set(wine_include /usr/include/wine/wine)
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  /X -fms-compatibility-version=19.34
  -DUSE_COMPILER_EXCEPTIONS -D_InterlockedCompareExchange128=__wine_InterlockedCompareExchange128
  "-imsvc ${ROWVANE_MSVC_KIT}/crt/include" "-imsvc ${sysroot}/include" "-imsvc ${sysroot}/stl/stl/inc"
  "-imsvc ${wine_include}/msvcrt" "-imsvc ${wine_include}/windows")
set(CMAKE_C_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")
# Release runtime only: wine has no debug runtime DLLs (msvcp140d, vcruntime140d,
# ucrtbased), without which a Debug build would give a rowvaned.dll, or a Debug
# host, that uses the release runtime while its name promises the debug one.
# A single-configuration Debug build stops here; in a multi-configuration
# build every Debug compile stops with a line that says why, and checks
# (try_compile) are built as Release.
set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreadedDLL)
# So a build that names no configuration is Release, where CMake's Windows
# rules would make it Debug: the build type of a single-configuration
# generator, and what a multi-configuration one builds when not told.
get_property(rowvane_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(rowvane_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT rowvane_try_compile)
  if(rowvane_multi_config)
    if(NOT DEFINED CMAKE_DEFAULT_BUILD_TYPE)
      set(CMAKE_DEFAULT_BUILD_TYPE Release CACHE STRING "The configuration built when none is named")
    endif()
  elseif(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
  endif()
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" rowvane_build_type)
if(rowvane_build_type STREQUAL "DEBUG" AND NOT rowvane_try_compile AND NOT rowvane_multi_config)
  rowvane_refuse("msvc-wine.cmake builds no Debug: wine has no debug runtime (msvcp140d.dll, "
    "vcruntime140d.dll, ucrtbased.dll). Build Release, RelWithDebInfo or MinSizeRel. A Debug rowvaned.dll "
    "comes from Visual Studio (the windows-msvc presets).")
endif()
set(CMAKE_TRY_COMPILE_CONFIGURATION Release)
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_DEBUG_INIT "/FI${CMAKE_CURRENT_LIST_DIR}/msvc-wine-no-debug.h")
endforeach()

# The kit's runtime pieces and entry points in place of Microsoft's static
# runtime; no manifests (nothing here embeds them).
set(link_common "/nodefaultlib /manifest:no /libpath:${sysroot}/lib")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_common} /entry:mainCRTStartup ${sysroot}/obj/rv_exemain.obj")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_common} /entry:_DllMainCRTStartup ${sysroot}/obj/rv_dllmain.obj")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_LIBRARIES
    "rvcrt.lib msvcprt_static.lib msvcp140.lib vcruntime140.lib ucrt.lib kernel32.lib"
    CACHE STRING "Libraries every program and DLL links" FORCE)
endforeach()

# Libraries, headers and packages come from the sysroot, and from the
# prefixes named in CMAKE_PREFIX_PATH (an installed Rowvane, say) as they are.
set(CMAKE_FIND_ROOT_PATH "${sysroot}" ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine runs the programs with its own msvcp140, vcruntime140 and ucrtbase.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
