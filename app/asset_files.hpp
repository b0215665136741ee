#pragma once
// Local files the pages may load through the asset scheme: the background images kept in the
// profiles folder. A page can name any path, so each request is checked here before the shell
// streams the file: it must lie inside the folder once links and ".." are resolved, be a regular
// file whose first bytes are those of a picture, and fit under a size cap, so that no page can
// read other files or have a 400 MB file pulled through the window thread.
//
//   auto file = app::check_asset(profiles_folder, requested);
//   if (!file) refuse(file.error());            // "Only images can be shown."
//   else stream(file->path, file->size, file->type);
//
// Threads: check_asset touches the file system; call it off the window thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::uint64_t kMaxAssetBytes = 64ull << 20;

struct AssetFile {
  std::filesystem::path path;  // resolved
  std::uint64_t size = 0;
  std::string type;  // the media type its first bytes show
};

// "Access to this file is not allowed." (outside the folder, missing, not a regular file),
// "Only images can be shown.", "The image is larger than 64 MB."
std::expected<AssetFile, std::string> check_asset(const std::filesystem::path& root,
                                                  const std::filesystem::path& requested);

// The media type of a picture by its first bytes (PNG, JPEG, GIF, WebP), or nothing.
std::optional<std::string> image_type(std::string_view head);

}  // namespace app
