#include "core/store.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "core/durable_file.hpp"
#include "core/host.hpp"
#include "core/json_text.hpp"
#include "core/settings_schema.hpp"
#include "core/shared_part.hpp"
#include "core/tasks.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

enum class Read { ok, missing, broken };

struct Document {
  Read status = Read::missing;
  json value;
  std::string why;  // for a broken file: what is wrong with it, as a sentence
};

// Reads a settings file; only a JSON object within the depth and size limits counts.
Document read_document(const fs::path& path) {
  std::error_code ec;
  std::string name = path.filename().string();
  if (!fs::exists(fs::symlink_status(path, ec)) && !fs::exists(path, ec)) return {Read::missing, json(), ""};
  if (!fs::is_regular_file(path, ec)) return {Read::broken, json(), name + " is not a file."};
  if (fs::file_size(path, ec) > kMaxSettingsBytes) {
    return {Read::broken, json(), name + " is larger than " + std::to_string(kMaxSettingsBytes >> 20) + " MB."};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return {Read::broken, json(), name + " could not be opened (" + errno_text(errno) + ")."};
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_limited(text.str(), name, kMaxSettingsBytes);
  if (!parsed) return {Read::broken, json(), parsed.error().sentence};
  if (!parsed->is_object()) return {Read::broken, json(), name + " does not hold a settings object."};
  return {Read::ok, std::move(*parsed), ""};
}

// A settings file that exists but does not parse is kept beside itself under a new name, so the
// next save cannot destroy what the operator may still want to recover by hand. Answers the
// copy's path, or nothing when no copy could be made.
std::optional<fs::path> keep_broken_copy(const fs::path& path) {
  std::error_code ec;
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  fs::path copy = path;
  copy += ".broken-" + std::to_string(stamp);
  for (int n = 1; fs::exists(copy, ec); ++n) {
    copy = path;
    copy += ".broken-" + std::to_string(stamp) + "-" + std::to_string(n);
  }
  if (fs::is_regular_file(path, ec)) fs::copy_file(path, copy, ec);
  if (!fs::is_regular_file(path) || ec) {
    std::fprintf(stderr, "Could not keep a copy of the unreadable settings file %s: %s\n", path.c_str(),
                 ec ? ec.message().c_str() : "it is not a file");
    return std::nullopt;
  }
  std::fprintf(stderr, "Settings file %s could not be read; kept a copy as %s\n", path.c_str(), copy.c_str());
  return copy;
}

// Temporary files of saves that never finished: "<name>.tmp" of older builds and
// "<name>.tmp-<pid>-<n>".
void remove_stale_temporaries(const fs::path& path) {
  std::error_code ec;
  std::string prefix = path.filename().string() + ".tmp";
  for (fs::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code remove_ec;
    if ((name == prefix || name.starts_with(prefix + "-")) && it->is_regular_file(remove_ec)) {
      fs::remove(it->path(), remove_ec);
    }
  }
}

bool is_bool(const json& state, std::string_view key) {
  auto it = state.find(key);
  return it != state.end() && it->is_boolean();
}

void put_in_place(json& object, const std::string& key, json value) { object[key] = std::move(value); }

bool is_style_section(const std::string& key) {
  const json& styles = default_settings()["styles"];
  auto found = styles.find(key);
  return found != styles.end() && found->is_object();
}

}  // namespace

const json& default_settings() {
  static const json value = defaults_from_schema(settings_schema());
  return value;
}

void remove_key(json& object, std::string_view key) {
  if (!object.is_object()) return;
  auto found = object.find(key);
  if (found == object.end()) return;
  if (std::next(found) == object.end()) {
    object.erase(found);
    return;
  }
  // ordered_json only offers an erase that shifts the later keys up; rebuild with the last key
  // taking the removed key's place instead.
  json rebuilt = json::object();
  auto last = std::prev(object.end());
  for (auto it = object.begin(); it != last; ++it) {
    if (it == found) {
      rebuilt[last.key()] = std::move(*last);
    } else {
      rebuilt[it.key()] = std::move(*it);
    }
  }
  object = std::move(rebuilt);
}

std::string settings_text(const json& data) { return data.dump(2, ' ', false, json::error_handler_t::replace); }

