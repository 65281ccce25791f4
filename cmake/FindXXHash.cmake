# xxHash's header (Debian: libxxhash-dev), which the seal check compiles in
# whole (XXH_INLINE_ALL), so no library is looked for. A cross build takes
# the host's header too: it is the same C for every target.
# Sets XXHash_FOUND, XXHash_INCLUDE_DIR and XXHash_VERSION.
if(XXHash_INCLUDE_DIR AND NOT EXISTS "${XXHash_INCLUDE_DIR}/xxhash.h")
  unset(XXHash_INCLUDE_DIR CACHE)
endif()
find_path(XXHash_INCLUDE_DIR xxhash.h)
if(NOT XXHash_INCLUDE_DIR AND CMAKE_CROSSCOMPILING)
  unset(XXHash_INCLUDE_DIR CACHE)
  find_path(XXHash_INCLUDE_DIR xxhash.h NO_CMAKE_FIND_ROOT_PATH)
endif()
if(XXHash_INCLUDE_DIR)
  file(STRINGS "${XXHash_INCLUDE_DIR}/xxhash.h" lines REGEX "^#define XXH_VERSION_(MAJOR|MINOR|RELEASE) +[0-9]+")
  foreach(part MAJOR MINOR RELEASE)
    string(REGEX REPLACE ".*#define XXH_VERSION_${part} +([0-9]+).*" "\\1" XXHash_VERSION_${part} "${lines}")
  endforeach()
  set(XXHash_VERSION "${XXHash_VERSION_MAJOR}.${XXHash_VERSION_MINOR}.${XXHash_VERSION_RELEASE}")
endif()
include(FindPackageHandleStandardArgs)
# XXH3's streaming calls are stable from 0.8.0 on.
find_package_handle_standard_args(XXHash REQUIRED_VARS XXHash_INCLUDE_DIR VERSION_VAR XXHash_VERSION)
