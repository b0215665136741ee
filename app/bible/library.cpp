// The library: the translations of the shipped file and of the user's Bibles folder, the scan
// that reads them, and the open files looked up by translation.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bible/bible.hpp"
#include "bible/statement.hpp"
#include "bible/text.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTranslationsSql =
    "SELECT id, englishName, shortName FROM Translation ORDER BY englishName";
// Views are not enough: a view can be an endless recursive query that no deadline should ever
// have to stop during a lookup.
constexpr std::string_view kValiditySql =
    "SELECT COUNT(DISTINCT lower(name)) FROM sqlite_master WHERE type = 'table' "
    "AND lower(name) IN ('translation', 'book', 'chapterverse')";

int id_rank(std::string_view id) {
  if (id == "eng_kjv") return 0;
  if (id == "eng_nkjv") return 1;
  return 2;
}

std::expected<bool, std::string> has_bible_tables(Connection& c) {
  auto use = prepare(c, kValiditySql);
  if (!use) return std::unexpected(use.error());
  auto row = step(*use);
  if (!row) return std::unexpected(row.error());
  return *row && sqlite3_column_int64(use->statement, 0) == 3;
}

std::expected<std::vector<Translation>, std::string> translations_in(Connection& c, const fs::path& path,
                                                                     std::string_view source) {
  auto use = prepare(c, kTranslationsSql);
  if (!use) return std::unexpected(use.error());
  std::vector<Translation> out;
  for (;;) {
    auto row = step(*use);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = text_at(*use, 0);
    if (!id) return std::unexpected(id.error());
    auto english = optional_text_at(*use, 1);
    if (!english) return std::unexpected(english.error());
    auto short_name = optional_text_at(*use, 2);
    if (!short_name) return std::unexpected(short_name.error());
    Translation t;
    t.english_name = english->value_or(*id);
    t.short_name = short_name->value_or(*id);
    t.id = std::move(*id);
    t.path = path;
    t.source = std::string(source);
    out.push_back(std::move(t));
  }
  return out;
}

// A user file's translations, or why it is left out.
std::expected<std::vector<Translation>, std::string> installed_translations(const fs::path& path) {
  auto c = open_read_only(path);
  if (!c) return std::unexpected(c.error());
  Timed timed(*c, kQueryDeadline);
  auto valid = has_bible_tables(*c);
  if (valid && !*valid) return std::unexpected(std::string("it has no Translation, Book and ChapterVerse tables"));
  if (valid) {
    auto list = translations_in(*c, path, "installed");
    if (list) return list;
    valid = std::unexpected(list.error());
  }
  if (timed.expired()) return std::unexpected(std::string("it took too long to answer"));
  if (valid.error() == kTooMuch) return std::unexpected(std::string("it lists more translations than a Bible file can"));
  return std::unexpected(valid.error());
}

}  // namespace

std::string left_out_sentence(const LeftOut& left_out) {
  std::string file = left_out.path.filename().string();
  if (!left_out.used) {
    return file + " holds " + left_out.translation_id + " too, which is built in: the built-in text is used and the copy in " +
           file + " is left out.";
  }
  std::string used = left_out.used->filename().string();
  return file + " holds " + left_out.translation_id + " too, which is already installed from " + used +
         ", whose name comes first: the text of " + used + " is used and the copy in " + file + " is left out.";
}

std::expected<std::vector<Translation>, std::string> read_translations(const fs::path& path,
                                                                       std::string_view source) {
  auto c = open_read_only(path);
  if (!c) return std::unexpected(c.error());
  return translations_in(*c, path, source);
}

bool is_bible_file(const fs::path& path) {
  // path::extension already follows the rule: ".db" and ".." have none, "notes.db.bak" has ".bak".
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  std::string lower;
  for (char c : std::string_view(ext).substr(1)) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "sqlite3" || lower == "sqlite" || lower == "db";
}

bool is_valid_bible(const fs::path& path) {
  auto c = open_read_only(path);
  if (!c) return false;
  Timed timed(*c, kQueryDeadline);
  auto valid = has_bible_tables(*c);
  return valid && *valid;
}

FolderStamp stamp_folder(const fs::path& folder) {
  FolderStamp stamp;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return stamp;
  stamp.listed = true;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    std::string entry = it->path().filename().string();
    // A file replaced in place keeps its name; its size or change time tells.
    auto size = fs::file_size(it->path(), entry_ec);
    auto time = fs::last_write_time(it->path(), entry_ec);
    if (!entry_ec) {
      entry += '\n' + std::to_string(size) + '\n' + std::to_string(time.time_since_epoch().count());
    }
    stamp.entries.push_back(std::move(entry));
  }
  std::sort(stamp.entries.begin(), stamp.entries.end());
  return stamp;
}

