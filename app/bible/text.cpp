// Query trimming, the LIKE pattern of a query, and the reference line of a verse payload.
#include "bible/text.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "bible/bible.hpp"

namespace app {
namespace {

// What Unicode counts as white space. The words-of-Jesus markers U+001E and U+001F are not,
// although some libraries treat them so; a query never loses them.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (n == 1 || i + n > s.size()) return {b, 1};
  std::uint32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto [cp, n] = decode_at(s, begin);
    if (!is_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = begin;  // one past the last character that is not white space
  for (std::size_t i = begin; i < s.size();) {
    auto [cp, n] = decode_at(s, i);
    i += n;
    if (!is_white_space(cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

std::string escape_like(std::string_view query) {
  std::string out;
  for (char c : trim(query)) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string format_reference(const json& payload, bool show_short_name) {
  auto member = [&](std::string_view key) -> const json* {
    if (!payload.is_object()) return nullptr;
    auto found = payload.find(key);
    return found == payload.end() ? nullptr : &*found;
  };
  auto as_text = [](const json* value) -> std::optional<std::string> {
    if (value && value->is_number()) return value->dump();
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;  // the page would have shown "undefined"
  };
  const json* name = member("bookName");
  std::string reference = name && name->is_string() ? name->get<std::string>() : "";
  const json* chapter = member("chapter") ? member("chapter") : member("chapterNumber");
  reference += ' ';
  reference += as_text(chapter).value_or("undefined");
  // A reference without a verse names the chapter, rather than putting "undefined" on screen.
  if (auto verse = as_text(member("verse"))) {
    reference += ':';
    reference += *verse;
  }
  if (show_short_name) {
    const json* short_name = member("translationShortName");
    if (short_name && short_name->is_string() && !short_name->get<std::string>().empty()) {
      reference += " (" + short_name->get<std::string>() + ")";
    }
  }
  return reference;
}

}  // namespace app
