# Finds libfuse3 (Debian: libfuse3-dev), which ships no CMake package of its
# own: sets FUSE3_FOUND and the imported target FUSE3::FUSE3.
# Its headers lie in a fuse3 folder, beside libfuse2's fuse.h where that is
# installed too.
find_path(FUSE3_PARENT_DIR fuse3/fuse_lowlevel.h)
if(FUSE3_PARENT_DIR)
  set(FUSE3_INCLUDE_DIR ${FUSE3_PARENT_DIR}/fuse3)
endif()
find_library(FUSE3_LIBRARY fuse3)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(FUSE3 REQUIRED_VARS FUSE3_LIBRARY FUSE3_INCLUDE_DIR)
if(FUSE3_FOUND AND NOT TARGET FUSE3::FUSE3)
  find_package(Threads REQUIRED)
  add_library(FUSE3::FUSE3 UNKNOWN IMPORTED)
  set_target_properties(FUSE3::FUSE3 PROPERTIES
    IMPORTED_LOCATION "${FUSE3_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FUSE3_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
mark_as_advanced(FUSE3_PARENT_DIR FUSE3_LIBRARY)
