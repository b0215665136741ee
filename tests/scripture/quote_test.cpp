/*
 * Checks how free text is matched to Bible verses by shared wording. Words are first brought to a
 * comparison form, then QuoteIndex::from_db turns database rows into verses, a vocabulary, word
 * weights and lists of verses per three-word run, and find ranks verses against a spoken phrase.
 * Most index tests share one small two-translation index that is built on first use and only read
 * afterwards. Tests that need exact trigram lists or broken rows fill a temporary database of
 * their own, which must be complete before from_db runs.
 */
#include "scripture/quote.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using scripture::QuoteIndex;

struct ReduceCase {
  const char* word;
  const char* reduced;
};
// GoogleTest picks this overload up by argument-dependent lookup, so it has to stay in the
// namespace of ReduceCase. Without it a failing case would be shown as the raw bytes of two
// pointers.
void PrintTo(const ReduceCase& c, std::ostream* os) { *os << '"' << c.word << '"'; }
class Reduce : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(Reduce, GivesTheComparisonForm) { EXPECT_EQ(scripture::reduce(GetParam().word), GetParam().reduced); }

// In these rows an ending goes only when at least four letters stay: "praying" gives "pray", while
// "loveth" and "comest" would leave three and are kept. "says", "saith" and "thy," come out as
// whole replacement words. The reduction must be applied exactly once per word, because "blessed"
// gives "bless" but "bless" gives "bles".
INSTANTIATE_TEST_SUITE_P(
    Cases, Reduce,
    ::testing::Values(ReduceCase{"Believeth", "believ"}, ReduceCase{"loveth", "loveth"},
                      ReduceCase{"blessed", "bless"}, ReduceCase{"bless", "bles"}, ReduceCase{"this", "this"},
                      ReduceCase{"words", "word"}, ReduceCase{"Thee", "you"}, ReduceCase{"saith", "say"},
                      ReduceCase{"unto", "to"}, ReduceCase{"whosoever", "whoever"}, ReduceCase{"says", "say"},
                      ReduceCase{"--", ""}, ReduceCase{"LORD's", "lord"}, ReduceCase{"thy,", "your"},
                      ReduceCase{"comest", "comest"}, ReduceCase{"praying", "pray"}, ReduceCase{"comforteth", "comfort"}, ReduceCase{"sing", "sing"},
                      ReduceCase{"ÉGLISES", "église"}, ReduceCase{"Straße", "straße"},
                      ReduceCase{"İs", "i\u0307s"},  // full lower-casing: one character becomes two
                      ReduceCase{"1st", "1st"}));

// A piece without any word character reduces to nothing and must be dropped, not kept as an empty
// word, or it would break up the three-word runs.
TEST(WordsOf, CutsAtNonWordCharactersAndReduces) {
  EXPECT_EQ(scripture::words_of("Thou shalt not kill."), (std::vector<std::string>{"you", "will", "not", "kill"}));
  // The typographic apostrophe has to act like the plain one in "LORD's": the ending goes, and no
  // stray "s" appears between "lord" and "house".
  EXPECT_EQ(scripture::words_of("the LORD\u2019s -- house"), (std::vector<std::string>{"the", "lord", "house"}));
  // The literal is split after \x1e because a hex escape takes in every hex digit that follows,
  // and the F of "Follow" is one. The control characters themselves must end up in no word.
  EXPECT_EQ(scripture::words_of("\x1e" "Follow me\x1f, said he"),
            (std::vector<std::string>{"follow", "me", "say", "he"}));
  EXPECT_TRUE(scripture::words_of(" ... ").empty());
}

const char* kJohn316Kjv =
    "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not "
    "perish, but have everlasting life.";
const char* kJohn316Nkjv =
    "For God so loved the world that He gave His only begotten Son, that whoever believes in Him should not "
    "perish but have everlasting life.";

// A small two-translation file: a few real verses and enough filler to give the words weight.
void fill(fixture::TempBible& db) {
  // John 3:16 goes in first on purpose: the order test expects JHN as the first book and "for" and
  // "god" as word ids 0 and 1.
  db.verse("eng_kjv", "JHN", 3, 16, kJohn316Kjv);
  db.verse("eng_kjv", "GEN", 1, 1, "In the beginning God created the heaven and the earth.");
  db.verse("eng_kjv", "JHN", 11, 35, "Jesus wept.");
  db.verse("eng_kjv", "PSA", 23, 1, "The LORD is my shepherd; I shall not want.");
  db.verse("eng_kjv", "ROM", 8, 28,
           "And we know that all things work together for good to them that love God, to them who are the called "
           "according to his purpose.");
  db.verse("eng_kjv", "EXO", 20, 13, "Thou shalt not kill.");
  // Sixty-one verses open with "and the lord spake", one more than the sixty that a shared run may
  // have, so that phrase must find nothing. The numbered words differ in each verse and enlarge
  // the vocabulary.
  for (int k = 1; k <= 61; ++k)
    db.verse("eng_kjv", "NUM", 1, k, "and the lord spake filler" + std::to_string(k) + " word" + std::to_string(k));
  db.verse("eng_nkjv", "JHN", 3, 16, kJohn316Nkjv);
  db.verse("eng_nkjv", "GEN", 1, 1, "In the beginning God created the heaven and the earth.");
  db.verse("eng_nkjv", "MAT", 5, 3, "Blessed are the poor in spirit, For theirs is the kingdom of heaven.");
}

