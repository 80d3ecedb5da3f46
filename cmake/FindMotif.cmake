# CMake's own FindMotif gives no imported target: this one defines Motif::Xm.
find_package(X11 REQUIRED)

find_path(Motif_INCLUDE_DIR NAMES Xm/Xm.h)
find_library(Motif_LIBRARY NAMES Xm)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Motif REQUIRED_VARS Motif_LIBRARY Motif_INCLUDE_DIR)

if(Motif_FOUND AND NOT TARGET Motif::Xm)
  add_library(Motif::Xm UNKNOWN IMPORTED)
  set_target_properties(Motif::Xm PROPERTIES
    IMPORTED_LOCATION "${Motif_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Motif_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "X11::Xt;X11::Xext;X11::X11")
endif()
mark_as_advanced(Motif_INCLUDE_DIR Motif_LIBRARY)
