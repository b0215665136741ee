/*
 * Turns the packed block linked into the executable into a path-to-bytes map and answers look-ups
 * from it. load_pages walks the block with one moving cursor and fills the map; until it has run,
 * page finds nothing. Keys and values are views into the block itself, so no file is copied and
 * results stay valid for the whole run. The map has no lock, so loading must finish before other
 * threads look anything up.
 */
#include "platform/pages.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

extern "C" {
extern const unsigned char selvane_pages_start[];
extern const unsigned char selvane_pages_end[];
}

namespace app::platform {
namespace {

std::unordered_map<std::string_view, std::string_view>& index() {
  static std::unordered_map<std::string_view, std::string_view> files;
  return files;
}

// Moves the caller's cursor past the number. Shifting byte by byte works at any alignment: 01 02
// and six zeros give 513.
std::uint64_t read_u64(const unsigned char*& cursor, const unsigned char* end) {
  if (end - cursor < 8) throw std::runtime_error("embedded pages are damaged");
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(cursor[i]) << (8 * i);
  cursor += 8;
  return value;
}

}  // namespace

// Layout: "SELVPAGE", file count, then per file: path length, path, size, bytes (little-endian
// 64-bit numbers).
void load_pages() {
  const unsigned char* cursor = selvane_pages_start;
  const unsigned char* end = selvane_pages_end;
  if (end - cursor < 8 || std::memcmp(cursor, "SELVPAGE", 8) != 0) throw std::runtime_error("embedded pages are damaged");
  cursor += 8;
  auto count = read_u64(cursor, end);
  auto& files = index();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto name_size = read_u64(cursor, end);
    // Compared with the bytes left, not added to the cursor, so a huge length cannot overflow the
    // pointer.
    if (static_cast<std::uint64_t>(end - cursor) < name_size) throw std::runtime_error("embedded pages are damaged");
    std::string_view name(reinterpret_cast<const char*>(cursor), name_size);
    cursor += name_size;
    auto size = read_u64(cursor, end);
    if (static_cast<std::uint64_t>(end - cursor) < size) throw std::runtime_error("embedded pages are damaged");
    // A repeated path keeps the later bytes.
    files[name] = std::string_view(reinterpret_cast<const char*>(cursor), size);
    cursor += size;
  }
}

// The match is exact, so "/index.html" does not find "index.html".
std::optional<std::string_view> page(std::string_view path) {
  auto it = index().find(path);
  if (it == index().end()) return std::nullopt;
  return it->second;
}

std::string_view media_type(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},        {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},   {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},       {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},    {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".txt", "text/plain"},      {".wasm", "application/wasm"}, {".map", "application/json"},
  };
  for (auto [ext, type] : types) {
    // Case counts: "A.PNG" gets the fallback type. The size test keeps the subtraction from
    // wrapping.
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace app::platform
