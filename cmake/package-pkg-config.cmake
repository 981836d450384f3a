# Run by cpack before it packs (package.cmake): the archive's rowvane.pc
# names its prefix by where the file lies, not by where cpack staged it.
file(GLOB_RECURSE rowvane_pc_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/rowvane.pc")
foreach(pc IN LISTS rowvane_pc_files)
  file(READ "${pc}" text)
  string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=\${pcfiledir}/../.." text "${text}")
  file(WRITE "${pc}" "${text}")
endforeach()