json merge_sections(const json& base, const json& patch) {
  json result = base;
  if (!result.is_object() || !patch.is_object()) return result;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const std::string& key = it.key();
    // The style sections are the schema's; anything else is replaced whole.
    if (!is_style_section(key)) {
      result[key] = *it;
      continue;
    }
    if (!result.contains(key)) result[key] = json::object();
    json& target = result[key];
    if (!target.is_object() || !it->is_object()) continue;
    for (auto member = it->begin(); member != it->end(); ++member) target[member.key()] = *member;
  }
  return result;
}

Store Store::open(fs::path path, std::optional<fs::path> legacy) {
  Store store;
  store.path = std::move(path);
  remove_stale_temporaries(store.path);
  Document document = read_document(store.path);
  if (document.status == Read::broken) {
    auto copy = keep_broken_copy(store.path);
    std::string why = document.why;
    if (!why.empty() && why.back() == '.') why.pop_back();
    if (copy) {
      store.read_problem = "Your settings could not be read (" + why +
                           "), so the app started with the default settings. The unreadable file was kept as " +
                           copy->filename().string() + ".";
    } else {
      // Without a copy, the first save would destroy the only one there is.
      store.keep_file = true;
      store.read_problem = "Your settings could not be read (" + why +
                           "), so the app started with the default settings and saves no settings until it is "
                           "restarted, so that the file is not lost.";
    }
  }
  if (document.status != Read::ok && legacy) {
    Document old = read_document(*legacy);
    if (old.status == Read::ok) document = std::move(old);
  }
  store.data = document.status == Read::ok && document.value.is_object() ? std::move(document.value) : json::object();
  store.defaults = default_settings();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(store.path, ec)) && !store.data.empty()) store.save();
  return store;
}

std::optional<json> Store::get(std::string_view key) const {
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  return *it;
}

namespace {

// A value as the pretty printer writes it `indent` spaces in: every line after its first is
// indented that much more (texts hold no raw line breaks, so this is the printer's own output at
// that depth).
std::string indented(const json& value, std::string_view indent) {
  std::string flat = settings_text(value);
  std::string out;
  out.reserve(flat.size() + flat.size() / 4);
  for (char c : flat) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// A member of the document, one level in.
std::string member_text(const std::string& key, const json& value) {
  return "  " + json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": " + indented(value, "  ");
}

// An entry as it is written inside a top-level list: two levels in.
std::string entry_text(const json& value) { return indented(value, "    "); }

}  // namespace

Store::Member Store::member_of(const std::string& key, const json& value) {
  Member member{member_text(key, value), json_depth(value), 0};
  if (key == "styles") {
    member.in_profile = member.text.size();
    if (value.is_object() && value.contains("output")) member.in_profile += indented(value["output"], "  ").size();
  }
  return member;
}

const std::map<std::string, Store::Member, std::less<>>& Store::members() const {
  if (members_built_ && members_.size() == data.size()) return members_;
  members_.clear();
  for (auto it = data.begin(); it != data.end(); ++it) {
    members_[it.key()] = member_of(it.key(), *it);
  }
  members_built_ = true;
  return members_;
}

Store::Overlay Store::overlay(const std::vector<std::pair<std::string, json>>& pairs) const {
  Overlay changes;
  for (const auto& [key, value] : pairs) {
    if (value.is_null()) {
      changes[key] = std::nullopt;
    } else {
      changes[key] = member_of(key, value);
    }
  }
  return changes;
}

std::size_t Store::text_size(const Overlay& changes) const {
  std::size_t size = 0, count = 0;
  for (const auto& [key, member] : members()) {
    if (changes.contains(key)) continue;
    size += member.text.size();
    ++count;
  }
  for (const auto& [key, member] : changes) {
    if (!member) continue;
    size += member->text.size();
    ++count;
  }
  // "{\n", the members joined by ",\n", "\n}"; an empty object is "{}".
  return count == 0 ? 2 : size + 2 * (count - 1) + 4;
}

std::string Store::text() const {
  if (data.empty()) return "{}";
  const auto& known = members();
  std::string out;
  out.reserve(text_size({}));
  out += "{\n";
  bool first = true;
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    auto member = known.find(it.key());
    out += member != known.end() ? member->second.text : member_text(it.key(), *it);
  }
  out += "\n}";
  return out;
}

