/*
 * Checks when a verse that was heard is actually sent out. A Spotter receives growing partial
 * transcripts and then a final one for each utterance, finds references and quotations in them,
 * and returns what may be released at that moment. What it has seen and released within an
 * utterance is cleared by finish, while the last release stays so that quick repeats are held
 * back. Most cases are written as timed sequences played in order on one Spotter, so each expected
 * result depends on the steps before it.
 */
#include "scripture/spot.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using scripture::Source;
using scripture::Spot;
using scripture::Spotter;

// Two eight-word verses that share their first seven words, John 3:16, and filler that gives
// the words their weight.
scripture::QuoteIndex small_index() {
  fixture::TempBible db;
  db.verse("eng_kjv", "JHN", 3, 16,
           "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him "
           "should not perish, but have everlasting life.");
  db.verse("eng_kjv", "ISA", 1, 1, "alpha bravo charlie delta echo foxtrot golf hotel");
  db.verse("eng_kjv", "ISA", 1, 2, "alpha bravo charlie delta echo foxtrot golf india");
  // These verses use words of their own, so they raise the number of verses without making the
  // words of the tested ones more common.
  for (int k = 1; k <= 40; ++k)
    db.verse("eng_kjv", "NUM", 2, k, "w" + std::to_string(k) + " x" + std::to_string(k) + " y" + std::to_string(k));
  auto index = scripture::QuoteIndex::from_db(db.path(), {"eng_kjv"});
  EXPECT_TRUE(index) << index.error();
  return index ? std::move(*index) : scripture::QuoteIndex{};
}

// The index is built afresh on each call and every test gets its own Spotter, so no release or
// pending finding passes from one test to another.
Spotter make_spotter() { return Spotter(fixture::finder(), small_index()); }

// Gives one comparable line such as "JHN 3:16-18 R | ISA 1:1 Q", where Q marks a quotation and R a
// reference. The range end is added here because key() leaves it out. The order of the spots
// counts too.
std::string keys(const std::vector<Spot>& spots) {
  std::string out;
  for (const Spot& s : spots) {
    if (!out.empty()) out += " | ";
    out += s.key();
    if (s.verse_end) out += "-" + std::to_string(*s.verse_end);
    out += s.source == Source::Quote ? " Q" : " R";
  }
  return out;
}

// One transcript of a sequence: partial (P) or final (F), its stream time, and what it sends.
struct Step {
  // 'P' is a partial. Any other letter is played as a final, so a mistyped kind would silently end
  // the utterance.
  char kind;
  float time;
  const char* text;
  const char* sent;
};
// The steps may span several utterances, each closed by an 'F' step. An empty sent means that the
// step must release nothing.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class Sequences : public ::testing::TestWithParam<Sequence> {};

