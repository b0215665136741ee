// Small text helpers shared by the scripture modules: full Unicode lower-casing and the
// "alphanumeric" test (Unicode alphabetic or numeric), with fast paths for ASCII, which is
// almost all of what a recogniser writes. Internal to the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scripture::unicode {

// Full lower-case mapping of a UTF-8 text (one character may become several).
std::string lower(std::string_view text);

// Unicode alphabetic, or numeric (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t c);
bool is_alphabetic(char32_t c);

// Decodes one code point at `pos` and advances it; malformed bytes decode as U+FFFD.
char32_t next(std::string_view text, std::size_t& pos);
void append(std::string& out, char32_t c);

std::u32string code_points(std::string_view text);

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace scripture::unicode