std::optional<std::string> Store::breach(const Overlay& changes) const {
  // Only what the change itself adds is held against it: a document that an older build left
  // over a limit (styles nested a level too deep, a file that grew when it was pretty-printed)
  // must not stop every later change.
  const std::string next_start = ", more than the app reads back at its next start";
  std::size_t next_size = text_size(changes);
  if (next_size > kMaxSettingsBytes && next_size > text_size({})) {
    return "your settings would be larger than " + std::to_string(kMaxSettingsBytes >> 20) + " MB" + next_start;
  }
  const auto& known = members();
  for (const auto& [key, member] : changes) {
    if (!member) continue;
    auto stored = known.find(key);
    const Member* before = stored == known.end() ? nullptr : &stored->second;
    if (key == "styles" && member->in_profile > kMaxStylesBytes &&
        member->in_profile > (before ? before->in_profile : 0)) {
      return "the styles would be larger than a profile can hold (" + std::to_string((kMaxStylesBytes >> 20) + 1) +
             " MB)";
    }
    if (member->depth <= (before ? before->depth : 0)) continue;
    // One level more for the document's own object.
    if (member->depth + 1 > kMaxSettingsDepth) {
      return "your settings would be nested more than " + std::to_string(kMaxSettingsDepth) + " levels deep" +
             next_start;
    }
    if (key == "styles" && member->depth > kMaxStylesDepth) {
      return "the styles would be nested more than " + std::to_string(kMaxStylesDepth) +
             " levels deep, too deep to be saved in a profile";
    }
  }
  return std::nullopt;
}

std::optional<std::string> Store::refusal(const std::vector<std::pair<std::string, json>>& pairs) const {
  return breach(overlay(pairs));
}

std::expected<void, std::string> Store::set(const std::string& key, json value) {
  return apply({{key, std::move(value)}});
}

std::string Store::refuse(const std::string& why) {
  std::string sentence = "This change was not saved: " + why + ". Your settings stay as they were.";
  std::fprintf(stderr, "Refused a settings change: %s\n", why.c_str());
  refused_problem = sentence;
  return sentence;
}

std::expected<void, std::string> Store::apply(const std::vector<std::pair<std::string, json>>& pairs, Save when) {
  // The whole change is checked before any of it is kept: a document the next start cannot
  // read would cost the operator every setting, not just this one.
  auto before = problem();
  Overlay changes = overlay(pairs);
  std::expected<void, std::string> result;
  if (auto why = breach(changes)) {
    result = std::unexpected(refuse(*why));
  } else {
    for (const auto& [key, value] : pairs) {
      if (value.is_null()) {
        remove_key(data, key);
      } else {
        data[key] = value;
      }
    }
    for (auto& [key, member] : changes) {
      if (member) {
        members_[key] = std::move(*member);
      } else {
        members_.erase(key);
      }
    }
    if (!std::all_of(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.second.is_null(); })) {
      refused_problem.reset();
    }
    if (when == Save::now) {
      write(text());
    } else {
      unwritten_ = true;
    }
  }
  tell(before);
  return result;
}

std::expected<void, std::string> Store::keep_list(const std::string& key, Member member,
                                                  const std::function<void(json& list)>& edit) {
  auto before = problem();
  Overlay changes;
  changes[key] = std::move(member);
  std::expected<void, std::string> result;
  if (auto why = breach(changes)) {
    result = std::unexpected(refuse(*why));
  } else {
    edit(data[key]);
    members_[key] = std::move(*changes[key]);
    refused_problem.reset();
    write(text());
  }
  tell(before);
  return result;
}

std::expected<void, std::string> Store::add_to_list(const std::string& key, json entry) {
  const auto& known = members();
  auto stored = data.find(key);
  auto written = known.find(key);
  if (stored == data.end() || !stored->is_array() || stored->empty() || written == known.end()) {
    json list = stored != data.end() && stored->is_array() ? *stored : json::array();
    list.push_back(std::move(entry));
    return set(key, std::move(list));
  }
  // The list's text ends "\n  ]"; the entry goes before it as the printer would have put it.
  Member member = written->second;
  member.text.insert(member.text.size() - 4, ",\n    " + entry_text(entry));
  member.depth = std::max(member.depth, json_depth(entry) + 1);
  return keep_list(key, std::move(member), [&](json& list) { list.push_back(std::move(entry)); });
}