TEST_P(Sequences, ReleaseWhatTheRulesAllow) {
  // One Spotter lives through the whole sequence. Making a new one per step would lose the counts
  // of agreeing partials and the last release, which these cases are about.
  Spotter spotter = make_spotter();
  for (const Step& step : GetParam().steps) {
    auto sent = step.kind == 'P' ? spotter.partial(step.text, step.time) : spotter.finish(step.text, step.time);
    EXPECT_EQ(keys(sent), step.sent) << step.kind << " @" << step.time << " \"" << step.text << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sequences,
    ::testing::Values(
        Sequence{"CertainButAtTheEndWaitsForMoreWords",
                 {{'P', 1, "john 3 16", ""},
                  {'P', 2, "john 3 16 for god so loved", "JHN 3:16 R"},
                  {'F', 3, "john 3 16 for god so loved the world", ""}}},
        Sequence{"PlausibleNeedsTwoPartialsInARow",
                 {{'P', 1, "mart 5 3", ""}, {'P', 2, "mart 5 3 blessed", "MAT 5:3 R"}, {'F', 3, "mart 5 3 blessed", ""}}},
        Sequence{"AGapBetweenPartialsStartsTheCountAgain",
                 {{'P', 1, "mart 5 3", ""}, {'P', 2, "and so", ""}, {'P', 3, "mart 5 3", ""}, {'F', 4, "", ""}}},
        Sequence{"PlausibleGoesOutAtTheEndOfTheUtterance",
                 {{'P', 1, "mart 5 3", ""}, {'F', 2, "mart 5 3", "MAT 5:3 R"}}},
        Sequence{"WeakIsNeverReleased",
                 {{'P', 1, "john 3", ""}, {'P', 2, "john 3", ""}, {'F', 3, "john 3", ""}}},
        Sequence{"ChapterOnlyWaitsForTheFinalAndYieldsToAVerse",
                 {{'P', 1, "romans 8 and then romans 8 28", ""},
                  {'F', 2, "romans 8 and then romans 8 28", "ROM 8:28 R"},
                  {'P', 3, "romans 8", ""},
                  {'F', 4, "romans 8", "ROM 8 R"}}},
        Sequence{"TheSameVerseTwiceInOneUtteranceGoesOnce",
                 {{'F', 1, "john 3 16 and again john 3 16", "JHN 3:16 R"}}},
        Sequence{"RangesKeepTheirEnd", {{'F', 1, "john 3 16 to 18", "JHN 3:16-18 R"}}},
        Sequence{"ARepeatWithin30SecondsIsHeldBackAndRefreshesTheClock",
                 {{'F', 0, "john 3 16 please", "JHN 3:16 R"},
                  {'F', 20, "john 3 16 please", ""},
                  {'F', 40, "john 3 16 please", ""},
                  {'F', 70.5f, "john 3 16 please", "JHN 3:16 R"}}},
        Sequence{"AnotherVerseInBetweenLetsItThroughAgain",
                 {{'F', 0, "john 3 16 please", "JHN 3:16 R"},
                  {'F', 5, "romans 8 28 please", "ROM 8:28 R"},
                  {'F', 10, "john 3 16 please", "JHN 3:16 R"}}},
        Sequence{"AQuotationAndAReferenceOfOneVerseGiveOneSpot",
                 {{'F', 1, "john 3 16 for god so loved the world that he gave his only begotten son", "JHN 3:16 R"}}},
        Sequence{"AQuotationIsReleasedWhenTwoPartialsAgree",
                 {{'P', 1, "for god so loved the world that he gave his only begotten son", ""},
                  {'P', 2, "for god so loved the world that he gave his only begotten son that whosoever", "JHN 3:16 Q"},
                  {'F', 3, "for god so loved the world that he gave his only begotten son that whosoever", ""}}},
        Sequence{"CloseQuotationsWaitForTheFinalWhereEachPassesOnItsOwn",
                 {{'P', 1, "alpha bravo charlie delta echo foxtrot golf", ""},
                  {'P', 2, "alpha bravo charlie delta echo foxtrot golf", ""},
                  {'F', 3, "alpha bravo charlie delta echo foxtrot golf", "ISA 1:1 Q | ISA 1:2 Q"}}},
        Sequence{"AFinalWithoutFindingsSendsNothing", {{'F', 1, "and so it was", ""}}},
        Sequence{"AnnouncedHymnsSongsAndPagesAreNoVerses",
                 {{'P', 1, "please turn to hymn number two fifteen", ""},
                  {'F', 2, "please turn to hymn number two fifteen", ""},
                  {'P', 3, "the choir will sing hymn number four hundred and five", ""},
                  {'F', 4, "the choir will sing hymn number four hundred and five", ""},
                  {'F', 5, "on page number eighty four", ""},
                  {'P', 6, "we'll sing song one hundred and four together", ""},
                  {'F', 7, "we'll sing song one hundred and four together", ""},
                  {'F', 8, "item number three is our number one priority", ""}}},
        Sequence{"CitationsOfNumbersSongOfSolomonAndActsStillGoOut",
                 {{'P', 1, "numbers six twenty four the lord bless thee", "NUM 6:24 R"},
                  {'F', 2, "numbers six twenty four the lord bless thee", ""},
                  {'F', 40, "after the hymn turn to number six twenty four", "NUM 6:24 R"},
                  {'P', 41, "song of solomon two four he brought me", "SNG 2:4 R"},
                  {'F', 42, "song of solomon two four he brought me", ""},
                  {'P', 43, "acts two thirty eight repent", "ACT 2:38 R"},
                  {'F', 44, "acts two thirty eight repent", ""},
                  {'F', 45, "now turn to acts chapter two", "ACT 2 R"}}}));

TEST(Spotter, FinishClearsTheUtteranceButKeepsTheLastRelease) {
  Spotter spotter = make_spotter();
  // A single partial with a plausible finding releases nothing but leaves an entry in seen, so the
  // later check for an empty seen proves that finish cleared it.
  spotter.partial("mart 5 3", 1);
  EXPECT_FALSE(spotter.seen.empty());
  EXPECT_EQ(keys(spotter.finish("john 3 16 amen", 2)), "JHN 3:16 R");
  EXPECT_TRUE(spotter.seen.empty());
  EXPECT_TRUE(spotter.released.empty());
  ASSERT_TRUE(spotter.last);
  // last pairs the key with the stream time of the release. It has to outlive the utterance, since
  // the repeat rule compares the next utterance against it.
  EXPECT_EQ(spotter.last->first, "JHN 3:16");
  EXPECT_FLOAT_EQ(spotter.last->second, 2);
}

TEST(Spotter, ListeningAgainForgetsTheLastReleaseOfTheOldStream) {
  Spotter spotter = make_spotter();
  EXPECT_EQ(keys(spotter.finish("john 3 16 amen", 100)), "JHN 3:16 R");
  // Without this call the old time of 100 would stay in last and be compared with times of a new
  // stream, which have nothing to do with it.
  spotter.start_listening();
  EXPECT_FALSE(spotter.last);
  // The stream clock starts again at 0: the first mention of the same verse goes out.
  EXPECT_EQ(keys(spotter.finish("john 3 16 amen", 5)), "JHN 3:16 R");
}

// Here the clock falls from 100 to 2 without start_listening. The difference is -98, which a bare
// "less than 30 seconds" test would take for a repeat, so a negative difference has to count as a
// new mention.
TEST(Spotter, AClockThatWentBackwardsIsNoRepeat) {
  Spotter spotter = make_spotter();
  EXPECT_EQ(keys(spotter.finish("john 3 16 amen", 100)), "JHN 3:16 R");
  EXPECT_EQ(keys(spotter.finish("john 3 16 amen", 2)), "JHN 3:16 R");
}

TEST(Spot, KeyAndSourceNames) {
  // The fields are book, chapter, verse, range end and source, in that order. A spot without a
  // verse stands for a whole chapter, and its key then stops after the chapter number.
  Spot quote{"JHN", 3, 16u, std::nullopt, Source::Quote};
  Spot chapter{"ROM", 8, std::nullopt, std::nullopt, Source::Reference};
  EXPECT_EQ(quote.key(), "JHN 3:16");
  EXPECT_EQ(chapter.key(), "ROM 8");
  EXPECT_EQ(scripture::source_name(Source::Quote), "Quote");
  EXPECT_EQ(scripture::source_name(Source::Reference), "Reference");
}

}  // namespace
