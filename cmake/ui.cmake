# Stages the pages into ${CMAKE_BINARY_DIR}/ui: the files of ui/ and the page libraries copied
# from node_modules into ui/vendor. The executable embeds this folder; the page tests serve it.
#
# A folder that generates a page script writes it into ${SELVANE_UI_DIR}/js from a target of
# its own and calls selvane_ui_generated(<target>), so that the staged folder is complete
# before anything embeds or serves it.
set(SELVANE_UI_DIR ${CMAKE_BINARY_DIR}/ui)

file(GLOB_RECURSE SELVANE_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
set(SELVANE_UI_VENDOR
  ${SELVANE_NODE_MODULES}/bootstrap/dist/css/bootstrap.min.css
  ${SELVANE_NODE_MODULES}/bootstrap/dist/js/bootstrap.bundle.min.js
  ${SELVANE_NODE_MODULES}/tom-select/dist/js/tom-select.complete.min.js
  ${SELVANE_NODE_MODULES}/tom-select/dist/css/tom-select.bootstrap5.min.css)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_SOURCE_DIR}/ui ${SELVANE_UI_DIR}/vendor ${SELVANE_UI_DIR}/js
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/ui ${SELVANE_UI_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${SELVANE_UI_VENDOR} ${SELVANE_UI_DIR}/vendor/
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui.stamp
  DEPENDS ${SELVANE_UI_SOURCES} ${SELVANE_UI_VENDOR}
  COMMENT "Staging pages")
add_custom_target(ui_stage DEPENDS ${CMAKE_BINARY_DIR}/ui.stamp)
# ui_ready: the staged folder with every generated script in it.
add_custom_target(ui_ready ALL)
add_dependencies(ui_ready ui_stage)

function(selvane_ui_generated target)
  add_dependencies(${target} ui_stage)
  add_dependencies(ui_ready ${target})
endfunction()