std::expected<void, std::string> Store::remove_from_list(const std::string& key, std::size_t index,
                                                         const json& entry) {
  auto stored = data.find(key);
  // The page reads entries without regard to the order of their members (a hand edit or another
  // program may have written them in any order), so the entry is compared the same way: as the
  // unordered JSON type sees it. What is removed is the stored entry, in the stored order.
  if (stored == data.end() || !stored->is_array() || index >= stored->size() ||
      nlohmann::json((*stored)[index]) != nlohmann::json(entry)) {
    return std::unexpected(std::string("This bookmark is not among the saved ones; reload the bookmarks."));
  }
  const auto& known = members();
  auto written = known.find(key);
  const json& removed = (*stored)[index];
  const std::string printed = entry_text(removed);
  // Entries that print alike cannot be told apart in the text: the one removed is the n-th so
  // printed.
  std::size_t same = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if ((*stored)[i] == removed && entry_text((*stored)[i]) == printed) ++same;
  }
  std::optional<Member> member;
  if (written != known.end() && stored->size() > 1) {
    const std::string& text = written->second.text;
    // The lines at four spaces are entries' first lines and the closing } or ] of an entry that
    // spans lines; a printed entry never starts with } or ], so only first lines match (texts
    // hold no raw line breaks).
    const std::string needle = "\n    " + printed;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      std::size_t end = at + needle.size();
      if (end >= text.size() || (text[end] != ',' && text[end] != '\n')) continue;
      if (same > 0) {
        --same;
        continue;
      }
      member = written->second;
      // "    entry,\n" from the middle, or ",\n    entry" from the end.
      if (text[end] == ',') {
        member->text.erase(at + 1, end + 2 - (at + 1));
      } else {
        member->text.erase(at - 1, end - (at - 1));
      }
      break;
    }
  }
  auto edit = [index](json& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(index)); };
  if (!member) {
    json list = *stored;
    edit(list);
    return set(key, std::move(list));
  }
  // The depth changes only when the entry removed was the deepest; then the other entries are
  // walked for it, not printed.
  if (json_depth(removed) + 1 == member->depth) {
    std::size_t depth = 1;
    for (std::size_t i = 0; i < stored->size(); ++i) {
      if (i != index) depth = std::max(depth, json_depth((*stored)[i]) + 1);
    }
    member->depth = depth;
  }
  return keep_list(key, std::move(*member), edit);
}

void Store::flush() {
  if (!unwritten_) return;
  auto before = problem();
  write(text());
  tell(before);
}

bool Store::save() {
  auto before = problem();
  members_built_ = false;
  bool saved = write(text());
  tell(before);
  return saved;
}

void Store::tell(const std::optional<std::string>& before) {
  if (on_problem && problem() != before) on_problem(problem());
}

bool Store::write(const std::string& text) {
  if (keep_file) return false;
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "Could not save settings to %s: %s\n", path.c_str(), why.c_str());
    save_problem = "Settings could not be saved (" + why + "). Changes are kept until the app is closed.";
    return false;
  };
  if (text.size() > kMaxSettingsBytes) {
    return fail("they would be larger than " + std::to_string(kMaxSettingsBytes >> 20) + " MB");
  }
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  // On disk before the rename, so a power cut cannot leave an empty config.json behind; the
  // rename itself lives in the folder, flushed too (best effort).
  if (auto replaced = replace_file(path, text); !replaced) return fail(replaced.error());
  (void)flush_folder(path.parent_path());
  save_problem.reset();
  unwritten_ = false;
  return true;
}

std::optional<std::string> Store::problem() const {
  std::string told;
  for (const auto* part : {&refused_problem, &save_problem, &read_problem}) {
    if (*part) told += (told.empty() ? "" : " ") + **part;
  }
  if (told.empty()) return std::nullopt;
  return told;
}

json Store::styles() const {
  const json& base = defaults["styles"];
  auto stored = data.find("styles");
  if (stored == data.end()) return base;
  return merge_sections(base, *stored);
}

std::expected<json, std::string> Store::set_styles(const json& patch) {
  json merged = merge_sections(styles(), patch);
  if (auto done = set("styles", merged); !done) return std::unexpected(done.error());
  return merged;
}

bool Store::show_short_name() const {
  auto it = data.find("showTranslationShortNameInReference");
  return it != data.end() && it->is_boolean() && it->get<bool>();
}

