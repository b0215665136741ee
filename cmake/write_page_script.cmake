# Writes a page script from a JSON document the back end embeds too: the template's placeholder
# (PLACEHOLDER, e.g. @BIBLICAL_TERMS_DOCUMENT@) becomes the document as a JavaScript object literal
# (JSON is valid JavaScript). The file is replaced in one step, so a page never reads half of it.
#   cmake -DDOC=doc.json -DTEMPLATE=script.js.in -DPLACEHOLDER=@NAME@ -DOUT=script.js -P write_page_script.cmake
file(READ ${DOC} doc)
file(READ ${TEMPLATE} script)
string(REPLACE "${PLACEHOLDER}" "${doc}" script "${script}")
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(WRITE ${OUT}.tmp "${script}")
file(RENAME ${OUT}.tmp ${OUT})
