// The channels of the Bible library, and their bodies over a library the caller owns; and the
// channels of the Bibles tab, whose arms are in catalog.cpp.
#include "bible/channels.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bible/bible.hpp"
#include "bible/catalog.hpp"
#include "bible/shared_part.hpp"
#include "bible/text.hpp"
#include "bible/typed_reference.hpp"

namespace app {

namespace {

constexpr std::uint64_t kAcrossDefault = 6;
constexpr std::int64_t kSearchLimit = 50;

// Each body reads its arguments, looks the file up through `file_of` and queries it. The arms
// pass a look-up that holds the library lock only for the look-up itself.

template <class FileOf>
Reply books_body(FileOf&& file_of, const json& args) {
  std::string translation = text(args, 0);
  auto f = file_of(translation);
  if (!f) return std::unexpected(f.error());
  return books(**f, translation);
}

template <class FileOf>
Reply chapter_body(FileOf&& file_of, const json& args) {
  std::string translation = text(args, 0);
  std::string book = text(args, 1);
  auto number_read = number(arg(args, 2));
  if (!number_read) return std::unexpected(number_read.error());
  auto f = file_of(translation);
  if (!f) return std::unexpected(f.error());
  return chapter(**f, translation, book, *number_read);
}

// With a finder, a query that reads as a typed reference answers that passage first (see
// typed_reference.hpp); the words are searched all the same. The finder is asked for only once
// the query is one to search.
template <class FileOf, class FinderOf>
Reply search_body(FileOf&& file_of, const json& args, FinderOf&& finder_of) {
  std::string translation = text(args, 0);
  std::string query = text(args, 1);
  if (trim(query).empty()) return json::array();
  if (auto refused = query_refusal(query)) return std::unexpected(*refused);
  auto f = file_of(translation);
  if (!f) return std::unexpected(f.error());
  auto hits = search_limited(**f, translation, query, kSearchLimit);
  if (!hits) return hits;
  std::shared_ptr<const scripture::ReferenceFinder> finder = finder_of();
  if (!finder) return hits;
  auto passage = typed_passage(*finder, query);
  if (!passage) return hits;
  auto verses = chapter(**f, translation, passage->book_id, passage->chapter);
  if (!verses) return hits;
  return passage_first(*passage, *verses, *hits, kSearchLimit);
}

struct AcrossArgs {
  std::string query;
  std::string current;
  std::uint64_t limit = kAcrossDefault;
};

AcrossArgs across_args(const json& args) {
  const json& options = arg(args, 0);
  AcrossArgs out{field(options, "query"), field(options, "currentTranslationId")};
  if (options.is_object()) {
    auto found = options.find("maxResults");
    if (found != options.end()) {
      if (found->is_number_unsigned()) {
        out.limit = found->get<std::uint64_t>();
      } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
        out.limit = static_cast<std::uint64_t>(found->get<std::int64_t>());
      }
    }
  }
  return out;
}

}  // namespace

Reply get_translations(Library& library) { return library.refresh(); }

Reply get_books(Library& library, const json& args) {
  return books_body([&](std::string_view id) { return library.file(id); }, args);
}

Reply get_chapter(Library& library, const json& args) {
  return chapter_body([&](std::string_view id) { return library.file(id); }, args);
}

Reply search_verses(Library& library, const json& args) {
  return search_body([&](std::string_view id) { return library.file(id); }, args,
                     [] { return std::shared_ptr<const scripture::ReferenceFinder>(); });
}

Reply search_verses_across_translations(Library& library, const json& args) {
  AcrossArgs a = across_args(args);
  return library.search_across(a.query, a.current, a.limit);
}

std::expected<FileRef, std::string> file_of(Shared& shared, std::string_view translation_id) {
  return library_of(shared).with([&](Library& library) { return library.file(translation_id); });
}

std::expected<json, std::string> refresh_library(Shared& shared) {
  auto [shipped, folder] = library_of(shared).with([](Library& library) {
    return std::pair(library.shipped_db_path, library.user_bibles_dir);
  });
  Scan scan = scan_bibles(shipped, folder);
  return library_of(shared).with([&](Library& library) { return library.adopt(std::move(scan)); });
}

std::expected<json, std::string> current_translations(Shared& shared) {
  // Listing the folder is cheap; opening every file in it is what a rescan costs.
  std::optional<json> unchanged = library_of(shared).with([](Library& library) -> std::optional<json> {
    if (library.folder_changed()) return std::nullopt;
    return library.translation_list();
  });
  if (unchanged) return *unchanged;
  return refresh_library(shared);
}

namespace {

Reply arm_translations(Call& call) { return current_translations(call.shared); }

Reply arm_books(Call& call) {
  return books_body([&](std::string_view id) { return file_of(call.shared, id); }, call.args);
}

Reply arm_chapter(Call& call) {
  return chapter_body([&](std::string_view id) { return file_of(call.shared, id); }, call.args);
}

Reply arm_search(Call& call) {
  return search_body([&](std::string_view id) { return file_of(call.shared, id); }, call.args,
                     [&] { return typed_reader(call.shared); });
}

Reply arm_search_across(Call& call) {
  AcrossArgs a = across_args(call.args);
  if (trim(a.query).empty()) return json::array();
  std::vector<Source> sources = library_of(call.shared).with([](Library& library) { return library.sources(); });
  return search_across(sources, a.query, a.current, a.limit);
}

constexpr Channel kChannels[] = {
    {"get-translations", arm_translations},
    {"get-books", arm_books},
    {"get-chapter", arm_chapter},
    {"search-verses", arm_search},
    {"search-verses-across-translations", arm_search_across},
    // The Bibles tab (their arms are in catalog.cpp).
    {"get-bibles-overview", overview_arm},
    {"refresh-bibles", refresh_arm},
    {"get-remote-bible-catalog", catalog_arm},
    {"download-bible", download_arm},
    {"delete-installed-bible", delete_arm},
    {"open-bibles-folder", open_folder_arm},
};

}  // namespace

std::span<const Channel> bible_channels() { return kChannels; }

}  // namespace app
