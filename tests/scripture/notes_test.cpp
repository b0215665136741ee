/*
 * Exercises the functions that compare session notes with the log they were made from: finding
 * what a note adds, repairing it, listing what it leaves out and restoring lost references. Most
 * tests are tables of source, note and expected result, run against the shared finder and, where
 * quotations matter, one quotation index built on first use. The expected values are compared
 * whole, so order, spacing and repeats count as well.
 */
#include "scripture/notes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

namespace notes = scripture::notes;
using notes::Problem;
using notes::ProblemKind;

constexpr const char* kJohn316 =
    "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him "
    "should not perish, but have everlasting life.";

// A quotation index over John 3:16 and a hundred verses of unrelated words, so that the words
// of John 3:16 weigh enough to be found as a written-out verse.
const scripture::QuoteIndex& quotes() {
  // The lambda runs once, on the first call. The temporary database is deleted when it returns, so
  // the index has to keep working without its file.
  static const scripture::QuoteIndex index = [] {
    fixture::TempBible bible;
    bible.verse("eng_kjv", "JHN", 3, 16, kJohn316);
    for (int v = 1; v <= 100; ++v) {
      // The verse number is appended to each word, so these words are found in one verse only and
      // none of them occurs in John 3:16.
      std::string k = std::to_string(v);
      bible.verse("eng_kjv", "GEN", 1, v, "alpha" + k + " beta" + k + " gamma" + k + " delta" + k);
    }
    auto built = scripture::QuoteIndex::from_db(bible.path(), {"eng_kjv"});
    EXPECT_TRUE(built) << built.error();
    // If the build fails, the expectation above has already recorded it, and an empty index avoids
    // reading a value that is not there.
    return built ? std::move(*built) : scripture::QuoteIndex{};
  }();
  return index;
}

std::vector<Problem> check(const std::string& source, const std::string& note) {
  return notes::check(fixture::finder(), quotes(), source, note);
}

// The expected lists also fix order and repeats. In the note that names Romans 8:28, John 3:16 and
// Romans 8:28 again, the result starts with JHN 3:16 and holds ROM 8:28 once. One stretch of text
// can raise two problems, as the last case shows with a quotation that is both unmatched and a
// written-out verse.
TEST(NotesCheck, FindsWhatTheNoteSaysBeyondItsSource) {
  struct Case {
    const char* source;
    std::string note;
    std::vector<Problem> expected;
  };
  const Case cases[] = {
      {"We read John 3:16.", "Key verse: John 3:16.", {}},
      {"We read John 3:16-18.", "Key verse: John 3:17.", {{ProblemKind::ExtraReference, "JHN 3:17"}}},
      {"We read John 3:16-18.", "John 3:16-18 again.", {}},  // a range gives its first verse
      {"Opening prayer.", "We sang Psalm 23.", {}},          // a whole chapter gives no key
      {"Opening prayer.", "Romans 8:28 and John 3:16 and Romans 8:28.",
       {{ProblemKind::ExtraReference, "JHN 3:16"}, {ProblemKind::ExtraReference, "ROM 8:28"}}},
      {"Opening prayer.", "He said \"peace be still\".", {}},  // three words are not tested
      {"blessed are the meek", "Jesus said \u201CBlessed are the meek!\u201D", {}},
      {"blessed are the meek", "He said \"the sky is green today\".",
       {{ProblemKind::UnmatchedPhrase, "the sky is green today"}}},
      {"blessed are the meek", "He said \"the sky is\ngreen today\" and \"never closed",
       {{ProblemKind::UnmatchedPhrase, "the sky is\ngreen today"}}},  // an open phrase is dropped
      {"A sermon on love.", std::string("He read: ") + kJohn316, {{ProblemKind::WrittenOutVerse, "JHN 3:16"}}},
      {"Reading from John 3:16.", std::string("He read: ") + kJohn316, {}},
      {"A sermon on love.", "God so loved the world that he", {}},  // seven words only
      // Cut at ";" into pieces of seven words or fewer, the verse is still one sentence.
      {"A sermon on love.",
       "For God so loved the world; that he gave his only begotten Son; that whosoever believeth in him; should "
       "not perish; but have everlasting life.",
       {{ProblemKind::WrittenOutVerse, "JHN 3:16"}}},
      // A quotation is one piece, whatever marks it holds.
      {"A sermon on love.",
       "He read \"For God so loved the world. That he gave his only begotten Son. That whosoever believeth.\"",
       {{ProblemKind::UnmatchedPhrase,
         "For God so loved the world. That he gave his only begotten Son. That whosoever believeth."},
        {ProblemKind::WrittenOutVerse, "JHN 3:16"}}},
  };
  // The note is printed on failure because the loop gives no other hint which row went wrong.
  for (const Case& c : cases) EXPECT_EQ(check(c.source, c.note), c.expected) << c.note;
}

