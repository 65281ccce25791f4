# The one rule for a part of the build that needs something beyond CMake and
# a compiler (the tests, the benchmarks, and whatever a later part brings):
#
# slatewright_optional(<option> <part>
#                      FIND <package> [<find_package argument>...] DEBIAN <debian package>
#                      [FIND ...])
#
# declares <option>, a cache entry of AUTO (the default), ON or OFF, and sets
# <option>_ENABLED for the caller:
#   AUTO  the part is built when every FIND package is found; otherwise one
#         line says which are missing and the rest of the build goes on;
#   ON    every FIND package must be found, or the configure step fails;
#   OFF   the part is not built and nothing is searched for.
# AUTO is settled afresh at every configure, never cached: a package
# installed since the last one is taken up by the next.
function(slatewright_optional option part)
  set(${option} AUTO CACHE STRING "Build ${part}: AUTO (when what it needs is found), ON (it must be) or OFF")
  set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${${option}}" mode)
  if(mode MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(mode ON)
  elseif(mode MATCHES "^(OFF|NO|FALSE|N|0)$")
    set(mode OFF)
  elseif(NOT mode STREQUAL "AUTO")
    message(FATAL_ERROR "${option} is \"${${option}}\"; it takes AUTO, ON or OFF")
  endif()
  set(${option}_ENABLED OFF PARENT_SCOPE)
  if(mode STREQUAL "OFF")
    return()
  endif()

  # Split the arguments into their FIND clauses; a closing FIND ends the last.
  set(missing)
  set(debian)
  set(clause)
  foreach(arg IN LISTS ARGN ITEMS FIND)
    if(NOT arg STREQUAL "FIND")
      list(APPEND clause "${arg}")
      continue()
    endif()
    if(NOT clause)
      continue()
    endif()
    list(FIND clause DEBIAN at)
    list(LENGTH clause length)
    math(EXPR after "${at} + 2")
    if(at LESS 1 OR NOT after EQUAL length)
      message(FATAL_ERROR "slatewright_optional(${option}): each FIND is <package> [<argument>...] DEBIAN <debian package>")
    endif()
    list(SUBLIST clause 0 ${at} search)
    math(EXPR at "${at} + 1")
    list(GET clause ${at} debian_package)
    list(GET search 0 package)
    find_package(${search} QUIET)
    if(NOT ${package}_FOUND)
      list(JOIN search " " wanted)
      list(APPEND missing "${wanted}")
      list(APPEND debian "${debian_package}")
    endif()
    set(clause)
  endforeach()

  if(NOT missing)
    set(${option}_ENABLED ON PARENT_SCOPE)
    return()
  endif()
  list(JOIN missing ", " missing)
  list(JOIN debian " " debian)
  if(mode STREQUAL "ON")
    message(FATAL_ERROR "${option} is ON, but ${part} need what was not found: ${missing} (Debian: ${debian})")
  endif()
  message(STATUS "Not building ${part}: ${missing} not found (Debian: ${debian}); -D${option}=ON makes this an error")
endfunction()
