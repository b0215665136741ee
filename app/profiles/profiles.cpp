/*
 * Keeps each profile as a JSON file in one folder, with an index of names beside them and copied
 * background images in a subfolder. File names are derived from profile names, and several names
 * can lead to one file, so the name stored inside a file decides whose it is. Saving checks name,
 * owner and size before it touches the index and then the file; listing drops index entries whose
 * file is gone. One mutex guards the index and the changes to profile files. Methods ending in
 * _locked, and write_index, expect it to be held already; since it is not recursive, they must not
 * call the public methods that take it.
 */
#include "profiles/profiles.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "core/bounded_read.hpp"
#include "core/durable_file.hpp"
#include "core/json_text.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIndexFile = "profiles.json";

std::string dump(const json& value, int indent) {
  // With the default error handler the writer throws on text that is not UTF-8; this one puts
  // U+FFFD in its place.
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// The text with every byte sequence that is not UTF-8 replaced (U+FFFD), as the JSON writer does.
std::string utf8_text(const std::string& raw) {
  // Writing the string as JSON replaces the bad bytes, and parsing that text gives back a plain
  // string.
  return json::parse(dump(json(raw), -1)).get<std::string>();
}

std::string trimmed(std::string_view text) {
  // Only ASCII white space is trimmed. The cast to unsigned char at the calls keeps bytes of 0x80
  // and above from turning negative.
  auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && space(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// What a profile, the index and an import are read as: the files are the operator's, but
// anything can be put in the folder or chosen in the dialog.
std::string in_quotes(std::string_view name) { return "\u201c" + std::string(name) + "\u201d"; }
std::string profile_subject(std::string_view name) { return "The profile " + in_quotes(name); }

std::expected<std::string, ReadRefusal> read_capped(const fs::path& path, std::string_view what,
                                                    const std::optional<fs::path>& inside) {
  return read_bounded(path, what, kMaxProfileBytes, inside);
}

// Where the text stops being JSON, in our own words: the parser's message quotes the bytes it
// read last, and the file may hold anything. Depth and size are refused before parsing, as for
// every message from outside.
std::expected<json, std::string> parse_text(const std::string& text, std::string_view what) {
  auto limited = parse_limited(text, what, kMaxProfileBytes);
  if (limited) return std::move(*limited);
  // Refusals other than broken syntax already have a sentence of their own. Broken text is parsed
  // a second time below, just to learn where it stops.
  if (limited.error().kind != JsonRefusal::Kind::invalid) return std::unexpected(limited.error().sentence);
  try {
    return json::parse(text);
  } catch (const json::parse_error& error) {
    std::size_t stop = std::min<std::size_t>(error.byte == 0 ? 0 : error.byte - 1, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < stop; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return std::unexpected(std::string(what) + " is not valid JSON at line " + std::to_string(line) + " column " +
                           std::to_string(column) + ".");
  }
}

// A file of the profiles folder as JSON, or nothing when it cannot be read or parsed.
std::optional<json> folder_document(const fs::path& path, const fs::path& folder) {
  // The reason for a failure is dropped: callers see a missing, an unreadable and a malformed file
  // alike.
  auto text = read_capped(path, path.filename().string(), folder);
  if (!text) return std::nullopt;
  auto parsed = parse_limited(*text, path.filename().string(), kMaxProfileBytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// A member of another type counts as missing, and so does any member asked of something that is
// not an object.
std::optional<std::string> string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The profile document in a file, or null when it cannot be read.
json stored_document(const fs::path& path, const fs::path& folder) {
  return folder_document(path, folder).value_or(json(nullptr));
}

// Sets a member in place, or appends it when missing.
void put(json& object, const std::string& key, json value) { object[key] = std::move(value); }

std::string random_suffix() {
  // One generator per thread, so no lock is needed for it.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // Sixteen hex digits, padded with zeros, and the terminator.
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(generator()));
  return buffer;
}

std::int64_t milliseconds_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0 instead of a negative number, which would put a minus sign
  // into file names.
  return std::max<std::int64_t>(0, ms.count());
}

// Why a profile name cannot be a file name, or nothing.
std::optional<std::string> name_problem(std::string_view key) {
  // The length is measured on the file-name form, where a whole UTF-8 character has become one
  // underscore, so a two-byte letter counts as one character.
  std::size_t length = safe_name(key).size();
  if (length <= kMaxProfileName) return std::nullopt;
  return "A profile name may have at most " + std::to_string(kMaxProfileName) + " characters; this one has " +
         std::to_string(length) + ".";
}

// A file that holds a profile: what its own `name` says, trimmed. Nothing when the file is
// missing; `broken` when it exists but holds no readable profile.
struct Occupant {
  bool exists = false;
  bool broken = false;
  std::string name;
};

Occupant occupant_of(const fs::path& path) {
  std::error_code ec;
  Occupant occupant;
  // symlink_status does not follow links, so a link whose target is gone still counts as occupying
  // the name.
  if (!fs::exists(fs::symlink_status(path, ec))) return occupant;
  occupant.exists = true;
  auto parsed = folder_document(path, path.parent_path());
  auto name = parsed ? string_member(*parsed, "name") : std::nullopt;
  // Valid JSON without a usable name is broken too: nothing in it tells which profile it belongs
  // to.
  if (!name || trimmed(*name).empty()) {
    occupant.broken = true;
    return occupant;
  }
  occupant.name = trimmed(*name);
  return occupant;
}

// A profile file that cannot be read is set aside before it is replaced: it may still hold
// something the operator wants back.
void keep_aside(const fs::path& path) {
  std::error_code ec;
  fs::path aside = path;
  // The suffix comes after ".json", so the file's extension changes and an index rebuild passes
  // over it. The time keeps files set aside at different moments apart.
  aside += ".unreadable-" + std::to_string(milliseconds_now());
  fs::rename(path, aside, ec);
  if (ec) std::fprintf(stderr, "Could not set aside the unreadable profile %s: %s\n", path.c_str(), ec.message().c_str());
}

std::string transition_text(const json& document) {
  auto styles = document.find("styles");
  if (styles == document.end() || !styles->is_object()) return "fade";
  auto transitions = styles->find("transitions");
  if (transitions == styles->end() || !transitions->is_object()) return "fade";
  // `type` stands in for whichever of intro and outro is missing. With type "fade" and intro
  // "slide" the outro is "fade", and the result names the outgoing one first: "fade → slide".
  std::string type = string_member(*transitions, "type").value_or("fade");
  std::string intro = string_member(*transitions, "intro").value_or(type);
  std::string outro = string_member(*transitions, "outro").value_or(type);
  if (intro == outro) return intro;
  return outro + " \u2192 " + intro;
}

}  // namespace

// ---- names, stamps, summaries ------------------------------------------------------------

std::string safe_name(std::string_view name) {
  // Dots and path separators become underscores as well, so "../a" gives "___a" and a name cannot
  // lead out of the folder. The mapping loses information: "A/B" and "A:B" both give "A_B".
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // One underscore per character: a whole UTF-8 sequence when it is one, else one byte.
    std::size_t length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    // Bytes from 0xF8 up begin no UTF-8 sequence, but the E0 branch above has given them length 3.
    if (c >= 0xF8) length = 1;
    bool whole = i + length <= name.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      // Continuation bytes have the form 10xxxxxx; anything else means the sequence is broken.
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) whole = false;
    }
    out.push_back('_');
    // After a broken sequence only one byte is skipped, so the next may still start a character of
    // its own. A three-byte character cut off after two bytes gives two underscores.
    i += whole ? length : 1;
  }
  return out;
}

