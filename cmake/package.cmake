# Release archives: `cpack --config <build>/CPackConfig.cmake` packs what
# `cmake --install` puts under a prefix into
# Rowvane-<version>-<platform>.tar.gz (.zip for Windows), one folder of that
# name inside. The CMake package in it finds its files from where it lies,
# so a host finds the unpacked folder with find_package wherever it is; the
# pkg-config file is rewritten to do the same.
if(APPLE)
  list(LENGTH CMAKE_OSX_ARCHITECTURES rowvane_slices)
  if(rowvane_slices GREATER 1)
    set(rowvane_platform macos-universal)
  else()
    set(rowvane_platform macos-${CMAKE_OSX_ARCHITECTURES})
  endif()
elseif(WIN32)
  if(MSVC)
    set(rowvane_platform windows-x86_64-msvc)
  else()
    set(rowvane_platform windows-x86_64-mingw-w64)
  endif()
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" rowvane_platform)
endif()
set(CPACK_PACKAGE_FILE_NAME Rowvane-${PROJECT_VERSION}-${rowvane_platform})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
# The mingw-w64 runtime DLLs are 24.7 MB with their debug sections, 2.1 MB
# without.
if(MINGW)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-pkg-config.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
