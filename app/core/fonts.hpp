#pragma once
// The installed font families offered by the style editor.
//
// system_fonts scans every font of the system through fontconfig, which is slow: callers run it
// on the blocking pool and cache the answer (the `fonts` member of Shared).
#include <string>
#include <vector>

namespace app {

// The first family name of every installed face, tidied by tidy_font_names.
std::vector<std::string> system_fonts();

// Drops hidden names (a leading "."), sorts by the lower-case form (stable, so names differing
// only in case keep their scan order), removes every exact duplicate, and falls back to a fixed
// list when nothing is left.
std::vector<std::string> tidy_font_names(std::vector<std::string> names);

}  // namespace app