std::string time_stamp(std::int64_t seconds) {
  using namespace std::chrono;
  // Times before 1970 are shown as its first second. For example, 90061 seconds are one day, one
  // hour, one minute and one second, giving "1970-01-02T01:01:01.000Z"; the milliseconds are fixed
  // text.
  if (seconds < 0) seconds = 0;
  sys_seconds at{std::chrono::seconds(seconds)};
  auto day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss time{at - day};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.000Z", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

std::string time_stamp_now() {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return time_stamp(now.count());
}

json profile_summary(const json& document, const std::string& index_name) {
  static const json empty = json::object();
  const json& doc = document.is_object() ? document : empty;
  auto member = [&](std::string_view key) -> std::optional<json> {
    auto it = doc.find(key);
    if (it == doc.end()) return std::nullopt;
    return *it;
  };
  const json* output = nullptr;
  // Output settings inside the styles win over those at the top level, even when they are not an
  // object; the output fields of the summary are then null.
  if (auto styles = doc.find("styles"); styles != doc.end() && styles->is_object() && styles->contains("output")) {
    output = &(*styles)["output"];
  } else if (auto top = doc.find("output"); top != doc.end()) {
    output = &*top;
  }
  auto output_member = [&](std::string_view key) -> json {
    if (!output || !output->is_object()) return nullptr;
    auto it = output->find(key);
    return it == output->end() ? json(nullptr) : *it;
  };
  auto text_or_dash = [&](std::string_view key) -> json { return string_member(doc, key).value_or("\u2014"); };
  auto flag = [&](std::string_view key) {
    auto value = member(key);
    // Only a JSON true counts; 1 or "true" reads as false.
    return value && value->is_boolean() && value->get<bool>();
  };

  json summary = json::object();
  // The index name fills in when the document has no name of its own, so the row can still be told
  // from the others.
  summary["name"] = string_member(doc, "name").value_or(index_name);
  summary["translationId"] = text_or_dash("translationId");
  summary["lastBookId"] = text_or_dash("lastBookId");
  summary["lastChapter"] = member("lastChapter").value_or(nullptr);
  summary["lastVerse"] = member("lastVerse").value_or(nullptr);
  summary["goStraightToLive"] = flag("goStraightToLive");
  summary["outputWidth"] = output_member("width");
  summary["outputHeight"] = output_member("height");
  summary["displayId"] = output_member("displayId");
  summary["ndiEnabled"] = output_member("ndi");
  summary["chromaEnabled"] = output_member("chroma");
  summary["transition"] = transition_text(doc);
  auto bookmarks = member("bookmarks");
  summary["bookmarkCount"] = bookmarks && bookmarks->is_array() ? bookmarks->size() : 0;
  summary["showSectionHelpIcons"] = flag("showSectionHelpIcons");
  summary["createdAt"] = member("createdAt").value_or(nullptr);
  summary["updatedAt"] = member("updatedAt").value_or(member("savedAt").value_or(nullptr));
  // Falls back from savedAt to updatedAt to createdAt. A member that is present but null ends the
  // search, because only a missing key moves on to the next.
  summary["savedAt"] = member("savedAt").value_or(member("updatedAt").value_or(member("createdAt").value_or(nullptr)));
  return summary;
}

bool looks_like_image(std::string_view b) {
  // Only the leading bytes decide, not the file's extension. substr cuts short input down, so a
  // tiny file just fails to match.
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return true;                                   // JPEG
  if (starts(std::string_view("\x89PNG\r\n\x1A\n", 8))) return true;          // PNG
  if (starts("GIF87a") || starts("GIF89a")) return true;                     // GIF
  // Bytes 4 to 7 hold a length that differs from file to file and are not compared. The size test
  // must come first, since substr throws when its start lies past the end.
  return b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP";       // WebP
}

// ---- files -------------------------------------------------------------------------------

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view text) {
  // The replacement counts as done only once the folder is flushed too. An error from that second
  // step can therefore come back when the new text is already in place.
  if (auto replaced = replace_file(path, text); !replaced) return replaced;
  return flush_folder(path.parent_path());
}

