#include "core/store.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/durable_file.hpp"
#include "core/host.hpp"
#include "core/json_text.hpp"
#include "core/settings_schema.hpp"
#include "core/shared_part.hpp"
#include "core/store_testing.hpp"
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
  Member member;
  if (value.is_array() && !value.empty()) {
    // Printed entry by entry, as member_text would print it whole.
    member.text = "  " + json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": [";
    member.starts.reserve(value.size());
    member.shape.depth = 1;
    for (const json& entry : value) {
      member.text += member.starts.empty() ? "\n    " : ",\n    ";
      member.starts.push_back(member.text.size());
      member.text += entry_text(entry);
      std::size_t depth = json_depth(entry) + 1;
      if (depth > member.shape.depth) {
        member.shape.depth = depth;
        member.deepest = 0;
      }
      if (depth == member.shape.depth) ++member.deepest;
    }
    member.text += "\n  ]";
  } else {
    member.text = member_text(key, value);
    member.shape.depth = json_depth(value);
  }
  member.shape.size = member.text.size();
  if (key == "styles") {
    member.shape.in_profile = member.text.size();
    if (value.is_object() && value.contains("output")) {
      member.shape.in_profile += indented(value["output"], "  ").size();
    }
  }
  return member;
}

Store::Shapes Store::shapes(const Overlay& changes) {
  Shapes out;
  for (const auto& [key, member] : changes) {
    if (member) {
      out[key] = member->shape;
    } else {
      out[key] = std::nullopt;
    }
  }
  return out;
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

std::size_t Store::text_size(const Shapes& changes) const {
  std::size_t size = 0, count = 0;
  for (const auto& [key, member] : members()) {
    if (changes.contains(key)) continue;
    size += member.shape.size;
    ++count;
  }
  for (const auto& [key, shape] : changes) {
    if (!shape) continue;
    size += shape->size;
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

std::optional<std::string> Store::breach(const Shapes& changes) const {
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
    const Shape* before = stored == known.end() ? nullptr : &stored->second.shape;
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
  return breach(shapes(overlay(pairs)));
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
  if (auto why = breach(shapes(changes))) {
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
    keep(when);
  }
  tell(before);
  return result;
}

void Store::keep(Save when) {
  ++change_;
  unwritten_ = true;
  if (when == Save::now) write(text());
}

std::expected<void, std::string> Store::keep_list(const std::string& key, Shape next, Save when,
                                                  const std::function<void()>& edit) {
  auto before = problem();
  std::expected<void, std::string> result;
  if (auto why = breach({{key, next}})) {
    result = std::unexpected(refuse(*why));
  } else {
    edit();
    refused_problem.reset();
    keep(when);
  }
  tell(before);
  return result;
}

std::expected<void, std::string> Store::add_to_list(const std::string& key, json entry, Save when) {
  members();
  auto stored = data.find(key);
  auto written = members_.find(key);
  if (stored == data.end() || !stored->is_array() || stored->empty() || written == members_.end() ||
      written->second.starts.size() != stored->size()) {
    json list = stored != data.end() && stored->is_array() ? *stored : json::array();
    list.push_back(std::move(entry));
    return apply({{key, std::move(list)}}, when);
  }
  // The list's text ends "\n  ]"; the entry goes before it as the printer would have put it.
  Member& member = written->second;
  const std::string piece = ",\n    " + entry_text(entry);
  const std::size_t depth = json_depth(entry) + 1;
  Shape next = member.shape;
  next.size += piece.size();
  next.depth = std::max(next.depth, depth);
  return keep_list(key, next, when, [&] {
    const std::size_t at = member.text.size() - 4;
    member.text.insert(at, piece);
    member.starts.push_back(at + 6);
    if (depth > member.shape.depth) member.deepest = 0;
    if (depth >= member.shape.depth) ++member.deepest;
    member.shape = next;
    stored->push_back(std::move(entry));
  });
}

std::expected<void, std::string> Store::remove_from_list(const std::string& key, std::size_t index,
                                                         const json& entry, Save when) {
  auto stored = data.find(key);
  // The page reads entries without regard to the order of their members (a hand edit or another
  // program may have written them in any order), so the entry is compared the same way: as the
  // unordered JSON type sees it. What is removed is the stored entry, in the stored order.
  if (stored == data.end() || !stored->is_array() || index >= stored->size() ||
      nlohmann::json((*stored)[index]) != nlohmann::json(entry)) {
    return std::unexpected(std::string("This bookmark is not among the saved ones; reload the bookmarks."));
  }
  members();
  auto written = members_.find(key);
  if (written == members_.end() || stored->size() == 1 || written->second.starts.size() != stored->size()) {
    json list = *stored;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return apply({{key, std::move(list)}}, when);
  }
  Member& member = written->second;
  std::vector<std::size_t>& starts = member.starts;
  // "entry,\n    " up to the next entry, or ",\n    entry" after the one before the last.
  const bool last = index + 1 == starts.size();
  const std::size_t from = last ? starts[index] - 6 : starts[index];
  const std::size_t to = last ? member.text.size() - 4 : starts[index + 1];
  Shape next = member.shape;
  next.size -= to - from;
  // The depth changes only when the one deepest entry goes; only then are the others walked.
  std::size_t deepest = member.deepest;
  if (json_depth((*stored)[index]) + 1 == next.depth && --deepest == 0) {
    next.depth = 1;
    for (std::size_t i = 0; i < stored->size(); ++i) {
      if (i == index) continue;
      std::size_t depth = json_depth((*stored)[i]) + 1;
      if (depth > next.depth) {
        next.depth = depth;
        deepest = 0;
      }
      if (depth == next.depth) ++deepest;
    }
  }
  return keep_list(key, next, when, [&] {
    member.text.erase(from, to - from);
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(index));
    for (std::size_t i = index; i < starts.size(); ++i) starts[i] -= to - from;
    member.shape = next;
    member.deepest = deepest;
    stored->erase(stored->begin() + static_cast<std::ptrdiff_t>(index));
  });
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
  ++change_;
  bool saved = write(text());
  tell(before);
  return saved;
}

void Store::tell(const std::optional<std::string>& before) {
  if (on_problem && problem() != before) on_problem(problem());
}

// The file is written by one writer at a time; `written` is the latest change on disk.
struct Store::Disk {
  std::mutex mutex;
  std::atomic<std::uint64_t> written = 0;
};

Store::Disk& Store::disk() {
  if (!disk_) disk_ = std::make_shared<Disk>();
  return *disk_;
}

std::optional<std::string> Store::Write::put() const {
  std::scoped_lock lock(disk->mutex);
  // A later document is on disk already, and this change is in it.
  if (change <= disk->written) return std::nullopt;
  if (text.size() > kMaxSettingsBytes) {
    return "they would be larger than " + std::to_string(kMaxSettingsBytes >> 20) + " MB";
  }
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
  }
  // On disk before the rename, so a power cut cannot leave an empty config.json behind; the
  // rename itself lives in the folder, flushed too (best effort).
  if (auto replaced = replace_file(path, text); !replaced) return replaced.error();
  (void)flush_folder(path.parent_path());
  disk->written = change;
  return std::nullopt;
}

std::optional<Store::Write> Store::pending_write() {
  if (!unwritten_ || keep_file || change_ <= disk().written) return std::nullopt;
  return Write{disk_, path, text(), change_};
}

void Store::written(const Write& write, const std::optional<std::string>& error) {
  auto before = problem();
  settle(write.change, error);
  tell(before);
}

bool Store::write(std::string text) {
  if (keep_file) return false;
  disk();
  return settle(change_, Write{disk_, path, std::move(text), change_}.put());
}

bool Store::settle(std::uint64_t change, const std::optional<std::string>& error) {
  // What a later write already told stands.
  if (change < settled_) return !error;
  settled_ = change;
  if (error) {
    std::fprintf(stderr, "Could not save settings to %s: %s\n", path.c_str(), error->c_str());
    save_problem = "Settings could not be saved (" + *error + "). Changes are kept until the app is closed.";
    return false;
  }
  save_problem.reset();
  if (change == change_) unwritten_ = false;
  return true;
}

std::unique_lock<std::mutex> hold_writes(Store& store) { return std::unique_lock(store.disk().mutex); }

void save_unlocked(Guarded<Store>& store) {
  auto write = store.with([](Store& s) { return s.pending_write(); });
  if (!write) return;
  auto error = write->put();
  store.with([&](Store& s) { s.written(*write, error); });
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

std::expected<json, std::string> Store::set_styles(const json& patch, Save when) {
  json merged = merge_sections(styles(), patch);
  if (auto done = apply({{"styles", merged}}, when); !done) return std::unexpected(done.error());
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

// The settings channels run in order with the live sends: each keeps its change in memory there,
// and its reply waits for the write, which the next call in order does not.
void reply_once_saved(Call& call) {
  call.before_reply = [&shared = call.shared] { save_unlocked(store_of(shared)); };
}

}  // namespace

Reply get_styles(Call& call) {
  return store_of(call.shared).with([](Store& store) { return store.styles(); });
}

std::expected<json, std::string> write_styles(Host& host, Shared& shared, const StylesWrite& write) {
  // Stored and told in one step of the ordered queue: were the telling left to each writer after
  // the lock, two writers could tell in the other order and a window keep the older styles. The
  // step keeps the change in memory only; the file is written after it, off the queue.
  auto done = in_order([&]() -> std::expected<json, std::string> {
    auto styles = store_of(shared).with(write);
    if (styles) broadcast_styles(host, *styles);
    return styles;
  });
  if (!done) return std::unexpected(done.error());
  return std::move(*done);
}

std::expected<json, std::string> write_styles(Host& host, Shared& shared, const json& patch) {
  return write_styles(host, shared, [&](Store& store) { return store.set_styles(patch, Store::Save::later); });
}

Reply set_styles(Call& call) {
  auto merged = write_styles(call.host, call.shared, arg(call.args, 0));
  if (!merged) return merged;
  reply_once_saved(call);
  return merged;
}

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
    auto done = store_of(call.shared).with([&](Store& store) { return store.apply(pairs, Store::Save::later); });
    if (!done) return std::unexpected(done.error());
    reply_once_saved(call);
  }
  return json{{"ok", true}};
}

Reply change_bookmark(Call& call) {
  const json& change = arg(call.args, 0);
  std::expected<void, std::string> done = std::unexpected(std::string("The bookmark change was not understood."));
  if (change.is_object() && change.contains("add")) {
    done = store_of(call.shared).with([&](Store& store) {
      return store.add_to_list("bookmarks", change["add"], Store::Save::later);
    });
  } else if (change.is_object() && change.contains("remove") && change["remove"].is_number_unsigned() &&
             change.contains("entry")) {
    done = store_of(call.shared).with([&](Store& store) {
      return store.remove_from_list("bookmarks", change["remove"].get<std::size_t>(), change["entry"],
                                    Store::Save::later);
    });
  }
  if (!done) return std::unexpected(done.error());
  reply_once_saved(call);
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
