# slatewright_optional held to a small project with one part that needs two
# packages, configured the ways a user does, run by CTest as
# optional_parts_rule:
#   cmake -DSCRATCH=<empty directory> -P optional_parts_test.cmake
# A part that failed a configure it should only leave out, or left out what
# its option requires, is what the rule is there to prevent.
cmake_minimum_required(VERSION 3.20)

if(NOT SCRATCH)
  message(FATAL_ERROR "SCRATCH is not set")
endif()
file(REMOVE_RECURSE ${SCRATCH})
set(source ${SCRATCH}/project)
set(prefix ${SCRATCH}/prefix)
file(WRITE ${source}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.20)
project(probe LANGUAGES NONE)
include(${CMAKE_CURRENT_LIST_DIR}/optional_parts.cmake)
slatewright_optional(PROBE_PART \"the probe\"
  FIND Present DEBIAN present-dev
  FIND Later 2 DEBIAN later-dev)
message(STATUS \"enabled=\${PROBE_PART_ENABLED}\")
")
# Each package's configuration leaves a mark when it is read.
function(sw_install package version)
  file(WRITE ${prefix}/lib/cmake/${package}/${package}Config.cmake
    "file(APPEND \${CMAKE_BINARY_DIR}/searched \"${package}\\n\")\n")
  file(WRITE ${prefix}/lib/cmake/${package}/${package}ConfigVersion.cmake
    "set(PACKAGE_VERSION ${version})
set(PACKAGE_VERSION_COMPATIBLE TRUE)
if(PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
endif()
")
endfunction()

set(failures 0)
# sw_case(<name> <build dir> <PASS|FAIL> <enabled or -> <text the output holds> [<-D argument>...])
# <text> is a regular expression that must match exactly one line of the
# configure step's output; "" asks for no line about the part at all.
function(sw_case name build expected enabled text)
  file(REMOVE ${SCRATCH}/${build}/searched)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${SCRATCH}/${build} -DCMAKE_PREFIX_PATH=${prefix} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(why)
  if(expected STREQUAL "PASS" AND NOT result EQUAL 0)
    set(why "the configure step failed")
  elseif(expected STREQUAL "FAIL" AND result EQUAL 0)
    set(why "the configure step passed")
  elseif(NOT enabled STREQUAL "-" AND NOT out MATCHES "enabled=${enabled}\n")
    set(why "the part was not ${enabled}")
  endif()
  # The lines about the part; an error message may wrap, so it is joined,
  # and a semicolon would cut a line in two as a list.
  string(REGEX REPLACE "\n  " " " joined "${out}")
  string(ASCII 1 semicolon)
  string(REPLACE ";" "${semicolon}" joined "${joined}")
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REGEX MATCHALL "[^\n]*(probe|PROBE_PART)[^\n]*" lines "${joined}")
  list(FILTER lines EXCLUDE REGEX "enabled=|slatewright_optional|probe LANGUAGES|Build files")
  list(LENGTH lines count)
  if(text STREQUAL "")
    if(count GREATER 0)
      set(why "${why} it said: ${lines}")
    endif()
  elseif(NOT count EQUAL 1 OR NOT lines MATCHES "${text}")
    set(why "${why} expected one line like \"${text}\", got ${count}: ${lines}")
  endif()
  if(why)
    message("FAILED ${name}: ${why}\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

sw_install(Present 1.0)
sw_case(auto_without_one auto PASS OFF
  "^-- Not building the probe: Later 2 not found \\(Debian: later-dev\\); -DPROBE_PART=ON makes this an error$")
sw_case(on_without_one on FAIL - "PROBE_PART is ON, but the probe need what was not found: Later 2 \\(Debian: later-dev\\)"
  -DPROBE_PART=ON)
sw_case(off_searches_nothing off PASS OFF "" -DPROBE_PART=OFF)
if(EXISTS ${SCRATCH}/off/searched)
  message("FAILED off_searches_nothing: OFF looked for a package")
  math(EXPR failures "${failures} + 1")
endif()
sw_case(unknown_value other FAIL - "PROBE_PART is \"maybe\"; it takes AUTO, ON or OFF" -DPROBE_PART=maybe)
# Too old a version counts as missing.
sw_install(Later 1.5)
sw_case(auto_too_old auto PASS OFF "Later 2 not found")
# Installed since the last configure: the same tree, no option given.
sw_install(Later 2.3)
sw_case(auto_after_install auto PASS ON "")
sw_case(on_with_both on PASS ON "" -DPROBE_PART=ON)
# And removed again.
file(REMOVE_RECURSE ${prefix}/lib/cmake/Later)
sw_case(auto_after_removal auto PASS OFF "Later 2 not found")
sw_case(off_stays_off off PASS OFF "")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the optional parts rule failed")
endif()
message(STATUS "every optional part followed its option")
