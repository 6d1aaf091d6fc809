# The layer rules of docs/architecture.md: each folder and the folders it stands on, which
# it may include and link. Included by layer_includes.cmake and layer_links.cmake; sets
# names (every folder of the table), allowed_<folder> (itself and those below) and layer_of.

# Each folder and the folders it may include besides itself, top of the stack first.
set(layers
  "panel/app:panel/ui,panel/core,panel/link,sdk/include,platform,common"
  "panel/bin:panel/core,sdk/include,platform,common"
  "panel/assets:panel/core,platform,common"
  "panel/link:panel/core,sdk/include,platform,common"
  "panel/ui:panel/core,sdk/include,platform,common"
  "panel/core:sdk/include,platform,common"
  "sdk/examples:sdk/include"
  "sdk/src:sdk/include,platform,common"
  "sdk/include:"
  "service/main:service/runtime,service/base,platform,common"
  "service/runtime:service/sdk_commands,service/device,service/outputs,service/sdk,service/base,touchcore,platform,common"
  "service/sdk_commands:service/device,service/outputs,service/sdk,service/base,touchcore,platform,common"
  "service/device:service/outputs,service/sdk,service/base,touchcore,platform,common"
  "service/outputs:service/sdk,service/base,touchcore,platform,common"
  "service/sdk:service/base,platform,common"
  "service/base:platform,common"
  "remover:platform,common"
  "sim:touchcore,platform,common"
  "touchcore:common"
  "platform:common"
  "common:")

set(names "")
foreach(entry IN LISTS layers)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  set(below "")
  if(n GREATER 1)
    list(GET parts 1 below)
    string(REPLACE "," ";" below "${below}")
  endif()
  set(allowed_${name} ${name} ${below})
  list(APPEND names ${name})
endforeach()

# The layer a source path (relative to ROOT) or an include path belongs to; empty when none.
function(layer_of path out)
  set(found "")
  foreach(name IN LISTS names)
    if(path MATCHES "^${name}/")
      set(found ${name})
      break()
    endif()
  endforeach()
  if(NOT found AND path MATCHES "^service/[^/]+$")
    set(found service/main)
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
