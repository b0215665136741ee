#pragma once
// Text helpers the library's files share.
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// The query without the white space Unicode knows at either end (the words-of-Jesus markers
// U+001E and U+001F stay).
std::string_view trim(std::string_view s);

// A path as the library's sentences name it.
inline std::string path_text(const std::filesystem::path& path) { return path.string(); }

}  // namespace app