// The static is initialised once, on the first call, and the temporary database is gone by the
// time the lambda returns, so the index has to hold its own data. If the build fails, the
// expectation records the error and an empty index is returned, which keeps later tests from
// dereferencing a failed result.
const QuoteIndex& small_index() {
  static const QuoteIndex index = [] {
    fixture::TempBible db;
    fill(db);
    // No row is written for eng_web. It must keep its place in the translation list without adding
    // verses or failing the build.
    auto built = QuoteIndex::from_db(db.path(), {"eng_kjv", "eng_nkjv", "eng_web"});
    EXPECT_TRUE(built) << built.error();
    return built ? std::move(*built) : QuoteIndex{};
  }();
  return index;
}

TEST(QuoteIndex, ReadsTranslationsInOrderAndAbsentOnesAddNothing) {
  const QuoteIndex& index = small_index();
  EXPECT_EQ(index.translations, (std::vector<std::string>{"eng_kjv", "eng_nkjv", "eng_web"}));
  ASSERT_EQ(index.verses.size(), 6u + 61u + 3u);
  EXPECT_EQ(index.books.front(), "JHN");
  // The second translation brings John and Genesis again, which must reuse their entries in the
  // book list. Matthew is the only book it adds, so it comes last.
  EXPECT_EQ(index.books.back(), "MAT");
  EXPECT_EQ(index.verses.front().text, kJohn316Kjv);
  // A verse stores the position of its translation in the list, so 1 means eng_nkjv.
  EXPECT_EQ(index.verses.back().translation, 1u);
  EXPECT_EQ(index.idf.size(), index.vocabulary.size());
  // Word ids are dense in order of first appearance.
  EXPECT_EQ(index.vocabulary.at("for"), 0u);
  EXPECT_EQ(index.vocabulary.at("god"), 1u);
}

