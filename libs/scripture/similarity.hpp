// String similarity over Unicode code points, for near-miss book names. ASCII texts (almost
// every heard word) are compared byte by byte; nothing is allocated for texts of up to 64
// characters.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace scripture {

// Jaro similarity with the Winkler prefix bonus (0.1 per shared leading character, at most four,
// applied when the Jaro similarity exceeds 0.7). Two empty texts are identical (1).
double jaro_winkler(std::string_view a, std::string_view b);

// 1 - Levenshtein distance / the longer length, in code points; two empty texts give 1.
double normalized_levenshtein(std::string_view a, std::string_view b);

// How often each letter a to z occurs in a text, worked out once for many comparisons.
struct Letters {
  // a to z, then six zeros: 32 bytes that two vector instructions compare at once.
  alignas(32) std::array<std::uint8_t, 32> count{};  // held at 255
  bool only_letters = true;                          // nothing but a to z
  static Letters of(std::string_view text);
};

// How many letters the two texts have in common, each letter counted as often as in both.
std::size_t shared_letters(const Letters& a, const Letters& b);

// False only when neither jaro_winkler(a, b) >= jaro_winkler_at_least nor
// normalized_levenshtein(a, b) > levenshtein_above can hold, judged from the lengths and the
// letters the two texts share: a cheap test that spares the measures for most pairs. Texts with
// other characters than a to z are always worth measuring.
bool may_be_similar(std::string_view a, const Letters& a_letters, std::string_view b, const Letters& b_letters,
                    double jaro_winkler_at_least, double levenshtein_above);

}  // namespace scripture