// ---- the library -------------------------------------------------------------------------

Profiles::Profiles() : lock_(std::make_unique<std::mutex>()) {}

// The mutex lives behind a pointer because a mutex cannot be moved, while the library can.
Profiles::Profiles(fs::path dir) : dir_(std::move(dir)), lock_(std::make_unique<std::mutex>()) {
  std::error_code ec;
  // An error here is not reported; a folder that could not be made shows up as a failure when
  // something is written to it.
  fs::create_directories(dir_ / "assets", ec);
}

// A library that was moved from has no mutex left and must not be used until another is assigned
// to it.
Profiles::Profiles(Profiles&&) noexcept = default;
Profiles& Profiles::operator=(Profiles&&) noexcept = default;
Profiles::~Profiles() = default;

fs::path Profiles::path_of(std::string_view name) const { return dir_ / (safe_name(name) + ".json"); }

std::string Profiles::export_file_name(std::string_view name) const { return safe_name(name) + ".json"; }

std::vector<std::string> Profiles::read_index() {
  std::scoped_lock guard(*lock_);
  return read_index_locked();
}

std::vector<std::string> Profiles::read_index_locked() {
  fs::path file = dir_ / kIndexFile;
  auto parsed = folder_document(file, dir_);
  // An empty array is a usable index and means an empty library; only a missing, unreadable or
  // non-array index leads to the rebuild below.
  if (parsed && parsed->is_array()) {
    std::vector<std::string> names;
    for (const json& entry : *parsed) {
      // Entries that are not text, or are blank, are skipped without a rebuild.
      if (entry.is_string() && !trimmed(entry.get<std::string>()).empty()) names.push_back(entry.get<std::string>());
    }
    return names;
  }
  // No usable index: rebuild it from the profile files rather than show an empty library.
  std::vector<std::pair<std::string, std::string>> found;  // (file name, profile name)
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    const fs::path& path = entry.path();
    // The index shares the folder and the extension with the profiles, so it has to be left out by
    // name.
    if (path.extension() != ".json" || path.filename() == kIndexFile) continue;
    if (!entry.is_regular_file(ec)) continue;
    Occupant occupant = occupant_of(path);
    if (occupant.broken || occupant.name.empty()) continue;
    // The test repeats what path_of does: a profile is listed only if looking it up by name leads
    // back to this same file. It also keeps one name from being found twice.
    if (path.filename() != safe_name(occupant.name) + ".json") continue;  // a stray file of another name
    found.emplace_back(path.filename().string(), occupant.name);
  }
  // Directory order is unspecified; sorting by file name makes every rebuild of the same files
  // give the same list.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [file_name, name] : found) names.push_back(std::move(name));
  // With no profile found, no index is written. When writing fails the names are still returned,
  // and the next read tries the rebuild again.
  if (!names.empty()) {
    if (auto written = write_index(names); !written) {
      std::fprintf(stderr, "Could not rebuild the profile index: %s\n", written.error().c_str());
    } else {
      std::fprintf(stderr, "The profile index was missing or unreadable; rebuilt it from %zu profile files\n",
                   names.size());
    }
  }
  return names;
}

