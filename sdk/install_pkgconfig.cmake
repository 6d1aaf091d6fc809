# Run by `cmake --install`: writes touchlinkv7.pc with the prefix of this install step
# (--prefix or CMAKE_INSTALL_PREFIX), so pkg-config names the folders that step fills.
# Set by the caller: NUVIX_PC_TEMPLATE, NUVIX_PC_WORK, NUVIX_PC_VERSION, NUVIX_LIBDIR,
# NUVIX_INCLUDEDIR.
set(NUVIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${NUVIX_${dir}}")
    set(NUVIX_PC_${dir} "${NUVIX_${dir}}")
  else()
    set(NUVIX_PC_${dir} "\${prefix}/${NUVIX_${dir}}")
  endif()
endforeach()
string(MD5 target "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(work "${NUVIX_PC_WORK}/${target}")
configure_file("${NUVIX_PC_TEMPLATE}" "${work}/touchlinkv7.pc" @ONLY)
if(IS_ABSOLUTE "${NUVIX_LIBDIR}")
  set(pcdir "${NUVIX_LIBDIR}/pkgconfig")
else()
  set(pcdir "${CMAKE_INSTALL_PREFIX}/${NUVIX_LIBDIR}/pkgconfig")
endif()
file(INSTALL DESTINATION "${pcdir}" TYPE FILE FILES "${work}/touchlinkv7.pc")
file(REMOVE_RECURSE "${work}")
