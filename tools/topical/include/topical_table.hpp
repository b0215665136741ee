// The topical table built into the executable: the text that `Topical::parse` reads.
#pragma once

#include <string_view>

namespace scripture {

// The whole table, its "#" notice line first; lives as long as the process.
std::string_view embedded_topical_table();

}  // namespace scripture
