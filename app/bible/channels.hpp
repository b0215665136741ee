#pragma once
// The channels of the Bible library: translations, books, chapters and verse search, and the
// Bibles tab's overview, online catalogue, downloads and deletion.
#include <span>

#include "core/channel.hpp"

namespace app {

// "get-translations", "get-books", "get-chapter", "search-verses",
// "search-verses-across-translations"; and the Bibles tab's "get-bibles-overview",
// "refresh-bibles", "get-remote-bible-catalog", "download-bible", "delete-installed-bible",
// "open-bibles-folder".
std::span<const Channel> bible_channels();

}  // namespace app
