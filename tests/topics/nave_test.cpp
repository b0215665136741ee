/*
 * Checks how a tagged topical index becomes a table of topics with verse links, and how those
 * links get their votes. Small helpers build the source text and a made-up canon, so each expected
 * link can be worked out by hand. The tests cover the pieces (names, entries, tagged references),
 * then the whole build with its counters, then the written lines and the votes. A verse is one
 * number, book times 1,000,000 plus chapter times 1,000 plus verse, so 19032001 is Psalm 32:1; a
 * link's second number is its last verse, or 0 for a single verse.
 */
#include "nave.hpp"
#include "votes.hpp"
#include "scripture/stem.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using topical::Link;

// 66 books of 40 chapters of 30 verses (Psalms 150), the five one-chapter books with one
// chapter of 25.
topical::ChapterSizes sizes() {
  // Indexed by book minus one, then chapter minus one. The sizes are not the real ones: Genesis 1
  // ends at verse 30 here, which is why the build test expects Genesis 1:31 to be refused.
  topical::ChapterSizes books(66, std::vector<std::uint16_t>(40, 30));
  books[18].assign(150, 30);
  // These are book numbers counted from 1 (Obadiah, Philemon, 2 John, 3 John, Jude), hence the
  // minus one.
  for (int one : {31, 57, 63, 64, 65}) books[one - 1] = {25};
  return books;
}

// The "$$$" line starts an entry, and the body follows on a line of its own that ends with a
// newline, so calls can be joined into one source text.
std::string entry(const std::string& headword, const std::string& body) {
  return "$$$" + headword + "\n<entryFree n=\"" + headword + "\"> <def>" + body + "</def> </entryFree>\n";
}

std::string ref(const std::string& osis, const std::string& shown) {
  return "<ref osisRef=\"" + osis + "\">" + shown + "</ref>";
}

