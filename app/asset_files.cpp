/*
 * Decides whether a requested path may be shown as a picture: check_asset resolves both paths,
 * compares them part by part, checks kind and size, and lets image_type judge the first bytes.
 */
#include "asset_files.hpp"

#include <fstream>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

std::optional<std::string> image_type(std::string_view head) {
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
  // Other media share the RIFF container, so the form name at offset 8 decides; bytes 4 to 7 hold
  // the length.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

std::expected<AssetFile, std::string> check_asset(const fs::path& root, const fs::path& requested) {
  const std::string refused = "Access to this file is not allowed.";
  std::error_code ec;
  fs::path file = fs::weakly_canonical(requested, ec);
  if (ec || !file.is_absolute()) return std::unexpected(refused);
  fs::path folder = fs::weakly_canonical(root, ec);
  if (ec || folder.empty()) return std::unexpected(refused);
  // Compared by parts, not as text: for the root /a/img, /a/img2/x.png fails at img2.
  auto f = file.begin();
  for (auto r = folder.begin(); r != folder.end(); ++r, ++f) {
    if (f == file.end() || *f != *r) return std::unexpected(refused);
  }
  if (!fs::is_regular_file(file, ec)) return std::unexpected(refused);
  std::uint64_t size = fs::file_size(file, ec);
  if (ec) return std::unexpected(refused);
  if (size > kMaxAssetBytes) {
    return std::unexpected("The image is larger than " + std::to_string(kMaxAssetBytes >> 20) + " MB.");
  }
  // A file shorter than 16 bytes, or one that cannot be opened, is judged by the bytes read.
  std::ifstream in(file, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  auto type = image_type(std::string_view(head, static_cast<std::size_t>(in.gcount())));
  if (!type) return std::unexpected(std::string("Only images can be shown."));
  return AssetFile{file, size, *type};
}

}  // namespace app
