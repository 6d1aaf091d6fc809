# Run by `cmake --install` before any file is installed (every component): the prefix of
# this step must be an absolute folder other than /, with no character the unit, the
# uninstall log or a shell line could not carry as it is. A prefix such as /usr/./local or
# /usr/local/../local is used in its normal form, so every file and the uninstall log name
# the same folders.
set(_nuvix_given "${CMAKE_INSTALL_PREFIX}")
if(_nuvix_given MATCHES "[\"\\\\$`\n\r\t]")
  message(FATAL_ERROR "The install prefix '${_nuvix_given}' holds a quote, backslash, dollar, "
          "backquote or control character; nothing was installed. Choose a folder without them.")
endif()
if(NOT IS_ABSOLUTE "${_nuvix_given}")
  message(FATAL_ERROR "The install prefix '${_nuvix_given}' is not an absolute folder; nothing was "
          "installed. Give one such as /usr/local or /opt/nuvix.")
endif()
set(_nuvix_prefix "${_nuvix_given}")
cmake_path(NORMAL_PATH _nuvix_prefix)
string(REGEX REPLACE "(.)/+$" "\\1" _nuvix_prefix "${_nuvix_prefix}")
if(_nuvix_prefix STREQUAL "/")
  message(FATAL_ERROR "The install prefix '${_nuvix_given}' is /: nothing was installed, as the "
          "uninstaller could not tell the suite's folders from the system's. Give one such as /usr/local.")
endif()
if(NOT _nuvix_prefix STREQUAL _nuvix_given)
  message(STATUS "Install prefix: ${_nuvix_prefix} (given as ${_nuvix_given})")
  set(CMAKE_INSTALL_PREFIX "${_nuvix_prefix}")
endif()
