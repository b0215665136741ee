// Checks of session notes written by the local AI helper against the text they were written
// from (the session log, or the notes being revised): references the source never cites,
// quotations it does not contain, verses written out that nobody cited.
//
//   auto problems = scripture::notes::check(finder, index, source, note);
//   std::optional<std::string> kept = scripture::notes::repair(finder, index, source, note);
//
// The functions keep no state and only read the finder and the index, so any number of checks
// may run at once over one shared pair. None of them fails.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/quote.hpp"
#include "scripture/reference.hpp"

namespace scripture::notes {

enum class ProblemKind {
  ExtraReference,   // text: a verse key the note cites and the source does not
  UnmatchedPhrase,  // text: words in quotation marks that the source does not contain
  WrittenOutVerse,  // text: the key of a verse a sentence writes out and the source does not cite
};

struct Problem {
  ProblemKind kind;
  std::string text;
  bool operator==(const Problem&) const = default;
};

// An entry of the session log: its reference and text, and what stands for it when that cites
// no verse (such as a search query).
struct LogItem {
  std::string text;
  std::optional<std::string> query;
};

// Verse keys ("JHN 3:16") in ascending byte order, without repeats.
using KeySet = std::set<std::string>;

// The keys of the references with a verse; a range gives the key of its first verse.
KeySet verse_keys(const ReferenceFinder& finder, std::string_view text);

// The words of the text reduced as the quotation index reduces them; a piece that reduces to
// nothing stays as an empty word.
std::vector<std::string> plain(std::string_view text);

// What the note says beyond its source: extra references (ascending), then unmatched phrases
// and written-out verses, each in order of appearance. A verse is looked for in every sentence
// (cut at line feeds and ". ! ?", not at ";", which splits a verse into pieces too short to be
// recognised) and in every quoted phrase as a whole. The source may be the JSON text of a
// log, whose line breaks are escapes ("\n"); it is read with those escapes decoded.
std::vector<Problem> check(const ReferenceFinder& finder, const QuoteIndex& index, std::string_view source,
                           std::string_view note);

// The candidate unchanged when it has no problem; else a copy without its unmatched
// quotations and its offending lines, when that copy passes and is not blank; else nothing.
std::optional<std::string> repair(const ReferenceFinder& finder, const QuoteIndex& index,
                                  std::string_view source, std::string_view candidate);

// Ascending indexes of the log items that the note does not cover.
std::vector<std::size_t> missing(const ReferenceFinder& finder, std::span<const LogItem> items,
                                 std::string_view note);

// Whether the note holds anything of its source: a line other than a section title that cites a
// verse of the source or shares a word of three letters or more with it. A note of bare section
// titles, or of words the source never used, holds nothing of it.
bool holds_source_content(const ReferenceFinder& finder, std::string_view source, std::string_view note);

// The note with every verse reference of `earlier` that it left out given back: the lines of
// `earlier` that cite a dropped verse, each once, at the end of the note's "Scriptures
// referenced" section (a new one at the end when it has none). The note as it is when it
// dropped nothing.
std::string restore_references(const ReferenceFinder& finder, std::string_view earlier, std::string_view note);

// The system text of a summarise (revise false) or revise (revise true) request.
std::string transform_system(bool revise, std::string_view instructions);

}  // namespace scripture::notes
