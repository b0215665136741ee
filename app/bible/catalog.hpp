#pragma once
// The Bibles tab's side of the library: the overview of shipped and installed translations, the
// online catalogue with its installed marking, where a download goes, deletion of installed
// files, and the folder the operator can open.
//
//   json view = bible_overview(library);                  // {bundledDbPath, ..., userFiles, ...}
//   json reply = catalog_result(library, url, document);   // items marked installed or not
//   fs::path target = download_target(library, "../../evil name.db");   // <folder>/evil_name.db
//   auto removed = delete_installed(shared, "eng_asv");    // {ok, fileName, deletedPath, ...}
//
// The catalogue lives on a web service outside the system; its address is a build setting
// (none in the default build) that the environment variable BIBLE_CATALOG_URL replaces.
//
// Threads: the functions over a Library run under the caller's library lock and open no file;
// those over Shared read the Bible files without the lock (refresh_library) and take it only to
// install and read the list. Nothing here waits on the network.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bible/bible.hpp"
#include "core/channel.hpp"
#include "core/json.hpp"

namespace app {

struct Shared;

// The built-in catalogue address of this build, or nothing when the build has none.
std::optional<std::string> default_catalog_url();
// BIBLE_CATALOG_URL when it is set to valid UTF-8 and not empty, else the built-in address.
std::optional<std::string> remote_catalog_url();

// {bundledDbPath, userBiblesDir, builtin, installed, userFiles, remoteCatalogUrl, leftOut} of
// the list as it stands (the channel refreshes first). leftOut names each copy of a translation
// that a user file holds but another file keeps: [{translationId, fileName, path, message}].
json bible_overview(const Library& library);

inline constexpr std::string_view kNotACatalogue = "The online catalogue sent something that is not a catalogue.";
inline constexpr std::string_view kNoCatalogueList = "The online catalogue sent no list of translations.";

// The items of a catalogue document: a bare array, or the array under `items`, else `bibles`;
// nothing when the document holds no such list (`items` present but not an array included).
std::optional<json> catalog_items(json document);
// Sets `installed` and `installedSource` on every object item: a translation with the item's id,
// else an installed file with the item's `fileName` (ignoring case).
void annotate(const Library& library, json& items);
// {configured, online: true, url, items (annotated), installedCount, message: null}; a document
// without a list is the failure reply with kNoCatalogueList. Only objects that name their
// translation (a non-empty `id`, else `translationId`) are items; the rest of the list is left out.
json catalog_result(const Library& library, std::string_view url, json document);
// {configured, online: false, url, items: [], message}.
json catalog_failure(std::optional<std::string_view> url, std::string_view message);

// The file a download of `wanted` installs into: its last path component, every character other
// than ASCII letters, digits, "-", "." and "_" replaced by "_", ".db" added unless it is already
// a Bible file name; "bible.db" when nothing usable is left.
std::filesystem::path download_target(const Library& library, std::string_view wanted);

// Removes the installed file holding the translation (with every translation in it):
// "Unknown translation: {id}", "Only installed Bibles can be deleted.", "Bible file is not in the
// Selvane Bibles folder." or the operating system's text. The library is refreshed before and after.
std::expected<json, std::string> delete_installed(Shared& shared, std::string_view translation_id);

// The file name of a path as text (invalid UTF-8 replaced), or nothing when it has none.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// The arms of bible/channels.cpp for the Bibles tab: "get-bibles-overview", "refresh-bibles",
// "get-remote-bible-catalog", "download-bible", "delete-installed-bible", "open-bibles-folder".
Reply overview_arm(Call& call);
Reply refresh_arm(Call& call);
Reply catalog_arm(Call& call);
Reply download_arm(Call& call);
Reply delete_arm(Call& call);
Reply open_folder_arm(Call& call);

}  // namespace app
