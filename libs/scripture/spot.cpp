/*
 * Decides when a finding goes out. Both partial and finish run the reference finder and the
 * quotation index over the text and pass what qualifies to release, which holds back repeats by
 * means of `released` and `last`. Counts in `seen` carry over from one partial to the next, so
 * calls must come in stream order. At the end of an utterance finish clears `seen` and `released`
 * but keeps `last`, which lets the 30-second rule reach into the next utterance.
 */
#include "scripture/spot.hpp"

#include <algorithm>

namespace scripture {

namespace {

Spot spot_of(const Reference& r) { return Spot{r.book_id, r.chapter, r.verse, r.verse_end, Source::Reference}; }
Spot spot_of(const Quote& q) { return Spot{q.book, q.chapter, q.verse, std::nullopt, Source::Quote}; }

}  // namespace

std::string_view source_name(Source source) { return source == Source::Quote ? "Quote" : "Reference"; }

Spotter::Spotter(ReferenceFinder f, QuoteIndex q) : finder(std::move(f)), quotes(std::move(q)) {}

void Spotter::start_listening() {
  last.reset();
  released.clear();
  seen.clear();
}

void Spotter::release(Spot spot, std::vector<Spot>& output, float t) {
  std::string key = spot.key();
  if (std::any_of(released.begin(), released.end(), [&](const Spot& s) { return s.key() == key; })) return;
  // A negative difference can only come from a stream clock that restarted; it is no repeat.
  const bool repeat = last && last->first == key && t - last->second >= 0.0f && t - last->second < 30.0f;
  // Updated for a held-back repeat too, so the window restarts: sent at 0 s and held back at 20 s,
  // the same key is still held back at 45 s in a later utterance.
  last = std::make_pair(key, t);
  released.push_back(spot);
  if (!repeat) output.push_back(std::move(spot));
}

std::vector<Spot> Spotter::partial(std::string_view text, float t) {
  std::vector<Spot> out;
  std::unordered_map<std::string, std::uint32_t> new_seen;
  // Reads `seen` but writes `new_seen`, so a verse named twice in one partial counts once: with 1
  // stored, both calls return 2.
  auto count_of = [&](const std::string& key) {
    auto it = seen.find(key);
    std::uint32_t count = 1 + (it == seen.end() ? 0 : it->second);
    new_seen[key] = count;
    return count;
  };

  for (const Reference& r : finder.find(text)) {
    if (r.confidence < 1 || !r.verse) continue;
    Spot spot = spot_of(r);
    std::uint32_t count = count_of(spot.key());
    // A reference at the very end of a partial may still grow ("john 3 16" -> "... 16 to 18").
    if ((r.confidence == 2 && !r.at_end) || count > 1) release(std::move(spot), out, t);
  }

  std::vector<Quote> found = quotes.find(text);
  if (!found.empty()) {
    const Quote& best = found.front();
    bool strong = best.matched > 7 || best.coverage >= 0.7f;
    // The first quotation must lead the second by a fifth: against a score of 5, 6.5 is clear and
    // 5.5 is not.
    bool clear = found.size() == 1 || best.score >= 1.2f * found[1].score;
    if (strong && clear) {
      Spot spot = spot_of(best);
      if (count_of(spot.key()) > 1) release(std::move(spot), out, t);
    }
  }
  // Replaced, not merged: a key absent from this partial starts again at 1.
  seen = std::move(new_seen);
  return out;
}

std::vector<Spot> Spotter::finish(std::string_view text, float t) {
  std::vector<Spot> out;
  std::vector<Reference> kept;
  for (Reference& r : finder.find(text))
    if (r.confidence >= 1) kept.push_back(std::move(r));
  // Verses go first, so a chapter named earlier in the text than its verse is still found covered
  // below.
  for (const Reference& r : kept)
    if (r.verse) release(spot_of(r), out, t);
  for (const Reference& r : kept) {
    if (r.verse) continue;
    // A verse of this chapter already went out in this utterance: the chapter adds nothing.
    bool covered = std::any_of(released.begin(), released.end(),
                               [&](const Spot& s) { return s.book == r.book_id && s.chapter == r.chapter; });
    if (!covered) release(spot_of(r), out, t);
  }

  std::vector<Quote> found = quotes.find(text);
  for (std::size_t k = 0; k < found.size(); ++k) {
    const Quote& q = found[k];
    // Eight matched words pass the first quotation at any coverage; a later one also needs
    // coverage of 0.6.
    bool pass = k == 0 ? (q.matched > 7 || q.coverage >= 0.7f || (q.matched == 7 && q.coverage >= 0.6f))
                       : (q.matched > 6 && q.coverage >= 0.6f);
    if (pass) release(spot_of(q), out, t);
  }
  seen.clear();
  released.clear();
  return out;
}

}  // namespace scripture
