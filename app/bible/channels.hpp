#pragma once
// The channels of the Bible library: translations, books, chapters and verse search.
#include <span>

#include "core/channel.hpp"

namespace app {

// "get-translations", "get-books", "get-chapter", "search-verses",
// "search-verses-across-translations".
std::span<const Channel> bible_channels();

}  // namespace app
