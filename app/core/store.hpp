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
// Failures: open never fails. An unreadable file (not JSON, deeper than 64 levels, larger than
// 8 MB, no permission) counts as absent and is copied aside before anything can overwrite it;
// when no copy can be made, nothing is saved over it until the app is restarted. A failed save
// writes one line to standard error and keeps the change in memory. Either way the store keeps a
// sentence for the operator (`problem`) and hands every change of it to `on_problem`.
//
// Only one process may use a settings folder at a time (see instance.hpp): open removes the
// temporary files that a process killed in the middle of a save left behind.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.hpp"
#include "core/json.hpp"

namespace app {

// The largest settings file read or written.
inline constexpr std::size_t kMaxSettingsBytes = 8u << 20;

struct Store {
  std::filesystem::path path;
  json data = json::object();
  json defaults;
  // Why the settings file could not be read at open, for the whole session.
  std::optional<std::string> read_problem;
  // Why the last save failed; cleared by the next save that works.
  std::optional<std::string> save_problem;
  // Set when the unreadable file could not be copied aside: saving would destroy it.
  bool keep_file = false;
  // Called (with the store lock held) whenever problem() changes.
  std::function<void(const std::optional<std::string>& problem)> on_problem;

  static Store open(std::filesystem::path path, std::optional<std::filesystem::path> legacy);

  std::optional<json> get(std::string_view key) const;
  // A null value removes the key. Saves.
  void set(const std::string& key, json value);
  // Each pair as set() does, with one save at the end.
  void apply(const std::vector<std::pair<std::string, json>>& pairs);
  // Writes data to disk; false when the folder, the write or the rename failed, the document is
  // larger than kMaxSettingsBytes, or the unreadable file must be kept.
  bool save();
  // What the operator should know about the settings file, or nothing.
  std::optional<std::string> problem() const;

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

// The arms of core/channels.cpp: "get-styles", "set-styles" (sends "styles-changed" to every
// window that shows styles), "get-app-state", "set-app-state", and "get-settings-status"
// ({ok, message}: whether settings are read and saved, else the sentence for the operator; the
// event "settings-problem" {message} tells the console of every change).
Reply get_styles(Call& call);
Reply set_styles(Call& call);
Reply get_app_state(Call& call);
Reply set_app_state(Call& call);
Reply get_settings_status(Call& call);

}  // namespace app