TEST(QuoteIndex, TrigramListsAreAscendingAndHoldEachVerseOnce) {
  fixture::TempBible db;
  // The run "a b c" occurs twice in this verse, yet the verse may enter that list only once.
  db.verse("t", "GEN", 1, 1, "a b c a b c");
  db.verse("t", "GEN", 1, 2, "x a b c");
  db.verse("t", "GEN", 1, 3, "a b");
  auto index = QuoteIndex::from_db(db.path(), {"t"});
  ASSERT_TRUE(index) << index.error();
  const auto& v = index->vocabulary;
  auto list = index->trigrams.find(v.at("a"), v.at("b"), v.at("c"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(scripture::Trigrams::verse_of(list[0]), 0u);
  EXPECT_EQ(scripture::Trigrams::verse_of(list[1]), 1u);
  EXPECT_EQ(index->trigrams.find(v.at("c"), v.at("a"), v.at("b")).size(), 1u);
  // Word order is part of the lookup: b, a, c are all known words, but no verse has them in this
  // order.
  EXPECT_TRUE(index->trigrams.find(v.at("b"), v.at("a"), v.at("c")).empty());
  // Weights: ln(N / df), at least 0.1.
  EXPECT_FLOAT_EQ(index->idf[v.at("x")], std::log(3.0f));
  // "a" is in all three verses, so ln(3/3) = 0 is lifted to 0.1. "x" is in one of three and gets
  // ln 3, about 1.1.
  EXPECT_FLOAT_EQ(index->idf[v.at("a")], 0.1f);
}

struct QuoteCase {
  const char* text;
  const char* expected;  // "BOOK c:v translation", or "" for nothing
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class Find : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Find, FindsTheQuotedVerse) {
  // Only the best quote is compared. Further quotes in the result do not fail a case, but for an
  // expected "" the result must be empty.
  auto quotes = small_index().find(GetParam().text);
  std::string got = quotes.empty() ? "" : quotes[0].book + " " + std::to_string(quotes[0].chapter) + ":" +
                                              std::to_string(quotes[0].verse) + " " + quotes[0].translation;
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Find,
    ::testing::Values(
        QuoteCase{"for god so loved the world that he gave his only begotten son", "JHN 3:16 eng_kjv"},
        QuoteCase{"and he said for god so loved the world that he gave his only begotten son amen", "JHN 3:16 eng_kjv"},
        QuoteCase{"whoever believes in him should not perish but have everlasting life", "JHN 3:16 eng_nkjv"},
        QuoteCase{"in the beginning god created the heaven and the earth", "GEN 1:1 eng_kjv"},
        QuoteCase{"blessed are the poor in spirit for theirs is the kingdom of heaven", "MAT 5:3 eng_nkjv"},
        QuoteCase{"god so", ""},                        // two words
        QuoteCase{"zebra quantum galaxy rocket", ""},   // no word of the vocabulary
        QuoteCase{"thou shalt not kill", ""},           // a four-word verse can never reach five words
        QuoteCase{"and the lord spake and the lord spake", ""},  // runs shared by more than 60 verses
        QuoteCase{"", ""}));

TEST(QuoteIndex, OneQuotePerVerseBestFirstWithCoverage) {
  // Same wording in both translations: one quote, from the first translation on equal scores.
  auto quotes = small_index().find("in the beginning god created the heaven and the earth");
  // Genesis 1:1 is stored twice with the same words, and both copies match in full. They must
  // merge into one quote.
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(quotes[0].translation, "eng_kjv");
  EXPECT_EQ(quotes[0].matched, 10u);
  EXPECT_FLOAT_EQ(quotes[0].coverage, 1.0f);
  EXPECT_EQ(quotes[0].text, "In the beginning God created the heaven and the earth.");

  auto partial = small_index().find("for god so loved the world that he gave his only begotten son");
  ASSERT_FALSE(partial.empty());
  EXPECT_EQ(partial[0].matched, 13u);
  // Coverage is matched words over the words of the verse: the phrase has 13 and John 3:16 in this
  // translation has 25, which gives 0.52.
  EXPECT_NEAR(partial[0].coverage, 13.0f / 25.0f, 1e-6);
  for (std::size_t k = 1; k < partial.size(); ++k) {
    EXPECT_LE(partial[k].score, partial[k - 1].score);
    // The other translation's copy of John 3:16 must not turn up lower in the list. Leaving the
    // chapter out of the comparison is enough here, since the only other verse from John is 11:35.
    EXPECT_FALSE(partial[k].book == partial[0].book && partial[k].verse == partial[0].verse);
  }
}

// The scores are compared exactly, not within a tolerance: unmatched words before or after the run
// may not enter the sum at all, whether as a penalty or as a length factor.
TEST(QuoteIndex, ExtraWordsAroundTheQuotationChangeNothing) {
  auto plain = small_index().find("we know that all things work together for good");
  auto wrapped = small_index().find("brothers we know that all things work together for good amen amen");
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(wrapped.empty());
  EXPECT_EQ(plain[0].score, wrapped[0].score);
  EXPECT_EQ(plain[0].matched, wrapped[0].matched);
}

struct BadRow {
  const char* insert;
  const char* error_part;
};
class BadRows : public ::testing::TestWithParam<BadRow> {};

// A good row is written first, so the index would build without the bad statement. One unreadable
// row must fail everything instead of being skipped, and the error has to name the column or table
// concerned.
TEST_P(BadRows, FailTheWholeBuild) {
  fixture::TempBible db;
  db.verse("t", "GEN", 1, 1, "in the beginning");
  db.exec(GetParam().insert);
  auto index = QuoteIndex::from_db(db.path(), {"t"});
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().find(GetParam().error_part), std::string::npos) << index.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRows,
    ::testing::Values(BadRow{"INSERT INTO ChapterVerse VALUES ('t', NULL, 1, 2, 'x')", "bookId"},
                      BadRow{"INSERT INTO ChapterVerse VALUES ('t', 'GEN', 1, 2, NULL)", "text"},
                      BadRow{"INSERT INTO ChapterVerse VALUES ('t', 'GEN', 70000, 2, 'x')", "chapterNumber"},
                      BadRow{"INSERT INTO ChapterVerse VALUES ('t', 'GEN', 1, 'two', 'x')", "number"},
                      BadRow{"DROP TABLE ChapterVerse", "no such table: ChapterVerse"}));

// This index never goes through from_db, so the test calls finish_building itself. With zero
// verses that step must still succeed, and find must return an empty list.
TEST(QuoteIndex, AnEmptyIndexFindsNothing) {
  QuoteIndex empty;
  ASSERT_TRUE(empty.finish_building());
  EXPECT_TRUE(empty.find("for god so loved the world that he gave").empty());
}

}  // namespace
