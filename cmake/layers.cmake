# Each folder under src/ is a layer and a CMake target. A layer's headers are included as
# "layer/file.h", and only a target that links the layer can reach them: the layer's include root
# (in the build tree) holds nothing but a link to the layer's own folder. A file that includes a
# layer it may not use therefore fails to build, and so does a core file that includes Qt, since
# no core target links Qt.
function(quorvel_layer target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
