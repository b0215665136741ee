// The verse-text cleaning of tools/bibledb, on markup shaped like the SWORD exports.
#include "osis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// In the expected texts \x1e opens and \x1f closes the words of Jesus. Quotes by another speaker
// get no marks, nested quotes give one pair, and quotes that touch or have only a note between
// them join into one, while plain text such as ", he said, " keeps them apart. Spaces at the inner
// edges move outside the marks: "x", " Blessed ", "y" becomes "x \x1eBlessed\x1f y". A quote still
// open at the end is closed, and one holding only a note leaves no marks.
TEST(PlainText, KeepsWordsDropsMarkupAndMarksWordsOfJesus) {
  struct Case {
    const char* osis;
    // Some literals are split, as in "\x1e" "b", because a hex escape takes in every hex digit
    // after it: written together, the b would become part of the escape.
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {R"(<w lemma="strong:H7225">In</w> the <w>beginning</w>)", "In the beginning"},
           {R"(darkness <transChange type="added">was</transChange> upon)", "darkness was upon"},
           // A footnote standing where the space belongs, and one before punctuation.
           {R"(God<note placement="foot">The Hebrew “God” <q who="Jesus">x</q></note>created)", "God created"},
           {R"(darkness<note>Heb. between</note>. And)", "darkness. And"},
           {R"(kingdom.<note>n</note>” Then)", "kingdom.” Then"},
           {R"(<title canonical="true" type="psalm">A Psalm of David.</title> <lg sID="1"/><l sID="2"/>LORD, how)",
            "LORD, how"},
           {R"(<speaker>Beloved</speaker> <l/>Let him kiss me)", "Let him kiss me"},
           {R"(increased!<l eID="1"/><l sID="2"/>Many)", "increased! Many"},
           {R"(said, <q marker="" who="Jesus">“Go your way.”</q>The man)", "said, \x1e“Go your way.”\x1f The man"},
           {R"(x <q who="Jesus"> Blessed </q> y)", "x \x1e" "Blessed\x1f y"},
           {R"(<q who="Jesus">a <q who="Jesus">b</q> c</q>)", "\x1e" "a b c\x1f"},
           {R"(<q who="Jesus">only born</q><note>n</note><q who="Jesus">Son, that</q>)", "\x1eonly born Son, that\x1f"},
           {R"(<q who="Jesus">I am he</q><q who="Jesus">,’ and</q>)", "\x1eI am he,’ and\x1f"},
           {R"(<q who="Jesus">I am he</q>, he said, <q who="Jesus">the time</q>)",
            "\x1eI am he\x1f, he said, \x1ethe time\x1f"},
           {R"(<q who="Jesus"><note>only a note</note></q>)", ""},
           {R"(<q who="Peter">Lord</q>, he said)", "Lord, he said"},
           {R"(<q who="Jesus">Follow me)", "\x1e" "Follow me\x1f"},
           {"\xC2\xB6 And it came to pass", "And it came to pass"},
           {"salt &amp; light &#8212; &lt;", "salt & light \xE2\x80\x94 <"},
           {"a\x1e" "b\x1f\x01 c", "ab c"},  // control characters in the source are not ours
           {"  spread \t over\nlines  ", "spread over lines"},
           // What follows the end of the chapter or of the book is back matter, not the verse.
           {R"(saints. Amen. <chapter eID="Rev.22"/><div type="glossary"/> <list><item>Abba is father.</item></list>)",
            "saints. Amen."},
           {R"(<q who="Jesus">Amen. <div eID="b1" osisID="Rev" type="book"/> Glossary</q>)", "\x1e" "Amen.\x1f"},
           {R"(Amen.</chapter> Written to the Romans)", "Amen."},
       }) {
    EXPECT_EQ(bibledb::plain_text(c.osis), c.text) << c.osis;
  }
}

TEST(PlainText, MarkersBalanced) {
  EXPECT_TRUE(bibledb::markers_balanced("plain"));
  EXPECT_TRUE(bibledb::markers_balanced("a \x1e" "b\x1f c \x1e" "d\x1f"));
  EXPECT_FALSE(bibledb::markers_balanced("\x1e" "open"));
  EXPECT_FALSE(bibledb::markers_balanced("close\x1f"));
  // Two opens and two closes match in number but still fail, so a depth above one is refused. This
  // is why nested quotes have to come out as a single pair.
  EXPECT_FALSE(bibledb::markers_balanced("\x1e\x1e" "a\x1f\x1f"));
}

TEST(Imp, EntriesAndKeys) {
  // A line starting with $$$ gives the key, and the lines up to the next one are its body. The
  // module heading counts as an entry too, hence three.
  auto entries = bibledb::parse_imp("$$$[ Module Heading ]\n\n$$$I Samuel 3:10\nSpeak;\nLORD\n$$$Revelation of John 22:21\nAmen.\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].key, "I Samuel 3:10");
  // The line break inside the body stays; the one before the next $$$ is dropped.
  EXPECT_EQ(entries[1].body, "Speak;\nLORD");
  auto key = bibledb::parse_key(entries[2].key);
  ASSERT_TRUE(key);
  // The book name itself holds spaces, so only the last part, 22:21, is read as chapter and verse.
  EXPECT_EQ(key->book, "Revelation of John");
  EXPECT_EQ(key->chapter, 22);
  EXPECT_EQ(key->verse, 21);
  EXPECT_FALSE(bibledb::parse_key(entries[0].key));
  // A chapter without a colon and verse is no key, just like the heading.
  EXPECT_FALSE(bibledb::parse_key("Genesis 1"));
}

}  // namespace
