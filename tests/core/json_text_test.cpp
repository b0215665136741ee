// JSON text from outside: the depth and size limits, broken Unicode, and NUL characters, both
// on their own and as the dispatcher sees a call.
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "fake_host.hpp"

namespace {

using app::json;
using Kind = app::JsonRefusal::Kind;

std::string nested(std::size_t levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonText, DepthIsLimitedBeforeParsing) {
  auto at_limit = app::parse_limited(nested(64), "The request", app::kMaxMessageBytes);
  ASSERT_TRUE(at_limit) << at_limit.error().sentence;

  // One level more is refused, and so is the 100,000-level message that crashed every channel.
  for (std::size_t levels : {65u, 100000u}) {
    auto deep = app::parse_limited(nested(levels), "The request", app::kMaxMessageBytes);
    ASSERT_FALSE(deep) << levels;
    EXPECT_EQ(deep.error().kind, Kind::too_deep);
    EXPECT_EQ(deep.error().sentence, "The request is nested more than 64 levels deep.");
  }
  std::string objects;
  for (int i = 0; i < 70; ++i) objects += "{\"a\":";
  objects += "1" + std::string(70, '}');
  EXPECT_FALSE(app::parse_limited(objects, "The request", app::kMaxMessageBytes));

  // Brackets inside strings are text, not nesting.
  std::string text = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  EXPECT_EQ(app::nesting_depth(text), 1u);
  EXPECT_TRUE(app::parse_limited(text, "The request", app::kMaxMessageBytes));
}

TEST(JsonText, SizeIsLimitedAndBadTextIsNamed) {
  std::string big = "[\"" + std::string(app::kMaxMessageBytes, 'a') + "\"]";
  auto refused = app::parse_limited(big, "The request", app::kMaxMessageBytes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::too_large);
  EXPECT_EQ(refused.error().sentence, "The request is larger than 8 MB.");

  auto broken = app::parse_limited("{\"a\": ", "config.json", 100);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, Kind::invalid);
  EXPECT_EQ(broken.error().sentence, "config.json is not valid JSON.");
}

TEST(JsonText, ALoneSurrogateOrBadByteBecomesOneReplacementCharacter) {
  struct Case {
    std::string text;     // JSON text of one string
    std::string decoded;  // the string it must parse to
  };
  const std::string fffd = "\xEF\xBF\xBD";
  for (const Case& c : std::vector<Case>{
           {R"("cut \ud83d")", "cut " + fffd},                         // high half at the end
           {R"("\ud83d cut")", fffd + " cut"},                         // high half, then text
           {R"("\ude00")", fffd},                                      // low half alone
           {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},     // a lone half before a pair
           {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                  // a pair stays the emoji
           {R"("\\ud83d")", "\\ud83d"},                                // an escaped backslash, not an escape
           {"\"a\xED\xA0\xBD" "b\"", "a" + fffd + "b"},                // an encoded surrogate
           {"\"a\xFF" "b\xC3\"", "a" + fffd + "b" + fffd},             // bytes that are not UTF-8
           {"\"\xC3\xA9\"", "\xC3\xA9"},                               // é as it is
       }) {
    auto parsed = app::parse_limited(c.text, "The request", app::kMaxMessageBytes);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().sentence;
    EXPECT_EQ(parsed->get<std::string>(), c.decoded) << c.text;
  }
}

TEST(JsonText, NulIsFoundInAnyTextOfAValue) {
  EXPECT_FALSE(app::holds_nul(json::parse(R"(["a", {"b": ["c", 1, null]}])")));
  EXPECT_TRUE(app::holds_nul(json::parse(R"(["a", {"b": ["c\u0000"]}])")));
  EXPECT_TRUE(app::holds_nul(json::parse(R"({"k\u0000ey": 1})")));
}

TEST(JsonText, TheDispatcherRefusesNulInAnyArgument) {
  test::FakeHost fake;
  app::Shared shared;
  const std::string refused = "Text sent to the app must not contain NUL characters.";
  for (const char* args : {R"(["eng_kjv", "\u0000"])", R"([{"query": "lo\u0000ve"}])", R"([["\u0000"]])"}) {
    auto reply = app::dispatch(fake.host, "main", shared, "search-verses", json::parse(args));
    ASSERT_FALSE(reply) << args;
    EXPECT_EQ(reply.error(), refused);
  }
  auto named = app::dispatch(fake.host, "main", shared, std::string_view("get-styles\0x", 12), json::array());
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error(), refused);
  EXPECT_TRUE(app::dispatch(fake.host, "main", shared, "request-microphone-access", json::parse(R"(["plain"])")));
}

}  // namespace
