// End-to-end cases over the shipped Bible database, with the matcher the speech worker builds:
// canon of eng_kjv, quotation index of the shipped translations, the bundled vocabulary.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "scripture/shipped.hpp"

namespace {

// Loading the full database is costly, so one matcher serves the whole suite. The tests treat it
// as read-only, and one that needs a changing Spotter works on a copy.
class ShippedBible : public ::testing::Test {
 protected:
  // Without a database path this returns early and leaves matcher_ null. A failed build does the
  // same through the fatal assertion. In both cases SetUp then reports the problem for each test.
  static void SetUpTestSuite() {
    std::string path = fixture::shipped_db();
    if (path.empty()) return;
    auto matcher = scripture::build_matcher(path);
    ASSERT_TRUE(matcher) << matcher.error();
    // The suite owns this object through a raw pointer until TearDownTestSuite. finder_ and index_
    // point at members inside it, so they must not be deleted and are valid only as long as it
    // lives.
    matcher_ = new scripture::Spotter(std::move(*matcher));
    finder_ = &matcher_->finder;
    index_ = &matcher_->quotes;
  }
  static void TearDownTestSuite() {
    delete matcher_;
    matcher_ = nullptr;
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use finder_
  // and index_ without a null check. A missing database therefore counts as a failure, not as a
  // skipped test.
  void SetUp() override {
    ASSERT_TRUE(matcher_) << "The shipped Bible database is not built (SCRIPTURE_BIBLE_DB).";
  }
  static scripture::Spotter* matcher_;
  static const scripture::ReferenceFinder* finder_;
  static const scripture::QuoteIndex* index_;
};
scripture::Spotter* ShippedBible::matcher_ = nullptr;
const scripture::ReferenceFinder* ShippedBible::finder_ = nullptr;
const scripture::QuoteIndex* ShippedBible::index_ = nullptr;

// Books and chapters are counted from zero: books[18] is the nineteenth book, and chapters[118]
// holds the verse count of Psalm 119, which is 176. In the same way books[42].chapters[2] is John
// 3 with 36 verses.
TEST_F(ShippedBible, CanonHasEveryBookWithItsChapters) {
  const auto& books = finder_->canon.books;
  ASSERT_EQ(books.size(), 66u);
  EXPECT_EQ(books.front().id, "GEN");
  EXPECT_EQ(books[18].id, "PSA");
  EXPECT_EQ(books[18].chapters.size(), 150u);
  EXPECT_EQ(books[18].chapters[118], 176);
  EXPECT_EQ(books[42].name, "John");
  EXPECT_EQ(books[42].chapters[2], 36);
}

TEST_F(ShippedBible, SpokenReferencesBecomeVerses) {
  struct Case {
    const char* text;
    const char* key;
    int confidence;
  };
  for (const Case& c : {Case{"John chapter three verse sixteen", "JHN 3:16", 2},
                        Case{"turn with me to romans eight twenty eight", "ROM 8:28", 2},
                        Case{"psalm one nineteen one oh five", "PSA 119:1", 2},
                        Case{"first corinthians thirteen four", "1CO 13:4", 2},
                        Case{"song of solomon 2 1", "SNG 2:1", 2},
                        Case{"efficient two eight", "EPH 2:8", 2},  // a phrase fix makes the name exact
                        Case{"in galatuns five twenty two", "GAL 5:22", 1},
                        Case{"jude 24", "JUD 1:24", 1}}) {
    // Only the first reference is checked, so a phrase may yield more. Confidence 1 comes from a
    // name that was merely close, as in "galatuns", or from a lone number, as in "jude 24".
    auto refs = finder_->find(c.text);
    ASSERT_FALSE(refs.empty()) << c.text;
    EXPECT_EQ(scripture::verse_key(refs[0]), c.key) << c.text;
    EXPECT_EQ(refs[0].confidence, c.confidence) << c.text;
  }
}

TEST_F(ShippedBible, QuotationsFindTheirVerse) {
  struct Case {
    const char* text;
    const char* key;
  };
  for (const Case& c : {Case{"for god so loved the world that he gave his only begotten son", "JHN 3:16"},
                        Case{"the lord is my shepherd i shall not want", "PSA 23:1"},
                        Case{"and we know that all things work together for good to them that love god", "ROM 8:28"},
                        Case{"i can do all things through christ which strengtheneth me", "PHP 4:13"},
                        Case{"in the beginning god created the heavens and the earth", "GEN 1:1"},
                        Case{"trust in the lord with all your heart and lean not on your own understanding", "PRO 3:5"},
                        // Wording of the World English Bible alone.
                        Case{"love is patient and is kind love doesn't envy love doesn't brag", "1CO 13:4"},
                        Case{"in nothing be anxious but in everything by prayer and petition", "PHP 4:6"}}) {
    // The winning translation is not compared, because several of them can share a wording. Only
    // book, chapter and verse have to be right.
    auto quotes = index_->find(c.text);
    ASSERT_FALSE(quotes.empty()) << c.text;
    EXPECT_EQ(quotes[0].book + " " + std::to_string(quotes[0].chapter) + ":" + std::to_string(quotes[0].verse), c.key)
        << c.text;
  }
  // Real biblical wording can still be too common to point to one verse, and then the answer must
  // be empty, not a guess.
  EXPECT_TRUE(index_->find("and the lord said unto moses").empty());
  EXPECT_TRUE(index_->find("good morning everyone please be seated").empty());
}

TEST_F(ShippedBible, SpotterReleasesAHeardQuotationAndAReference) {
  // The copy takes the listening state with it, so what is released here does not hold back verses
  // in the shared matcher.
  scripture::Spotter spotter = *matcher_;
  spotter.start_listening();
  std::vector<scripture::Spot> sent;
  // Each partial is the whole utterance so far, not just the new words. The quotation is therefore
  // found again and again, and partials and final together may send it once.
  for (const char* partial : {"as the bible says for god so loved the world",
                              "as the bible says for god so loved the world that he gave his only begotten son",
                              "as the bible says for god so loved the world that he gave his only begotten son that "
                              "whosoever believeth"}) {
    for (auto& s : spotter.partial(partial, 1)) sent.push_back(s);
  }
  for (auto& s : spotter.finish("as the bible says for god so loved the world that he gave his only begotten son",
                                4))
    sent.push_back(s);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].key(), "JHN 3:16");
  EXPECT_EQ(sent[0].source, scripture::Source::Quote);

  // This is a new utterance with a different verse, so the release before it does not block it
  // even though little time has passed.
  auto later = spotter.finish("now turn to romans chapter 8 verse 28", 10);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].key(), "ROM 8:28");

  // A preacher quoting modern wording is heard as well as one quoting the King James.
  auto modern = spotter.finish("and remember love is patient and is kind love doesn't envy love doesn't brag", 20);
  ASSERT_EQ(modern.size(), 1u);
  EXPECT_EQ(modern[0].key(), "1CO 13:4");
  EXPECT_EQ(modern[0].source, scripture::Source::Quote);
}

}  // namespace
