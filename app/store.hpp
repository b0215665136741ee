#pragma once
// The settings document config.json: an insertion-ordered JSON object over built-in defaults.
//
//   Store store = Store::open(config / "config.json", legacy);
//   store.set("translationId", "eng_kjv");        // saves at once
//   json styles = store.styles();                 // defaults merged with what is stored
//
// Key order: replacing a value keeps its place, a new key goes to the end, and removing a key
// moves the object's last key into the removed key's place.
//
// Threads: a Store is not locked itself; every caller holds the `store` lock of Shared.
// Failures: open never fails (an unreadable file counts as absent, and a file that exists but does
// not parse is copied aside before anything can overwrite it); a failed save writes one line to
// standard error and keeps the change in memory.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "channel.hpp"
#include "json.hpp"

namespace app {

struct Store {
  std::filesystem::path path;
  json data = json::object();
  json defaults;

  static Store open(std::filesystem::path path, std::optional<std::filesystem::path> legacy);

  std::optional<json> get(std::string_view key) const;
  // A null value removes the key. Saves.
  void set(const std::string& key, json value);
  // Each pair as set() does, with one save at the end.
  void apply(const std::vector<std::pair<std::string, json>>& pairs);
  // Writes data to disk; false when the folder, the write or the rename failed.
  bool save() const;

  json styles() const;
  json set_styles(const json& patch);
  bool show_short_name() const;
  json app_state() const;

 private:
  void put(const std::string& key, json value);
};

// The built-in defaults document {styles, state}.
const json& default_settings();

// Merges a styles patch over a base, one level deep for the six style parts.
json merge_sections(const json& base, const json& patch);

// Removes `key` from an object, moving its last member into the removed member's place.
void remove_key(json& object, std::string_view key);

// The pretty-printed text written to config.json.
std::string settings_text(const json& data);

// "get-styles", "set-styles", "get-app-state", "set-app-state".
std::span<const Channel> store_channels();

}  // namespace app
