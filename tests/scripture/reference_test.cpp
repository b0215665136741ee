#include "scripture/reference.hpp"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "scripture/similarity.hpp"

namespace {

using scripture::Reference;

// "JHN 3:16-18 c2 end": key, verse end, confidence and at_end in one comparable line.
std::string describe(const std::vector<Reference>& refs) {
  std::ostringstream out;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    const Reference& r = refs[k];
    if (k) out << " | ";
    out << scripture::verse_key(r);
    if (r.verse_end) out << "-" << *r.verse_end;
    out << " c" << int(r.confidence);
    if (r.at_end) out << " end";
  }
  return out.str();
}

struct Case {
  const char* text;
  const char* expected;
};
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Find : public ::testing::TestWithParam<Case> {};

TEST_P(Find, GivesReferencesWithConfidence) {
  EXPECT_EQ(describe(fixture::finder().find(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SpokenAndWritten, Find,
    ::testing::Values(
        Case{"john 3 16", "JHN 3:16 c2 end"},
        Case{"John 3:16 says", "JHN 3:16 c2"},
        Case{"john 3", "JHN 3 c0 end"},  // "john" is also a name
        Case{"read john 3", "JHN 3 c1 end"},
        Case{"john chapter 3", "JHN 3 c1 end"},
        Case{"romans 8", "ROM 8 c1 end"},
        Case{"john 316", "JHN 3:16 c1 end"},
        Case{"romans 828", "ROM 8:28 c2 end"},
        Case{"John chapter three verse sixteen", "JHN 3:16 c2 end"},
        Case{"romans chapter eight verse twenty eight", "ROM 8:28 c2 end"},
        Case{"john three sixteen for god so loved", "JHN 3:16 c2"},
        Case{"john 3:16 and psalm 23", "JHN 3:16 c2 | PSA 23 c1 end"}));

INSTANTIATE_TEST_SUITE_P(
    NumberedBooksAndOrdinals, Find,
    ::testing::Values(
        Case{"first john 3 16", "1JN 3:16 c2 end"},
        Case{"1st john 3:16", "1JN 3:16 c2 end"},
        Case{"1 john 3 16", "1JN 3:16 c2 end"},
        Case{"second corinthians 5 17", "2CO 5:17 c2 end"},
        Case{"2 kings 2 11", "2KI 2:11 c2 end"},
        Case{"4 kings 2 11", ""},  // no such leading number
        Case{"john 3 16th", "JHN 3 c0"}));

INSTANTIATE_TEST_SUITE_P(
    ToAndForRules, Find,
    ::testing::Values(
        Case{"genesis to 3", "GEN 2:3 c2 end"},
        Case{"matthew 5 for", "MAT 5:4 c2 end"},
        Case{"matthew 5 for john 3 16", "MAT 5:4 c2 | JHN 3:16 c2 end"},
        Case{"john 3 for god so loved", "JHN 3 c0"},
        Case{"genesis 1 with 1", "GEN 1:1 c2 end"},
        Case{"genesis 1 at 3", "GEN 1:3 c2 end"}));

INSTANTIATE_TEST_SUITE_P(
    Ranges, Find,
    ::testing::Values(
        Case{"john 3 16 to 18", "JHN 3:16-18 c2 end"},
        Case{"john 3 to 5", "JHN 3:5 c2 end"},  // a range word straight after the chapter
        Case{"John 3:16-18", "JHN 3:16-18 c2 end"},
        Case{"romans 8 28-30", "ROM 8:28-30 c2 end"},
        Case{"romans 8 28 \u2013 30", "ROM 8:28-30 c2 end"},
        Case{"john 3 16 through 18", "JHN 3:16-18 c2 end"},
        Case{"john 3 16 to 12", "JHN 3:16 c2 end"},    // an end before the verse is no range
        Case{"john 3 16 to 99", "JHN 3:16 c2 end"},    // past the chapter's last verse
        Case{"jude 3 to 5", "JUD 1:3-5 c2 end"},
        Case{"jude 3 to 30", "JUD 1:3 c2 end"}));     // Jude has 25 verses

INSTANTIATE_TEST_SUITE_P(
    OneChapterBooksAndPsalms, Find,
    ::testing::Values(
        Case{"jude 3", "JUD 1:3 c1 end"},
        Case{"jude 1 3", "JUD 1:3 c2 end"},
        Case{"jude chapter 3", ""},
        Case{"jude 30", ""},
        Case{"philemon 1 4", "PHM 1:4 c2 end"},
        Case{"psalm 1 19 5", "PSA 119:5 c2 end"},
        Case{"psalm one nineteen five", "PSA 119:5 c2 end"},
        Case{"psalm 23", "PSA 23 c1 end"},
        Case{"psalm 1 2 3", "PSA 102:3 c2 end"},
        Case{"psalm 1 99 3", "PSA 1 c1 end"},  // no Psalm 199: read on as chapter 1, verse 99 fails
        Case{"psalm 1 4294967295 5", "PSA 1 c1 end"}));  // 100 + a huge number must not wrap

INSTANTIATE_TEST_SUITE_P(
    StopNounsAndInvalidNumbers, Find,
    ::testing::Values(
        Case{"three days later john", ""},
        Case{"genesis 3 days", ""},
        Case{"genesis chapter 3 days", "GEN 3 c1"},
        Case{"genesis 0", ""},
        Case{"genesis 1 99", "GEN 1 c1 end"},
        Case{"genesis 105", "GEN 1:5 c2 end"},  // the first valid split
        Case{"genesis 0 john 3 16", "JHN 3:16 c2 end"},
        Case{"", ""},
        Case{"nothing to see here", ""}));

INSTANTIATE_TEST_SUITE_P(
    AliasesHomophonesAndNearMisses, Find,
    ::testing::Values(
        Case{"song of solomon 2 1", "SNG 2:1 c2 end"},
        Case{"song 2 1", "SNG 2:1 c2 end"},
        Case{"mart 5 3", "MAT 5:3 c1 end"},
        Case{"mart 5:3", "MAT 5:3 c2 end"},
        Case{"galatuns 5 22", "GAL 5:22 c1 end"},
        Case{"galatuns said", ""},  // a near miss must be followed by a number or a marker
        Case{"turn to effusion 2 8", "EPH 2:8 c2 end"},
        Case{"jon 3 16", "JHN 3:16 c2 end"},
        Case{"chronical 5 1", ""},  // a homophone of numbered books needs the number
        Case{"1 chronical 5 1", "1CH 5:1 c1 end"},
        Case{"revelations 3 20", "REV 3:20 c2 end"},
        Case{"s one with one", "GEN 1:1 c2 end"},
        // Apostrophes go before the fixes: the tail of "it's" never starts a pattern.
        Case{"it's one with Christ", ""},
        Case{"it\u2019s 1 with some 1", ""}));

// Hymns, songs, pages and numbered points are announced in every service: an ordinary word that
// stands for a book ("number", "song", "act") names none after an announcement word, nor as
// "number one" meaning "first". Every way of citing those books still counts.
INSTANTIATE_TEST_SUITE_P(
    ServiceAnnouncements, Find,
    ::testing::Values(
        Case{"please turn to hymn number two fifteen", ""},
        Case{"the choir will sing hymn number four hundred and five", ""},
        Case{"on page number eighty four", ""},
        Case{"we'll sing song one hundred and four", ""},
        Case{"item number three", ""},
        Case{"our number one priority", ""},
        Case{"my third point act two is about courage", ""},
        Case{"track number 12 on the album", ""},
        Case{"after hymn 23 read numbers 6 24", "NUM 6:24 c2 end"},
        Case{"Numbers six twenty four", "NUM 6:24 c2 end"},
        Case{"the book of Numbers chapter six", "NUM 6 c1 end"},
        Case{"number six twenty four", "NUM 6:24 c1 end"},
        Case{"number one verse five", "NUM 1:5 c2 end"},
        Case{"Song of Solomon two four", "SNG 2:4 c2 end"},
        Case{"sing the song of solomon two four", "SNG 2:4 c2 end"},
        Case{"Acts two thirty eight", "ACT 2:38 c2 end"},
        Case{"turn to Acts chapter two", "ACT 2 c1 end"},
        Case{"act 2 38", "ACT 2:38 c2 end"},
        Case{"let us sing psalm twenty three", "PSA 23 c1 end"},
        // An ordinary word with a number that is no chapter of its book: the digits are not
        // split into a chapter and a verse as they are after a book's name.
        Case{"next is song two hundred and four", ""},
        Case{"number 624", ""},
        Case{"act 238", ""},
        Case{"mart 316", ""},
        Case{"song 8", "SNG 8 c1 end"},
        Case{"acts 238", "ACT 2:38 c1 end"},
        Case{"matthew 316", "MAT 3:16 c1 end"}));

TEST(ReferenceFinder, AliasesAreTriedLongestFirstAndKeepCanonOrder) {
  const auto& f = fixture::finder();
  const auto& song = f.aliases.at("song");
  ASSERT_FALSE(song.empty());
  EXPECT_EQ(song.front().words.size(), 3u);
  EXPECT_EQ(song.back().words.size(), 1u);
  std::vector<std::optional<std::uint32_t>> numbers;
  for (const auto& a : f.aliases.at("chronical")) numbers.push_back(a.number);
  EXPECT_EQ(numbers, (std::vector<std::optional<std::uint32_t>>{1u, 2u}));
  for (const auto& a : f.aliases.at("chronical")) EXPECT_TRUE(a.homophone);
}

TEST(ReferenceFinder, MatchBookReportsInexactAndAmbiguousNames) {
  const auto& f = fixture::finder();
  auto toks = scripture::tokenize("john mart galatuns 5");
  auto john = f.match_book(toks, 0);
  ASSERT_TRUE(john);
  EXPECT_TRUE(john->ambiguous);
  EXPECT_FALSE(john->inexact);
  EXPECT_EQ(john->next, 1u);
  auto mart = f.match_book(toks, 1);
  ASSERT_TRUE(mart);
  EXPECT_EQ(f.canon.books[mart->book].id, "MAT");
  EXPECT_TRUE(mart->inexact);
  auto near = f.match_book(toks, 2);
  ASSERT_TRUE(near);
  EXPECT_EQ(f.canon.books[near->book].id, "GAL");
  EXPECT_TRUE(near->inexact);
  EXPECT_FALSE(near->ambiguous);
  EXPECT_FALSE(f.match_book(toks, 3));
  EXPECT_FALSE(f.match_book(toks, 4));
}

// --- the steps of find after a book name ---

const scripture::Book& book_of(std::string_view id) {
  const auto& books = fixture::finder().canon.books;
  return *std::find_if(books.begin(), books.end(), [&](const scripture::Book& b) { return b.id == id; });
}

// "3:16-18", "3" or "none".
std::string describe(const std::optional<scripture::Place>& p) {
  if (!p) return "none";
  std::string out = std::to_string(p->chapter);
  if (p->verse) out += ":" + std::to_string(*p->verse);
  if (p->verse_end) out += "-" + std::to_string(*p->verse_end);
  return out;
}

TEST(FindSteps, PlaceNumbersKeepsOnlyWhatTheCanonHas) {
  struct Case {
    const char* book;
    std::vector<std::uint32_t> nums;
    std::size_t range_pos;  // 0: no range
    bool chapter_word;
    bool common;
    const char* expected;
  };
  const Case cases[] = {
      {"JHN", {3, 16}, 0, false, false, "3:16"},
      {"JHN", {3, 16, 18}, 2, false, false, "3:16-18"},
      {"JHN", {3, 16, 40}, 2, false, false, "3:16"},  // John 3 has 36 verses
      {"JHN", {3, 16, 12}, 2, false, false, "3:16"},  // an end before the verse
      {"JHN", {3, 37}, 0, false, false, "3"},
      {"JHN", {0, 5}, 0, false, false, "none"},
      {"JHN", {}, 0, false, false, "none"},
      {"JHN", {316}, 0, false, false, "3:16"},  // the first split of the digits that names a verse
      {"SNG", {204}, 0, false, false, "2:4"},
      {"SNG", {204}, 0, false, true, "none"},  // "song two hundred and four" is a hymn
      {"JUD", {3}, 0, false, false, "1:3"},
      {"JUD", {1, 3}, 0, false, false, "1:3"},
      {"JUD", {3, 5}, 1, false, false, "1:3-5"},
      {"JUD", {3}, 0, true, false, "none"},  // Jude has no chapter 3
      {"JUD", {26}, 0, false, false, "none"},
      {"PSA", {1, 19, 5}, 0, false, false, "119:5"},
      {"PSA", {1, 4294967295u, 5}, 0, false, false, "1"},  // no wrap-around into a chapter
  };
  for (const Case& c : cases) {
    scripture::NumberRun run;
    run.nums = c.nums;
    run.range = c.range_pos != 0;
    run.range_pos = c.range_pos;
    run.chapter_word = c.chapter_word;
    EXPECT_EQ(describe(scripture::place_numbers(book_of(c.book), run, c.common)), c.expected)
        << c.book << " " << testing::PrintToString(c.nums);
  }
}

TEST(FindSteps, GradeWeighsMarkersCuesAndHowTheNameWasHeard) {
  struct Case {
    bool inexact, ambiguous;  // of the name
    bool marked, colon;       // "chapter" or "verse" before a number; "3:16"
    std::size_t numbers;
    bool verse, cue;
    int expected;
  };
  const Case cases[] = {
      {false, false, true, false, 2, true, false, 2},   // "romans chapter 8 verse 28"
      {false, false, true, false, 1, false, false, 1},  // "romans chapter 8"
      {true, false, true, false, 1, false, false, 0},   // "galatuns chapter 5"
      {false, true, false, false, 1, false, false, 0},  // "john 3": a name and a number
      {false, true, false, false, 1, false, true, 1},   // "the gospel of john 3"
      {false, false, false, false, 1, false, false, 1}, // "romans 8"
      {true, false, false, false, 1, false, true, 0},
      {false, true, false, false, 1, true, false, 1},   // "john 316"
      {false, true, false, false, 2, true, false, 2},   // "john 3 16"
      {true, false, false, false, 2, true, false, 1},   // "galatuns 5 22"
      {true, false, false, true, 2, true, false, 2},    // "galatuns 5:22"
  };
  for (const Case& c : cases) {
    scripture::BookMatch m;
    m.inexact = c.inexact;
    m.ambiguous = c.ambiguous;
    scripture::NumberRun run;
    run.chapter_word = c.marked;
    run.colon = c.colon;
    run.nums.assign(c.numbers, 1);
    EXPECT_EQ(scripture::grade(m, run, c.verse, c.cue), c.expected)
        << c.inexact << c.ambiguous << c.marked << c.colon << c.numbers << c.verse << c.cue;
  }
}

TEST(InCurrentBook, ReadsChapterAndVerseWithoutABook) {
  const auto& f = fixture::finder();
  using IB = scripture::InBook;
  EXPECT_EQ(f.in_current_book("chapter 3 verse 4"), (IB{3u, 4}));
  EXPECT_EQ(f.in_current_book("chapter 3:4"), (IB{3u, 4}));
  EXPECT_EQ(f.in_current_book("Chapter three"), (IB{3u, 1}));
  EXPECT_EQ(f.in_current_book("verse 7"), (IB{std::nullopt, 7}));
  EXPECT_EQ(f.in_current_book("verse 7 and chapter 2"), (IB{2u, 1}));
  EXPECT_EQ(f.in_current_book("chapter 900 verse 900"), (IB{900u, 900}));  // no canon check
  EXPECT_EQ(f.in_current_book("and so we read"), std::nullopt);
}

TEST(Helpers, SplitNumberedExtrasAndKeys) {
  EXPECT_EQ(scripture::split_numbered("1 Samuel"), std::make_pair(std::optional<std::uint32_t>(1), std::string("samuel")));
  EXPECT_EQ(scripture::split_numbered("Song of Solomon"),
            std::make_pair(std::optional<std::uint32_t>(), std::string("song of solomon")));
  EXPECT_EQ(scripture::split_numbered("99999999999 X").first, std::nullopt);
  EXPECT_EQ(scripture::book_extras("SNG").size(), 5u);
  EXPECT_TRUE(scripture::book_extras("GEN").empty());
  EXPECT_TRUE(scripture::is_verse_word("versus"));
  EXPECT_FALSE(scripture::is_verse_word("chapter"));
  EXPECT_EQ(scripture::verse_key("JHN", 3, 16), "JHN 3:16");
  EXPECT_EQ(scripture::verse_key("ROM", 8, std::nullopt), "ROM 8");
}

TEST(Similarity, JaroWinklerAndLevenshteinOverCodePoints) {
  EXPECT_DOUBLE_EQ(scripture::jaro_winkler("", ""), 1.0);
  EXPECT_DOUBLE_EQ(scripture::jaro_winkler("abc", ""), 0.0);
  EXPECT_NEAR(scripture::jaro_winkler("martha", "marhta"), 0.9611, 1e-4);
  EXPECT_NEAR(scripture::jaro_winkler("dixon", "dicksonx"), 0.8133, 1e-4);
  EXPECT_DOUBLE_EQ(scripture::normalized_levenshtein("", ""), 1.0);
  EXPECT_DOUBLE_EQ(scripture::normalized_levenshtein("kitten", "sitting"), 1.0 - 3.0 / 7.0);
  // One code point each, not two bytes.
  EXPECT_DOUBLE_EQ(scripture::normalized_levenshtein("\u00e9sa", "esa"), 1.0 - 1.0 / 3.0);
}

}  // namespace
