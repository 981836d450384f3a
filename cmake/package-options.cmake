# Read by cpack for each generator (package.cmake). A Debian package holds
# files for /usr: the build must have been configured for that prefix, so
# that the library's folder is the multiarch one and rowvane-show needs no
# run path.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_ROWVANE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages come from a build configured with -DCMAKE_INSTALL_PREFIX=/usr, "
    "not ${CPACK_ROWVANE_INSTALL_PREFIX}")
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's description holds its own synopsis, which the project's
  # would push down.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_STRIP_FILES ON)
endif()
