# The version in every file that names it is project(VERSION), VERSION here:
# the header's macros, CHANGELOG.md's newest entry, and, given the build tree BUILD, what `cmake --install`
# puts under a prefix (the header, the CMake package's version file, the
# pkg-config file, the ELF library's file name) and what cpack names its
# archives and Debian packages. Run as
#   cmake -DVERSION=1.2.3 -DSOURCE=<source dir> [-DBUILD=<build dir> -DCONFIG=<config>] -P check-version.cmake
cmake_minimum_required(VERSION 3.16)
set(failures "")
macro(expect what found)
  if(NOT "${found}" STREQUAL "${VERSION}")
    string(APPEND failures "  ${what}: '${found}', not '${VERSION}'\n")
  endif()
endmacro()

# ROWVANE_VERSION_MAJOR, _MINOR and _PATCH as the header defines them.
function(header_version header out)
  file(STRINGS "${header}" lines REGEX "^#define ROWVANE_VERSION_(MAJOR|MINOR|PATCH) ")
  set(parts "")
  foreach(part MAJOR MINOR PATCH)
    set(value "(none)")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define ROWVANE_VERSION_${part} +([0-9]+)$")
        set(value ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(APPEND parts ${value})
  endforeach()
  string(REPLACE ";" "." parts "${parts}")
  set(${out} "${parts}" PARENT_SCOPE)
endfunction()

header_version("${SOURCE}/include/rowvane.h" found)
expect("include/rowvane.h" "${found}")
# CHANGELOG.md's newest entry, "## X.Y.Z (date)".
file(STRINGS "${SOURCE}/CHANGELOG.md" found REGEX "^## " LIMIT_COUNT 1)
string(REGEX REPLACE "^## ([^ ]*).*" "\\1" found "${found}")
expect("CHANGELOG.md's newest entry" "${found}")

if(DEFINED BUILD)
  set(prefix "${BUILD}/version-check")
  file(REMOVE_RECURSE "${prefix}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --config "${CONFIG}" --prefix "${prefix}"
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD} failed")
  endif()
  file(GLOB_RECURSE header "${prefix}/*/rowvane.h")
  header_version("${header}" found)
  expect("installed rowvane.h" "${found}")

  file(GLOB_RECURSE version_file "${prefix}/*/RowvaneConfigVersion.cmake")
  set(PACKAGE_VERSION "(none)")
  include("${version_file}")
  expect("RowvaneConfigVersion.cmake" "${PACKAGE_VERSION}")

  file(GLOB_RECURSE pc "${prefix}/*/rowvane.pc")
  file(STRINGS "${pc}" found REGEX "^Version: ")
  string(REGEX REPLACE "^Version: *" "" found "${found}")
  expect("rowvane.pc" "${found}")

  # librowvane.so.1.2.3 on ELF systems.
  file(GLOB_RECURSE elf "${prefix}/*/librowvane.so.*.*.*")
  if(elf)
    get_filename_component(found "${elf}" NAME)
    string(REGEX REPLACE "^librowvane\\.so\\." "" found "${found}")
    expect("the library's file name" "${found}")
  endif()
  file(REMOVE_RECURSE "${prefix}")

  include("${BUILD}/CPackConfig.cmake")
  expect("cpack's package version" "${CPACK_PACKAGE_VERSION}")
  string(REGEX REPLACE "^Rowvane-([^-]*)-.*" "\\1" found "${CPACK_PACKAGE_FILE_NAME}")
  expect("the archive's name ${CPACK_PACKAGE_FILE_NAME}" "${found}")
  if(DEFINED CPACK_DEBIAN_PACKAGE_VERSION)
    expect("the Debian packages' version" "${CPACK_DEBIAN_PACKAGE_VERSION}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "The version is ${VERSION} (project(VERSION)), but:\n${failures}")
endif()
message(STATUS "Every file names version ${VERSION}")
