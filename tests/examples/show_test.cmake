# One case of rowvane-show's command line, named by CASE: runs the tool and
# checks its exit status, standard output and standard error exactly.
#   cmake -DCASE=... -DTOOL=... [-DEMULATOR=...] -DFIXTURE=... -DBYTES=... -DSCRATCH=...
#         -DSOURCE_DIR=... -DWINDOWS=ON|OFF -DVERSION=... -P show_test.cmake
# fixture.csv, read with ';': a quoted separator, a tab, UTF-8, a quoted LF,
# NUL, a lone CR, a quoted section in mid-field, doubled double quotes, and
# no line feed at the end. The listing of its rows is followed by the summary
# of the whole file. BYTES is bytes.csv: UTF-8 text and bytes that are
# not, read with ','.

set(usage_hint "Try 'rowvane-show --help'.\n")
set(fixture_rows [[
row 1 (3 fields)
  1: [id]
  2: [name]
  3: [note]
row 2 (3 fields)
  1: [1]
  2: [Smith; J.]
  3: [tab\there]
row 3 (3 fields)
  1: [2]
  2: [café]
  3: [two\nlines]
row 4 (3 fields)
  1: [3]
  2: [nul\0byte]
  3: [carriage\rreturn]
row 5 (3 fields)
  1: [4]
  2: [abc]
  3: [say "hi"]
5 rows in 6 lines
3 fields in every row
1 field spans lines: field 3 of row 3, lines 3 to 4
]])
# Read with a comma, every row is one field; the quoted LF stays inside.
set(comma_rows [[
row 1 (1 field)
  1: [id;name;note]
row 2 (1 field)
  1: [1;Smith; J.;tab\there]
row 3 (1 field)
  1: [2;café;two\nlines]
row 4 (1 field)
  1: [3;nul\0byte;carriage\rreturn]
row 5 (1 field)
  1: [4;abc;say "hi"]
5 rows in 6 lines
1 field in every row
1 field spans lines: field 1 of row 3, lines 3 to 4
]])

