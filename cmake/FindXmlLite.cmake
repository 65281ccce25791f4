# XmlLite's header for a Windows build (Debian: MinGW-w64's headers, from
# mingw-w64-common); the DLL is part of Windows and is loaded at run time,
# so no library is looked for. Sets XmlLite_FOUND and XmlLite_INCLUDE_DIR.
if(XmlLite_INCLUDE_DIR AND NOT EXISTS "${XmlLite_INCLUDE_DIR}/xmllite.h")
  unset(XmlLite_INCLUDE_DIR CACHE)
endif()
find_path(XmlLite_INCLUDE_DIR xmllite.h)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(XmlLite REQUIRED_VARS XmlLite_INCLUDE_DIR)
