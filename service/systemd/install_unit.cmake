# Run by `cmake --install`: writes the system unit with the prefix of this install step
# (--prefix or CMAKE_INSTALL_PREFIX), so ExecStart names the program that step installs.
# Set by the caller: NUVIX_UNIT_TEMPLATE, NUVIX_UNIT_WORK, NUVIX_SBINDIR, NUVIX_UNIT_DIR.
foreach(dir NUVIX_SBINDIR NUVIX_UNIT_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_FULL "${${dir}}")
  else()
    set(${dir}_FULL "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
# The program's path as systemd reads a command's first word: % doubled (no specifier), and
# quoted when it holds white space (the prefix check refuses quotes and backslashes).
string(REPLACE "%" "%%" NUVIX_EXEC_PATH "${NUVIX_SBINDIR_FULL}/NuvixServiceV7")
if(NUVIX_EXEC_PATH MATCHES "[ \t]")
  set(NUVIX_EXEC_PATH "\"${NUVIX_EXEC_PATH}\"")
endif()
# A folder of its own per destination: installs into two places at once do not meet.
string(MD5 target "$ENV{DESTDIR}|${NUVIX_UNIT_DIR_FULL}|${NUVIX_SBINDIR_FULL}")
set(work "${NUVIX_UNIT_WORK}/${target}")
configure_file("${NUVIX_UNIT_TEMPLATE}" "${work}/nuvix-touch.service" @ONLY)
file(INSTALL DESTINATION "${NUVIX_UNIT_DIR_FULL}" TYPE FILE FILES "${work}/nuvix-touch.service")
file(REMOVE_RECURSE "${work}")