std::expected<void, std::string> Profiles::write_index(const std::vector<std::string>& names) {
  return write_file_atomically(dir_ / kIndexFile, dump(json(names), 2));
}

std::vector<std::string> Profiles::list() {
  std::scoped_lock guard(*lock_);
  return list_locked();
}

std::vector<std::string> Profiles::list_locked() {
  std::vector<std::string> names = read_index_locked();
  std::vector<std::string> kept;
  std::error_code ec;
  for (auto& name : names) {
    if (fs::exists(path_of(name), ec)) kept.push_back(std::move(name));
  }
  // The index is rewritten only when an entry was dropped. A failed write is ignored because the
  // next listing will drop the same entries again. Moving strings out of `names` does not change
  // its size, so the comparison holds.
  if (kept.size() != names.size()) (void)write_index(kept);
  return kept;
}

std::expected<json, std::string> Profiles::load(std::string_view name, const Check& check) {
  // Names are compared and looked up trimmed, matching what save_locked uses as the key.
  std::string key = trimmed(name);
  if (key.empty()) return std::unexpected("Profile name is required");
  if (auto problem = name_problem(key)) return std::unexpected(*problem);
  auto text = read_capped(path_of(key), profile_subject(key), dir_);
  // A missing file means the index may be out of date, so list() is called just for its pruning.
  // It takes the lock, so load must not be called by code that already holds it.
  if (!text && text.error().kind == ReadRefusal::Kind::missing) {
    (void)list();
    return std::unexpected("Profile not found: " + key);
  }
  if (!text) return std::unexpected(text.error().sentence);
  auto value = parse_text(*text, profile_subject(key));
  // The check is optional: exports and summaries pass none, because they do not apply the profile.
  if (value && check) {
    if (auto why = check(*value)) {
      return std::unexpected(profile_subject(key) + " was not loaded: " + *why + ". Nothing of it was applied.");
    }
  }
  return value;
}

std::expected<json, std::string> Profiles::save(const json& value) {
  std::scoped_lock guard(*lock_);
  return save_locked(value);
}

