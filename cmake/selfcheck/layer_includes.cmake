# Checks every quoted #include of the production sources against the layer rules of
# docs/architecture.md: a folder includes only itself and the folders it stands on. Test
# folders (tests/) and tools/ are outside the rules. Run with -DROOT=<source root>; a file
# that breaks a rule is named with the line and the folder it reached.

cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/layer_table.cmake)

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/common/*.h ${ROOT}/common/*.cpp ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
  ${ROOT}/touchcore/*.h ${ROOT}/touchcore/*.cpp ${ROOT}/sim/*.h ${ROOT}/sim/*.cpp
  ${ROOT}/service/*.h ${ROOT}/service/*.cpp ${ROOT}/sdk/*.h ${ROOT}/sdk/*.cpp
  ${ROOT}/panel/*.h ${ROOT}/panel/*.cpp ${ROOT}/remover/*.h ${ROOT}/remover/*.cpp)
set(faults "")
set(checked 0)
foreach(src IN LISTS sources)
  if(src MATCHES "(^|/)tests/")
    continue()
  endif()
  layer_of(${src} own)
  if(NOT own)
    string(APPEND faults "\n  ${src}: in no layer")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
    layer_of(${path} reached)
    # A path of no layer is the folder's own header beside it or a generated one.
    if(NOT reached)
      continue()
    endif()
    if(NOT reached IN_LIST allowed_${own})
      string(APPEND faults "\n  ${src}: #include \"${path}\" (${own} may not include ${reached})")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(faults)
  message(FATAL_ERROR "includes against the layer rules:${faults}")
endif()
message(STATUS "${checked} files keep to the layer rules")
