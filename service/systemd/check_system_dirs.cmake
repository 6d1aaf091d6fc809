# Run by `cmake --install` after the unit, the user entry and the udev rules are in place:
# says which of them went to a folder that systemd, systemd-sysusers or udev never read (an
# install with --prefix /opt/P puts them below /opt/P) and how to put them where they are read;
# likewise the client library, where the loader does not search.
# Set by the caller: NUVIX_UNIT_DIR, NUVIX_SYSUSERS_DIR, NUVIX_UDEV_DIR, NUVIX_LIB_DIR
# (relative to the prefix or absolute) and NUVIX_LIB_SONAME.
set(read_NUVIX_UNIT_DIR /etc/systemd/system /run/systemd/system /usr/local/lib/systemd/system
    /usr/lib/systemd/system /lib/systemd/system)
set(read_NUVIX_SYSUSERS_DIR /etc/sysusers.d /run/sysusers.d /usr/local/lib/sysusers.d /usr/lib/sysusers.d)
set(read_NUVIX_UDEV_DIR /etc/udev/rules.d /run/udev/rules.d /usr/local/lib/udev/rules.d /usr/lib/udev/rules.d
    /lib/udev/rules.d)
set(option_NUVIX_UNIT_DIR NUVIX_SYSTEMD_UNIT_DIR)
set(option_NUVIX_SYSUSERS_DIR NUVIX_SYSUSERS_DIR)
set(option_NUVIX_UDEV_DIR NUVIX_UDEV_RULES_DIR)
set(etc_NUVIX_UNIT_DIR /etc/systemd/system)
set(etc_NUVIX_SYSUSERS_DIR /etc/sysusers.d)
set(etc_NUVIX_UDEV_DIR /etc/udev/rules.d)
set(file_NUVIX_UNIT_DIR nuvix-touch.service)
set(file_NUVIX_SYSUSERS_DIR nuvix-touch.conf)
set(file_NUVIX_UDEV_DIR 70-nuvix-touch.rules)
set(unread "")
foreach(dir NUVIX_UNIT_DIR NUVIX_SYSUSERS_DIR NUVIX_UDEV_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(full "${${dir}}")
  else()
    set(full "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
  cmake_path(NORMAL_PATH full)
  string(REGEX REPLACE "(.)/$" "\\1" full "${full}")
  # list(FIND): install scripts run without the project's policies (no IN_LIST).
  list(FIND read_${dir} "${full}" at)
  if(at EQUAL -1)
    string(APPEND unread "\n  ${full}/${file_${dir}}: configure with -D${option_${dir}}=${etc_${dir}} and"
           " install again, or link it into ${etc_${dir}}")
  endif()
endforeach()
# The loader's folders: its own and those /etc/ld.so.conf names (with its include lines).
set(loader_dirs /lib /usr/lib /lib64 /usr/lib64)
set(conf_files /etc/ld.so.conf)
file(GLOB more_conf /etc/ld.so.conf.d/*.conf)
list(APPEND conf_files ${more_conf})
foreach(conf ${conf_files})
  if(EXISTS "${conf}")
    file(STRINGS "${conf}" conf_lines REGEX "^[ \t]*/")
    foreach(line ${conf_lines})
      string(STRIP "${line}" line)
      string(REGEX REPLACE "/+$" "" line "${line}")
      list(APPEND loader_dirs "${line}")
    endforeach()
  endif()
endforeach()
if(IS_ABSOLUTE "${NUVIX_LIB_DIR}")
  set(lib_full "${NUVIX_LIB_DIR}")
else()
  set(lib_full "${CMAKE_INSTALL_PREFIX}/${NUVIX_LIB_DIR}")
endif()
cmake_path(NORMAL_PATH lib_full)
string(REGEX REPLACE "(.)/$" "\\1" lib_full "${lib_full}")
list(FIND loader_dirs "${lib_full}" at)
if(at EQUAL -1)
  string(APPEND unread "\n  ${lib_full}/${NUVIX_LIB_SONAME}: the loader does not search ${lib_full}; add it with"
         " echo ${lib_full} | sudo tee /etc/ld.so.conf.d/nuvix-touch.conf, then sudo ldconfig")
endif()
if(unread)
  message(WARNING "systemd, systemd-sysusers, udev and the loader do not read these files where they were"
          " installed:${unread}")
endif()
