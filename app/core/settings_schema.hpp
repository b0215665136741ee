#pragma once
// The settings schema core/data/settings-schema.json: every key of the styles document and of
// the application state, with its default and, for a style with a Settings control, the control
// (element id, kind, label, range, step, unit). The back end builds its defaults document from
// it; the build writes the same document into the console's js/settings/settings-schema.js, from which
// the Settings form, its markup and the renderer's fallbacks and ranges come.
//
// Rows: "styles" [{section, key, default, control?, notDrawn?}], "state" [{key, default}], both
// in the order of the defaults document (notDrawn: why a style changes nothing drawn);
// "textBlockFallbacks" what a text block of the output is drawn with when its key is missing;
// "form" the Settings groups and their controls in page order. The state's model ids (sttModel,
// llmModel) default to empty: the model catalogue names the models, and the application state
// reads every stored choice as the catalogue does.
#include <string_view>

#include "core/json.hpp"

namespace app {

// The schema as embedded, byte for byte.
std::string_view settings_schema_text();

// The parsed schema.
const json& settings_schema();

// The defaults document {styles: {section: {key: default}}, state: {key: default}} in the rows'
// order.
json defaults_from_schema(const json& schema);

}  // namespace app