// The note has the phrase first, then the verse and the reference last, while the result puts the
// reference first. The repeated phrase is reported once.
TEST(NotesCheck, ProblemsComeInKindOrderWithoutRepeats) {
  auto problems = check("A sermon on love.",
                        std::string("\"the sky is green today\" and \"the sky is green today\"\n") + kJohn316 +
                            "\nSee John 3:17.");
  const std::vector<Problem> expected = {
      {ProblemKind::ExtraReference, "JHN 3:17"},
      {ProblemKind::UnmatchedPhrase, "the sky is green today"},
      {ProblemKind::WrittenOutVerse, "JHN 3:16"},
  };
  EXPECT_EQ(problems, expected);
}

// The log reaches the check as the JSON text that went to the helper: a line break inside an
// entry is an escape there, and a reference right after it must still count.
TEST(NotesCheck, SourceLineBreaksSentAsJsonEscapesAreRealBreaks) {
  const std::string source = R"({"entries":[{"text":"Opening words\nJob 3:1 read aloud"},{"text":"\"Quoted\" \u0041cts 2:38"}]})";
  EXPECT_EQ(check(source, "We read Job 3:1 and Acts 2:38."), std::vector<Problem>{});
  EXPECT_EQ(check(source, "We read Job 3:2."), (std::vector<Problem>{{ProblemKind::ExtraReference, "JOB 3:2"}}));
}

// Old forms are replaced by modern ones, "thou" by "you" and "shalt" by "will". Dashes standing
// alone leave no entry, but a piece made only of apostrophes stays as an empty string, so the
// result can hold empty entries.
TEST(NotesPlain, KeepsPiecesThatReduceToNothing) {
  EXPECT_EQ(notes::plain("Thou shalt -- not kill."), (std::vector<std::string>{"you", "will", "not", "kill"}));
  EXPECT_EQ(notes::plain("a '' b"), (std::vector<std::string>{"a", "", "b"}));
}

