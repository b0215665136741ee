/*
 * Feeds short phrases to `tokenize` and compares the whole token list, so a missing, extra or
 * misplaced token fails the case. Spoken numbers, digits, ordinals and punctuation all pass
 * through the same table. The last test calls the number-word helpers directly, including the step
 * that reads on after "hundred".
 */
#include "scripture/tokens.hpp"

#include <gtest/gtest.h>

namespace {

using scripture::Tok;
using scripture::tokenize;

struct Case {
  const char* text;
  std::vector<Tok> expected;
};

class Tokenize : public ::testing::TestWithParam<Case> {};

TEST_P(Tokenize, GivesTheExpectedTokens) {
  EXPECT_EQ(tokenize(GetParam().text), GetParam().expected) << GetParam().text;
}

const Tok colon = Tok::colon();
Tok w(const char* s) { return Tok::word(s); }
// Numbers are 32-bit: 4294967295 is the largest that becomes a number, and longer digit runs stay
// words, with or without an ordinal ending.
Tok n(std::uint32_t v) { return Tok::num(v); }
Tok o(std::uint32_t v) { return Tok::ord(v); }

// A single-digit word multiplies "hundred", so "one hundred and nineteen" is 1 x 100 + 19, but
// "twelve hundred" stays 12 and 100. "and" is swallowed only when a number follows it. "a" counts
// as 1 only before "hundred". An ordinal ending must end the word, so "1stly" splits into 1 and
// "stly", yet it need not suit the digit: "2th" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    ::testing::Values(
        Case{"John 3:16", {w("john"), n(3), colon, n(16)}},
        Case{"John 3.16", {w("john"), n(3), n(16)}},
        Case{"three sixteen", {n(3), n(16)}},
        Case{"twenty one", {n(21)}},
        Case{"twenty-one", {n(21)}},
        Case{"twenty", {n(20)}},
        Case{"one hundred and nineteen", {n(119)}},
        Case{"a hundred", {n(100)}},
        Case{"hundred twenty three", {n(123)}},
        Case{"two hundred", {n(200)}},
        Case{"one hundred and", {n(100), w("and")}},
        Case{"twelve hundred", {n(12), n(100)}},
        Case{"a man", {w("a"), w("man")}},
        Case{"1st john", {o(1), w("john")}},
        Case{"first john", {o(1), w("john")}},
        Case{"thirteenth", {w("thirteenth")}},
        Case{"john3", {w("john"), n(3)}},
        Case{"3john", {n(3), w("john")}},
        Case{"1stly", {n(1), w("stly")}},
        Case{"4th.", {o(4)}},
        Case{"2th", {o(2)}},
        Case{"21st psalm", {o(21), w("psalm")}},
        Case{"1 samuel 1st", {n(1), w("samuel"), o(1)}},
        Case{"zero", {w("zero")}},
        Case{"fourty two", {n(42)}},
        Case{"12345678901", {w("12345678901")}},
        Case{"4294967295", {n(4294967295u)}},
        Case{"4294967296th", {w("4294967296th")}},
        Case{"", {}},
        Case{"   ", {}},
        Case{"?! ... ,", {}},
        Case{"John's gospel", {w("johns"), w("gospel")}},
        Case{"John\u2019s", {w("johns")}},
        Case{"\u00c9SA\u00cfE 53", {w("\u00e9sa\u00efe"), n(53)}},
        Case{"ROMANS 8", {w("romans"), n(8)}},
        // A dash between digits is a range; between words it only separates them.
        Case{"John 3:16-18", {w("john"), n(3), colon, n(16), w("-"), n(18)}},
        Case{"romans 8 28\u201330", {w("romans"), n(8), n(28), w("-"), n(30)}},
        Case{"16 \u2014 18", {n(16), w("-"), n(18)}},
        Case{"twenty-three", {n(23)}},
        Case{"well-known 3", {w("well"), w("known"), n(3)}},
        Case{"3 - verse", {n(3), w("verse")}},
        Case{"-5", {n(5)}}));

TEST(NumberWords, TablesAndHundreds) {
  EXPECT_EQ(scripture::ones("nine"), 9u);
  EXPECT_EQ(scripture::ones("ten"), std::nullopt);
  EXPECT_EQ(scripture::teens("ten"), 10u);
  EXPECT_EQ(scripture::tens("fourty"), 40u);
  EXPECT_EQ(scripture::tens("hundred"), std::nullopt);
  std::vector<std::string> words{"hundred", "and", "five", "x"};
  // The pair holds the value and the index of the first unused word: "and five" adds 5 and moves
  // from 1 to 3. With no number after "and", the index stays at 1, so "and" is left to become a
  // word of its own.
  EXPECT_EQ(scripture::read_after_hundred(words, 1, 100, 1), std::make_pair(105u, std::size_t{3}));
  std::vector<std::string> dangling{"hundred", "and", "x"};
  EXPECT_EQ(scripture::read_after_hundred(dangling, 1, 100, 1), std::make_pair(100u, std::size_t{1}));
}

}  // namespace
