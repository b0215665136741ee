/*
 * Builds the JSON replies of the Bibles tab from a Library's translation list and from catalogue
 * documents, and removes or opens files in the user's Bibles folder. The functions over a Library
 * only read or edit the list they are given, while the arms at the end take the lock, refresh the
 * list first where they need to, and hand it to those functions. A catalogue document passes
 * through catalog_items, a filter and annotate before catalog_result wraps it, and catalog_failure
 * makes the reply when no list is found. Paths go through lossy on their way into a reply, so that
 * text is for display, and file operations keep using the original path.
 */
#include "bible/catalog.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

#include "bible/download.hpp"
#include "bible/shared_part.hpp"
#include "core/host.hpp"

#ifndef SELVANE_BIBLE_CATALOG_URL
#define SELVANE_BIBLE_CATALOG_URL ""
#endif

namespace app {

namespace fs = std::filesystem;

namespace {

// Text that is valid UTF-8 for sure: ill-formed sequences become U+FFFD.
std::string lossy(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
  return out;
}

// Works by round trip: repair changes ill-formed bytes, so equal output means the input was valid.
// A U+FFFD already in the text survives unchanged and counts as valid.
bool valid_utf8(std::string_view bytes) { return lossy(bytes) == bytes; }

// The root locale makes the result the same on every machine; under a Turkish locale, for one, "I"
// would not become "i" and file names would stop matching.
std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string path_text(const fs::path& path) { return lossy(path.native()); }

json translation_entry(const Translation& t) {
  json entry = json::object();
  entry["id"] = t.id;
  entry["englishName"] = t.english_name;
  entry["shortName"] = t.short_name;
  entry["source"] = t.source;
  entry["dbPath"] = path_text(t.path);
  return entry;
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// A missing member and one that is not a string both give "", so callers need a single emptiness
// test. They check that the item is an object first.
std::string member_text(const json& item, std::string_view key) {
  auto found = item.find(key);
  return found != item.end() && found->is_string() ? found->get<std::string>() : "";
}

// The last ordinary component of a "/"-separated name: "." and empty segments do not count, and
// a name ending in ".." has none.
std::optional<std::string_view> last_component(std::string_view name) {
  std::optional<std::string_view> last;
  std::size_t begin = 0;
  // The bound includes name.size() so that what follows a final "/" is still visited, as an empty
  // segment that leaves the result alone: "a/b/" gives "b". An empty name takes one pass and
  // yields nothing.
  while (begin <= name.size()) {
    std::size_t end = name.find('/', begin);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(begin, end - begin);
    if (!segment.empty() && segment != ".") last = segment;
    begin = end + 1;
  }
  // Only a final ".." voids the result; earlier ones are just passed over, so "a/.." gives nothing
  // and "../../evil name.db" gives "evil name.db".
  if (last && *last == "..") return std::nullopt;
  return last;
}

// Replaces each character (not each byte) outside the safe set by one "_".
std::string safe_file_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    auto b = static_cast<unsigned char>(name[i]);
    // The lead byte tells how many bytes the character takes, so a two-byte "é" becomes one "_"
    // and not two. This relies on valid UTF-8, which download_target checks before calling; a
    // stray continuation byte would be counted as four.
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    char c = name[i];
    bool keep = n == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_');
    out += keep ? c : '_';
    i += n;
  }
  return out;
}

}  // namespace

std::optional<std::string> default_catalog_url() {
  std::string built_in = SELVANE_BIBLE_CATALOG_URL;
  if (built_in.empty()) return std::nullopt;
  return built_in;
}

std::optional<std::string> remote_catalog_url() {
  if (const char* set = std::getenv("BIBLE_CATALOG_URL"); set && *set && valid_utf8(set)) return std::string(set);
  return default_catalog_url();
}

std::optional<std::string> file_name_text(const fs::path& path) {
  // A path that ends in a separator, such as "/a/b/", has no file name and gives nothing.
  if (!path.has_filename()) return std::nullopt;
  return lossy(path.filename().native());
}

