# Release archives: `cpack --config <build>/CPackConfig.cmake` packs what
# `cmake --install` puts under a prefix into
# Rowvane-<version>-<platform>.tar.gz (.zip for Windows), one folder of that
# name inside. The CMake package in it finds its files from where it lies,
# so a host finds the unpacked folder with find_package wherever it is; the
# pkg-config file does the same (install.cmake).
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
set(CPACK_SOURCE_GENERATOR "")

# Debian packages: `cpack -G DEB` of a Linux build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (the library then goes to the multiarch
# folder, lib/<triplet>) makes one package per component (install.cmake):
# librowvane1, librowvane-dev and rowvane-show, each with the license as its
# copyright file and the changelog.
if(NOT WIN32 AND NOT APPLE)
  set(CPACK_PACKAGE_CONTACT "${rowvane_maintainer}")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development tool)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The packages' dependencies on the C and C++ libraries, from the
  # binaries (dpkg-shlibdeps), and a shlibs file for librowvane1.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # librowvane1 asks for ldconfig to run once dpkg is done.
  file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
  # Each package's description: its synopsis, then what it holds.
  set(rowvane_deb_about "Rowvane turns delimited text (CSV and its kin: any one-byte separator,
double-quote quoting) into tables of strings, and writes tables of strings
or doubles back as delimited files.

")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME librowvane${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "delimited text to tables of strings and back (library)
${rowvane_deb_about}This package holds the shared library.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME librowvane-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "librowvane${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "delimited text to tables of strings and back (development files)
${rowvane_deb_about}This package holds the header, the CMake package and the pkg-config file.")
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME rowvane-show)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
  # rowvane-show needs librowvane.so.1, which dpkg-shlibdeps finds in the
  # build tree (cpack 3.20 and later) and no package of the system holds:
  # its package is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "librowvane${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_TOOL_DESCRIPTION "shows how delimited text parses into rows and fields
${rowvane_deb_about}This package holds rowvane-show, which shows how Rowvane parses a file,
and converts a file to another separator.")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-options.cmake)
  set(CPACK_ROWVANE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CPACK_ROWVANE_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(CPACK_ROWVANE_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
include(CPack)
