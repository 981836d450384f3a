# Read by cpack for each generator (package.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  # A Debian package holds files for /usr, the library in the multiarch
  # folder, which GNUInstallDirs picks for a prefix of /usr on Debian unless
  # it cross-compiles; rowvane-show then needs no run path.
  set(rowvane_libdir lib)
  if(CPACK_ROWVANE_MULTIARCH)
    set(rowvane_libdir lib/${CPACK_ROWVANE_MULTIARCH})
  endif()
  if(NOT CPACK_ROWVANE_INSTALL_PREFIX STREQUAL "/usr" OR NOT CPACK_ROWVANE_LIBDIR STREQUAL rowvane_libdir)
    message(FATAL_ERROR "Debian packages come from a build configured with "
      "-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=${rowvane_libdir}, not with "
      "${CPACK_ROWVANE_INSTALL_PREFIX} and ${CPACK_ROWVANE_LIBDIR}")
  endif()
  # Each package's description holds its own synopsis, which the project's
  # would push down.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_STRIP_FILES ON)
endif()
