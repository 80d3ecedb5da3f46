# Finds Xlib, the X Toolkit Intrinsics, the extension library and XTest, with the imported targets
# X11::X11 (headers only: X11::Headers), X11::Xt, X11::Xext and X11::Xtst.
find_path(X11_INCLUDE_DIR NAMES X11/Xlib.h)
find_library(X11_X11_LIB NAMES X11)
find_library(X11_Xt_LIB NAMES Xt)
find_library(X11_Xext_LIB NAMES Xext)
find_library(X11_Xtst_LIB NAMES Xtst)
find_path(X11_Xtst_INCLUDE_DIR NAMES X11/extensions/XTest.h)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(X11
  REQUIRED_VARS X11_X11_LIB X11_Xt_LIB X11_Xext_LIB X11_INCLUDE_DIR)

if(X11_FOUND)
  if(NOT TARGET X11::Headers)
    add_library(X11::Headers INTERFACE IMPORTED)
    set_target_properties(X11::Headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${X11_INCLUDE_DIR}")
  endif()
  foreach(lib X11 Xt Xext Xtst)
    if(X11_${lib}_LIB AND NOT TARGET X11::${lib})
      add_library(X11::${lib} UNKNOWN IMPORTED)
      set_target_properties(X11::${lib} PROPERTIES
        IMPORTED_LOCATION "${X11_${lib}_LIB}"
        INTERFACE_INCLUDE_DIRECTORIES "${X11_INCLUDE_DIR}")
    endif()
  endforeach()
  set_property(TARGET X11::Xt APPEND PROPERTY INTERFACE_LINK_LIBRARIES X11::X11)
  set_property(TARGET X11::Xext APPEND PROPERTY INTERFACE_LINK_LIBRARIES X11::X11)
  if(TARGET X11::Xtst)
    set_property(TARGET X11::Xtst APPEND PROPERTY INTERFACE_LINK_LIBRARIES "X11::Xext;X11::X11")
  endif()
endif()
mark_as_advanced(X11_INCLUDE_DIR X11_X11_LIB X11_Xt_LIB X11_Xext_LIB X11_Xtst_LIB X11_Xtst_INCLUDE_DIR)
