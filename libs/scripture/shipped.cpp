/*
 * Builds the matching objects from one database path: the canon goes into a finder, and that
 * finder into the spotter. Each step hands its error back at once, so after a failed canon the
 * quotation index is not read.
 */
#include "scripture/shipped.hpp"

#include "scripture/canon.hpp"
#include "scripture/quote.hpp"
#include "scripture/reference.hpp"
#include "scripture/terms.hpp"

namespace scripture {

const std::vector<std::string> kShippedTranslations = {"eng_kjv", "eng_nkjv", "eng_web"};
const std::string kCanonTranslation = "eng_kjv";

std::expected<ReferenceFinder, std::string> build_finder(const std::string& bible_db) {
  auto canon = Canon::from_db(bible_db, kCanonTranslation);
  if (!canon) return std::unexpected(canon.error());
  return ReferenceFinder(std::move(*canon), bundled_terms());
}

std::expected<Spotter, std::string> build_matcher(const std::string& bible_db) {
  auto finder = build_finder(bible_db);
  if (!finder) return std::unexpected(finder.error());
  auto quotes = QuoteIndex::from_db(bible_db, kShippedTranslations);
  if (!quotes) return std::unexpected(quotes.error());
  // Both parts are moved in, so the spotter owns them.
  return Spotter(std::move(*finder), std::move(*quotes));
}

}  // namespace scripture
