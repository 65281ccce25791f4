# The commands behind cmake/dependencies.cmake: one to write an entry of the
# table, one that links a target to what its entry allows, and one that
# records what the build really made of each target for the dependency
# check (cmake/check_dependencies.cmake). Included at the top level, before
# the table, both by the build and by the check.

# sw_dependency(<target> <folder> [OWNS <file>...] [USES <target>...])
# <folder> is relative to the source root. A folder's files and headers
# belong to the one entry of that folder without OWNS, except the files that
# another entry of the folder OWNS (names or wildcards). A source file that
# the build compiles belongs to the targets that compile it.
function(sw_dependency target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "OWNS;USES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sw_dependency(${target}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(target IN_LIST SW_DEP_TARGETS)
    message(FATAL_ERROR "sw_dependency: ${target} is in the table twice")
  endif()
  set(SW_DEP_TARGETS ${SW_DEP_TARGETS} ${target} PARENT_SCOPE)
  set(SW_DEP_${target}_FOLDER ${folder} PARENT_SCOPE)
  set(SW_DEP_${target}_OWNS ${arg_OWNS} PARENT_SCOPE)
  set(SW_DEP_${target}_USES ${arg_USES} PARENT_SCOPE)
endfunction()

# slatewright_link(<target> [<library outside the project>...])
# Links <target> to the project libraries its entry USES, and to the others
# given (GoogleTest, Google Benchmark). Public for libraries, whose headers
# include their dependencies' headers.
function(slatewright_link target)
  if(NOT target IN_LIST SW_DEP_TARGETS)
    message(FATAL_ERROR "${target} has no entry in cmake/dependencies.cmake")
  endif()
  foreach(other IN LISTS ARGN)
    if(other IN_LIST SW_DEP_TARGETS)
      message(FATAL_ERROR "slatewright_link(${target}): ${other} is a project library; list it under USES in cmake/dependencies.cmake")
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  target_link_libraries(${target} ${scope} ${SW_DEP_${target}_USES} ${ARGN})
  # The tool's own code, not the tests, tools and benchmarks around it.
  if(type STREQUAL "STATIC_LIBRARY" OR target STREQUAL "slatewright")
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT folder MATCHES "^(tests|tools|bench|fuzz)(/|$)")
      target_compile_options(${target} PRIVATE ${SLATEWRIGHT_STRICT_WARNINGS})
    endif()
  endif()
endfunction()

function(sw_collect_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    sw_collect_targets(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes <file>: for every target that compiles something, its sources (as
# absolute paths) and what it links, as the generated build has them.
function(slatewright_write_dependency_facts file)
  sw_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "# Written by the build for the dependency check.\n")
  set(built)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    list(APPEND built ${target})
    get_target_property(dir ${target} SOURCE_DIR)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links INTERFACE_LINK_LIBRARIES)
    else()
      set(links LINK_LIBRARIES)
    endif()
    string(APPEND content
      "set(SW_BUILT_${target}_SOURCE_DIR \"${dir}\")\n"
      "set(SW_BUILT_${target}_SOURCES \"$<TARGET_PROPERTY:${target},SOURCES>\")\n"
      "set(SW_BUILT_${target}_LINKS \"$<TARGET_PROPERTY:${target},${links}>\")\n")
  endforeach()
  string(APPEND content "set(SW_BUILT_TARGETS \"${built}\")\n")
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()