# Runs the tool with the arguments given; sets code, out and err. Under an
# emulator a run that failed without a byte of output is tried once more:
# wine, loaded, now and then fails to start a program at all (status 1,
# nothing printed), where the tool itself always says why it fails.
function(tool)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(EMULATOR AND NOT code EQUAL 0 AND "${out}${err}" STREQUAL "")
    execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN}
      RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(WINDOWS)
    # Standard output is in text mode there; the tool prints no CR itself.
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
  endif()
  set(code "${code}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect want_code want_out want_err)
  set(wrong "")
  if(NOT "${code}" STREQUAL "${want_code}")
    string(APPEND wrong "exit status: '${code}', expected '${want_code}'\n")
  endif()
  if(NOT "${out}" STREQUAL "${want_out}")
    string(APPEND wrong "standard output:\n${out}-- expected:\n${want_out}--\n")
  endif()
  if(NOT "${err}" STREQUAL "${want_err}")
    string(APPEND wrong "standard error:\n${err}-- expected:\n${want_err}--\n")
  endif()
  if(wrong)
    message(FATAL_ERROR "rowvane-show, case ${CASE}:\n${wrong}")
  endif()
endfunction()

# The warning for a text that ends inside a quoted section, into `warning`:
# field FIELD of row ROW holds the rest, and begins at line LINE, column
# COLUMN.
function(open_warning field row line column)
  set(warning "rowvane-show: warning: the text ends inside a quoted section, so field ${field} of row ${row} holds the rest of the text; that field begins at line ${line}, column ${column}\n" PARENT_SCOPE)
endfunction()

# What --convert says it wrote to OUT, into `report`: ROWS rows, QUOTED fields
# quoted, REPLACED double quotes replaced.
function(convert_report rows out quoted replaced)
  set(report "${rows} rows written to ${out}: ${quoted} fields quoted, ${replaced} double quotes replaced by U+201D ”\n" PARENT_SCOPE)
endfunction()

set(missing "${SCRATCH}/no-such-file.csv")

if(CASE STREQUAL "help")
  tool(--help)
  string(FIND "${out}" "usage: rowvane-show [-s SEP] FILE\n" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "--help printed:\n${out}")
  endif()
  expect(0 "${out}" "")
elseif(CASE STREQUAL "version")
  # The version of project(VERSION), which the header carries.
  tool(--version)
  expect(0 "rowvane-show (Rowvane) ${VERSION}\n" "")
  tool(--version ${FIXTURE})
  expect(0 "rowvane-show (Rowvane) ${VERSION}\n" "")
elseif(CASE STREQUAL "no-arguments")
  tool()
  expect(2 "" "rowvane-show: no FILE given\n${usage_hint}")
elseif(CASE STREQUAL "unknown-option")
  tool(-x ${FIXTURE})
  expect(2 "" "rowvane-show: unknown option '-x'\n${usage_hint}")
elseif(CASE STREQUAL "missing-value")
  tool(${FIXTURE} -s)
  expect(2 "" "rowvane-show: option '-s' needs a value\n${usage_hint}")
  tool(${FIXTURE} --separator)
  expect(2 "" "rowvane-show: option '--separator' needs a value\n${usage_hint}")
  tool(--bogus=1 ${FIXTURE})
  expect(2 "" "rowvane-show: unknown option '--bogus'\n${usage_hint}")
elseif(CASE STREQUAL "two-files")
  tool(${FIXTURE} other.csv)
  expect(2 "" "rowvane-show: one FILE only, but 'other.csv' follows '${FIXTURE}'\n${usage_hint}")
elseif(CASE STREQUAL "output-separator-without-convert")
  tool(-o tab ${FIXTURE})
  expect(2 "" "rowvane-show: -o is for --convert only\n${usage_hint}")
elseif(CASE STREQUAL "bad-separators")
  foreach(separator ab 0x 0x1G 0x123 tabs)
    tool(-s ${separator} ${FIXTURE})
    expect(2 "" "rowvane-show: the separator to read with is one byte, not '${separator}' (a character, tab, space, comma, semicolon, pipe, 0xHH or an escape)\n${usage_hint}")
    tool(--separator=${separator} ${FIXTURE})
    expect(2 "" "rowvane-show: the separator to read with is one byte, not '${separator}' (a character, tab, space, comma, semicolon, pipe, 0xHH or an escape)\n${usage_hint}")
  endforeach()
  tool(--separator= ${FIXTURE})
  expect(2 "" "rowvane-show: the separator to read with is one byte, not '' (a character, tab, space, comma, semicolon, pipe, 0xHH or an escape)\n${usage_hint}")
  # An empty argument does not survive a CMake list, so it is passed here.
  execute_process(COMMAND ${EMULATOR} ${TOOL} -s "" ${FIXTURE} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" err "${err}")
  expect(2 "" "rowvane-show: the separator to read with is one byte, not '' (a character, tab, space, comma, semicolon, pipe, 0xHH or an escape)\n${usage_hint}")
  # A line feed ends every row before any separator is looked at.
  foreach(separator 0x0a 0x0A "\n")
    tool(-s ${separator} ${FIXTURE})
    expect(2 "" "rowvane-show: the separator to read with cannot be a line feed, which ends every row\n${usage_hint}")
  endforeach()
elseif(CASE STREQUAL "separator-escapes")
  # -s and -o take the listing's escapes; -s of one byte only, and still not
  # a line feed.
  foreach(separator [[\x3B]] [[\x3b]])
    tool(-s ${separator} ${FIXTURE})
    expect(0 "${fixture_rows}" "")
  endforeach()
  set(tsv "${SCRATCH}/tabs.tsv")
  file(WRITE "${tsv}" "a\tb\\c\n")
  foreach(separator [[\t]] [[\x09]])
    tool(-s ${separator} ${tsv})
    expect(0 "row 1 (2 fields)\n  1: [a]\n  2: [b\\\\c]\n1 row in 1 line\n2 fields in every row\n" "")
  endforeach()
  # A value that ends in a backslash comes last: in a CMake list it would
  # join the next argument.
  tool(${tsv} -s [[\\]])
  expect(0 "row 1 (2 fields)\n  1: [a\\tb]\n  2: [c]\n1 row in 1 line\n2 fields in every row\n" "")
  tool(-s [[\n]] ${FIXTURE})
  expect(2 "" "rowvane-show: the separator to read with cannot be a line feed, which ends every row\n${usage_hint}")
  tool(-s [[\t\t]] ${FIXTURE})
  expect(2 "" "rowvane-show: the separator to read with is one byte, not '\\t\\t' (a character, tab, space, comma, semicolon, pipe, 0xHH or an escape)\n${usage_hint}")
  # -o '\t' writes what -o tab does, and an escape may sit in any text.
  tool(-s semicolon --convert ${SCRATCH}/named.tsv -o tab ${FIXTURE})
  tool(-s semicolon --convert ${SCRATCH}/escaped.tsv -o [[\t]] ${FIXTURE})
  convert_report(5 ${SCRATCH}/escaped.tsv 3 2)
  expect(0 "${report}" "")
  file(READ "${SCRATCH}/named.tsv" want HEX)
  file(READ "${SCRATCH}/escaped.tsv" got HEX)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "-o '\\t' wrote:\n${got}\nand -o tab:\n${want}")
  endif()
  file(WRITE "${SCRATCH}/two.csv" "a,b\n")
  tool(--convert ${SCRATCH}/out.txt -o [[\t\\\x2D\0]] ${SCRATCH}/two.csv)
  file(READ "${SCRATCH}/out.txt" got HEX)
  # Text mode: on Windows the line feed reaches the disk as CR LF.
  if(WINDOWS)
    string(REPLACE "0d0a" "0a" got "${got}")
  endif()
  if(NOT got STREQUAL "61095c2d00620a")
    message(FATAL_ERROR "-o '\\t\\\\\\x2D\\0' wrote ${got}")
  endif()
  # A backslash that begins no escape, for either option.
  foreach(bad IN ITEMS [[\q]] [[\x4]] [[\xZZ]] [[a\]])
    string(REGEX MATCH [[\\.?.?.?$]] escape "${bad}")
    if(bad STREQUAL [[\x4]])
      set(escape [[\x4]])
    endif()
    set(message "rowvane-show: '${escape}' in '${bad}' is no escape: a backslash begins \\r \\n \\t \\0 \\\\ \\] or \\xHH\n${usage_hint}")
    tool(${FIXTURE} -s ${bad})
    expect(2 "" "${message}")
    tool(--convert - ${FIXTURE} -o ${bad})
    expect(2 "" "${message}")
  endforeach()
elseif(CASE STREQUAL "first-and-row")
  # -n shows the first rows, -r one; the summary is always of the whole file.
  string(REGEX MATCH "5 rows in.*" summary "${fixture_rows}")
  string(REGEX MATCH "^row 1.*row 3 \\(3 fields\\)\n" first_two "${fixture_rows}")
  string(REPLACE "row 3 (3 fields)\n" "" first_two "${first_two}")
  tool(-s semicolon -n 2 ${FIXTURE})
  expect(0 "${first_two}${summary}" "")
  tool(-s semicolon -n 0 ${FIXTURE})
  expect(0 "${summary}" "")
  tool(-s semicolon --first=99 ${FIXTURE})
  expect(0 "${fixture_rows}" "")
  tool(-s semicolon -r 5 ${FIXTURE})
  expect(0 "row 5 (3 fields)\n  1: [4]\n  2: [abc]\n  3: [say \"hi\"]\n${summary}" "")
  tool(-s semicolon --row 6 ${FIXTURE})
  expect(1 "" "rowvane-show: ${FIXTURE} has 5 rows, so no row 6\n")
  file(WRITE "${SCRATCH}/empty.csv" "")
  tool(-r 1 ${SCRATCH}/empty.csv)
  expect(1 "" "rowvane-show: ${SCRATCH}/empty.csv has 0 rows, so no row 1\n")
  # Numbers, and the options that do not go together.
  foreach(arguments IN ITEMS "-n;x" "-n;-1" "-n;99999999999999999999999" "-r;0" "-w;0" "-r;2x")
    list(GET arguments 0 option)
    list(GET arguments 1 value)
    set(from " from 1")
    if(option STREQUAL "-n")
      set(from "")
    endif()
    tool(-t ${option} ${value} ${FIXTURE})
    expect(2 "" "rowvane-show: ${option} takes a number${from}, not '${value}'\n${usage_hint}")
  endforeach()
  foreach(arguments IN ITEMS "-n;1;-r;1" "-r;1;-n;1")
    tool(${arguments} ${FIXTURE})
    expect(2 "" "rowvane-show: -n and -r do not go together\n${usage_hint}")
  endforeach()
  tool(-w 10 ${FIXTURE})
  expect(2 "" "rowvane-show: -w is for --table only\n${usage_hint}")
  foreach(option -t -n1 -r1)
    tool(${option} --convert - ${FIXTURE})
    expect(2 "" "rowvane-show: -t, -n and -r choose what is shown, and --convert shows nothing\n${usage_hint}")
  endforeach()
  tool(--table=yes ${FIXTURE})
  expect(2 "" "rowvane-show: option '--table' takes no value\n${usage_hint}")
  tool(-tn1 ${FIXTURE})
  expect(2 "" "rowvane-show: option '-t' takes no value\n${usage_hint}")
elseif(CASE STREQUAL "table")
  # One line a row: its number, then the fields padded to the widest of
  # their column, with the listing's escapes but \], a row's last field
  # unpadded; rows of any number of fields.
  string(REGEX MATCH "5 rows in.*" summary "${fixture_rows}")
  tool(-s semicolon --table ${FIXTURE})
  expect(0 "1 | id | name      | note
2 | 1  | Smith; J. | tab\\there
3 | 2  | café      | two\\nlines
4 | 3  | nul\\0byte | carriage\\rreturn
5 | 4  | abc       | say \"hi\"
${summary}" "")
  # Cut to the width: the marker is one character of it, and an escape or a
  # UTF-8 character is kept whole or left out.
  tool(-s semicolon -t -w 8 ${FIXTURE})
  expect(0 "1 | id | name     | note
2 | 1  | Smith; … | tab\\the…
3 | 2  | café     | two\\nli…
4 | 3  | nul\\0by… | carriag…
5 | 4  | abc      | say \"hi\"
${summary}" "")
  tool(-t -w 3 ${BYTES})
  expect(0 "1 | é€😀 | … | … | … | … | … | … | … | de… | ü\n1 row in 1 line\n10 fields in every row\n" "")
  file(WRITE "${SCRATCH}/ragged.csv" "a]b,\n\nlong field,x,y\nc\n")
  tool(--width=5 -t -r 3 ${SCRATCH}/ragged.csv)
  string(REGEX MATCH "4 rows in.*" summary "${out}")
  expect(0 "3 | long… | x | y\n${summary}" "")
  tool(-t ${SCRATCH}/ragged.csv)
  expect(0 "1 | a]b        | \n2 | \n3 | long field | x | y\n4 | c\n${summary}" "")
elseif(CASE STREQUAL "summary")
  # Stray double quotes in a file of tab-separated lines: fewer rows than
  # lines, the fields that swallowed lines, and the first rows of another
  # width.
  set(stray "${SCRATCH}/stray.tsv")
  file(WRITE "${stray}" "id\tname\tnote\tcount\tday
1\tann\tsays \"hi\t3\tmon
2\tbob\tplain\t4\ttue
3\tcy\tends\" here\t5\twed
4\tdee\tplain\t6\tthu
5\teve\t\"\t7\tfri
6\tfay\tx\t8\tsat
")
  tool(-s tab -n 0 ${stray})
  open_warning(3 4 6 7)
  expect(0 "4 rows in 7 lines
3 to 5 fields per row; row 1 has 5, and 1 row has another number:
  row 4 (line 6): 3 fields
2 fields span lines:
  the first and longest, field 3 of row 2, lines 2 to 4
" "${warning}")
  # More rows of another width than are named; an empty line is a row of
  # one field.
  file(WRITE "${SCRATCH}/widths.csv" "a,b\nc\nd,e\nf,g,h\ni,j,k,l\n\nm,n,o,p,q\nr,s\nt,u,v")
  tool(-n 0 ${SCRATCH}/widths.csv)
  expect(0 "9 rows in 9 lines
1 to 5 fields per row; row 1 has 2, and 6 rows have another number, the first of them:
  row 2 (line 2): 1 field
  row 4 (line 4): 3 fields
  row 5 (line 5): 4 fields
  row 6 (line 6): 1 field
  row 7 (line 7): 5 fields
" "")
elseif(CASE STREQUAL "stray-quotes")
  # A generated 20,000-line TSV whose size column gives inches with a double
  # quote (27" screen) on four lines: the first pair of them joins lines 12
  # to 15, the second lines 300 to 18346, into one field each. Every row
  # still has 5 fields, and rows are far fewer than lines: the summary names
  # the longest field that spans lines beside the first, and a warning says
  # what the likely cause is.
  set(sizes 14 15 17 21 24 27 32)
  set(days mon tue wed thu fri sat sun)
  set(text "id\titem\tsize\tcount\tday\n")
  foreach(i RANGE 2 20000)
    math(EXPR k "${i} % 7")
    list(GET sizes ${k} size)
    list(GET days ${k} day)
    math(EXPR count "${i} * 37 % 100")
    if(i EQUAL 12 OR i EQUAL 15 OR i EQUAL 300 OR i EQUAL 18346)
      string(APPEND size "\" screen")
    endif()
    string(APPEND text "${i}\titem ${i}\t${size}\t${count}\t${day}\n")
  endforeach()
  set(stray "${SCRATCH}/stray.tsv")
  file(WRITE "${stray}" "${text}")
  set(summary "1951 rows in 20000 lines
5 fields in every row
2 fields span lines:
  the first, field 3 of row 12, lines 12 to 15
  the longest, field 3 of row 297, lines 300 to 18346
")
  set(warning "rowvane-show: warning: 1951 rows in 20000 lines, as fields span most of the lines: stray double quotes are the likely cause, since a double quote anywhere in a field opens a quoted section, in which line feeds and separators are data, up to the next double quote (the summary names the longest such field)\n")
  tool(-s tab -n 0 ${stray})
  expect(0 "${summary}" "${warning}")
  # Row 297 holds lines 300 to 18346 in its third field.
  tool(-s tab -r 297 ${stray})
  set(head "row 297 (5 fields)\n  1: [300]\n  2: [item 300]\n  3: [32 screen\\t0\\tsun\\n301\\titem 301\\t")
  set(tail "\\n18346\\titem 18346\\t32 screen]\n  4: [2]\n  5: [sun]\n${summary}")
  string(LENGTH "${head}" head_length)
  string(LENGTH "${tail}" tail_length)
  string(LENGTH "${out}" length)
  string(SUBSTRING "${out}" 0 ${head_length} got_head)
  math(EXPR at "${length} - ${tail_length}")
  string(SUBSTRING "${out}" ${at} -1 got_tail)
  if(NOT got_head STREQUAL head OR NOT got_tail STREQUAL tail OR NOT code EQUAL 0)
    message(FATAL_ERROR "row 297 of the stray quotes' file begins:\n${got_head}\nand ends:\n${got_tail}")
  endif()
  # Half the lines in fields that span them is not yet far fewer rows.
  file(WRITE "${SCRATCH}/half.csv" "\"a\nb\"\n\"c\nd\"\n")
  tool(-n 0 ${SCRATCH}/half.csv)
  expect(0 "2 rows in 4 lines\n1 field in every row\n2 fields span lines:\n  the first and longest, field 1 of row 1, lines 1 to 2\n" "")
elseif(CASE STREQUAL "carriage-returns")
  # CR LF line ends: on Linux and macOS each row's last field ends in CR,
  # which the summary says, and --convert quotes those fields. On Windows text
  # mode reads CR LF as LF.
  set(crlf "${SCRATCH}/crlf.csv")
  file(WRITE "${crlf}" "id,note\r\n1,\"say \"\"hi\"\"\"\r\n2,plain\r\n")
  tool(-n 0 ${crlf})
  if(WINDOWS)
    expect(0 "3 rows in 3 lines\n2 fields in every row\n" "")
  else()
    expect(0 "3 rows in 3 lines\n2 fields in every row\nevery row ends in CR, as lines ending in CR LF do: the CR is data, the last byte of the row's last field\n" "")
  endif()
  tool(--convert ${SCRATCH}/out.csv ${crlf})
  if(WINDOWS)
    convert_report(3 ${SCRATCH}/out.csv 0 2)
    expect(0 "${report}" "")
  else()
    convert_report(3 ${SCRATCH}/out.csv 3 0)
    expect(0 "${report}every row ends in CR, as lines ending in CR LF do: the CR is data, the last byte of the row's last field\n" "")
  endif()
  # A row of its own in CR; one in a quoted section is data all the same.
  file(WRITE "${crlf}" "a\nb\r\n\"c\r\"\nd")
  tool(-n 0 ${crlf})
  if(NOT WINDOWS)
    expect(0 "4 rows in 4 lines\n1 field in every row\n2 rows end in CR, as lines ending in CR LF do: the CR is data, the last byte of the row's last field\n" "")
  endif()
  # What --convert counts follows the writer's rule: with a separator of byte
  # 9D, a double quote would become part of it as U+201D, so its field is
  # quoted instead.
  file(WRITE "${SCRATCH}/quote.csv" "\"a\"\"b\",x\n")
  tool(--convert ${SCRATCH}/out.csv -o [[\x9D]] ${SCRATCH}/quote.csv)
  convert_report(1 ${SCRATCH}/out.csv 1 0)
  string(REPLACE "1 rows" "1 row" report "${report}")
  string(REPLACE "1 fields" "1 field" report "${report}")
  expect(0 "${report}" "")
elseif(CASE STREQUAL "guide")
  # docs/rowvane-show.md shows what the tool prints for examples/sample.csv.
  file(READ "${SOURCE_DIR}/docs/rowvane-show.md" guide)
  string(REPLACE "\r\n" "\n" guide "${guide}")
  foreach(arguments IN ITEMS "examples/sample.csv" "-t;examples/sample.csv")
    list(TRANSFORM arguments REPLACE "^examples/" "${SOURCE_DIR}/examples/")
    tool(${arguments})
    expect(0 "${out}" "")
    string(REPLACE "${SOURCE_DIR}/" "" command "${arguments}")
    string(REPLACE ";" " " command "${command}")
    string(FIND "${guide}" "```text\n$ rowvane-show ${command}\n${out}```\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "docs/rowvane-show.md does not show what 'rowvane-show ${command}' prints:\n${out}")
    endif()
  endforeach()
elseif(CASE STREQUAL "missing-file")
  # The library's line, given the tool's prefix.
  tool(${missing})
  expect(1 "" "rowvane-show: Unable to open file: ${missing} for reading.\n")
  tool(-t -n 1 ${missing})
  expect(1 "" "rowvane-show: Unable to open file: ${missing} for reading.\n")
  tool(-n 0 ${missing})
  expect(1 "" "rowvane-show: Unable to open file: ${missing} for reading.\n")
elseif(CASE STREQUAL "folder")
  foreach(first "" "-n;0")
    tool(${first} ${SCRATCH})
    expect(1 "" "rowvane-show: Unable to open file: ${SCRATCH} for reading.\n")
  endforeach()
elseif(CASE STREQUAL "shows-rows")
  # Every way to name the semicolon reads the same rows, its value apart
  # from the option or joined to it.
  foreach(separator semicolon SEMICOLON Semicolon 0x3B 0x3b)
    tool(-s ${separator} ${FIXTURE})
    expect(0 "${fixture_rows}" "")
    tool(${FIXTURE} --separator ${separator})
    expect(0 "${fixture_rows}" "")
    tool(-s${separator} ${FIXTURE})
    expect(0 "${fixture_rows}" "")
    tool(--separator=${separator} ${FIXTURE})
    expect(0 "${fixture_rows}" "")
  endforeach()
  # A ';' inside a CMake list would split it: these go straight to
  # execute_process, quoted.
  foreach(arguments IN ITEMS "-s\;;${FIXTURE}" "-s;\;;${FIXTURE}" "--separator=\;;${FIXTURE}")
    execute_process(COMMAND ${EMULATOR} ${TOOL} ${arguments} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    expect(0 "${fixture_rows}" "")
  endforeach()
elseif(CASE STREQUAL "standard-input")
  execute_process(COMMAND ${EMULATOR} ${TOOL} -s tab -s Semicolon - INPUT_FILE ${FIXTURE}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  expect(0 "${fixture_rows}" "")
  # After --, a lone - is still standard input; -x is a file name.
  execute_process(COMMAND ${EMULATOR} ${TOOL} -- - INPUT_FILE ${FIXTURE}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  expect(0 "${comma_rows}" "")
  tool(-- -x)
  expect(1 "" "rowvane-show: Unable to open file: -x for reading.\n")
elseif(CASE STREQUAL "terminal-input")
  # Typed at a terminal, the text ends at the first end of file (Ctrl-D at the
  # start of a line): the tool shows it at once, and what is typed after it
  # is not read. script(1) gives the tool a terminal, fed from a pipe.
  find_program(script script REQUIRED)
  string(JOIN " " command ${EMULATOR} ${TOOL} -)
  execute_process(COMMAND sh -c "(printf 'a,b\\n'; sleep 1; printf '\\004'; sleep 2; printf 'c,d\\n\\004') | \"$0\" -qec \"$1\" /dev/null"
      ${script} ${command}
    TIMEOUT 20 RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The terminal echoes the typed line and ends lines with CR LF.
  string(REPLACE "\r\n" "\n" out "${out}")
  expect(0 "a,b\nrow 1 (2 fields)\n  1: [a]\n  2: [b]\n1 row in 1 line\n2 fields in every row\n" "")
elseif(CASE STREQUAL "pipe-as-file")
  # A pipe named as FILE gives its text once, and is read once, as standard
  # input is: a named pipe, and one of bash's process substitution.
  find_program(bash bash REQUIRED)
  find_program(mkfifo mkfifo REQUIRED)
  set(fifo "${SCRATCH}/fifo")
  file(REMOVE "${fifo}")
  execute_process(COMMAND ${mkfifo} "${fifo}" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo ${fifo} failed: ${made}")
  endif()
  set(rows "row 1 (2 fields)\n  1: [a]\n  2: [b]\nrow 2 (2 fields)\n  1: [c]\n  2: [d\\ne]\n")
  set(summary "2 rows in 3 lines\n2 fields in every row\n1 field spans lines: field 2 of row 2, lines 2 to 3\n")
  foreach(first "" "-n;0" "-n;1")
    execute_process(COMMAND ${bash} -c "printf 'a,b\\nc,\"d\\ne' >\"$1\" & shift; \"$@\"" bash "${fifo}" ${EMULATOR} ${TOOL} ${first} "${fifo}"
      TIMEOUT 20 RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    open_warning(2 2 2 3)
    if(first STREQUAL "")
      expect(0 "${rows}${summary}" "${warning}")
    elseif(first STREQUAL "-n;0")
      expect(0 "${summary}" "${warning}")
    else()
      string(REGEX MATCH "^row 1[^r]*" one "${rows}")
      expect(0 "${one}${summary}" "${warning}")
    endif()
  endforeach()
  execute_process(COMMAND ${bash} -c "\"$@\" -t <(printf 'a,b\\nc,d\\n')" bash ${EMULATOR} ${TOOL}
    TIMEOUT 20 RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect(0 "1 | a | b\n2 | c | d\n2 rows in 2 lines\n2 fields in every row\n" "")
elseif(CASE STREQUAL "utf8-and-other-bytes")
  # Well-formed UTF-8 as it is; C1 controls, the byte order mark, DEL, and
  # bytes of no well-formed sequence (a lone byte, an overlong form, a
  # surrogate, past U+10FFFF, cut short) as \xHH.
  tool(${BYTES})
  expect(0 [[
row 1 (10 fields)
  1: [é€😀]
  2: [\xE9é]
  3: [\xC0\xAF]
  4: [\xED\xA0\x80]
  5: [\xF4\x90\x80\x80]
  6: [\xE2\x82]
  7: [\xC2\x85]
  8: [\xEF\xBB\xBFbom]
  9: [del\x7F]
  10: [ü]
1 row in 1 line
10 fields in every row
]] "")
elseif(CASE STREQUAL "open-quoted-section")
  # The text ends inside a quoted section: all the rows, and a warning that
  # names the field holding the rest and where in the text it begins.
  # Doubled double quotes inside it, and closed sections before it, do not
  # move that place.
  set(open "${SCRATCH}/open.csv")
  file(WRITE "${open}" "id,note\n1,\"closed\"\n2,x\"open \"\"q\"\" here\nmore")
  tool(${open})
  open_warning(2 3 3 3)
  expect(0 [[
row 1 (2 fields)
  1: [id]
  2: [note]
row 2 (2 fields)
  1: [1]
  2: [closed]
row 3 (2 fields)
  1: [2]
  2: [xopen "q" here\nmore]
3 rows in 4 lines
2 fields in every row
1 field spans lines: field 2 of row 3, lines 3 to 4
]] "${warning}")
  # An unclosed double quote: the section it opens ends at the next one, and
  # the section opened after that holds the rest. The place named is the
  # field of the unclosed one, not the last section opened (line 4, byte 6).
  set(stray "${SCRATCH}/stray.csv")
  file(WRITE "${stray}" "id,note\n1,\"unterminated\n2,fine\n3,\"ok\"\n")
  tool(${stray})
  open_warning(2 2 2 3)
  expect(0 [[
row 1 (2 fields)
  1: [id]
  2: [note]
row 2 (2 fields)
  1: [1]
  2: [unterminated\n2,fine\n3,ok\n]
2 rows in 4 lines
2 fields in every row
1 field spans lines: field 2 of row 2, lines 2 to 4
]] "${warning}")
  # A field that begins the text, and one that begins a line.
  file(WRITE "${stray}" "\"a\nb")
  tool(${stray})
  open_warning(1 1 1 1)
  expect(0 "row 1 (1 field)\n  1: [a\\nb]\n1 row in 2 lines\n1 field in every row\n1 field spans lines: field 1 of row 1, lines 1 to 2\n"
    "${warning}")
  file(WRITE "${stray}" "a;b\nc;d\"e")
  tool(-s semicolon ${stray})
  open_warning(2 2 2 3)
  expect(0 "row 1 (2 fields)\n  1: [a]\n  2: [b]\nrow 2 (2 fields)\n  1: [c]\n  2: [de]\n2 rows in 2 lines\n2 fields in every row\n"
    "${warning}")
  # With the double quote as the separator no section ever opens.
  tool(-s 0x22 ${open})
  expect(0 [[
row 1 (1 field)
  1: [id,note]
row 2 (3 fields)
  1: [1,]
  2: [closed]
  3: []
row 3 (6 fields)
  1: [2,x]
  2: [open ]
  3: []
  4: [q]
  5: []
  6: [ here]
row 4 (1 field)
  1: [more]
4 rows in 4 lines
1 to 6 fields per row; row 1 has 1, and 2 rows have another number:
  row 2 (line 2): 3 fields
  row 3 (line 3): 6 fields
]] "")
elseif(CASE STREQUAL "closing-bracket")
  # A ] inside a field is written \], so that the field's own closing
  # bracket is the one unescaped: a] [b is one field, not two.
  file(WRITE "${SCRATCH}/brackets.csv" "a] [b,\\]\n")
  tool("${SCRATCH}/brackets.csv")
  expect(0 [=[
row 1 (2 fields)
  1: [a\] [b]
  2: [\\\]]
1 row in 1 line
2 fields in every row
]=] "")
elseif(CASE STREQUAL "default-separator")
  tool(${FIXTURE})
  expect(0 "${comma_rows}" "")
elseif(CASE STREQUAL "empty-file")
  file(WRITE "${SCRATCH}/empty.csv" "")
  tool("${SCRATCH}/empty.csv")
  expect(0 "0 rows\n" "")
elseif(CASE STREQUAL "convert")
  set(converted "${SCRATCH}/converted.tsv")
  file(REMOVE "${converted}")
  # The fields holding the tab, LF or CR are quoted; the two double quotes of
  # the last row become U+201D.
  tool(-s semicolon --convert ${converted} -o tab ${FIXTURE})
  convert_report(5 ${converted} 3 2)
  expect(0 "${report}" "")
  if(NOT WINDOWS)
    # Fields holding the tab, LF or CR are quoted; the unquoted double quotes
    # of the last row become U+201D.
    file(READ "${converted}" bytes HEX)
    string(CONCAT want
      "6964096e616d65096e6f74650a"
      "3109536d6974683b204a2e09227461620968657265220a"
      "3209636166c3a9092274776f0a6c696e6573220a"
      "33096e756c0062797465092263617272696167650d72657475726e220a"
      "34096162630973617920e2809d6869e2809d0a")
    if(NOT bytes STREQUAL want)
      message(FATAL_ERROR "converted file:\n${bytes}\nexpected:\n${want}")
    endif()
  endif()
  # Read back with the tab, the rows are the fixture's but for U+201D.
  tool(-s tab ${converted})
  string(REPLACE [[say "hi"]] [[say ”hi”]] want "${fixture_rows}")
  expect(0 "${want}" "")
elseif(CASE STREQUAL "convert-to-standard-output")
  # OUT - is standard output: the bytes of the file OUT would be, and
  # nothing else; no file named -.
  set(file "${SCRATCH}/file.tsv")
  tool(-s semicolon --convert ${file} -o tab ${FIXTURE})
  convert_report(5 ${file} 3 2)
  expect(0 "${report}" "")
  file(REMOVE "${SCRATCH}/-")
  execute_process(COMMAND ${EMULATOR} ${TOOL} -s semicolon --convert - -o tab ${FIXTURE}
    WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE code OUTPUT_FILE "${SCRATCH}/stdout.tsv" ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" err "${err}")
  set(out "")
  # What the writing changed goes to standard error.
  convert_report(5 "standard output" 3 2)
  expect(0 "" "${report}")
  file(READ "${file}" want HEX)
  file(READ "${SCRATCH}/stdout.tsv" got HEX)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "--convert - wrote:\n${got}\nand --convert ${file}:\n${want}")
  endif()
  if(EXISTS "${SCRATCH}/-")
    message(FATAL_ERROR "--convert - made a file named -")
  endif()
  # Standard input to standard output.
  execute_process(COMMAND ${EMULATOR} ${TOOL} -s semicolon --convert - -o tab - INPUT_FILE ${FIXTURE}
    RESULT_VARIABLE code OUTPUT_FILE "${SCRATCH}/stdout.tsv" ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" err "${err}")
  expect(0 "" "${report}")
  file(READ "${SCRATCH}/stdout.tsv" got HEX)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "--convert - from standard input wrote:\n${got}\nexpected:\n${want}")
  endif()
elseif(CASE STREQUAL "convert-keeps-separator")
  # Without -o the rows are written with the reading separator; the written
  # file is Rowvane's own form of the input.
  set(converted "${SCRATCH}/same-separator.csv")
  # Read with the pipe, the fields with LF or CR are quoted.
  tool(--convert ${converted} -s pipe ${FIXTURE})
  convert_report(5 ${converted} 2 2)
  expect(0 "${report}" "")
  tool(-s 0x7C ${converted})
  string(REPLACE [[say "hi"]] [[say ”hi”]] want "${comma_rows}")
  expect(0 "${want}" "")
elseif(CASE STREQUAL "convert-fails")
  # The library's line, given the tool's prefix.
  tool(--convert ${SCRATCH} -o tab ${FIXTURE})
  expect(1 "" "rowvane-show: Unable to open file: ${SCRATCH} for writing.\n")
  tool(--convert ${SCRATCH}/out.csv ${missing})
  expect(1 "" "rowvane-show: Unable to open file: ${missing} for reading.\n")
else()
  message(FATAL_ERROR "unknown case '${CASE}'")
endif()
