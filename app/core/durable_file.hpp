// Files that survive a crash or a power cut: a whole file replaced in one rename, and the flushes
// that make a file's data and a rename in a folder reach the disk.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// The system's sentence for an errno value.
std::string errno_text(int error);

// Writes `text` to a temporary file of its own beside `path` ("<path>.tmp-<pid>-<n>"), flushes it
// to the disk and renames it over `path`. On any failure the temporary file is removed and `path`
// is left as it was. The folder is not flushed: see flush_folder.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text);

// Flushes a file's data to the disk.
std::expected<void, std::string> flush_file(const std::filesystem::path& file);

// Flushes a folder, so that a rename in it lasts. A file system that cannot flush folders
// (EINVAL) counts as done.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);

}  // namespace app
