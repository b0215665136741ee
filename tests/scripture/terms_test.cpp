/*
 * Checks run in two groups: the bundled document is compared with its source file and tried
 * against the book finder, while small inline documents pin down how `Terms::from_json` parses and
 * how `apply_phrase_fixes` rewrites. Both fix lists of a document end up in one list, `fixes`,
 * which is applied in order to the text. Parsing gives either a `Terms` or an error text, so a
 * test asserts success before it reads the value. The inline documents keep those results
 * independent of the bundled data.
 */
#include "scripture/terms.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"

namespace {

using scripture::Terms;

std::string source_document() {
  // Binary mode keeps the line endings as stored; a text-mode read on Windows would turn CRLF into
  // LF and break the byte comparison. A file that cannot be opened gives an empty string, which
  // shows up as a mismatch.
  std::ifstream in(SCRIPTURE_TERMS_JSON_PATH, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(BundledTerms, EmbedsTheSourceDocumentByteForByte) {
  EXPECT_EQ(scripture::bundled_terms_json(), source_document());
}

TEST(BundledTerms, DocumentHasItsSectionsInOrder) {
  // `ordered_json` keeps members as written, whereas plain `nlohmann::json` sorts its keys and
  // would hide a changed order.
  auto doc = nlohmann::ordered_json::parse(scripture::bundled_terms_json());
  std::vector<std::string> members;
  for (auto& [k, v] : doc.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"$docs", "version", "books", "translations", "reference",
                                               "voiceCommands", "stt", "biblicalVocabulary"}));
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["books"]["canonical"].size(), 66u);  // one name per book of the canon
}

TEST(BundledTerms, EveryFixCompilesAndEveryMisheardWordReadsAsItsBook) {
  auto doc = nlohmann::ordered_json::parse(scripture::bundled_terms_json());
  const auto& books = doc["books"];
  Terms terms = scripture::bundled_terms();
  // A pattern that does not compile is dropped with only a message on stderr, so the sum of both
  // lists is what reveals a broken entry here.
  EXPECT_EQ(terms.fixes.size(), books["phraseFixes"].size() + books["prefixPatterns"].size());
  EXPECT_EQ(terms.homophones.size(), books["homophones"].size());

  // "galations 1 1" is Galatians 1:1; "2 chronical 1 1" is 2 Chronicles 1:1.
  const auto& finder = fixture::finder();
  // A correct word can belong to several books, either as the name without its number or as one of
  // the book's extras. Each such book is tried with its own number put back in front of the
  // misheard word, so "chronical" is searched as "1 chronical 1 1" and as "2 chronical 1 1".
  for (const auto& [heard, correct] : books["homophones"].items()) {
    std::size_t named = 0;
    for (const auto& book : finder.canon.books) {
      auto [number, base] = scripture::split_numbered(book.name);
      auto extras = scripture::book_extras(book.id);
      if (base != correct && std::find(extras.begin(), extras.end(), correct.get<std::string>()) == extras.end())
        continue;
      ++named;
      const std::string text = (number ? std::to_string(*number) + " " : "") + heard + " 1 1";
      const auto refs = finder.find(text);
      EXPECT_TRUE(std::any_of(refs.begin(), refs.end(), [&](const auto& r) { return r.book_id == book.id; })) << text;
    }
    // Without this count, a correct word that matches no book would skip every check above and
    // pass.
    EXPECT_GT(named, 0u) << heard << " stands for no book";
  }
}

TEST(Terms, HomophonesAreVisitedInByteOrder) {
  auto terms = Terms::from_json(R"J({"books": {"homophones": {"zz": "a", "Ab": "b", "ab": "c"},
                                   "phraseFixes": [], "prefixPatterns": []}})J");
  ASSERT_TRUE(terms) << terms.error();
  std::vector<std::string> keys;
  for (auto& [k, v] : terms->homophones) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Ab", "ab", "zz"}));
}

struct FixCase {
  const char* text;
  const char* fixed;
};
class BundledFixes : public ::testing::TestWithParam<FixCase> {};

