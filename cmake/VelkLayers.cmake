# Layers that point down. Each named folder of src/ may include its own
# headers and those of the folders named before it, never those named after
# it: velk_layer_check(target dir layer...) scans the folders' files at build
# time (again whenever one of them changes) and fails the build on an include
# that points up, naming the file and the include.
#
# The same file is the scanner, run as a script:
#   cmake -DVELK_LAYER_ROOT=dir -DVELK_LAYERS=platform,core,api [-DVELK_LAYER_STAMP=file] -P VelkLayers.cmake
# (the layers from the lowest up, separated by commas or semicolons).

set(VELK_LAYERS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(velk_layer_check target dir)
  set(layers ${ARGN})
  set(watched)
  foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/${layer}/*.h ${dir}/${layer}/*.hpp ${dir}/${layer}/*.cpp)
    list(APPEND watched ${files})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  list(JOIN layers "," layerArg)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DVELK_LAYER_ROOT=${dir} -DVELK_LAYERS=${layerArg} -DVELK_LAYER_STAMP=${stamp}
            -P ${VELK_LAYERS_SCRIPT}
    DEPENDS ${watched} ${VELK_LAYERS_SCRIPT}
    COMMENT "Checking that the includes of ${layers} point down"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT VELK_LAYER_ROOT OR NOT VELK_LAYERS)
    message(FATAL_ERROR "usage: cmake -DVELK_LAYER_ROOT=dir -DVELK_LAYERS=lower,higher -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  string(REPLACE "," ";" VELK_LAYERS "${VELK_LAYERS}")
  set(faults)
  set(scanned 0)
  list(LENGTH VELK_LAYERS count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET VELK_LAYERS ${index} layer)
    file(GLOB_RECURSE files ${VELK_LAYER_ROOT}/${layer}/*.h ${VELK_LAYER_ROOT}/${layer}/*.hpp
         ${VELK_LAYER_ROOT}/${layer}/*.cpp)
    if(NOT files)
      # A misspelt layer would pass every check.
      message(FATAL_ERROR "no sources in the layer ${layer} (${VELK_LAYER_ROOT}/${layer})")
    endif()
    # The folders this one must not include: every one named after it.
    list(SUBLIST VELK_LAYERS ${index} -1 above)
    list(REMOVE_AT above 0)
    if(NOT above)
      continue()
    endif()
    list(JOIN above "|" abovePattern)
    foreach(file IN LISTS files)
      math(EXPR scanned "${scanned} + 1")
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
      foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]((${abovePattern})/[^>\"]*)[>\"]")
          file(RELATIVE_PATH shown ${VELK_LAYER_ROOT} ${file})
          list(APPEND faults "${shown}: includes ${CMAKE_MATCH_1} (${layer} is below ${CMAKE_MATCH_2})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " shown)
    message(FATAL_ERROR "includes that point up a layer:\n  ${shown}")
  endif()
  message(STATUS "layers ${VELK_LAYERS}: ${scanned} files, every include points down")
  if(VELK_LAYER_STAMP)
    file(TOUCH ${VELK_LAYER_STAMP})
  endif()
endif()