// One file can hold several translations, so the installed ones are shown twice over: per
// translation in "installed" and per file in "userFiles". A file with two translations gives two
// entries in the first and one entry with two "translations" in the second.
json bible_overview(const Library& library) {
  json builtin = json::array();
  json installed = json::array();
  std::vector<fs::path> files;
  for (const Translation& t : library.translations) {
    json entry = translation_entry(t);
    if (t.source == "builtin") {
      entry["year"] = t.id == "eng_nkjv" ? json("1982") : json(nullptr);
      builtin.push_back(std::move(entry));
      continue;
    }
    entry["fileName"] = text_or_null(file_name_text(t.path));
    installed.push_back(std::move(entry));
    // The linear search keeps files in the order in which the list first mentions them, with no
    // path repeated.
    if (std::find(files.begin(), files.end(), t.path) == files.end()) files.push_back(t.path);
  }
  json user_files = json::array();
  for (const fs::path& file : files) {
    json held = json::array();
    for (const Translation& t : library.translations) {
      if (t.source == "installed" && t.path == file) held.push_back(translation_entry(t));
    }
    json entry = json::object();
    entry["fileName"] = text_or_null(file_name_text(file));
    entry["path"] = path_text(file);
    entry["translations"] = std::move(held);
    user_files.push_back(std::move(entry));
  }
  json view = json::object();
  view["bundledDbPath"] = path_text(library.shipped_db_path);
  view["userBiblesDir"] = path_text(library.user_bibles_dir);
  view["builtin"] = std::move(builtin);
  view["installed"] = std::move(installed);
  view["userFiles"] = std::move(user_files);
  view["remoteCatalogUrl"] = text_or_null(default_catalog_url());
  json left_out = json::array();
  for (const LeftOut& l : library.left_out) {
    json entry = json::object();
    entry["translationId"] = l.translation_id;
    entry["fileName"] = text_or_null(file_name_text(l.path));
    entry["path"] = path_text(l.path);
    entry["message"] = lossy(left_out_sentence(l));
    left_out.push_back(std::move(entry));
  }
  view["leftOut"] = std::move(left_out);
  return view;
}

std::optional<json> catalog_items(json document) {
  json* items = &document;
  if (document.is_object()) {
    auto found = document.find("items");
    // "bibles" is tried only when "items" is absent, not when "items" has the wrong type.
    if (found == document.end()) found = document.find("bibles");
    if (found == document.end()) return std::nullopt;
    items = &*found;
  }
  if (!items->is_array()) return std::nullopt;
  // The pointer refers to document itself or to a member inside it, both owned by this call, so
  // the array can be moved out without a copy.
  return std::move(*items);
}

void annotate(const Library& library, json& items) {
  std::unordered_set<std::string> installed_names;
  for (const Translation& t : library.translations) {
    // Names of shipped files stay out of the set, because a match by file name is reported below
    // with the source "installed".
    if (t.source != "installed") continue;
    if (auto name = file_name_text(t.path)) installed_names.insert(lower(*name));
  }
  for (json& item : items) {
    if (!item.is_object()) continue;
    std::string id = member_text(item, "id");
    std::string file_name = lower(member_text(item, "fileName"));
    auto same = std::find_if(library.translations.begin(), library.translations.end(),
                             [&](const Translation& t) { return t.id == id; });
    // The id match comes first because it covers every translation in the list and reports that
    // one's own source, so a shipped translation is marked "builtin". The file name decides only
    // when no id matches.
    if (same != library.translations.end()) {
      item["installed"] = true;
      item["installedSource"] = same->source;
    } else if (!file_name.empty() && installed_names.contains(file_name)) {
      item["installed"] = true;
      item["installedSource"] = "installed";
    } else {
      item["installed"] = false;
      item["installedSource"] = nullptr;
    }
  }
}

json catalog_result(const Library& library, std::string_view url, json document) {
  auto items = catalog_items(std::move(document));
  // An empty list would read as "No translations in the online catalog yet.", which is not
  // what happened.
  if (!items) return catalog_failure(url, kNoCatalogueList);
  // An item that names no translation could be neither downloaded nor marked: it would only be
  // drawn as an empty "Unavailable" row and counted as one more to download.
  json real = json::array();
  // Filtering comes before annotate and the count, so installedCount never exceeds the number of
  // items in the reply.
  for (json& item : *items) {
    if (item.is_object() && (!member_text(item, "id").empty() || !member_text(item, "translationId").empty())) {
      real.push_back(std::move(item));
    }
  }
  *items = std::move(real);
  annotate(library, *items);
  std::size_t installed = 0;
  for (const json& item : *items) {
    // Reads the mark that annotate has just set, overwriting any "installed" value the document
    // brought along, so the count reflects the local library.
    if (item.is_object() && item.value("installed", json()) == json(true)) ++installed;
  }
  json reply = json::object();
  reply["configured"] = true;
  reply["online"] = true;
  reply["url"] = std::string(url);
  reply["items"] = std::move(*items);
  reply["installedCount"] = installed;
  reply["message"] = nullptr;
  return reply;
}

// A missing url is what makes "configured" false, so callers that have an address must pass it
// even though the fetch failed. This reply carries no "installedCount", unlike the one from
// catalog_result.
json catalog_failure(std::optional<std::string_view> url, std::string_view message) {
  json reply = json::object();
  reply["configured"] = url.has_value();
  reply["online"] = false;
  reply["url"] = url ? json(std::string(*url)) : json(nullptr);
  reply["items"] = json::array();
  reply["message"] = std::string(message);
  return reply;
}

