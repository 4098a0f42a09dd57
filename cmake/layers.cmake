# The layers' arrows, held by the build. Each folder's code sees, besides the Win32 headers of
# platform/include, only the folders its arrows reach (directly or through a lower layer): its
# library compiles against a view of the tree that holds just those, so an include that climbs a
# layer, or reaches past the Win32 API into the stand-in, does not compile.
# docs/design.md draws the same arrows; tests/support/layer_arrows.py holds the includes, this
# table and the drawing to one another.
set(LAYER_ARROWS_kernel "")
set(LAYER_ARROWS_gdi kernel)
set(LAYER_ARROWS_resources "")
set(LAYER_ARROWS_user gdi resources kernel)
set(LAYER_ARROWS_media common kernel)
set(LAYER_ARROWS_pulse media kernel)
set(LAYER_ARROWS_qt user gdi resources kernel)
set(LAYER_ARROWS_start core qt user resources pulse media kernel)
set(LAYER_ARROWS_testing qt user media kernel)
set(LAYER_ARROWS_core "")
set(LAYER_ARROWS_common "")
set(LAYER_ARROWS_winmm common)
# The core's four folders count as one layer.
set(LAYER_FOLDERS_core app capture analysis display)

function(layer_reach layer out)
  set(reach ${layer})
  set(todo ${LAYER_ARROWS_${layer}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND todo ${LAYER_ARROWS_${next}})
    endif()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# layer_view(TARGET LAYER): compiles TARGET against the folders LAYER reaches, and nothing else of
# the tree. The view is a folder of links in the build tree.
function(layer_view target layer)
  layer_reach(${layer} reach)
  set(view ${CMAKE_BINARY_DIR}/layer_views/${layer})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen ${reach})
    set(folders ${seen})
    if(DEFINED LAYER_FOLDERS_${seen})
      set(folders ${LAYER_FOLDERS_${seen}})
    endif()
    foreach(folder ${folders})
      if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/platform/${folder} AND NOT folder STREQUAL "include")
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/${folder} ${view}/${folder} SYMBOLIC)
      else()
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()
