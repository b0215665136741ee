# Writes the console's page script from the settings schema: the template's placeholder becomes
# the document as a JavaScript object literal (JSON is valid JavaScript).
file(READ ${DOC} doc)
file(READ ${TEMPLATE} script)
string(REPLACE "@SETTINGS_SCHEMA_DOCUMENT@" "${doc}" script "${script}")
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(WRITE ${OUT}.tmp "${script}")
file(RENAME ${OUT}.tmp ${OUT})
