# Each folder under src/ is one library, and the folders it may include are the ones its arrows
# in docs/architecture.md allow. `tessaline_layer(NAME FOLDER USES folders...)` makes the target
# `tessaline_NAME` from the sources given after it, and puts a check before its compilation: a
# file of the folder that includes "x/..." for a folder x not in USES (nor its own) fails the
# build, naming the file and the line.
function(tessaline_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "FOLDER;KIND" "USES;SOURCES")
  if(NOT layer_FOLDER)
    set(layer_FOLDER "${name}")
  endif()
  if(NOT layer_KIND)
    set(layer_KIND STATIC)
  endif()
  set(target "tessaline_${name}")
  set(folder "${PROJECT_SOURCE_DIR}/src/${layer_FOLDER}")
  if(layer_KIND STREQUAL "EXECUTABLE")
    set(target "${name}")
    add_executable(${target} ${layer_SOURCES})
  else()
    add_library(${target} ${layer_KIND} ${layer_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PRIVATE tessaline_warnings)

  file(GLOB_RECURSE layer_files CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.hpp")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.checked")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" "-DOWN=${layer_FOLDER}" "-DUSES=${layer_USES}"
            "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake"
    DEPENDS ${layer_files} "${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake"
    COMMENT "Checking what src/${layer_FOLDER} includes"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_includes)
endfunction()