TEST_P(BundledFixes, RewriteTheText) {
  static const Terms terms = scripture::bundled_terms();
  EXPECT_EQ(terms.apply_phrase_fixes(GetParam().text), GetParam().fixed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BundledFixes,
    ::testing::Values(
        // An earlier fix pre-empts a later one ("first " before "first john").
        FixCase{"first john 3", "1 john 3"},
        FixCase{"jon 3 16", "john 3 16"},
        FixCase{"jonah 3", "jonah 3"},  // word boundaries
        FixCase{"psalm 23", "psalms 23"},
        FixCase{"turn to effusion 2 8", "turn to ephesians  2 8"},  // prefix patterns act anywhere
        FixCase{"the second coming", "the 2 coming"},
        FixCase{"s one with one", "genesis 1 1"},
        FixCase{"song of solomon 2 1", "song of solomon 2 1"},  // there and back: fix, then prefix
        FixCase{"Psalm 23", "Psalm 23"},  // case-sensitive: callers lower-case first
        FixCase{"", ""}));

TEST(Terms, FixesRunInListOrderOnTheWholeText) {
  // The raw literal passes backslashes on to JSON, so `\\b` reaches the pattern as `\b`. The
  // listed " ab " matches at the very start of the text, and the spaces around it survive: "gh
  // xzy z" has one space from the replacement "gh " and one that already stood before "xzy". As a
  // pattern, "x.y" would also have changed "xzy".
  auto terms = Terms::from_json(R"J({"books": {"homophones": {},
      "phraseFixes": [[" ab ", "cd"], ["cd", "ef"], ["x.y", "z"]],
      "prefixPatterns": [["^ef\\b", "gh "], ["(a+)", "\\1 stays"]]}})J");
  ASSERT_TRUE(terms) << terms.error();
  // "ab" -> "cd" -> "ef" -> prefix "gh "; the dot of "x.y" is literal.
  EXPECT_EQ(terms->apply_phrase_fixes("ab xzy x.y"), "gh  xzy z");
  // Replacements are inserted as written: no group references.
  EXPECT_EQ(terms->apply_phrase_fixes("aa"), "\\1 stays");
  // The same result without the one-pass screen.
  Terms plain = *terms;
  plain.screen.reset();
  // If the screen wrongly skips a fix, the first expectation fails and this one holds, which tells
  // a fault in the screen from one in the fixes.
  EXPECT_EQ(plain.apply_phrase_fixes("ab xzy x.y"), "gh  xzy z");
}

TEST(Terms, APatternThatDoesNotCompileIsDroppedAndTheOthersStillApply) {
  testing::internal::CaptureStderr();
  auto terms = Terms::from_json(R"J({"books": {"homophones": {},
      "phraseFixes": [["one", "1"]],
      "prefixPatterns": [["^(unclosed", "x "], ["^two\\b", "2 "]]}})J");
  // Capture has to start before parsing, which writes the message, and has to end before the
  // ASSERT, whose early return would leave stderr captured for later tests.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(terms) << terms.error();
  EXPECT_EQ(terms->fixes.size(), 2u);
  // The phrase fix gives "1 two", and then `^two\b` still matches although "two" is not at the
  // start of the text. The final space comes from the replacement "2 ".
  EXPECT_EQ(terms->apply_phrase_fixes("one two"), "1 2 ");
  EXPECT_NE(err.find("(unclosed"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

struct BadCase {
  const char* json;
  const char* error_part;
};
class BadDocuments : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDocuments, AreRejectedWithTheirReason) {
  auto terms = Terms::from_json(GetParam().json);
  // Stops the test before error() is read from a result that holds a value.
  ASSERT_FALSE(terms);
  EXPECT_NE(terms.error().find(GetParam().error_part), std::string::npos) << terms.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDocuments,
    ::testing::Values(
        BadCase{"{not json", "parse error"},
        BadCase{"[]", "struct RawTerms"},
        BadCase{R"J({"version": 1})J", "`books`"},
        BadCase{R"J({"books": []})J", "struct RawBooks"},
        BadCase{R"J({"books": {"homophones": {}, "phraseFixes": []}})J", "`prefixPatterns`"},
        BadCase{R"J({"books": {"homophones": {}, "phraseFixes": [], "prefixPatterns": [], "phraseFixes": []}})J",
                "duplicate field `phraseFixes`"},
        BadCase{R"J({"books": {"homophones": {}, "phraseFixes": [["a"]], "prefixPatterns": []}})J", "phraseFixes"},
        BadCase{R"J({"books": {"homophones": {"a": 1}, "phraseFixes": [], "prefixPatterns": []}})J", "homophones"}));

TEST(Terms, OtherMembersAreIgnoredWhereverTheyStand) {
  // The ignored members hold values that would be refused if they were read: a number for the
  // nested `books` and for `canonical`. Only the top-level `books` counts.
  auto terms = Terms::from_json(R"J({"x": {"books": 1}, "books": {"canonical": 5, "homophones": {"a": "b"},
      "phraseFixes": [], "prefixPatterns": [], "extra": [1]}})J");
  ASSERT_TRUE(terms) << terms.error();
  EXPECT_EQ(terms->homophones.at("a"), "b");
}

}  // namespace