json Store::app_state(std::string_view stt_model, std::string_view llm_model) const {
  json result = defaults["state"];
  result["bookmarks"] = json::array();
  for (auto it = result.begin(); it != result.end(); ++it) {
    auto stored = data.find(it.key());
    if (stored != data.end()) *it = *stored;
  }
  put_in_place(result, "sttProvider", "local-whisper");
  put_in_place(result, "sttModel", stt_model);
  put_in_place(result, "llmProvider", "local-llm");
  put_in_place(result, "llmModel", llm_model);

  bool read_set = is_bool(data, "audioReadScriptureEnabled");
  bool voice_set = is_bool(data, "audioVoiceSearchEnabled");
  bool old_set = is_bool(data, "audioReadSearchEnabled");
  bool read = false, voice = false;
  if (read_set) {
    read = data["audioReadScriptureEnabled"].get<bool>();
    voice = voice_set && data["audioVoiceSearchEnabled"].get<bool>();
  } else if (voice_set) {
    voice = data["audioVoiceSearchEnabled"].get<bool>();
  } else if (old_set) {
    read = voice = data["audioReadSearchEnabled"].get<bool>();
  }
  put_in_place(result, "audioReadScriptureEnabled", read);
  put_in_place(result, "audioVoiceSearchEnabled", voice);
  put_in_place(result, "audioReadSearchEnabled", read || voice);
  return result;
}

namespace {

// "styles-changed" with the document to each window that shows styles and exists, in this
// order. Only write_styles calls it, on the ordered queue.
void broadcast_styles(Host& host, const json& styles) {
  for (const char* label : {"main", "live", "virtual", "ndi"}) {
    if (host.has_window(label)) host.emit(label, "styles-changed", styles);
  }
}

}  // namespace

Reply get_styles(Call& call) {
  return store_of(call.shared).with([](Store& store) { return store.styles(); });
}

std::expected<json, std::string> write_styles(Host& host, Shared& shared, const StylesWrite& write) {
  // Stored and told in one step of the ordered queue: were the telling left to each writer after
  // the lock, two writers could tell in the other order and a window keep the older styles.
  auto done = in_order([&]() -> std::expected<json, std::string> {
    auto styles = store_of(shared).with(write);
    if (styles) broadcast_styles(host, *styles);
    return styles;
  });
  if (!done) return std::unexpected(done.error());
  return std::move(*done);
}

std::expected<json, std::string> write_styles(Host& host, Shared& shared, const json& patch) {
  return write_styles(host, shared, [&](Store& store) { return store.set_styles(patch); });
}

Reply set_styles(Call& call) { return write_styles(call.host, call.shared, arg(call.args, 0)); }

Reply get_app_state(Call& call) {
  // Read before the store lock is taken: the speech model in use takes that lock itself.
  const std::string stt_model = stt_model_of(call.shared);
  const std::string llm_model = llm_model_of(call.shared);
  json state = store_of(call.shared).with([&](Store& store) { return store.app_state(stt_model, llm_model); });
  // Read after the store lock is released: the NDI status takes its own lock.
  state["ndiAvailable"] = ndi_available(call.shared);
  return state;
}

Reply set_app_state(Call& call) {
  const json& patch = arg(call.args, 0);
  if (patch.is_object()) {
    std::vector<std::pair<std::string, json>> pairs;
    for (auto it = patch.begin(); it != patch.end(); ++it) pairs.emplace_back(it.key(), *it);
    auto done = store_of(call.shared).with([&](Store& store) { return store.apply(pairs); });
    if (!done) return std::unexpected(done.error());
  }
  return json{{"ok", true}};
}

Reply change_bookmark(Call& call) {
  const json& change = arg(call.args, 0);
  std::expected<void, std::string> done = std::unexpected(std::string("The bookmark change was not understood."));
  if (change.is_object() && change.contains("add")) {
    done = store_of(call.shared).with([&](Store& store) { return store.add_to_list("bookmarks", change["add"]); });
  } else if (change.is_object() && change.contains("remove") && change["remove"].is_number_unsigned() &&
             change.contains("entry")) {
    done = store_of(call.shared).with([&](Store& store) {
      return store.remove_from_list("bookmarks", change["remove"].get<std::size_t>(), change["entry"]);
    });
  }
  if (!done) return std::unexpected(done.error());
  return json{{"ok", true}};
}

Reply get_settings_status(Call& call) {
  auto problem = store_of(call.shared).with([](Store& store) { return store.problem(); });
  json reply = json::object();
  reply["ok"] = !problem;
  reply["message"] = problem ? json(*problem) : json();
  return reply;
}

}  // namespace app
