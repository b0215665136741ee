#pragma once
// JSON text from outside the process (page messages, the settings file), read with limits.
//
//   auto message = app::parse_limited(raw, "The request", app::kMaxMessageBytes);
//   if (!message) return reject(message.error());   // "The request is nested more than 64 levels deep."
//
// A value nested thousands of levels deep parses, but every later copy, comparison or dump of it
// recurses once per level and overflows the stack; a few megabytes of text hold hundreds of
// thousands of levels. So depth and size are checked on the text itself, before parsing.
//
// Text cut inside an emoji carries half of a UTF-16 surrogate pair ("\ud83d" without its
// partner), which JSON allows but UTF-8 cannot hold: such an escape becomes U+FFFD, and so does
// any byte sequence that is not UTF-8, so one broken character never costs the whole message.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace app {

inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxMessageBytes = 8u << 20;

// The text with lone surrogate escapes and bytes that are not UTF-8 replaced by U+FFFD.
std::string repair_unicode(std::string_view text);

// How deeply arrays and objects nest in the text (0 for a scalar); strings are skipped.
std::size_t nesting_depth(std::string_view text);

// Why a text was refused, with the sentence that says so.
struct JsonRefusal {
  enum class Kind { too_large, too_deep, invalid } kind;
  std::string sentence;  // starts with the `what` given to parse_limited
};

// Parses `text` after repair_unicode. Refuses with "{what} is larger than 8 MB.",
// "{what} is nested more than 64 levels deep." or "{what} is not valid JSON."
std::expected<json, JsonRefusal> parse_limited(std::string_view text, std::string_view what, std::size_t max_bytes,
                                               std::size_t max_depth = kMaxJsonDepth);

// Whether any text in the value (a string or an object key) holds a NUL character.
bool holds_nul(const json& value);

// How deeply arrays and objects nest in a parsed value, as nesting_depth counts its text.
std::size_t json_depth(const json& value);

}  // namespace app
