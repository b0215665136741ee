// The live spotter: turns the partial and final transcripts of one utterance into released
// findings (references and quoted verses). It releases early without flickering: from a
// partial only what is certain or what two consecutive partials agree on, from the final
// transcript everything plausible; each finding at most once per utterance, and not again when
// it was the last one released less than 30 s (stream time) earlier.
//
//   scripture::Spotter spotter(std::move(finder), std::move(index));
//   spotter.start_listening();                  // each time the microphone opens
//   for (auto& s : spotter.partial(text, t)) send(s);
//   for (auto& s : spotter.finish(text, t)) send(s);
//
// Owned and called by one thread (the speech worker); not for sharing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scripture/quote.hpp"
#include "scripture/reference.hpp"

namespace scripture {

enum class Source : std::uint8_t { Reference, Quote };

// "Reference" or "Quote", the names the speech events carry.
std::string_view source_name(Source source);

struct Spot {
  std::string book;  // book id
  std::uint32_t chapter = 0;
  std::optional<std::uint32_t> verse;      // always present for quotations
  std::optional<std::uint32_t> verse_end;  // references only
  Source source = Source::Reference;

  // The verse key of book, chapter and verse; a quotation and a reference of one verse share it.
  std::string key() const { return verse_key(book, chapter, verse); }
  bool operator==(const Spot&) const = default;
};

struct Spotter {
  ReferenceFinder finder;
  QuoteIndex quotes;
  std::vector<Spot> released;  // released, or held back as a repeat, in this utterance
  std::optional<std::pair<std::string, float>> last;  // key and stream time of the last release
  std::unordered_map<std::string, std::uint32_t> seen;  // keys of the previous partial -> count

  Spotter(ReferenceFinder finder, QuoteIndex quotes);

  // Spots to send now for a partial transcript at stream time t (seconds).
  std::vector<Spot> partial(std::string_view text, float t);
  // Spots to send now for the final transcript; ends the utterance.
  std::vector<Spot> finish(std::string_view text, float t);
  // The one gate every finding passes; appends to `output` unless held back.
  void release(Spot spot, std::vector<Spot>& output, float t);

  // Listening starts again and the stream time restarts at 0: forget the last release (its
  // time belongs to the previous stream) and any unfinished utterance.
  void start_listening();
};

}  // namespace scripture
