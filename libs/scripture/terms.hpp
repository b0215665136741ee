// The back end's part of the vocabulary document biblical-terms.json: text corrections for
// misheard book names (phrase fixes and prefix patterns) and the homophone table that the
// reference finder turns into extra book aliases.
//
//   scripture::Terms terms = scripture::bundled_terms();
//   std::string fixed = terms.apply_phrase_fixes("turn to effusion 2 8");  // "turn to ephesians  2 8"
//
// A Terms value never changes after from_json and may be shared between threads without a lock.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}  // namespace re2

namespace scripture {

struct FixScreen;

struct Terms {
  // Phrase fixes first, in document order, then prefix patterns, in document order.
  std::vector<std::pair<std::shared_ptr<const re2::RE2>, std::string>> fixes;
  // Misheard word -> correct spoken book word, visited in ascending byte order of the key.
  std::map<std::string, std::string> homophones;

  // Parses the document; only books.homophones, books.phraseFixes and books.prefixPatterns are
  // read. Fails with the JSON layer's error or one naming the missing, repeated or misshapen
  // member. A fix whose expression does not compile is left out with one line on stderr.
  static std::expected<Terms, std::string> from_json(std::string_view text);

  // Applies every fix in list order, each replacing all non-overlapping matches, left to right.
  // Case-sensitive: callers lower-case first.
  std::string apply_phrase_fixes(std::string_view text) const;

  // One pass over all fixes at once, so that a text no fix touches costs a single scan.
  std::shared_ptr<const FixScreen> screen;
};

// The vocabulary document built into the library, byte for byte as in the source tree.
std::string_view bundled_terms_json();

// Terms of the built-in document. The document is part of the build and always parses; a
// failure here is a defect of the build and ends the process with its message.
Terms bundled_terms();

}  // namespace scripture