// An empty string and no value mean different things here: the first is an empty candidate handed
// back as it was, the second says that nothing usable is left.
TEST(NotesRepair, RemovesWhatTheSourceDoesNotBackOrGivesNothing) {
  struct Case {
    const char* source;
    std::string candidate;
    std::optional<std::string> expected;
  };
  // An unmatched quotation takes its lead-in along, so ", which says:" goes too and "Paul wrote in
  // Romans 8:28" stays. An unbacked reference costs its whole line, and the same repair turns \r\n
  // into \n and trims the dash left at the end.
  const Case cases[] = {
      {"Romans 8:28", "Romans 8:28 was read.", "Romans 8:28 was read."},
      {"Romans 8:28", "", ""},  // nothing wrong: back exactly as given
      {"Romans 8:28 was read", "Paul wrote in Romans 8:28, which says: \"we are never ever alone here\"",
       "Paul wrote in Romans 8:28"},
      {"Romans 8:28 was read", "Paul wrote in Romans 8:28, which says: \u201Cwe are never ever alone here\u201D",
       "Paul wrote in Romans 8:28"},
      {"Romans 8:28", "Romans 8:28 was read.\r\nAlso John 3:17.\n\nClosing prayer -", "Romans 8:28 was read.\n\nClosing prayer"},
      {"Romans 8:28", "Also John 3:17.\nAnd John 3:18.", std::nullopt},  // every line goes
      {"Romans 8:28", "\"we are never ever alone here\u201D", std::nullopt},  // marks of two kinds stay
      {"A sermon on love.", std::string("Today: ") + kJohn316, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notes::repair(fixture::finder(), quotes(), c.source, c.candidate), c.expected) << c.candidate;
}

// A log item has a text and an optional query, and either can make it missing. An item that cites
// several verses is missing as soon as one of them is not in the note.
TEST(NotesMissing, ListsTheItemsTheNoteLeavesOut) {
  const std::vector<notes::LogItem> items = {
      {"John 3:16 For God so loved", std::nullopt},   // 0: cited
      {"Opening prayer", std::nullopt},               // 1: no verse, no query: never missing
      {"", "  GRACE  "},                              // 2: query found, whatever its case
      {"Romans 8:28 and John 3:16", std::nullopt},    // 3: one of two verses missing
      {"", "mercy"},                                  // 4: query not in the note
      {"", "   "},                                    // 5: blank query: never missing
      {"Search: forgiveness", "forgiveness"},         // 6: no verse, query missing
  };
  // The result holds positions in items, in ascending order, and not the items themselves. The
  // query "  GRACE  " matches "Grace" because outer spaces and case are ignored.
  auto result = notes::missing(fixture::finder(), items, "We read John 3:16 and spoke of Grace.");
  EXPECT_EQ(result, (std::vector<std::size_t>{3, 4, 6}));
}

// The section headings do not count as content, so a note made of headings alone fails although it
// has text. A shared reference is enough, and so is a shared word such as "forgiveness".
TEST(NotesContent, ANoteMustHoldSomethingOfItsSource) {
  struct Case {
    const char* source;
    const char* note;
    bool holds;
  };
  const Case cases[] = {
      {"We read John 3:16 together", "Scriptures referenced\nJohn 3:16", true},
      {"We read John 3:16 together", "Scriptures referenced:\n\nTopics and searches\nOther notes", false},
      {"Search: forgiveness", "Topics and searches\nA search for forgiveness", true},
      {"Search: forgiveness", "Other notes\nA fine day at the church", false},  // "a" is too short to count
      {"Search: forgiveness", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notes::holds_source_content(fixture::finder(), c.source, c.note), c.holds) << c.note;
}

// A lost reference returns with its complete earlier line, list dash included, at the end of the
// existing "Scriptures referenced" section. If the note has no such section, one is added after a
// blank line.
TEST(NotesRestore, DroppedReferencesComeBackAsTheirEarlierLines) {
  struct Case {
    const char* earlier;
    const char* note;
    const char* expected;
  };
  // In the third case the first earlier line brings back both Romans 8:28 and 8:29, so the later
  // line that repeats 8:28 is not added. The restored line loses its outer spaces, and the note
  // its final line break.
  const Case cases[] = {
      {"John 3:16\nRomans 8:28", "Revised: John 3:16 and Romans 8:28.", "Revised: John 3:16 and Romans 8:28."},
      {"Scriptures referenced\n- John 3:16 — For God so loved\n- Romans 8:28\n\nOther notes\nPrayer",
       "Scriptures referenced\nJohn 3:16\n\nOther notes\nPrayer",
       "Scriptures referenced\nJohn 3:16\n- Romans 8:28\n\nOther notes\nPrayer"},
      {"  We read Romans 8:28 and Romans 8:29  \nRomans 8:28 again", "A sermon on hope.\n",
       "A sermon on hope.\n\nScriptures referenced\nWe read Romans 8:28 and Romans 8:29"},
      {"Psalm 23 was sung", "Hymns", "Hymns"},  // a whole chapter has no verse to lose
  };
  for (const Case& c : cases)
    EXPECT_EQ(notes::restore_references(fixture::finder(), c.earlier, c.note), c.expected) << c.note;
}

TEST(NotesTransformSystem, BuildsTheSummariseAndReviseTexts) {
  // Both prompts end with these same rules. The comparison is on the full text, so a change of
  // wording in the code has to be made here too.
  const std::string tail =
      "\nRefer to verses by reference only, and never write out the words of a verse unless the notes already "
      "quote them.\nNever add a reference, name or detail that is not in the notes.\nOutput only the new note "
      "text, in plain text with no markdown symbols.";
  const std::string summarise =
      "You summarise compiled session notes for a live Bible presentation operator. Produce a shorter version with "
      "the same facts; every scripture reference must remain." + tail;
  const std::string revise =
      "You revise compiled session notes for a live Bible presentation operator. Improve clarity, flow and "
      "organisation while keeping every scripture reference and every fact." + tail;
  // The flag selects the revise text. Instructions are ignored when summarising, and when revising
  // a blank one adds no line, while others are trimmed before they are appended.
  EXPECT_EQ(notes::transform_system(false, "make it short"), summarise);
  EXPECT_EQ(notes::transform_system(true, " \t "), revise);
  EXPECT_EQ(notes::transform_system(true, "  Make it short.\n"),
            revise + "\nFollow these revision instructions: Make it short.");
}

}  // namespace
