# Registers every *.test.mjs in the calling folder as one ctest entry <prefix>_<name>, run by
# node's test runner with the environment ENV (a list of NAME=value) and a TIMEOUT in seconds.
find_program(NODE node REQUIRED)
function(add_node_tests prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "ENV")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.test.mjs)
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    add_test(NAME ${prefix}_${name} COMMAND ${NODE} --test ${t})
    set_tests_properties(${prefix}_${name} PROPERTIES ENVIRONMENT "${arg_ENV}" TIMEOUT ${arg_TIMEOUT})
  endforeach()
endfunction()
