#pragma once
// The pages embedded into the executable at build time (a packed copy of the staged ui folder).
#include <optional>
#include <string>
#include <string_view>

namespace app::platform {

// Reads the packed index once; throws when the packed data is damaged.
void load_pages();

// The bytes of one page file by its path inside the folder ("index.html", "js/core/app.js").
std::optional<std::string_view> page(std::string_view path);

// The media type for a file name, by its extension.
std::string_view media_type(std::string_view path);

}  // namespace app::platform
