# What `cmake --install` puts under the prefix, where ROWVANE_INSTALL is on:
# the header, the library, a CMake package giving Rowvane::rowvane, a
# pkg-config file. The version is project(VERSION).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Each file belongs to a component, one Debian package each (package.cmake):
# `runtime` (what a program needs to run), `development` (what a build
# needs), `tool` (rowvane-show, examples/CMakeLists.txt); and `license`, the
# license in share/doc/Rowvane, which the Debian packages leave out for a
# copy of their own each.
install(TARGETS rowvane EXPORT RowvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rowvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(MSVC)
  # Debuggers find the DLL's symbols beside it.
  install(FILES $<TARGET_PDB_FILE:rowvane> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime OPTIONAL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
# The date of a Debian changelog entry: "Mon, 04 Jan 2027 00:00:00 +0000"
# for 2027 01 04.
function(rowvane_changelog_date out year month day)
  # The day of the week by Sakamoto's method, 0 for Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} weekday)
  list(GET months ${index} month)
  set(${out} "${weekday}, ${day} ${month} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
# Each Debian package's own copyright file and changelog, put there only by
# cpack's DEB packages, which install one component at a time. The changelog
# is in Debian's format: one entry for this version, dated as CHANGELOG.md's
# newest heading, "## X.Y.Z (YYYY-MM-DD)", which the version test checks.
if(NOT WIN32 AND NOT APPLE)
  set(rowvane_maintainer "The Rowvane developers <rowvane@users.noreply.github.com>")
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md rowvane_release REGEX "^## " LIMIT_COUNT 1)
  if(NOT rowvane_release MATCHES "^## [^ ]+ \\(([0-9]+)-([0-9]+)-([0-9]+)\\)$")
    message(FATAL_ERROR "CHANGELOG.md's first heading '${rowvane_release}' is not '## X.Y.Z (YYYY-MM-DD)'")
  endif()
  rowvane_changelog_date(rowvane_release_date ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  foreach(pair runtime:librowvane${PROJECT_VERSION_MAJOR} development:librowvane-dev tool:rowvane-show)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc} RENAME copyright
      COMPONENT ${component} EXCLUDE_FROM_ALL)
    set(debian_changelog ${PROJECT_BINARY_DIR}/debian/${package}/changelog)
    file(WRITE ${debian_changelog} "${package} (${PROJECT_VERSION}) unstable; urgency=medium

  * Rowvane ${PROJECT_VERSION}; CHANGELOG.md in its sources says what it brings.

 -- ${rowvane_maintainer}  ${rowvane_release_date}
")
    install(CODE "
      set(changelog \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${doc}/changelog.gz\")
      execute_process(COMMAND gzip -9nc [[${debian_changelog}]] OUTPUT_FILE \"\${changelog}\" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"Unable to write \${changelog}\")
      endif()" COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()

# A mingw-w64 rowvane.dll needs the toolchain's C++ runtime DLLs beside it
# (CMakeLists.txt finds them). They stay shared rather than linked into the
# DLL so that the process has one C++ runtime: the host's std::cerr is the
# one the failure lines go to, exceptions thrown in the DLL are caught by
# their own types, and strings the DLL allocated are freed by the same heap.
if(MINGW)
  install(FILES ${rowvane_runtime_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # `cmake --install --strip` strips them as it strips rowvane.dll (the
  # toolchain's libstdc++-6.dll is 23.7 MB with its debug sections, 2.0 MB
  # without).
  if(CMAKE_STRIP)
    set(rowvane_bin "${CMAKE_INSTALL_BINDIR}")
    if(NOT IS_ABSOLUTE "${rowvane_bin}")
      set(rowvane_bin "\${CMAKE_INSTALL_PREFIX}/${rowvane_bin}")
    endif()
    foreach(dll IN LISTS rowvane_runtime_dlls)
      get_filename_component(name "${dll}" NAME)
      install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
          execute_process(COMMAND [[${CMAKE_STRIP}]] \"\$ENV{DESTDIR}${rowvane_bin}/${name}\" RESULT_VARIABLE status)
          if(NOT status EQUAL 0)
            message(FATAL_ERROR \"Unable to strip ${name}\")
          endif()
        endif()" COMPONENT runtime)
    endforeach()
  endif()
endif()

# find_package(Rowvane CONFIG): any 1.x satisfies a request for 1.y, y <= x.
set(rowvane_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Rowvane)
install(EXPORT RowvaneTargets NAMESPACE Rowvane:: DESTINATION ${rowvane_cmake_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RowvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RowvaneConfig.cmake
  INSTALL_DESTINATION ${rowvane_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RowvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RowvaneConfig.cmake ${PROJECT_BINARY_DIR}/RowvaneConfigVersion.cmake
  DESTINATION ${rowvane_cmake_dir} COMPONENT development)

# rowvane.pc is written at install time, so that it names the prefix the
# files really go to, `cmake --install --prefix` included. In a release
# archive, which cpack stages in a folder of its own under _CPack_Packages,
# it names the prefix by where the file lies, so that it holds wherever the
# archive is unpacked.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(rowvane_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(rowvane_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# From LIBDIR/pkgconfig up to the prefix.
set(rowvane_pc_up "\${pcfiledir}")
string(REPLACE "/" ";" rowvane_pc_dirs "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(dir IN LISTS rowvane_pc_dirs)
  string(APPEND rowvane_pc_up "/..")
endforeach()
install(CODE "
  set(ROWVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  if(CMAKE_INSTALL_PREFIX MATCHES [[/_CPack_Packages/[^/]+/(TGZ|TXZ|TBZ2|ZIP|7Z)/[^/]+$]])
    set(ROWVANE_PC_PREFIX [[${rowvane_pc_up}]])
  endif()
  set(ROWVANE_PC_LIBDIR [[${rowvane_pc_LIBDIR}]])
  set(ROWVANE_PC_INCLUDEDIR [[${rowvane_pc_INCLUDEDIR}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/rowvane.pc.in]] [[${PROJECT_BINARY_DIR}/rowvane.pc]] @ONLY)
" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/rowvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