std::expected<json, std::string> Profiles::save_locked(const json& value) {
  auto given = string_member(value, "name");
  if (!given || trimmed(*given).empty()) return std::unexpected("Profile name is required");
  std::string key = trimmed(*given);
  if (auto problem = name_problem(key)) return std::unexpected(*problem);
  fs::path file = path_of(key);

  // Names that differ only in characters a file name cannot hold share one file: never let a
  // save of one replace the other.
  Occupant occupant = occupant_of(file);
  // With "A/B" stored in A_B.json, saving "A:B" stops here, while saving "A/B" again goes on. A
  // broken file does not stop the save; it is set aside later.
  if (occupant.exists && !occupant.broken && occupant.name != key) {
    return std::unexpected("The profile \u201c" + occupant.name + "\u201d is already saved under the file name " +
                           file.filename().string() + ". Choose a different name for \u201c" + key + "\u201d.");
  }

  // Taken once, so updatedAt and savedAt agree, as does createdAt for a new profile.
  std::string now = time_stamp_now();
  json created;
  // The creation time comes from the given document if it has one, then from the file about to be
  // replaced, and only then from the clock. A page that leaves it out therefore does not make an
  // old profile look new.
  if (auto it = value.find("createdAt"); it != value.end() && !it->is_null()) {
    created = *it;
  } else if (auto stored = stored_document(file, dir_); stored.is_object() && stored.contains("createdAt")) {
    created = stored["createdAt"];
  } else {
    created = now;
  }
  json copy = value;
  put(copy, "createdAt", created);
  put(copy, "updatedAt", now);
  put(copy, "savedAt", now);
  // A file that could not be read back would be a profile lost.
  std::string document = dump(copy, 2);
  // Measured on the exact text to be written, stamps included, and before the index or any file is
  // touched, so a refusal leaves the library as it was.
  if (document.size() > kMaxProfileBytes) {
    return std::unexpected(profile_subject(key) + " is larger than " + std::to_string(kMaxProfileBytes >> 20) +
                           " MB and was not saved.");
  }

  // The index goes first. If writing the profile then fails, the extra name is dropped by the next
  // listing; a new file without an index entry would stay unlisted as long as the index is
  // readable.
  std::vector<std::string> names = read_index_locked();
  if (std::find(names.begin(), names.end(), key) == names.end()) {
    names.push_back(key);
    if (auto written = write_index(names); !written) return std::unexpected(written.error());
  }
  // Left until the checks have passed and the index is written, so a refused save does not move
  // the old file.
  if (occupant.broken) keep_aside(file);
  if (auto written = write_file_atomically(file, document); !written) return std::unexpected(written.error());
  return json{{"ok", true}, {"profile", copy}};
}

std::expected<void, std::string> Profiles::remove(std::string_view name) {
  std::scoped_lock guard(*lock_);
  fs::path file = path_of(name);
  // A name too long for a file has no file, but may still stand in a hand-edited index.
  Occupant occupant = name_problem(name) ? Occupant{} : occupant_of(file);
  // The file of another profile whose name maps to the same file name stays.
  bool ours = occupant.exists && (occupant.broken || occupant.name == trimmed(name));
  // A file that has vanished in the meantime is as good as deleted. Any other failure returns
  // before the index is touched, so the profile stays listed.
  if (ours && ::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_text(errno));
  if (ours) (void)flush_folder(dir_);
  // Read after the file is gone, so if this read has to rebuild the index, the deleted profile is
  // not found again.
  std::vector<std::string> names = read_index_locked();
  std::erase(names, std::string(name));
  return write_index(names);
}

