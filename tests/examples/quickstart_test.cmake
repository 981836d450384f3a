# Runs the README's example program and checks that the README shows it as
# it is: examples/quickstart.cpp whole in a ```cpp block, and what the
# program prints in a ```text block.
#   cmake -DPROGRAM=... [-DEMULATOR=...] -DSOURCE=... -DREADME=... -DWORK=...
#         -P quickstart_test.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
if(NOT code EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "quickstart exited with '${code}', standard error:\n${err}")
endif()

file(READ "${README}" readme)
file(READ "${SOURCE}" source)
string(REPLACE "\r\n" "\n" readme "${readme}")
string(REPLACE "\r\n" "\n" source "${source}")
string(FIND "${readme}" "```cpp\n${source}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show examples/quickstart.cpp as it is")
endif()
string(FIND "${readme}" "```text\n${out}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show what the quickstart prints:\n${out}")
endif()
