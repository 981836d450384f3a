# What `cmake --install` puts under the prefix, where ROWVANE_INSTALL is on:
# the header, the library, a CMake package giving Rowvane::rowvane, a
# pkg-config file. The version is project(VERSION).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS rowvane EXPORT RowvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rowvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(MSVC)
  # Debuggers find the DLL's symbols beside it.
  install(FILES $<TARGET_PDB_FILE:rowvane> DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
endif()

# A mingw-w64 rowvane.dll needs the toolchain's C++ runtime DLLs beside it
# (CMakeLists.txt finds them). They stay shared rather than linked into the
# DLL so that the process has one C++ runtime: the host's std::cerr is the
# one the failure lines go to, exceptions thrown in the DLL are caught by
# their own types, and strings the DLL allocated are freed by the same heap.
if(MINGW)
  install(FILES ${rowvane_runtime_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR})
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
          execute_process(COMMAND [[${CMAKE_STRIP}]] \"\$ENV{DESTDIR}${rowvane_bin}/${name}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
    endforeach()
  endif()
endif()

# find_package(Rowvane CONFIG): any 1.x satisfies a request for 1.y, y <= x.
set(rowvane_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Rowvane)
install(EXPORT RowvaneTargets NAMESPACE Rowvane:: DESTINATION ${rowvane_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RowvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RowvaneConfig.cmake
  INSTALL_DESTINATION ${rowvane_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RowvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RowvaneConfig.cmake ${PROJECT_BINARY_DIR}/RowvaneConfigVersion.cmake
  DESTINATION ${rowvane_cmake_dir})

# rowvane.pc is written at install time, so that it names the prefix the
# files really go to, `cmake --install --prefix` included.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(rowvane_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(rowvane_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
install(CODE "
  set(ROWVANE_PC_LIBDIR [[${rowvane_pc_LIBDIR}]])
  set(ROWVANE_PC_INCLUDEDIR [[${rowvane_pc_INCLUDEDIR}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/rowvane.pc.in]] [[${PROJECT_BINARY_DIR}/rowvane.pc]] @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/rowvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
