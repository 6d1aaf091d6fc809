# Functions every folder's CMakeLists.txt uses to declare its libraries, tests and tools.
#
# Every header is included by its path from the source root ("platform/timing.h"). A library
# publishes only its own folder: its include root, under the build tree, holds that folder
# alone at its path from the source root, so a target reaches the headers of exactly the
# libraries it links (and those they link in turn), and an include of any other folder
# fails to compile.

# nuvix_library_folder(TARGET FOLDER)
# Records FOLDER (from the source root) as the folder of TARGET, whose links to the other
# recorded libraries HouseRules.LibrariesLinkToTheLayers checks against the layer rules.
function(nuvix_library_folder target folder)
  set_property(TARGET ${target} PROPERTY NUVIX_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY NUVIX_FOLDER_TARGETS ${target})
endfunction()

# nuvix_publish(TARGET SCOPE FOLDER [HIDE names...])
# Gives TARGET (with SCOPE PUBLIC, PRIVATE or INTERFACE) the include root
# <build>/include/TARGET holding FOLDER (a path from the source root, "service/base"): a real
# folder there holding a symbolic link to each header (.h) and subfolder of FOLDER, leaving
# out tests/, bin/ and each HIDE name (subfolders that are libraries of their own). A
# subfolder is one link, so files added inside it need nothing; an entry added to FOLDER
# itself reconfigures the build. FOLDER becomes TARGET's folder (nuvix_library_folder).
function(nuvix_publish target scope folder)
  cmake_parse_arguments(ARG "" "" "HIDE" ${ARGN})
  set(src ${PROJECT_SOURCE_DIR}/${folder})
  if(NOT IS_DIRECTORY ${src})
    message(FATAL_ERROR "nuvix_publish(${target}): no folder ${folder}")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${src} ${src}/*)
  if(NOT folder MATCHES "(^|/)tests(/|$)")
    list(APPEND ARG_HIDE tests bin)
  endif()
  foreach(entry ${entries})
    if(NOT entry IN_LIST ARG_HIDE AND (entry MATCHES "\\.h$" OR IS_DIRECTORY ${src}/${entry}))
      file(CREATE_LINK ${src}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
  nuvix_library_folder(${target} ${folder})
  if(scope STREQUAL "PRIVATE")
    # Its users see only what it links publicly (a shared library's public header).
    set_property(TARGET ${target} PROPERTY NUVIX_FOLDER_PRIVATE ON)
  endif()
endfunction()

# nuvix_library(NAME DIR [RECURSE] [EXCLUDE regex...] [SOURCES files...] [LINK libs...]
#               [HIDE subfolders...])
# A static library of every .cpp directly in DIR (with RECURSE: in DIR and all its
# subfolders), leaving out tests/ and bin/ folders and paths matching an EXCLUDE regex,
# plus any SOURCES. With no source it is an INTERFACE library. It publishes DIR
# (nuvix_publish), without the HIDE subfolders; LINK is public.
function(nuvix_library name dir)
  cmake_parse_arguments(ARG "RECURSE" "" "LINK;EXCLUDE;SOURCES;HIDE" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  list(FILTER srcs EXCLUDE REGEX "/bin/")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  list(APPEND srcs ${ARG_SOURCES})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  nuvix_publish(${name} ${scope} ${folder} HIDE ${ARG_HIDE})
  if(ARG_LINK)
    target_link_libraries(${name} ${scope} ${ARG_LINK})
  endif()
endfunction()

# nuvix_tool(NAME SOURCE [LINK libs...] [COMPONENT comp] [DESTINATION dir])
# A command-line tool of the suite. With COMPONENT it installs only as that component
# (`cmake --install build --component COMP`), never with a plain install. Sanitizer and
# fuzz builds leave tools out of `all`: the tests that run one depend on it (nuvix_tests NEEDS).
function(nuvix_tool name source)
  cmake_parse_arguments(ARG "" "COMPONENT;DESTINATION" "LINK" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  if(NUVIX_SANITIZE OR NUVIX_TSAN OR NUVIX_FUZZ)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  if(ARG_COMPONENT)
    install(TARGETS ${name} RUNTIME DESTINATION ${ARG_DESTINATION} COMPONENT ${ARG_COMPONENT} EXCLUDE_FROM_ALL)
  else()
    install(TARGETS ${name} RUNTIME DESTINATION ${ARG_DESTINATION})
  endif()
endfunction()

# nuvix_shared_library(NAME SOURCES files... VERSION_SCRIPT file [SOVERSION n] [VERSION v] [LINK libs...])
# A shared library that exports only what its linker version script lists: symbols are
# hidden by default (and inline functions with them), so each exported function is marked
# NUVIX_EXPORT (defined here as default visibility; a public header defines it empty when
# it is not already defined), the version script names the exported ones and versions
# them, and the file carries its SONAME (libNAME.so.SOVERSION). It publishes no folder: the
# caller gives it its sources' folder (nuvix_publish PRIVATE) and its public header's.
function(nuvix_shared_library name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT;SOVERSION;VERSION" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_VERSION_SCRIPT)
    message(FATAL_ERROR "nuvix_shared_library(${name}): VERSION_SCRIPT is required")
  endif()
  if(NOT ARG_SOVERSION)
    set(ARG_SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  target_compile_definitions(${name} PRIVATE "NUVIX_EXPORT=__attribute__((visibility(\"default\")))")
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    SOVERSION ${ARG_SOVERSION}
    VERSION ${ARG_VERSION}
    LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_VERSION_SCRIPT}" "LINKER:--no-undefined")
  if(ARG_LINK)
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
  endif()
endfunction()

# Whether tests of these labels are to be built (NUVIX_TEST_LABELS empty: every label).
function(nuvix_labels_wanted out)
  set(${out} TRUE PARENT_SCOPE)
  if(NUVIX_TEST_LABELS)
    set(${out} FALSE PARENT_SCOPE)
    foreach(l ${ARGN})
      if(l IN_LIST NUVIX_TEST_LABELS)
        set(${out} TRUE PARENT_SCOPE)
      endif()
    endforeach()
  endif()
endfunction()

# The test framework's headers can be precompiled once per nuvix_tests call and reused by
# each of its executables (NUVIX_TEST_PCH, off by default: GCC 12 reports -Wrestrict in
# libstdc++ code inlined from a precompiled header, which -Werror makes fatal; and ccache
# does not cache objects built on one without extra settings).
option(NUVIX_TEST_PCH "Precompile the test framework's headers" OFF)

# nuvix_tests(DIR LINK libs... [SUBDIR sub] [LABEL labels...] [NEEDS targets...] [ENVIRONMENT vars...]
#             [FIXTURE_LIBRARY name])
# One test executable per DIR/tests[/SUB]/*_test.cpp, so a test file never blocks another;
# *_fixture.cpp files there are compiled once and linked into each. Every test carries the folder's name as
# a label, plus every LABEL. NEEDS names the programs the tests run (built before them);
# ENVIRONMENT the NAME=VALUE settings CTest runs them with. FIXTURE_LIBRARY makes the fixtures
# the static library NAME, which tests of other folders LINK too; it is declared whatever
# labels are wanted, and built only for the tests that link it. The folder's tests/ tree is
# the INTERFACE library FOLDER_test_headers (declared at the folder's first call), which its
# tests and fixture libraries link; another folder's tests LINK it to use those headers.
# Tests that need absent hardware exit 77 and are counted as skipped.
function(nuvix_tests dir)
  if(NOT NUVIX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SUBDIR;FIXTURE_LIBRARY" "LINK;NEEDS;LABEL;ENVIRONMENT" ${ARGN})
  get_filename_component(folder ${dir} NAME)
  set(tdir ${dir}/tests)
  if(ARG_SUBDIR)
    set(tdir ${dir}/tests/${ARG_SUBDIR})
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${tdir}/*_fixture.cpp)
  set(test_headers ${folder}_test_headers)
  if(NOT TARGET ${test_headers})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir}/tests)
    add_library(${test_headers} INTERFACE)
    nuvix_publish(${test_headers} INTERFACE ${rel})
  endif()
  set(test_links ${ARG_LINK} ${test_headers} nuvix_testsupport GTest::gtest GTest::gmock Threads::Threads)
  set(test_defs NUVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NUVIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_FIXTURE_LIBRARY)
    add_library(${ARG_FIXTURE_LIBRARY} STATIC EXCLUDE_FROM_ALL ${helpers})
    target_link_libraries(${ARG_FIXTURE_LIBRARY} PUBLIC ${test_links})
    target_compile_definitions(${ARG_FIXTURE_LIBRARY} PRIVATE ${test_defs})
  endif()
  set(labels ${folder})
  if(ARG_LABEL)
    list(APPEND labels ${ARG_LABEL})
  endif()
  nuvix_labels_wanted(wanted ${labels})
  if(NOT wanted)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${tdir}/*_test.cpp)
  # The fixtures are compiled once for all the folder's executables.
  set(fixtures "")
  if(ARG_FIXTURE_LIBRARY)
    list(APPEND test_links ${ARG_FIXTURE_LIBRARY})
  elseif(helpers)
    set(fixtures ${folder}_tests_${ARG_SUBDIR}_fixtures)
    add_library(${fixtures} OBJECT ${helpers})
    target_link_libraries(${fixtures} PRIVATE ${test_links})
    target_compile_definitions(${fixtures} PRIVATE ${test_defs})
  endif()
  # The header is precompiled by a program of the same links and definitions as the tests
  # (GCC refuses one built with other -fPIE or -D settings) that only holds gtest's main.
  if(NUVIX_TEST_PCH AND tests)
    set(pch_host ${folder}_tests_${ARG_SUBDIR}_pch)
    add_executable(${pch_host} ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(${pch_host} PRIVATE ${test_links} GTest::gtest_main)
    target_compile_definitions(${pch_host} PRIVATE ${test_defs})
    target_precompile_headers(${pch_host} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${folder}_${base})
    if(fixtures)
      add_executable(${exe} ${t} $<TARGET_OBJECTS:${fixtures}>)
    else()
      add_executable(${exe} ${t})
    endif()
    target_link_libraries(${exe} PRIVATE ${test_links} GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE ${test_defs})
    if(NUVIX_TEST_PCH)
      target_precompile_headers(${exe} REUSE_FROM ${pch_host})
    endif()
    foreach(need ${ARG_NEEDS})
      if(TARGET ${need})
        add_dependencies(${exe} ${need})
      endif()
    endforeach()
    # gtest_discover_tests flattens a list-valued property into its neighbours, so it is given
    # the folder label only; a further label is set on the discovered tests by a script that
    # CTest reads after the discovery (TEST_INCLUDE_FILES run in order).
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${folder} SKIP_RETURN_CODE 77 TIMEOUT 300)
    # Timing tests (*_timing_test.cpp) follow a frame rate and run alone.
    set(extra "")
    if(ARG_LABEL)
      string(APPEND extra " LABELS \"${labels}\"")
    endif()
    if(base MATCHES "_timing_test$")
      string(APPEND extra " RUN_SERIAL TRUE")
    endif()
    if(ARG_ENVIRONMENT)
      string(APPEND extra " ENVIRONMENT \"${ARG_ENVIRONMENT}\"")
    endif()
    if(extra)
      set(prop_script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
      file(WRITE ${prop_script}
        "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES${extra})\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${prop_script})
    endif()
  endforeach()
endfunction()
