# make_sample_clip run as a user runs it, run by CTest as make_sample_clip_check:
#   cmake -DMAKE=<make_sample_clip> -DTOOL=<slatewright> -DSCRATCH=<directory> -P make_sample_clip_check.cmake
# Its help, the record it writes for each version, and that the tool takes
# that record as it is meant to.
cmake_minimum_required(VERSION 3.20)

foreach(variable MAKE TOOL SCRATCH)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(failures 0)
function(sw_fail text)
  message("FAILED ${text}")
  math(EXPR failures "${failures} + 1")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${MAKE} --help RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "^usage: make_sample_clip OUT.avi " OR NOT err STREQUAL "")
  sw_fail("--help: exit ${result}, printed \"${out}\" \"${err}\"")
endif()
execute_process(COMMAND ${MAKE} ${SCRATCH}/x.avi --no-such-option RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(NOT result EQUAL 2 OR NOT out MATCHES "^usage: ")
  sw_fail("an unknown option: exit ${result}, printed \"${out}\"")
endif()

# The little-endian u32 at byte <offset> of the record, which begins at
# the record's magic.
function(sw_record_field hex offset out)
  string(FIND "${hex}" "78563412" at)
  if(at LESS 0)
    set(${out} "no record" PARENT_SCOPE)
    return()
  endif()
  math(EXPR at "${at} + 2 * ${offset}")
  set(value "")
  foreach(byte 3 2 1 0)
    math(EXPR from "${at} + 2 * ${byte}")
    string(SUBSTRING "${hex}" ${from} 2 digits)
    string(APPEND value ${digits})
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# <name>|<record version>|<record size>|<what the tool prints for TAKE=3>|<arguments>
set(cases
  "default|5|800|Added metadata\nUpgraded\n|"
  "version_6|6|896|Added metadata\n|--version 6"
  "version_7|7|896|Added metadata\n|--version 7"
  "version_8|8|896|Added metadata\n|--version 8"
  "version_4|4|800|Added metadata\nUpgraded\n|--version 4"
  "version_7_as_asked|7|800|can't be upgraded|--version 7 --record-size 800"
  "size_before_version|7|800|can't be upgraded|--record-size 800 --version 7")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 size)
  list(GET fields 3 said)
  list(GET fields 4 args)
  separate_arguments(args UNIX_COMMAND "${args}")
  set(clip ${SCRATCH}/${name}.avi)
  execute_process(COMMAND ${MAKE} ${clip} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE out)
  if(NOT result EQUAL 0)
    sw_fail("${name}: exit ${result}, printed \"${out}\"")
    continue()
  endif()
  file(READ ${clip} hex HEX)
  sw_record_field("${hex}" 8 got_version)
  sw_record_field("${hex}" 4 got_size)
  if(NOT got_version STREQUAL version OR NOT got_size STREQUAL size)
    sw_fail("${name}: a record of version ${got_version}, ${got_size} bytes; expected version ${version}, ${size} bytes")
  endif()
  execute_process(COMMAND ${TOOL} ${clip} TAKE=3 RESULT_VARIABLE result OUTPUT_VARIABLE out)
  string(FIND "${out}" "${said}" at)
  if(NOT result EQUAL 0 OR at LESS 0)
    sw_fail("${name}: the tool ended with ${result} and printed \"${out}\", not \"${said}\"")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) of make_sample_clip failed")
endif()
message(STATUS "make_sample_clip wrote every record as asked")
