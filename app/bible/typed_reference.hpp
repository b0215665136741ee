#pragma once
// A word search whose text reads as one typed reference ("john 3:16", "first john 4 8",
// "john chapter 3 verse 16", "psalm 119:105-112") answers that passage first, then the verses
// whose words match. The reading is the reference finder's (libs/scripture), the one that reads
// transcripts and notes, over the shipped canon; it is built once, on the first search.
//
//   auto passage = typed_passage(finder, "first john 4 8");  // 1JN 4, verses 8 to 8
//   json rows = passage_first(*passage, chapter_rows, hits, 50);
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace scripture {
struct ReferenceFinder;
}

namespace app {

struct Shared;

struct Passage {
  std::string book_id;
  std::uint32_t chapter = 0;
  std::uint32_t first = 0;  // a chapter alone starts at its first verse
  std::uint32_t last = 0;
};

// The passage `text` names when the finder reads the whole of it as one reference, from its
// first word to its last; nothing for any other text ("love one another", "for god so loved
// the world, john 3:16").
std::optional<Passage> typed_passage(const scripture::ReferenceFinder& finder, std::string_view text);

// The passage's verses out of `chapter_rows` (chapter verse records of its chapter), as search
// hits, then the hits that are not among them, at most `limit` rows in all.
json passage_first(const Passage& passage, const json& chapter_rows, const json& hits, std::size_t limit);

// The finder of the word search, built on first use from the shipped database; nothing when
// that cannot be read (the search then reads words only).
std::shared_ptr<const scripture::ReferenceFinder> typed_reader(Shared& shared);

}  // namespace app
