#pragma once
// The Bible library's part of Shared (see core/shared_part.hpp).
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "bible/bible.hpp"
#include "core/guarded.hpp"

namespace scripture {
struct ReferenceFinder;
}

namespace app {

struct Shared;

Guarded<Library>& library_of(Shared& shared);
// The targets of the Bible downloads running now.
Guarded<std::set<std::filesystem::path>>& bible_downloads_of(Shared& shared);
// The reference finder that reads a typed reference in a word search (see typed_reference.hpp);
// nothing until the first search tries to build it, then the finder, or null when the shipped
// file could not be read.
Guarded<std::optional<std::shared_ptr<const scripture::ReferenceFinder>>>& reference_finder_of(Shared& shared);

}  // namespace app
