#include "core/json_text.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace app {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementEscape = "\\ufffd";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at` (the backslash), or -1.
int escape_unit(std::string_view text, std::size_t at) {
  // The length test comes first, so callers may pass a position at or past the end and get -1.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    int digit = hex_value(text[at + k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Both tests are false for -1, so the result of escape_unit can be passed in unchecked.
bool is_high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length of the well-formed UTF-8 sequence at `at`, or 0. Encoded surrogates (the way some
// converters write a lone UTF-16 half) are not well-formed.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  unsigned char lead = byte(0);
  // C0 and C1 could only start overlong forms and F5 upwards lies beyond Unicode, so they get 0,
  // as does a stray continuation byte. ASCII gets 0 too: callers handle it before.
  std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  // Four lead bytes allow only part of the continuation range for their second byte. ED A0 BD has
  // the right shape for three bytes, yet encodes the surrogate D83D and is turned down here.
  unsigned char second = byte(1);
  if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate
  if (lead == 0xF0 && second < 0x90) return 0;  // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
  return n;
}

// How many bytes an ill-formed sequence at `at` spans: an encoded surrogate counts as one
// character, any other bad byte alone.
std::size_t bad_length(std::string_view text, std::size_t at) {
  // ED A0 BD becomes one U+FFFD instead of three; the two halves of an encoded pair become one
  // each.
  if (at + 3 <= text.size() && static_cast<unsigned char>(text[at]) == 0xED &&
      (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0xA0 && (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80) {
    return 3;
  }
  return 1;
}

// Whole units of 1024 * 1024 bytes, rounded down: 8u << 20 reads "8 MB".
std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

std::string repair_unicode(std::string_view text) {
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (std::size_t n = utf8_length(text, i)) {
        out.append(text.substr(i, n));
        i += n;
      } else {
        out.append(kReplacementUtf8);
        i += bad_length(text, i);
      }
      continue;
    }
    if (c == '"') {
      in_string = !in_string;
    } else if (c == '\\' && in_string) {
      int unit = escape_unit(text, i);
      if (is_high(unit) && is_low(escape_unit(text, i + 6))) {
        out.append(text.substr(i, 12));
        i += 12;
      } else if (is_high(unit) || is_low(unit)) {
        out.append(kReplacementEscape);
        i += 6;
      } else {
        // Any other escape is copied whole, so an escaped quote does not end the string.
        out.append(text.substr(i, i + 1 < text.size() ? 2 : 1));
        i += 2;
      }
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Counts brackets without matching their kinds, since the parser judges validity later.
// {"a":[1,"]"]} gives 2, because the bracket in the string is skipped.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stopping at 0 keeps a surplus closing bracket from wrapping the unsigned count around to a
      // huge depth.
      --depth;
    }
  }
  return deepest;
}

std::expected<json, JsonRefusal> parse_limited(std::string_view text, std::string_view what, std::size_t max_bytes,
                                               std::size_t max_depth) {
  using Kind = JsonRefusal::Kind;
  std::string subject(what);
  if (text.size() > max_bytes) {
    return std::unexpected(JsonRefusal{Kind::too_large, subject + " is larger than " + megabytes(max_bytes) + "."});
  }
  // The limit itself is allowed: with 64, a depth of 64 passes and 65 is refused.
  if (nesting_depth(text) > max_depth) {
    return std::unexpected(
        JsonRefusal{Kind::too_deep, subject + " is nested more than " + std::to_string(max_depth) + " levels deep."});
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
  json parsed = json::parse(repair_unicode(text), nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(JsonRefusal{Kind::invalid, subject + " is not valid JSON."});
  return parsed;
}

bool holds_nul(const json& value) {
  // Iterative, so that no value can overflow the stack here.
  std::vector<const json*> pending{&value};
  while (!pending.empty()) {
    const json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      if (v->get_ref<const std::string&>().find('\0') != std::string::npos) return true;
    } else if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (it.key().find('\0') != std::string::npos) return true;
        pending.push_back(&*it);
      }
    } else if (v->is_array()) {
      for (const json& item : *v) pending.push_back(&item);
    }
  }
  return false;
}

std::size_t json_depth(const json& value) {
  // Iterative for the same reason as holds_nul.
  std::size_t deepest = 0;
  // Each entry pairs a value with the number of containers around it. For {"a":[1]} the object has
  // 0 above it and counts 1, the array counts 2, and the scalar is skipped.
  std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [v, above] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    std::size_t depth = above + 1;
    if (depth > deepest) deepest = depth;
    for (const json& item : *v) pending.emplace_back(&item, depth);
  }
  return deepest;
}

}  // namespace app
