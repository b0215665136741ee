#pragma once
// The Bible library's part of Shared (see core/shared_part.hpp).
#include <filesystem>
#include <set>

#include "bible/bible.hpp"
#include "core/guarded.hpp"

namespace app {

struct Shared;

Guarded<Library>& library_of(Shared& shared);
// The targets of the Bible downloads running now.
Guarded<std::set<std::filesystem::path>>& bible_downloads_of(Shared& shared);

}  // namespace app
