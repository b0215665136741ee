// Word stems for comparing topic names with other words: the Snowball English stemmer after
// the King James verb endings -eth and -est are taken off, so "forgiveness", "forgiveth" and
// "forgiving" meet, and so do "enemies" and "enemy".
//
//   scripture::stem("forgiveness");   // "forgiv"
//   scripture::stems("Love your enemies");   // {"love", "your", "enemi"}
//
// Safe to call from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scripture {

// One lower-case word (ASCII letters and digits) to its stem; the word itself when the stemmer
// cannot run.
std::string stem(std::string word);

// Stems of the words of a text: runs of ASCII letters and digits, lower-cased, apostrophes
// (also U+2019) dropped inside a word, then `stem`.
std::vector<std::string> stems(std::string_view text);

}  // namespace scripture