std::expected<json, std::string> Profiles::import_from(const fs::path& path, bool replace, const Check& check) {
  // The file name goes into messages and possibly into the profile's name, so it is made valid
  // UTF-8 first.
  std::string subject = "The file " + utf8_text(path.filename().string());
  auto text = read_capped(path, subject, std::nullopt);
  if (!text) return std::unexpected(text.error().sentence);
  auto parsed = parse_text(*text, subject);
  if (!parsed) return std::unexpected(parsed.error());
  json value = std::move(*parsed);
  auto name = string_member(value, "name");
  // A missing, empty or non-text name is replaced by the file's own name without its extension:
  // "Sunday.json" becomes "Sunday".
  if (!name || name->empty()) {
    if (!value.is_object()) return std::unexpected("Profile must be an object");
    value["name"] = path.has_filename() ? json(utf8_text(path.stem().string())) : json(nullptr);
  }
  // Runs before the library's lock is taken: the check may take a lock of its own, and this keeps
  // the two from being held together.
  if (check) {
    if (auto why = check(value)) return std::unexpected(subject + " was not imported: " + *why + ".");
  }

  std::scoped_lock guard(*lock_);
  // Only a readable profile of the very same name leads to the question. A broken file, or one
  // owned by another name, is left to save_locked, which sets the first aside and refuses the
  // second.
  if (!replace) {
    auto wanted = string_member(value, "name");
    std::string key = wanted ? trimmed(*wanted) : std::string();
    if (!key.empty()) {
      Occupant occupant = occupant_of(path_of(key));
      if (occupant.exists && !occupant.broken && occupant.name == key) {
        return json{{"ok", false}, {"exists", true}, {"name", key}};
      }
    }
  }
  // The lock is held from the collision test through the save, so no other save can slip in
  // between them. That is why save_locked is called and not save, which would lock again.
  auto saved = save_locked(value);
  if (!saved) return std::unexpected(saved.error());
  return json{{"ok", true}, {"profile", value}};
}

std::expected<void, std::string> Profiles::export_to(std::string_view name, const fs::path& dest) {
  // The document is parsed and written out anew, so a stored file that is not valid JSON is
  // refused and not copied.
  auto value = load(name);
  if (!value) return std::unexpected(value.error());
  return write_file_atomically(dest, dump(*value, 2));
}

std::expected<fs::path, std::string> Profiles::store_background(const fs::path& image) {
  if (!image.has_filename()) return std::unexpected("Image has no file name.");
  std::error_code ec;
  // Asking for the size first gives a message that names the limit without reading the file. The
  // read below has the same cap, since the file may grow in between.
  auto size = fs::file_size(image, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > kMaxBackgroundBytes) {
    return std::unexpected("The image is larger than " + std::to_string(kMaxBackgroundBytes / (1024 * 1024)) +
                           " MB; choose a smaller one.");
  }
  auto bytes = read_bounded(image, "The image", kMaxBackgroundBytes);
  if (!bytes) return std::unexpected(bytes.error().sentence);
  // The content decides, so a text file renamed to .png is refused.
  if (!looks_like_image(*bytes)) return std::unexpected("The chosen file is not a JPEG, PNG, WebP or GIF image.");
  std::string file_name = utf8_text(image.filename().string());
  fs::path assets = dir_ / "assets";
  // The folder is made again in case it was removed since the library was opened.
  fs::create_directories(assets, ec);
  // The time in front keeps two copies of "sky.png" chosen at different moments apart, so a
  // background that an older profile refers to is not replaced.
  fs::path copy = assets / (std::to_string(milliseconds_now()) + "_" + file_name);
  if (auto written = write_file_atomically(copy, *bytes); !written) return std::unexpected(written.error());
  return copy;
}

std::string Profiles::hold_import(fs::path path) {
  std::scoped_lock guard(*lock_);
  std::string token = random_suffix();
  // There is one slot: a later import that has to ask takes it over, and the earlier token stops
  // working.
  held_import_ = std::pair{token, std::move(path)};
  return token;
}

std::optional<fs::path> Profiles::take_import(const std::string& token) {
  std::scoped_lock guard(*lock_);
  // A wrong token leaves the held import in place, so the right one can still be used.
  if (!held_import_ || held_import_->first != token) return std::nullopt;
  fs::path path = std::move(held_import_->second);
  // Emptying the slot makes the token good for one use.
  held_import_.reset();
  return path;
}

json Profiles::summaries() {
  json out = json::array();
  // list() has released the lock by the time the loop runs. It has to, because load may call
  // list() again for a file that has gone missing.
  for (const std::string& name : list()) {
    auto document = load(name);
    if (!document) {
      // One bad file must not cost the operator the others.
      std::fprintf(stderr, "The profile %s was left out of the list: %s\n", in_quotes(name).c_str(),
                   document.error().c_str());
      continue;
    }
    out.push_back(profile_summary(*document, name));
  }
  return out;
}

}  // namespace app
