/*
 * Pins how the JSON arguments of a channel call are turned into C++ values. Reading as text
 * accepts any value, and reading as a number accepts JSON numbers and whole decimal texts and
 * otherwise returns an error. Reading a field takes string members only. Missing arguments read as
 * empty text or null, so callers need no length check first.
 */
#include "core/channel.hpp"

#include <gtest/gtest.h>

using app::json;

TEST(ChannelText, ReadsPositionsAsText) {
  json args = json::array({nullptr, "word", 12, true, json::object({{"a", 1}}), 4.5});
  EXPECT_EQ(app::text(args, 0), "");
  EXPECT_EQ(app::text(args, 1), "word");
  EXPECT_EQ(app::text(args, 2), "12");
  EXPECT_EQ(app::text(args, 3), "true");
  EXPECT_EQ(app::text(args, 4), R"({"a":1})");
  EXPECT_EQ(app::text(args, 5), "4.5");
  EXPECT_EQ(app::text(args, 6), "") << "a position beyond the end reads as empty";
  EXPECT_EQ(app::text(json::array(), 0), "");
}

TEST(ChannelNumber, AcceptsNumbersAndDecimalTexts) {
  struct Case {
    json value;
    std::int64_t expected;
  };
  // JSON numbers lose their fraction toward zero, so -4.9 gives -4, and those outside the 64-bit
  // range stop at its nearest end: 1e30 gives INT64_MAX.
  const Case cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {4.9, 4},
      {-4.9, -4},
      {12, 12},
      {"-9223372036854775808", INT64_MIN},
      {json(18446744073709551615ull), INT64_MAX},
      {1e30, INT64_MAX},
      {-1e30, INT64_MIN},
  };
  for (const auto& c : cases) {
    auto got = app::number(c.value);
    ASSERT_TRUE(got.has_value()) << c.value.dump();
    EXPECT_EQ(*got, c.expected) << c.value.dump();
  }
}

TEST(ChannelNumber, RejectsEverythingElseWithItsJsonText) {
  struct Case {
    json value;
    const char* message;
  };
  // Texts are held to stricter rules than numbers: "4.5" is refused though 4.9 is accepted, and a
  // text too large for 64 bits is refused instead of being clamped. The message shows the JSON
  // form, so texts keep their quotes.
  const Case cases[] = {
      {"4.5", R"(Expected a number, got "4.5")"},
      {"", R"(Expected a number, got "")"},
      {"-", R"(Expected a number, got "-")"},
      {"99999999999999999999", R"(Expected a number, got "99999999999999999999")"},
      {" 4", R"(Expected a number, got " 4")"},
      {true, "Expected a number, got true"},
      {nullptr, "Expected a number, got null"},
      {json::array({1}), "Expected a number, got [1]"},
      {json::object({{"n", 1}}), R"(Expected a number, got {"n":1})"},
  };
  for (const auto& c : cases) {
    auto got = app::number(c.value);
    ASSERT_FALSE(got.has_value()) << c.value.dump();
    EXPECT_EQ(got.error(), c.message);
  }
}

TEST(ChannelFields, ReadOnlyStringMembersOfObjects) {
  json object = {{"name", "x"}, {"count", 3}};
  EXPECT_EQ(app::opt_field(object, "name"), "x");
  // Unlike a positional argument, where 12 reads as "12", a numeric member is not converted and
  // counts as missing.
  EXPECT_EQ(app::opt_field(object, "count"), std::nullopt);
  EXPECT_EQ(app::opt_field(object, "missing"), std::nullopt);
  EXPECT_EQ(app::field(object, "count"), "");
  EXPECT_EQ(app::field(json("text"), "name"), "");
  // A missing first argument reads as null, so all of its fields are missing.
  EXPECT_TRUE(app::arg(json::array(), 0).is_null());
  EXPECT_EQ(app::field(app::arg(json::array(), 0), "name"), "");
}
