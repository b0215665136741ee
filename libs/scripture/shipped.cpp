#include "scripture/shipped.hpp"

#include "scripture/canon.hpp"
#include "scripture/quote.hpp"
#include "scripture/reference.hpp"
#include "scripture/terms.hpp"

namespace scripture {

const std::vector<std::string> kShippedTranslations = {"eng_kjv", "eng_nkjv", "eng_web"};

std::expected<Spotter, std::string> build_matcher(const std::string& bible_db) {
  auto canon = Canon::from_db(bible_db, "eng_kjv");
  if (!canon) return std::unexpected(canon.error());
  auto quotes = QuoteIndex::from_db(bible_db, kShippedTranslations);
  if (!quotes) return std::unexpected(quotes.error());
  return Spotter(ReferenceFinder(std::move(*canon), bundled_terms()), std::move(*quotes));
}

}  // namespace scripture