Scan scan_bibles(const fs::path& shipped_db_path, const fs::path& user_bibles_dir) {
  Scan scan;
  std::error_code ec;
  if (!fs::is_regular_file(shipped_db_path, ec)) {
    scan.translations = std::unexpected("Bible database not found at " + path_text(shipped_db_path));
    return scan;
  }
  fs::create_directories(user_bibles_dir, ec);
  if (ec) {
    scan.translations = std::unexpected(ec.message());
    return scan;
  }
  scan.stamp = stamp_folder(user_bibles_dir);

  auto builtin = read_translations(shipped_db_path, "builtin");
  if (!builtin) {
    scan.translations = std::unexpected(builtin.error());
    return scan;
  }
  std::vector<Translation> list = std::move(*builtin);

  std::vector<fs::path> entries;
  for (fs::directory_iterator it(user_bibles_dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());

  struct Candidate {
    fs::path path;
    std::vector<Translation> translations;
  };
  std::vector<Candidate> candidates;  // in name order
  for (const fs::path& entry : entries) {
    std::error_code entry_ec;
    if (!fs::is_regular_file(entry, entry_ec) || !is_bible_file(entry)) continue;
    if (entry == shipped_db_path || fs::equivalent(entry, shipped_db_path, entry_ec)) continue;
    auto installed = installed_translations(entry);
    if (!installed) {
      std::fprintf(stderr, "Left out the Bible file %s: %s\n", entry.c_str(), installed.error().c_str());
      continue;
    }
    candidates.push_back({entry, std::move(*installed)});
  }

  // Which file keeps each id: the shipped one, else the user file whose name sorts first. Nothing
  // but a rename can change that: an update rewrites its file (and so its date), and a file
  // copied in keeps whatever date it came with, so going by age would hand the translation to
  // another file behind the operator's back. A download is never the new keeper of an id held
  // elsewhere: it is refused.
  std::unordered_map<std::string, const Candidate*> keeper;
  for (const Translation& t : list) keeper.emplace(t.id, nullptr);
  for (const Candidate& c : candidates) {
    for (const Translation& t : c.translations) keeper.emplace(t.id, &c);
  }
  for (Candidate& c : candidates) {
    std::unordered_set<std::string> taken;  // a file listing one id twice keeps its first row
    for (Translation& t : c.translations) {
      if (!taken.insert(t.id).second) continue;
      const Candidate* kept = keeper.at(t.id);
      if (kept == &c) {
        list.push_back(std::move(t));
        continue;
      }
      LeftOut left{t.id, c.path, kept ? std::optional<fs::path>(kept->path) : std::nullopt};
      std::fprintf(stderr, "%s\n", left_out_sentence(left).c_str());
      scan.left_out.push_back(std::move(left));
    }
  }

  std::stable_sort(list.begin(), list.end(), [](const Translation& a, const Translation& b) {
    bool a_builtin = a.source == "builtin", b_builtin = b.source == "builtin";
    if (a_builtin != b_builtin) return a_builtin;
    int ra = id_rank(a.id), rb = id_rank(b.id);
    if (ra != rb) return ra < rb;
    return a.english_name < b.english_name;
  });
  scan.translations = std::move(list);
  return scan;
}

std::expected<Library, std::string> Library::open(fs::path shipped_db_path, fs::path user_bibles_dir) {
  Library library;
  library.shipped_db_path = std::move(shipped_db_path);
  library.user_bibles_dir = std::move(user_bibles_dir);
  if (auto refreshed = library.refresh(); !refreshed) return std::unexpected(refreshed.error());
  return library;
}

std::expected<json, std::string> Library::refresh() { return adopt(scan_bibles(shipped_db_path, user_bibles_dir)); }

std::expected<json, std::string> Library::adopt(Scan scan) {
  if (!scan.translations) {
    files.clear();
    return std::unexpected(scan.translations.error());
  }
  translations = std::move(*scan.translations);
  left_out = std::move(scan.left_out);
  scanned = std::move(scan.stamp);
  // Reopening every file would make the next search read all of its pages again: the files still
  // listed stay open, to be checked against the disk before their next query; the rest close
  // (queries still running keep theirs).
  std::map<fs::path, FileRef> kept;
  for (const Translation& t : translations) {
    auto open = files.find(t.path);
    if (open == files.end() || kept.contains(t.path)) continue;
    if (open->second->has_deadline() != (t.source != "builtin")) continue;
    open->second->recheck();
    kept.emplace(t.path, open->second);
  }
  files = std::move(kept);
  return translation_list();
}

bool Library::folder_changed() const { return !scanned || *scanned != stamp_folder(user_bibles_dir); }

void Library::forget(const fs::path& path) {
  for (auto it = files.begin(); it != files.end();) {
    std::error_code ec;
    if (it->first == path || fs::equivalent(it->first, path, ec)) {
      it = files.erase(it);
    } else {
      ++it;
    }
  }
}

json Library::translation_list() const {
  json list = json::array();
  for (const Translation& t : translations) {
    json record = json::object();
    record["id"] = t.id;
    record["englishName"] = t.english_name;
    record["shortName"] = t.short_name;
    record["source"] = t.source;
    list.push_back(std::move(record));
  }
  return list;
}

std::expected<FileRef, std::string> Library::file(std::string_view translation_id) {
  auto t = std::find_if(translations.begin(), translations.end(),
                        [&](const Translation& x) { return x.id == translation_id; });
  if (t == translations.end()) return std::unexpected("Unknown translation: " + std::string(translation_id));
  FileRef& slot = files[t->path];
  if (!slot) slot = std::make_shared<BibleFile>(t->path, t->source != "builtin");
  return slot;
}

std::vector<Source> Library::sources() {
  std::vector<Source> out;
  for (const Translation& t : translations) {
    auto f = file(t.id);
    if (f) out.push_back({t, *f});
  }
  return out;
}

}  // namespace app
