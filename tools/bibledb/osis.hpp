#pragma once
// Turning a SWORD module export (mod2imp) into plain verse texts.
//
//   for (const bibledb::ImpEntry& e : bibledb::parse_imp(export_text)) {
//     auto key = bibledb::parse_key(e.key);       // "I Samuel 3:10" -> {"I Samuel", 3, 10}
//     std::string text = bibledb::plain_text(e.body);
//   }
//
// The plain text keeps the words of a verse and nothing else: notes, titles and speaker
// headings go with their contents, the text ends where the chapter or the book ends (back
// matter such as a glossary follows there), every other tag goes and leaves its words, and the words of
// Jesus (<q who="Jesus">) are enclosed between U+001E and U+001F. Those two characters are
// control characters that some text tools treat as white space, so the white-space handling
// here only ever looks at ASCII space, tab, carriage return and line feed.
//
// Pure functions; safe to call from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bibledb {

inline constexpr char kJesusOpen = '\x1e';
inline constexpr char kJesusClose = '\x1f';

// One "$$$key" line of an export and the lines that follow it up to the next key.
struct ImpEntry {
  std::string key;
  std::string body;
};

struct VerseKey {
  std::string book;  // the module's book name ("Revelation of John")
  int chapter = 0;
  int verse = 0;
};

std::vector<ImpEntry> parse_imp(std::string_view text);

// "Song of Solomon 2:4" -> {"Song of Solomon", 2, 4}; nothing for headings ("[ Module Heading ]").
std::optional<VerseKey> parse_key(std::string_view key);

// The verse text of one entry's OSIS markup (see above). Never throws.
std::string plain_text(std::string_view osis);

// Whether a verse text's markers open and close in turn, starting with an opening one and
// ending closed.
bool markers_balanced(std::string_view text);

}  // namespace bibledb