TEST(NaveTopicName, KeepsLowerCaseLettersDigitsSpacesAndHyphens) {
  struct Case {
    const char* headword;
    const char* name;
  };
  // An apostrophe vanishes without leaving a space, and hyphens stay inside a word but go at the
  // ends. Version marks such as "(R. V.)" are dropped, yet other words in the same brackets stay,
  // as "mitre" does. The accented letter is given as UTF-8 bytes and becomes a plain e. A headword
  // with nothing to keep gives an empty name.
  const Case cases[] = {
      {"AARON", "aaron"},
      {"ABSTINENCE, TOTAL", "abstinence total"},
      {"ALPHEUS (ALPHAEUS)", "alpheus alphaeus"},
      {"FULLER'S FIELD", "fullers field"},
      {"BEN-HUR (R. V.)", "ben-hur"},
      {"BETH-EL-APHRAH (R. V.) APHRAH (A. V.)", "beth-el-aphrah aphrah"},
      {"DIADEM. (R. V., MITRE)", "diadem mitre"},
      {"GOUT (?)", "gout"},
      {"-- 10 COMMANDMENTS --", "10 commandments"},
      {"CAF\xC3\x89 NOIR", "cafe noir"},
      {"?!", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(topical::topic_name(c.headword), c.name) << c.headword;
}

TEST(NaveBuild, TurnsEveryReferenceIntoALinkAndRepairsTheMisTagged) {
  // In ANGELS the tags stop at "Jude 1" and the verse stands in the text after them, so ":9" must
  // turn the tagged 1:1 into verse 9. In PROPHETS a "2 Ch" or "2 Co" was split, its number taken
  // into a tag for another book: "Azariah 2" and "Ch 15:1-3" mean 2 Chronicles 15:1-3. The
  // Colossians tags after "Co 8:16" belong to 2 Corinthians too, until "Col 1:1" names Colossians
  // itself.
  const std::string imp =
      entry("FORGIVENESS",
            "<lb/>Of sins " + ref("Ps.32.1", "Ps 32:1") + "," + ref("Ps.32.1", "1") + "; " +
                ref("Matt.6.14-Matt.6.15", "Mt 6:14,15") + " <lb/>Whole " + ref("Ps.51", "Ps 51") + "; " +
                ref("Gen.1.30-Gen.2.3", "Ge 1:30-2:3") + "; " + ref("Gen.1.29-Gen.1.99", "Ge 1:29-99") +
                " <lb/>Apocrypha " + ref("Sir.1.1", "Sir 1:1") + " <lb/>Beyond " + ref("Gen.1.31", "Ge 1:31") +
                "; " + ref("Gen.41.1", "Ge 41:1") + " <lb/>See <ref target=\"Nave:MERCY\">MERCY</ref>") +
      entry("ANGELS", "<item>By " + ref("Jude.1.1", "Jude 1") + ":9, " + ref("Jude.1.1", "Jude 1") + ":14,15; " +
                          ref("2John.1.1", "2Jo  1") + ":3-5</item>") +
      entry("PROPHETS", "<item>" + ref("PrAzar.1.2", "Azariah 2") + "Ch 15:1-3; 9:4,5; with 17:25</item>" +
                            "<item>" + ref("Zech.2", "Zechariah 2") + "Ch 24:20; " + ref("Zech.1.1", "Zec 1:1") +
                            "</item><item>By " + ref("Titus.2", "Titus 2") + ref("Col.8.16", "Co 8:16") + "," +
                            ref("Col.8.17", "17") + "; " + ref("Col.12.18", "12:18") + "; " + ref("Col.1.1", "Col 1:1") +
                            "</item>") +
      entry("MERCY", "See FORGIVENESS") + entry("Forgiveness", ref("Luke.17.3", "Lu 17:3"));

  auto table = topical::build(imp, sizes());
  const auto& c = table.counts;
  EXPECT_EQ(c.headwords, 5u);
  EXPECT_EQ(c.headwords_without_links, 1u);
  // Five headwords give three topics: the two spellings of forgiveness share one name, and MERCY
  // has no verse link. This has to stop the test on failure, as the lines below index the topics.
  ASSERT_EQ(table.topics.size(), 3u);

  EXPECT_EQ(table.topics[0].name, "forgiveness");
  const std::vector<Link> forgiveness = {
      {1001029, 1001030},  // end past the chapter: cut back to its last verse
      {1001030, 1002003},  // an end in another chapter stands
      {19032001, 0},       // cited twice, listed once
      {19051001, 19051030},  // a whole chapter
      {40006014, 40006015},
      {42017003, 0},  // from the second headword of the same name
  };
  // Links are expected in verse order, not in the order cited, and the second headword's link is
  // merged among the first one's.
  EXPECT_EQ(table.topics[0].links, forgiveness);
  EXPECT_EQ(c.duplicates, 1u);
  EXPECT_EQ(c.outside_canon, 1u);
  EXPECT_EQ(c.not_in_canon, 2u);  // Genesis 1:31 and Genesis 41
  EXPECT_EQ(c.ends_clamped, 1u);

  EXPECT_EQ(table.topics[1].name, "angels");
  const std::vector<Link> angels = {{63001003, 63001005}, {65001009, 0}, {65001014, 0}, {65001015, 0}};
  EXPECT_EQ(table.topics[1].links, angels);
  // Three tags were repaired although they give four links, because ":14,15" after one tag makes
  // two.
  EXPECT_EQ(c.repaired_one_chapter, 3u);

  EXPECT_EQ(table.topics[2].name, "prophets");
  const std::vector<Link> prophets = {
      {14009004, 0}, {14009005, 0}, {14015001, 14015003}, {14024020, 0},  // 2 Chronicles
      {38001001, 0},                                                      // Zechariah 1:1 as tagged
      {47008016, 0}, {47008017, 0}, {47012018, 0},                        // 2 Corinthians
      {51001001, 0},                                                      // Colossians, named again
  };
  // The 9:4,5 cited after 15:1-3 sorts before it, and the 17:25 after "with" gives no link.
  EXPECT_EQ(table.topics[2].links, prophets);
  EXPECT_EQ(c.repaired_numbered_book, 3u);
  // The total counts links left after merging and dropping: 6 + 4 + 9 = 19.
  EXPECT_EQ(c.links, forgiveness.size() + angels.size() + prophets.size());
}

TEST(NaveBuild, EntriesAreTheHeadwordLinesWithTheTextUpToTheNext) {
  struct Case {
    std::string imp;
    std::vector<std::pair<std::string, std::string>> entries;  // headword, body
  };
  // The space and carriage return after "B" are not part of the headword. Text ahead of the first
  // "$$$" line is dropped, while a last body without a newline is kept.
  const Case cases[] = {
      {"$$$A\nbody a\n$$$B \r\nbody b\n", {{"A", "body a\n"}, {"B", "body b\n"}}},
      {"$$$A\nlast line without newline", {{"A", "last line without newline"}}},
      {"before any headword\n$$$A\n", {{"A", ""}}},
      {"$$$A\n$$$B", {{"A", ""}}},  // a last headword line without its newline starts nothing
      {"no headword at all", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : topical::entries(c.imp)) got.emplace_back(e.headword, e.body);
    EXPECT_EQ(got, c.entries) << c.imp;
  }
}

TEST(NaveBuild, TaggedRefsKeepWhatEachTagShowsAndTheTextAfterIt) {
  struct Case {
    std::string body;
    std::vector<std::vector<std::string>> refs;  // osis, display, after
  };
  // The text after a tag runs up to the next tag, so it is ":9, " in the first case and empty
  // before "<lb/>". A reference that is never closed keeps its osisRef value but shows nothing.
  const Case cases[] = {
      {ref("Jude.1.1", "Jude 1") + ":9, " + ref("Ps.51", "Ps 51") + "<lb/>",
       {{"Jude.1.1", "Jude 1", ":9, "}, {"Ps.51", "Ps 51", ""}}},
      {ref("PrAzar.1.2", "Azariah 2") + "Ch 15:1-3", {{"PrAzar.1.2", "Azariah 2", "Ch 15:1-3"}}},
      {"<ref osisRef=\"Gen.1.1\">Ge 1:1", {{"Gen.1.1", "", ""}}},  // never closed
      {"<ref osisRef=\"Gen.1.1", {}},                               // the value never ends
      {"<ref target=\"Nave:MERCY\">MERCY</ref>", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> got;
    for (const auto& r : topical::tagged_refs(c.body))
      got.push_back({std::string(r.osis), std::string(r.display), std::string(r.after)});
    EXPECT_EQ(got, c.refs) << c.body;
  }
}

TEST(NaveWrite, WritesTheNoticeThenOneLinePerLink) {
  topical::Table table;
  // The first link has no end verse, so its third column must stay empty rather than show 0. The 1
  // passed to write is the vote put on both lines.
  table.topics = {{"zion", {{19002006, 0}, {19048001, 19048003}}}};
  EXPECT_EQ(topical::write(table, "Source, licence, address", 1),
            "# Source, licence, address\nzion\t19002006\t\t1\nzion\t19048001\t19048003\t1\n");
}

TEST(TopicVotes, AVerseThatNamesItsTopicOutweighsOneThatOnlyTellsOfIt) {
  // The four forms of "forgive" must share one stem, or a verse would match its topic only in the
  // exact form. The possessive, written with a curly apostrophe, is cut off.
  EXPECT_EQ(scripture::stems("Forgive, forgiveth; FORGIVENESS forgiving the LORD\xE2\x80\x99s"),
            (std::vector<std::string>{"forgiv", "forgiv", "forgiv", "forgiv", "the", "lord"}));
  EXPECT_EQ(topical::topic_words("sin forgiveness of"), (std::vector<std::string>{"sin", "forgiv"}));

  topical::VerseWords words;
  words.add(40006014, "For if ye forgive men their trespasses, your heavenly Father will also forgive you:");
  // The same verse in a second wording; the word occurs twice in each.
  words.add(40006014, "For if you forgive men their trespasses, your heavenly Father will also forgive you.");
  words.add(1033004, "And Esau ran to meet him, and embraced him, and fell on his neck, and kissed him: and they wept.");
  words.add(49004032, "And be ye kind one to another, tenderhearted, forgiving one another.");
  // Twenty verses without the topic's word, which leaves its stem in 2 of the 23 verses.
  for (int v = 1; v <= 20; ++v) words.add(1001000 + v, "And God saw the light, that it was good.");

  topical::Table table;
  // The last verse of the first topic was never added to words, and "of" leaves no word to look
  // for.
  table.topics = {{"forgiveness", {{1033004, 0}, {40006014, 0}, {49004032, 0}, {66099001, 0}}}, {"of", {{1001001, 0}}}};
  auto votes = topical::topic_votes(table, words);
  ASSERT_EQ(votes.size(), 2u);
  // votes runs parallel to the table: one list per topic, one number per link, in the same order.
  ASSERT_EQ(votes[0].size(), 4u);
  EXPECT_EQ(votes[0][0], topical::kBaseVotes);  // the story of forgiving, without the word
  EXPECT_GT(votes[0][1], topical::kBaseVotes);
  EXPECT_GT(votes[0][2], topical::kBaseVotes);
  EXPECT_GT(votes[0][1], votes[0][2]);          // twice in the verse
  EXPECT_EQ(votes[0][3], topical::kBaseVotes);  // a verse without text
  EXPECT_EQ(votes[1], (std::vector<std::uint32_t>{topical::kBaseVotes}));  // a name of stop words only
  // The 26 characters end just before the vote, so the check covers the padding of 1033004 to
  // eight digits without depending on the vote's value.
  EXPECT_EQ(topical::write(table, "n", votes).substr(0, 26), "# n\nforgiveness\t01033004\t\t");
}

}  // namespace
