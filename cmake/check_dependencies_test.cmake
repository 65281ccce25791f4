# The dependency check held to small trees with one fault each, run by CTest
# as dependency_check_catches_faults:
#   cmake -DSCRATCH=<empty directory> -P check_dependencies_test.cmake
# A check that passed everything would let the real one pass unnoticed.
cmake_minimum_required(VERSION 3.20)

if(NOT SCRATCH)
  message(FATAL_ERROR "SCRATCH is not set")
endif()
set(check ${CMAKE_CURRENT_LIST_DIR}/check_dependencies.cmake)

# Two libraries, a program beside the upper one, a relative include, and a
# library without a header of its own, its function declared in lib_low's.
set(base_table [[
sw_dependency(lib_low  low)
sw_dependency(lib_impl low  OWNS impl.cpp USES lib_low)
sw_dependency(lib_high high USES lib_low)
sw_dependency(prog     high OWNS main.cpp USES lib_high lib_impl)
]])
set(base_files
  "low/low.h" "#pragma once\n"
  "low/low.cpp" "#include \"low/low.h\"\n"
  "low/impl.cpp" "#include \"low/low.h\"\n"
  "high/high.h" "#pragma once\n#include \"low/low.h\"\n"
  "high/detail.h" "#pragma once\n"
  "high/high.cpp" "#include \"high/high.h\"\n#include \"detail.h\"\n"
  "high/main.cpp" "#include <cstdio>\n  #  include \"high/high.h\"\n")
# As the build would write them: every target links what the table lists.
set(base_facts [[
set(SW_BUILT_TARGETS "lib_low;lib_impl;lib_high;prog")
set(SW_BUILT_lib_low_SOURCE_DIR "@root@/low")
set(SW_BUILT_lib_low_SOURCES "low.cpp")
set(SW_BUILT_lib_low_LINKS "")
set(SW_BUILT_lib_impl_SOURCE_DIR "@root@/low")
set(SW_BUILT_lib_impl_SOURCES "impl.cpp")
set(SW_BUILT_lib_impl_LINKS "lib_low")
set(SW_BUILT_lib_high_SOURCE_DIR "@root@/high")
set(SW_BUILT_lib_high_SOURCES "high.cpp")
set(SW_BUILT_lib_high_LINKS "lib_low")
set(SW_BUILT_prog_SOURCE_DIR "@root@/high")
set(SW_BUILT_prog_SOURCES "main.cpp")
set(SW_BUILT_prog_LINKS "lib_high;lib_impl;GTest::gtest")
]])

set(failures 0)
# sw_case(<name> <table> <facts> <expected output or PASS> [<file> <content>]...)
# The base files, then the given ones written over them.
function(sw_case name table facts expected)
  set(root ${SCRATCH}/${name})
  file(REMOVE_RECURSE ${root})
  set(files ${base_files} ${ARGN})
  list(LENGTH files count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET files ${i} path)
    list(GET files ${j} content)
    file(WRITE ${root}/${path} "${content}")
  endforeach()
  file(WRITE ${root}/table.cmake "${table}")
  string(REPLACE "@root@" "${root}" facts "${facts}")
  file(WRITE ${root}/facts.cmake "${facts}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DTABLE=${root}/table.cmake -DFACTS=${root}/facts.cmake -P ${check}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "PASS")
    set(ok FALSE)
    if(result EQUAL 0)
      set(ok TRUE)
    endif()
  else()
    string(FIND "${out}" "${expected}" at)
    set(ok FALSE)
    if(NOT result EQUAL 0 AND at GREATER -1)
      set(ok TRUE)
    endif()
  endif()
  if(NOT ok)
    message("FAILED ${name}: expected ${expected}, the check ended with ${result}:\n${out}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

sw_case(clean "${base_table}" "${base_facts}" PASS)
sw_case(upward_include "${base_table}" "${base_facts}"
  [[low/low.cpp includes "high/high.h" (lib_high), which lib_low does not link]]
  "low/low.cpp" "#include \"low/low.h\"\n#include \"high/high.h\"\n")
# Reaching lib_low through lib_high is not enough: prog must list it.
sw_case(transitive_only "${base_table}" "${base_facts}"
  [[high/main.cpp includes "low/low.h" (lib_low), which prog does not link]]
  "high/main.cpp" "#include \"high/high.h\"\n#include \"low/low.h\"\n")
sw_case(unknown_folder "${base_table}" "${base_facts}"
  "side/side.cpp belongs to no target in the table"
  "side/side.cpp" "// no include\n")
sw_case(include_of_no_target "${base_table}" "${base_facts}"
  [[low/low.cpp includes "side/side.h", which belongs to no target in the table]]
  "low/low.cpp" "#include \"side/side.h\"\n")
sw_case(unused_entry "${base_table}" "${base_facts}"
  "lib_high lists lib_low, but none of its files includes it"
  "high/high.h" "#pragma once\n")
string(REPLACE "sw_dependency(lib_low  low)" "sw_dependency(lib_low  low USES prog)" cyclic_table "${base_table}")
sw_case(cycle "${cyclic_table}" "${base_facts}"
  "the table has a cycle: lib_low -> prog -> lib_high -> lib_low")
string(REPLACE [["lib_high;lib_impl;GTest::gtest"]] [["lib_high;lib_impl;lib_low"]] extra_link_facts "${base_facts}")
sw_case(build_links_more "${base_table}" "${extra_link_facts}"
  "prog links lib_low, which its entry does not list")
string(REPLACE [[lib_high_LINKS "lib_low"]] [[lib_high_LINKS ""]] missing_link_facts "${base_facts}")
sw_case(build_links_less "${base_table}" "${missing_link_facts}"
  "lib_high does not link lib_low, which its entry lists")
# A file compiled by a target follows the build, not its folder.
string(REPLACE [[SOURCES "main.cpp"]] [[SOURCES "main.cpp;../low/extra.cpp"]] moved_source_facts "${base_facts}")
sw_case(compiled_elsewhere "${base_table}" "${moved_source_facts}"
  [[low/extra.cpp includes "low/low.h" (lib_low), which prog does not link]]
  "low/extra.cpp" "#include \"low/low.h\"\n")
string(APPEND unlisted_facts "${base_facts}" [[
set(SW_BUILT_TARGETS "lib_low;lib_impl;lib_high;prog;stray")
set(SW_BUILT_stray_SOURCE_DIR "@root@/low")
set(SW_BUILT_stray_SOURCES "low.cpp")
]])
sw_case(target_not_in_table "${base_table}" "${unlisted_facts}"
  "stray compiles the project's sources but has no entry in the table")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the dependency check failed")
endif()
message(STATUS "the dependency check caught every fault")
