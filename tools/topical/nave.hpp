// Turns the SWORD export of Nave's Topical Bible (the text `mod2imp Nave` writes) into the
// links of the topical table: one topic per headword, every scripture reference under it one
// link, checked against the chapter sizes of the shipped canon.
//
//   auto table = topical::build(imp_text, chapter_sizes);
//   std::string tsv = topical::write(table, notice, 1);
//
// The export tags a few references wrongly; `build` repairs the two kinds it knows (see
// nave.cpp) and counts everything it drops, so a build log shows what the table lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace topical {

// For each of the 66 books in canonical order, the last verse of each chapter.
using ChapterSizes = std::vector<std::vector<std::uint16_t>>;

// Start and end as BBCCCVVV values; end is 0 for a single verse.
struct Link {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  auto operator<=>(const Link&) const = default;
};

struct Topic {
  std::string name;
  std::vector<Link> links;  // ascending, without repeats
};

struct Counts {
  std::size_t headwords = 0;
  std::size_t references = 0;        // osisRef attributes read
  std::size_t links = 0;             // lines written
  std::size_t duplicates = 0;        // links already listed under the same topic
  std::size_t outside_canon = 0;     // books outside the 66 (apocrypha)
  std::size_t not_in_canon = 0;      // chapter or verse that the canon does not have
  std::size_t unreadable = 0;        // osisRef values that do not parse
  std::size_t ends_clamped = 0;      // range ends past the chapter's last verse
  std::size_t repaired_one_chapter = 0;    // "Jude 1" + ":9" read as Jude 1:9
  std::size_t repaired_numbered_book = 0;  // "Azariah 2" + "Ch 31:10" read as 2 Chronicles 31:10
  std::size_t topics = 0;
  std::size_t headwords_without_links = 0;
  std::size_t headwords_without_name = 0;
};

struct Table {
  std::vector<Topic> topics;  // in order of first appearance
  Counts counts;
};

// The topic name of a headword: lower-case ASCII letters, digits, spaces and hyphens
// ("ALPHEUS (ALPHAEUS)" gives "alpheus alphaeus"; "FULLER'S FIELD" gives "fullers field").
std::string topic_name(std::string_view headword);

Table build(std::string_view imp, const ChapterSizes& chapters);

// The steps of build, in order. The entries of the export: each "$$$HEADWORD" line with the
// text up to the next such line (the headword without trailing white space).
struct Entry {
  std::string_view headword;
  std::string_view body;
  bool operator==(const Entry&) const = default;
};
std::vector<Entry> entries(std::string_view imp);

// The references of an entry's text: each <ref osisRef="..."> with the text it shows and the
// plain text after it up to the next tag (both empty when the tag is not closed).
struct TaggedRef {
  std::string_view osis;
  std::string_view display;
  std::string_view after;
  bool operator==(const TaggedRef&) const = default;
};
std::vector<TaggedRef> tagged_refs(std::string_view body);

// The table text: the notice line, then topic<TAB>start<TAB>end<TAB>votes lines, every link with
// the same votes, or with votes[topic][link].
std::string write(const Table& table, std::string_view notice, std::uint32_t votes);
std::string write(const Table& table, std::string_view notice, const std::vector<std::vector<std::uint32_t>>& votes);

}  // namespace topical