// The result lies directly in user_bibles_dir, since the name is one component and "/" is not
// among the characters kept. For "../../evil name.db" the component is "evil name.db" and the name
// "evil_name.db"; for "a/.." there is no component and "bible.db" stays.
fs::path download_target(const Library& library, std::string_view wanted) {
  std::string name = "bible.db";
  if (auto last = last_component(wanted); last && valid_utf8(*last)) {
    std::string safe = safe_file_name(*last);
    if (!safe.empty() && safe != "." && safe != "..") name = std::move(safe);
  }
  // Runs after the replacement, so the extension is judged on the name that will really be used.
  if (!is_bible_file(name)) name += ".db";
  return library.user_bibles_dir / name;
}

namespace {

// The middle of a deletion, over a freshly refreshed list: the checks, then the file goes.
std::expected<json, std::string> remove_installed(Library& library, std::string_view translation_id) {
  auto found = std::find_if(library.translations.begin(), library.translations.end(),
                            [&](const Translation& t) { return t.id == translation_id; });
  if (found == library.translations.end()) return std::unexpected("Unknown translation: " + std::string(translation_id));
  if (found->source != "installed") return std::unexpected(std::string("Only installed Bibles can be deleted."));
  // A copy, so that the path stays usable after forget has changed the library.
  fs::path file = found->path;
  std::error_code ec;
  fs::path folder = file.parent_path();
  // The plain comparison settles the usual case without touching the disk; equivalent also accepts
  // another spelling of the same folder, such as one through a symbolic link. If it fails it
  // returns false and the deletion is refused. Only the direct parent counts, so a file in a
  // subfolder is refused too.
  bool inside = folder == library.user_bibles_dir || fs::equivalent(folder, library.user_bibles_dir, ec);
  if (!inside) return std::unexpected(std::string("Bible file is not in the Selvane Bibles folder."));
  json removed = json::array();
  // Collected before forget, while the list still names every translation the file holds.
  for (const Translation& t : library.translations) {
    if (t.path == file) removed.push_back(t.id);
  }
  library.forget(file);
  // remove returns false with no error code when the file was already gone, so that case needs a
  // text of its own.
  if (!fs::remove(file, ec) || ec) return std::unexpected(ec ? ec.message() : std::string("No such file or directory"));
  json reply = json::object();
  reply["ok"] = true;
  reply["fileName"] = text_or_null(file_name_text(file));
  reply["deletedPath"] = path_text(file);
  reply["removedTranslationIds"] = std::move(removed);
  return reply;
}

}  // namespace

// The first refresh makes the checks run against what is on disk now, and the last one brings the
// list in line with the deletion. refresh_library takes the library lock itself, so both calls
// stay outside the with block. A refused deletion returns before the second refresh.
std::expected<json, std::string> delete_installed(Shared& shared, std::string_view translation_id) {
  if (auto refreshed = refresh_library(shared); !refreshed) return std::unexpected(refreshed.error());
  auto reply = library_of(shared).with([&](Library& library) { return remove_installed(library, translation_id); });
  if (!reply) return reply;
  if (auto refreshed = refresh_library(shared); !refreshed) return std::unexpected(refreshed.error());
  return reply;
}

// The files are read without the library lock (refresh_library); the lock is held only to
// install the new list and to read it back.
Reply overview_arm(Call& call) {
  if (auto refreshed = refresh_library(call.shared); !refreshed) return std::unexpected(refreshed.error());
  return library_of(call.shared).with([](Library& library) { return bible_overview(library); });
}

Reply refresh_arm(Call& call) { return refresh_library(call.shared); }

Reply catalog_arm(Call& call) { return fetch_catalog(call.shared); }

Reply download_arm(Call& call) { return download_bible(call.host, call.shared, arg(call.args, 0)); }

Reply delete_arm(Call& call) { return delete_installed(call.shared, text(call.args, 0)); }

Reply open_folder_arm(Call& call) {
  // The folder is copied out under the lock, so the lock is not held while the host opens it.
  fs::path folder = library_of(call.shared).with([](Library& library) { return library.user_bibles_dir; });
  // Without a program that shows folders the operator still needs the place, to get there
  // another way: the sentence names it.
  const auto cannot = [&](std::string why) {
    while (!why.empty() && why.back() == '.') why.pop_back();
    // The reason sits in parentheses in mid-sentence, which is why its final periods were
    // stripped: "no viewer." becomes "(no viewer). It is ...".
    return std::unexpected("The Bibles folder could not be opened here (" + why + "). It is " + path_text(folder) +
                           "; open it another way.");
  };
  // The host may come without an open_path function, so it is tested before the call.
  if (!call.host.open_path) return cannot("opening folders is not available");
  if (auto opened = call.host.open_path(folder); !opened) return cannot(opened.error());
  json reply = json::object();
  reply["ok"] = true;
  reply["path"] = path_text(folder);
  return reply;
}

}  // namespace app
