# Checks every link between the project's libraries against the layer rules of
# docs/architecture.md: a library of a folder links only libraries of that folder and the
# folders it stands on. Test folders (tests/) and tools/ are outside the rules, and no
# library of a layer links one of theirs. Run with -DLINKS=<file>, the list of links the
# configure step wrote (lines "folder target linked-folder linked-target").

cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/layer_table.cmake)

# The layer of a library's folder; empty for tests/ and tools/ folders.
function(folder_layer folder out)
  set(found "")
  if(NOT folder MATCHES "(^|/)tests(/|$)")
    layer_of(${folder}/x found)
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(STRINGS ${LINKS} links)
set(faults "")
set(checked 0)
foreach(line IN LISTS links)
  string(REPLACE " " ";" parts "${line}")
  list(GET parts 0 folder)
  list(GET parts 1 target)
  list(GET parts 2 linked_folder)
  list(GET parts 3 linked)
  folder_layer(${folder} own)
  if(NOT own)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  folder_layer(${linked_folder} reached)
  if(NOT reached)
    string(APPEND faults "\n  ${target} (${own}) links ${linked} (${linked_folder}, in no layer)")
  elseif(NOT reached IN_LIST allowed_${own})
    string(APPEND faults "\n  ${target} links ${linked} (${own} may not link ${reached})")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no links between the layers' libraries in ${LINKS}")
endif()
if(faults)
  message(FATAL_ERROR "links against the layer rules:${faults}")
endif()
message(STATUS "${checked} links keep to the layer rules")
