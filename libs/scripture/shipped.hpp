// What the scripture engine reads from the shipped Bible database: the translations whose
// wording quotations and topic words are matched against, and the matcher the speech worker
// listens with. Every reader of the shipped file takes its list from here, so a translation
// added to the file is heard in quotations and found by topic search alike.
//
//   auto spotter = scripture::build_matcher("resources/bible.db");  // a few seconds: not on the UI thread
//   if (!spotter) std::fprintf(stderr, "%s\n", spotter.error().c_str());
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "scripture/reference.hpp"
#include "scripture/spot.hpp"

namespace scripture {

// The translation whose canon checks chapter and verse numbers, in every reader of the file.
extern const std::string kCanonTranslation;

// In this order; a translation the file lacks adds nothing (the NKJV is read when a build of the
// file carries it).
extern const std::vector<std::string> kShippedTranslations;

// The reference finder over the canon of kCanonTranslation and the bundled vocabulary. Fails
// with the database library's error text.
std::expected<ReferenceFinder, std::string> build_finder(const std::string& bible_db);

// The live spotter: build_finder's finder and the quotation index of kShippedTranslations.
// Fails with the database library's error text.
std::expected<Spotter, std::string> build_matcher(const std::string& bible_db);

}  // namespace scripture
