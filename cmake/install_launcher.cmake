# Run by cmake --install: the desktop entry and its helper, each naming the other's installed
# path, which is known only now (cmake --install --prefix may move it after the build).
# Needs QUARN_SOURCE_DIR, QUARN_BINARY_DIR and the relative or absolute QUARN_BINDIR,
# QUARN_LIBEXECDIR and QUARN_DATADIR.
foreach(dir BINDIR LIBEXECDIR DATADIR)
  if(IS_ABSOLUTE "${QUARN_${dir}}")
    set(${dir} "${QUARN_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${QUARN_${dir}}")
  endif()
endforeach()
set(QUARN "${BINDIR}/quarn")
set(QUARN_OPEN "${LIBEXECDIR}/quarn/quarn-open")
# One directory for each place installed to, so that installs side by side do not meet.
string(MD5 place "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(out "${QUARN_BINARY_DIR}/launcher/${place}")
configure_file("${QUARN_SOURCE_DIR}/docs/quarn-open.in" "${out}/quarn-open" @ONLY)
configure_file("${QUARN_SOURCE_DIR}/docs/quarn.desktop.in" "${out}/quarn.desktop" @ONLY)
file(INSTALL "${out}/quarn-open" DESTINATION "${LIBEXECDIR}/quarn"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                      WORLD_EXECUTE)
file(INSTALL "${out}/quarn.desktop" DESTINATION "${DATADIR}/applications")
