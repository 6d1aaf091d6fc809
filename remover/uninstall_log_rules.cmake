# `cmake --install` writes lib/nuvix/uninstall.log as its last step: every file installed
# before it (CMAKE_INSTALL_MANIFEST_FILES), classified by uninstall_log_writer, so whatever
# a folder installs is listed without a rule of its own. nuvix_uninstall_log_rules() is
# called once at the end of the top-level CMakeLists.txt, after every folder's rules.

set(NUVIX_UNINSTALL_LOG_FOLDER "lib/nuvix")

# Every target of dir and its subfolders.
function(nuvix_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subs})
    nuvix_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(nuvix_uninstall_log_rules)
  if(NOT TARGET uninstall_log_writer)
    return()
  endif()
  # Folders others install into as well (relative to the prefix or absolute): never logged
  # as the project's own, nor the folders on the way to them. Trees: nothing below them is.
  set(shared ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_SBINDIR} ${CMAKE_INSTALL_LIBEXECDIR}
      ${CMAKE_INSTALL_SYSCONFDIR} ${CMAKE_INSTALL_SHAREDSTATEDIR} ${CMAKE_INSTALL_LOCALSTATEDIR}
      ${CMAKE_INSTALL_RUNSTATEDIR} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR}
      ${CMAKE_INSTALL_DATAROOTDIR} ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_INFODIR} lib
      lib/cmake lib/pkgconfig ${CMAKE_INSTALL_LIBDIR}/cmake ${CMAKE_INSTALL_LIBDIR}/pkgconfig
      ${CMAKE_INSTALL_DATAROOTDIR}/pkgconfig ${CMAKE_INSTALL_DATAROOTDIR}/cmake
      ${CMAKE_INSTALL_DATAROOTDIR}/doc ${CMAKE_INSTALL_DATAROOTDIR}/applications
      ${CMAKE_INSTALL_DATAROOTDIR}/metainfo ${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart
      ${NUVIX_SYSTEMD_UNIT_DIR} ${NUVIX_SYSUSERS_DIR} ${NUVIX_UDEV_RULES_DIR})
  set(trees ${CMAKE_INSTALL_DATAROOTDIR}/icons ${CMAKE_INSTALL_DATAROOTDIR}/pixmaps ${CMAKE_INSTALL_MANDIR}
      ${CMAKE_INSTALL_LOCALEDIR})
  set(args "")
  foreach(d ${shared})
    string(APPEND args " \"--shared=${d}\"")
  endforeach()
  foreach(d ${trees})
    string(APPEND args " \"--shared-tree=${d}\"")
  endforeach()
  foreach(d ${NUVIX_SYSTEMD_UNIT_DIR})
    string(APPEND args " \"--unit-folder=${d}\"")
  endforeach()
  foreach(d ${NUVIX_UDEV_RULES_DIR})
    string(APPEND args " \"--udev-folder=${d}\"")
  endforeach()
  string(APPEND args " \"--menu-folder=${CMAKE_INSTALL_DATAROOTDIR}/applications\"")
  # The panel keeps an autostart entry of its own per user.
  string(APPEND args " \"--autostart=OrvaneDozerI7\"")
  set(NUVIX_LOG_ARGS "${args}")
  configure_file(${PROJECT_SOURCE_DIR}/remover/write_uninstall_log.cmake.in
                 ${PROJECT_BINARY_DIR}/remover/write_uninstall_log.cmake.gen @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/remover/write_uninstall_log.cmake
       INPUT ${PROJECT_BINARY_DIR}/remover/write_uninstall_log.cmake.gen)
  install(SCRIPT ${PROJECT_BINARY_DIR}/remover/write_uninstall_log.cmake)

  # The install test runs `cmake --install`, which needs every installed target built:
  # it depends on every program and library outside the tests and tools/.
  if(TARGET remover_destdir_install_test)
    nuvix_targets_below(${PROJECT_SOURCE_DIR} all_targets)
    set(needed "")
    foreach(t ${all_targets})
      get_target_property(type ${t} TYPE)
      get_target_property(src ${t} SOURCE_DIR)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT t MATCHES "_test$"
         AND NOT src MATCHES "^${PROJECT_SOURCE_DIR}/tools(/|$)")
        list(APPEND needed ${t})
      endif()
    endforeach()
    add_dependencies(remover_destdir_install_test ${needed})
    target_compile_definitions(remover_destdir_install_test PRIVATE NUVIX_CMAKE_COMMAND="${CMAKE_COMMAND}"
                               NUVIX_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}")
  endif()
endfunction()
