# embed_file(<out_var> <symbol> <file>): an assembler source that pulls <file> into the program with
# .incbin, byte for byte, between the symbols <symbol> and <symbol>_end (a NUL byte follows), so
# the program reads the very file that maintainers edit. Add the source in <out_var> to a target.
set(_embed_template ${CMAKE_CURRENT_LIST_DIR}/embed_blob.S.in)
function(embed_file out_var symbol file)
  set(EMBED_SYMBOL ${symbol})
  set(EMBED_FILE ${file})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${symbol}_blob.S)
  configure_file(${_embed_template} ${source} @ONLY)
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${file})
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()
