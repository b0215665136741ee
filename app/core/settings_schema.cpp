/*
 * Reads the settings schema embedded in the program, parses it once and derives the defaults
 * document from its rows.
 */
#include "core/settings_schema.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" const char app_settings_schema_json[];
extern "C" const char app_settings_schema_json_end[];

namespace app {

std::string_view settings_schema_text() {
  // The length comes from the distance between the two symbols, so the data needs no closing NUL.
  return std::string_view(app_settings_schema_json,
                          static_cast<std::size_t>(app_settings_schema_json_end - app_settings_schema_json));
}

const json& settings_schema() {
  // Initialised once, even when several threads call first; the reference stays valid until the
  // process ends.
  static const json value = [] {
    // The schema is part of the program; a broken one is a build fault, caught by its test.
    json parsed = json::parse(settings_schema_text(), nullptr, false);
    if (!parsed.is_object()) {
      std::fprintf(stderr, "the bundled settings-schema.json is not a JSON object\n");
      std::abort();
    }
    return parsed;
  }();
  return value;
}

json defaults_from_schema(const json& schema) {
  json document = {{"styles", json::object()}, {"state", json::object()}};
  for (const auto& row : schema.at("styles")) {
    // operator[] creates a section at its first row and at() throws when a row lacks a field. A
    // repeated key keeps its first place but takes the later default.
    document["styles"][row.at("section").get<std::string>()][row.at("key").get<std::string>()] = row.at("default");
  }
  for (const auto& row : schema.at("state")) document["state"][row.at("key").get<std::string>()] = row.at("default");
  return document;
}

}  // namespace app
