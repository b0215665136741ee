// String similarity over Unicode code points, for near-miss book names.
#pragma once

#include <string_view>

namespace scripture {

// Jaro similarity with the Winkler prefix bonus (0.1 per shared leading character, at most four,
// applied when the Jaro similarity exceeds 0.7). Two empty texts are identical (1).
double jaro_winkler(std::string_view a, std::string_view b);

// 1 - Levenshtein distance / the longer length, in code points; two empty texts give 1.
double normalized_levenshtein(std::string_view a, std::string_view b);

}  // namespace scripture
