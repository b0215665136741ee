/*
 * Checks display ids, display records and the output windows against a fake host, largely by
 * sending commands through the dispatcher and reading what comes back. A test arranges the
 * fixture's screens and windows, issues commands such as set-live-display, then compares the
 * reply, the stored settings and the logs of window operations and events. Choosing a target and
 * showing it are separate steps, so the projection tests call create_live, choose, then toggle.
 * The logs grow across calls, so a test clears them before a step it wants to see alone. Changes
 * from outside are imitated by editing the fixture and, after follow_outputs, by invoking its
 * callbacks by hand.
 */
#include "outputs/outputs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/dispatch.hpp"
#include "support.hpp"

using app::json;
using app::Monitor;

namespace {

// Builds the message 00, 01, 02 ... of n bytes; n = 0 gives the empty message. The cast would wrap
// after 255, which the lengths used here do not reach.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Sends one command with "main" as the second argument to dispatch. A failed call comes back
// without a value, while a refused command still has one, with "ok" false in it, so the tests
// check the two separately.
app::Reply call(test::OutputsFixture& f, std::string_view channel, json args = json::array()) {
  return app::dispatch(f.fake.host, "main", *f.shared, channel, args);
}

}  // namespace

// SipHash-1-3 reference outputs for the messages 00, 00 01, ... with both keys zero.
TEST(DisplayId, SipHash13MatchesTheReferenceVectors) {
  // The index is the message length: entry 0 belongs to the empty message and entry 36 to the
  // bytes 00 to 23 hex. The order therefore matters, and an entry cannot be dropped from the
  // middle.
  const std::uint64_t expected[] = {
      0xd1fba762150c532cULL, 0x68a914128e01e473ULL, 0x010bac45c41e3669ULL, 0x4d4c9a4a8ef6e0adULL,
      0x7cc43f98813e4dbdULL, 0x5abe2169dff36275ULL, 0xe3c25f87624f1cdbULL, 0x2f098ab0c751325aULL,
      0xead411e67ebe2eeaULL, 0x75927f9d95124362ULL, 0xaf9f77a65ab51a1dULL, 0xfe64ce8b6617fcffULL,
      0xa6baf4fb0f9fe1c2ULL, 0xa0cf3211850f8e0dULL, 0x7f86049379fbfe67ULL, 0xf30eb725bb91c9eaULL,
      0x8972188433a5c5b7ULL, 0x4883c49a2c009c1dULL, 0xadc2c0b63044067dULL, 0x091f4a3329f87d19ULL,
      0x639e355ae68c0100ULL, 0xb17bef2cb5213239ULL, 0xf8aeb1066236ccfeULL, 0x37332b1389daa4ffULL,
      0x31185a47af932f3aULL, 0xebf352e82ae23e2fULL, 0xed36ff242fe478b2ULL, 0x2454d97d299299dfULL,
      0x8cd57fe8130d0ac7ULL, 0xbe98eb2faf0a0e85ULL, 0xd427c34ee09470c6ULL, 0x169739443111d49bULL,
      0x31ef8061c910629bULL, 0x7fb71d24dfa4c9f6ULL, 0x92771f49e836d389ULL, 0x3c393cf6f0853bc3ULL,
      0xac77921fcc642bd3ULL,
  };
  // SipHash reads 8-byte blocks and then a tail of 0 to 7 bytes. Lengths 0 to 36 reach every tail
  // length at least four times, behind zero to four whole blocks, so an error in the tail or in
  // the block loop shows up with its length.
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    EXPECT_EQ(app::siphash13(counting(n)), expected[n]) << "length " << n;
  }
}

// Rebuilds the hashed bytes by hand and compares, so a change in field order, width or byte order
// fails here. Ids are kept in the settings, and one computed differently would no longer match the
// display that was chosen.
TEST(DisplayId, HashesTheOptionalNameAndThePhysicalSizeOnly) {
  // The bytes: 1 as 8 bytes, the name, 0xFF, width and height as 4 bytes each (little-endian).
  std::vector<std::uint8_t> named = {1, 0, 0, 0, 0, 0, 0, 0, 'H', 'D', 'M', 'I', '-', '1', 0xff,
                                     0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0};
  // Without a name the leading 8 bytes are 0, and neither name bytes nor the 0xFF end mark follow.
  // The size still does: 0x0780 is 1920 and 0x0438 is 1080, each with the low byte first.
  std::vector<std::uint8_t> unnamed = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0};
  // The low 52 bits are kept. A double holds integers of that size exactly, so an id survives a
  // trip through a JavaScript number unchanged.
  const std::uint64_t mask = (std::uint64_t{1} << 52) - 1;
  Monitor hdmi{std::string("HDMI-1"), 0, 0, 1920, 1080, 1};
  Monitor anonymous{std::nullopt, 0, 0, 1920, 1080, 1};
  EXPECT_EQ(app::monitor_id(hdmi), app::siphash13(named) & mask);
  EXPECT_EQ(app::monitor_id(anonymous), app::siphash13(unnamed) & mask);
  EXPECT_LE(app::monitor_id(hdmi), mask);

  Monitor moved = hdmi;
  moved.x = 3840;
  moved.y = -200;
  moved.scale = 2;
  EXPECT_EQ(app::monitor_id(moved), app::monitor_id(hdmi));  // the arrangement is not part of it
  // Two identical projectors differ by their connector names.
  Monitor twin{std::string("HDMI-2"), 1920, 0, 1920, 1080, 1};
  EXPECT_NE(app::monitor_id(twin), app::monitor_id(hdmi));
  Monitor taller = hdmi;
  taller.height = 1200;
  EXPECT_NE(app::monitor_id(taller), app::monitor_id(hdmi));
  // An empty name is not the same as no name: it hashes 1, the 0xFF mark and the size, 17 bytes,
  // against 16 bytes with a leading 0 for the missing one.
  EXPECT_NE(app::monitor_id(anonymous), app::monitor_id(Monitor{std::string(""), 0, 0, 1920, 1080, 1}));
}

TEST(Displays, RecordsWithLabelsBoundsAndThePrimary) {
  test::OutputsFixture f;
  // One screen for each naming case: spaces around the name, a placeholder "Monitor #2", a plain
  // name with a scale of 2, and no name.
  f.screens = {{std::string("  Acme Projector  "), 0, 0, 1920, 1080, 1},
               {std::string("Monitor #2"), 1920, 0, 1920, 1080, 1},
               {std::string("Built-in"), -2880, 0, 2880, 1800, 2},
               {std::nullopt, 0, 1080, 1280, 1024, 1}};
  // An index from 0 into screens, so the third entry is primary, while the labels count from 1.
  f.primary = 2;
  json list = app::displays(f.fake.host);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["label"], "Display 1: Acme Projector \u2014 1920\u00d71080");
  EXPECT_EQ(list[0]["name"], "Acme Projector");
  EXPECT_EQ(list[0]["isPrimary"], false);
  // A "Monitor #2" name tells the operator nothing beyond the number, so it is handled like a
  // missing one: null in the record and left out of the label.
  EXPECT_EQ(list[1]["label"], "Display 2 \u2014 1920\u00d71080");
  EXPECT_TRUE(list[1]["name"].is_null());
  // Sizes are shown in logical pixels: 2880 / 2 = 1440 and 1800 / 2 = 900. The x position is
  // divided too, -2880 / 2 = -1440, as the bounds below show.
  EXPECT_EQ(list[2]["label"], "Display 3: Built-in \u2014 1440\u00d7900 (Primary)");
  EXPECT_EQ(list[2]["bounds"], (json{{"x", -1440.0}, {"y", 0.0}, {"width", 1440.0}, {"height", 900.0}}));
  EXPECT_EQ(list[2]["isPrimary"], true);
  EXPECT_EQ(list[3]["label"], "Display 4 \u2014 1280\u00d71024");
  EXPECT_EQ(list[0]["id"], app::monitor_id(f.screens[0]));
  // Keys in order.
  std::vector<std::string> keys;
  for (auto& [k, v] : list[0].items()) keys.push_back(k);
  // Compared as a list, so the order of the keys counts as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "label", "bounds", "isPrimary"}));

  f.screens = {{std::string("Odd"), 0, 0, 1920, 1080, 0}};
  json odd = app::displays(f.fake.host);
  // 1920 / 0 is infinity, which JSON cannot express. The record itself must hold null, since
  // is_null() looks at the value and not at its printed form.
  EXPECT_TRUE(odd[0]["bounds"]["width"].is_null());  // a scale of 0 gives no finite size
}

// Covers each form a target may arrive in. Whole numbers and their decimal text mean a display,
// the exact word "virtual" means the window, and whatever else is in the table means no target.
TEST(SetLiveDisplay, ReadsTheTarget) {
  using Kind = app::Target::Kind;
  struct Case {
    json value;
    Kind kind;
    std::int64_t id;
  };
  // The limits are those of a signed 64-bit integer: -9223372036854775808 still fits, while
  // 9223372036854775808 is one too large and gives none, whether it comes as text or as an
  // unsigned number. One sign is accepted, so "+123" is 123 but "+-1" is nothing; a leading space
  // or trailing letter also rejects the text.
  const Case cases[] = {
      {123, Kind::display, 123},
      {json(std::uint64_t{123}), Kind::display, 123},
      {-5, Kind::display, -5},
      {"123", Kind::display, 123},
      {"+123", Kind::display, 123},
      {"-9223372036854775808", Kind::display, INT64_MIN},
      {"9223372036854775808", Kind::none, 0},
      {json(std::uint64_t{9223372036854775808ULL}), Kind::none, 0},
      {"virtual", Kind::virtual_window, 0},
      {"Virtual", Kind::none, 0},
      {"12a", Kind::none, 0},
      {"", Kind::none, 0},
      {"-", Kind::none, 0},
      {"+-1", Kind::none, 0},
      {" 12", Kind::none, 0},
      {1.5, Kind::none, 0},
      {true, Kind::none, 0},
      {nullptr, Kind::none, 0},
      {json::array({1}), Kind::none, 0},
      {json::object(), Kind::none, 0},
  };
  for (const auto& c : cases) {
    auto t = app::read_target(c.value);
    EXPECT_EQ(t.kind, c.kind) << c.value.dump();
    // The id has meaning for a display only; the zeros in the other rows fill the column and are
    // not compared.
    if (c.kind == Kind::display) EXPECT_EQ(t.id, c.id) << c.value.dump();
  }
}

// Choosing "virtual" shows the window at once, unlike a display, which waits for the toggle.
TEST(SetLiveDisplay, VirtualCreatesShowsAndFocusesTheWindowAtTheOutputSize) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  // Puts the output size straight into the store before the window exists, and makes it differ
  // from the 1920 x 1080 given to live, so that the sizes below can only have come from the
  // styles.
  f.shared->store.with([](app::Store& s) { s.set_styles({{"output", {{"width", 1280}, {"height", 720}}}}); });
  auto reply = call(f, "set-live-display", json::array({"virtual"}));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  auto window = f.fake.window("virtual");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options.title, "Virtual Output");
  EXPECT_EQ(window->options.url, "projection.html");
  EXPECT_TRUE(window->options.decorations);
  EXPECT_EQ(window->options.width, 1280);
  EXPECT_EQ(window->options.height, 720);
  // Focus comes last, after the window is shown and brought forward. The live window gets no such
  // step in its own sequence, as the ApplyVisibility tests show.
  EXPECT_EQ(f.ops_on("virtual"), (std::vector<std::string>{"show virtual", "forward virtual", "focus virtual"}));
  EXPECT_EQ((*reply)["virtual"], true);
  // "projecting" speaks of the live window covering a display, so it stays false while the virtual
  // window is shown; "virtual" reports that one.
  EXPECT_EQ((*reply)["projecting"], false);
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["displayId"], "virtual");
  // The choice is kept in two places, the liveDisplayId setting and the output styles, and both
  // have to change together.
  EXPECT_EQ((*reply)["styles"]["output"]["displayId"], "virtual");
  EXPECT_EQ(f.stored("liveDisplayId"), "virtual");
  std::vector<std::string> keys;
  for (auto& [k, v] : reply->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"visible", "displayId", "projecting", "previewing", "virtual",
                                            "ndiActive", "ok", "styles"}));
  // Every window that exists by then hears the new styles ("virtual" comes after).
  EXPECT_EQ(f.targets("styles-changed"), (std::vector<std::string>{"live"}));
  EXPECT_FALSE(f.visible("live"));
}

TEST(SetLiveDisplay, ADisplayIsRememberedButNotShownUntilToggled) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  std::uint64_t id = app::monitor_id(f.screens[1]);
  // The id is sent as text here, yet the reply and the setting below hold it as a number.
  auto reply = call(f, "set-live-display", json::array({std::to_string(id)}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["displayId"], id);
  EXPECT_EQ(f.stored("liveDisplayId"), id);
  EXPECT_FALSE(f.visible("live"));

  // An unknown display changes nothing.
  reply = call(f, "set-live-display", json::array({42}));
  // 42 is a well-formed id that matches no screen, so the command is refused and the earlier
  // choice stays. Text that cannot be read as a number takes the other path below and clears the
  // choice with "ok" true.
  EXPECT_EQ((*reply)["ok"], false);
  EXPECT_EQ((*reply)["error"], "Selected display is not connected.");
  EXPECT_EQ(f.stored("liveDisplayId"), id);

  // Text that is not a number forgets the target.
  for (const char* text : {"12a", "", "-"}) {
    reply = call(f, "set-live-display", json::array({text}));
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_TRUE((*reply)["displayId"].is_null());
    EXPECT_TRUE(f.stored("liveDisplayId").is_null());
    EXPECT_TRUE((*reply)["styles"]["output"]["displayId"].is_null());
  }
}

// Settings at their limit: the choice holds for this session, and the reply says it was not
// stored, with the store's own sentence, so the Output pane does not take it for saved.
TEST(SetLiveDisplay, AChoiceTheSettingsRefuseHoldsForTheSessionAndSaysItWasNotStored) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  std::uint64_t id = app::monitor_id(f.screens[1]);
  // Fills the settings to exactly the limit. The text is measured with "notes" already present but
  // empty, and as "x" needs no escaping each one adds one byte: with 300 bytes measured, the note
  // gets kMaxSettingsBytes - 300 of them. The store accepts that size, but storing a display id on
  // top would exceed it.
  app::store_of(*f.shared).with([](app::Store& store) {
    app::json empty = store.data;
    empty["notes"] = "";
    ASSERT_TRUE(store.set("notes", std::string(app::kMaxSettingsBytes - app::settings_text(empty).size(), 'x')));
  });
  // What the refused save writes to stderr is caught and dropped, to keep it out of the test
  // output.
  testing::internal::CaptureStderr();
  auto reply = call(f, "set-live-display", json::array({id}));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["ok"], true);
  // The reply gives the choice in force for the session, while the setting checked below is still
  // null. The two may differ only in this refused case, and "notSaved" is how the caller learns of
  // it.
  EXPECT_EQ((*reply)["displayId"], id);
  EXPECT_EQ((*reply)["notSaved"],
            "This change was not saved: your settings would be larger than 8 MB, more than the app reads back at "
            "its next start. Your settings stay as they were.");
  EXPECT_TRUE(f.stored("liveDisplayId").is_null());

  // With room again the choice is stored, and nothing is said of it.
  app::store_of(*f.shared).with([](app::Store& store) { ASSERT_TRUE(store.set("notes", "")); });
  reply = call(f, "set-live-display", json::array({id}));
  // The key is left out altogether when the save succeeds, so its presence alone is the signal.
  EXPECT_FALSE(reply->contains("notSaved"));
  EXPECT_EQ(f.stored("liveDisplayId"), id);
}

TEST(ToggleLive, NeedsATargetAndATrueBoolean) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  auto reply = call(f, "toggle-live-window", json::array({true}));
  EXPECT_EQ((*reply)["ok"], false);
  EXPECT_EQ((*reply)["error"], "Select an output target first.");
  EXPECT_EQ((*reply)["projecting"], false);

  call(f, "set-live-display", json::array({app::monitor_id(f.screens[0])}));
  reply = call(f, "toggle-live-window", json::array({true}));
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["projecting"], true);
  EXPECT_EQ((*reply)["visible"], true);
  // Only a JSON true turns the output on. The text "true" counts as off, so this call hides the
  // window that the previous one showed.
  reply = call(f, "toggle-live-window", json::array({"true"}));
  EXPECT_EQ((*reply)["projecting"], false);
  EXPECT_FALSE(f.visible("live"));
}

// Moving live onto the console's display would push the console onto the projector, so the command
// first answers with a question in "confirm" and changes nothing. Sending it again with true as
// the second argument carries it out.
TEST(SetLiveDisplay, WhileProjectingTheConsolesDisplayIsTakenOnlyWhenTheOperatorConfirms) {
  test::OutputsFixture f;
  f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html", .width = 1200, .height = 800});
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  std::uint64_t console = app::monitor_id(f.screens[0]), projector = app::monitor_id(f.screens[1]);
  call(f, "set-live-display", json::array({projector}));
  ASSERT_EQ((*call(f, "toggle-live-window", json::array({true})))["projecting"], true);
  f.clear_log();

  auto reply = call(f, "set-live-display", json::array({console}));
  EXPECT_EQ((*reply)["ok"], false);
  EXPECT_EQ((*reply)["confirm"],
            "Live output would cover Display 1 (HDMI-1), where this console is, and the console would move to Display "
            "2 (DP-2), where the congregation may see it. Move live output and the console?");
  // A question is not an error: the reply has "ok" false and "confirm", but no "error", so a
  // caller must look for both keys.
  EXPECT_FALSE(reply->contains("error"));
  EXPECT_EQ((*reply)["displayId"], projector);
  EXPECT_EQ((*reply)["projecting"], true);
  EXPECT_EQ(f.stored("liveDisplayId"), projector);
  // No window was touched before the question was answered; the reply and the setting above still
  // name the projector.
  EXPECT_TRUE(f.ops.empty());

  reply = call(f, "set-live-display", json::array({console, true}));
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ(f.stored("liveDisplayId"), console);
  // The second display begins at logical x 960 (1920 / 2), and the console goes 40 px in from its
  // corner: 1000,40. Its 1200 x 800 fit there, as 40 + 1200 is under 1440 and 40 + 800 under 900,
  // so no size step is logged.
  EXPECT_EQ(f.ops_on("main"), (std::vector<std::string>{"position main 1000,40"}));

  // Not projecting, nothing moves yet: chosen without a question.
  call(f, "toggle-live-window", json::array({false}));
  call(f, "set-live-display", json::array({projector}));
  reply = call(f, "set-live-display", json::array({console}));
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_FALSE(reply->contains("confirm"));
}

// Follows the console through moving away and coming home. The place it had before the move is
// remembered while live covers its display, and is used only if the console is still where the
// move put it.
TEST(ToggleLive, OverTheConsolesDisplayIsAskedFirstAndTheConsoleGoesBackToItsPlaceAfter) {
  test::OutputsFixture f;
  f.screens = {{std::string("DUMMY0"), 0, 0, 1600, 900, 1}, {std::string("DUMMY1"), 1600, 0, 1280, 720, 1}};
  f.main_on = std::nullopt;  // where the console is comes from its geometry alone
  f.fake.host.create_window(
      app::WindowOptions{.label = "main", .url = "index.html", .width = 1400, .height = 860, .x = 100, .y = 20});
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  std::uint64_t own = app::monitor_id(f.screens[0]), projector = app::monitor_id(f.screens[1]);
  // The 1400 x 860 console does not fit the 1280 x 720 display, so it is cut to that size. With no
  // room left for the 40 px margin it lands on the display's own corner, 1600,0.
  const std::vector<std::string> moved = {"size main 1280x720", "position main 1600,0"};
  // Back home it is moved before it is sized: sized first, it would still be on the smaller
  // display, and the window manager would keep it within that one.
  const std::vector<std::string> back = {"position main 100,20", "size main 1400x860"};
  // The second flag is the operator's consent to moving the console.
  auto show = [&](bool may_move) { return call(f, "toggle-live-window", json::array({true, may_move})); };

  // Chosen while not projecting: nothing moves, nothing asked. Shown: asked, and nothing changes.
  EXPECT_FALSE(call(f, "set-live-display", json::array({own}))->contains("confirm"));
  f.clear_log();
  auto reply = call(f, "toggle-live-window", json::array({true}));
  EXPECT_EQ((*reply)["ok"], false);
  EXPECT_EQ((*reply)["confirm"],
            "Live output would cover Display 1 (DUMMY0), where this console is, and the console would move to Display "
            "2 (DUMMY1), where the congregation may see it. Move live output and the console?");
  EXPECT_FALSE(reply->contains("error"));
  EXPECT_EQ((*reply)["projecting"], false);
  EXPECT_TRUE(f.ops.empty());
  // A question left unanswered must not leave the switch on, so the state is read again in a
  // separate call.
  EXPECT_EQ((*call(f, "get-live-output-state"))["projecting"], false);
  // Only a true boolean confirms.
  EXPECT_TRUE(call(f, "toggle-live-window", json::array({true, "true"}))->contains("confirm"));
  EXPECT_TRUE(f.ops.empty());

  // Confirmed: moved (shrunk to fit); hidden: back at its own place and size.
  EXPECT_EQ((*show(true))["projecting"], true);
  EXPECT_EQ(f.ops_on("main"), moved);
  f.clear_log();
  EXPECT_EQ((*call(f, "toggle-live-window", json::array({false})))["visible"], false);
  EXPECT_EQ(f.ops_on("main"), back);

  // Moved again, then live sent to the projector: back without a question, before live covers it.
  show(true);
  f.clear_log();
  reply = call(f, "set-live-display", json::array({projector}));
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["projecting"], true);
  EXPECT_EQ(f.ops_on("main"), back);
  // Taken from the projector while projecting (confirmed), then None chosen.
  f.clear_log();
  call(f, "set-live-display", json::array({own, true}));
  EXPECT_EQ(f.ops_on("main"), moved);
  f.clear_log();
  // Null means no target: live is hidden, its display is free again, and the console returns as it
  // does after an ordinary hide.
  call(f, "set-live-display", json::array({nullptr}));
  EXPECT_EQ(f.ops_on("main"), back);

  // A console the operator has moved since stays where they put it, at the size they left it.
  call(f, "set-live-display", json::array({own}));
  show(true);
  // Stands for the operator dragging the console. It is no longer at 1600,0 where the move left
  // it, so hiding live must not pull it back to 100,20. The log is cleared afterwards because this
  // call goes through the same host.
  f.fake.host.set_position("main", 50, 10);
  f.clear_log();
  call(f, "toggle-live-window", json::array({false}));
  EXPECT_TRUE(f.ops_on("main").empty());
  // Its place is forgotten with it: projecting again from there asks again.
  EXPECT_TRUE(call(f, "toggle-live-window", json::array({true}))->contains("confirm"));
}

// Asking to show live on a missing display is refused with a reason, and the request is not kept
// for later. Otherwise live could appear by itself as soon as the display is plugged in.
TEST(ToggleLive, ADisplayThatIsNotConnectedIsSaidAndTheSwitchLeftAsItWas) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  std::uint64_t id = app::monitor_id(f.screens[1]);
  call(f, "set-live-display", json::array({id}));
  // Copied before pop_back removes it, so that the same display, with the same id, can be plugged
  // in again below.
  app::Monitor projector = f.screens[1];
  f.screens.pop_back();

  auto reply = call(f, "toggle-live-window", json::array({true}));
  EXPECT_EQ((*reply)["ok"], false);
  EXPECT_EQ((*reply)["error"], "The chosen display is not connected. Connect it, or choose another output target.");
  EXPECT_EQ((*reply)["projecting"], false);
  EXPECT_EQ(f.stored("liveDisplayId"), id);

  // Plugged in, nothing shows until asked for.
  f.screens.push_back(projector);
  EXPECT_EQ((*call(f, "get-live-output-state"))["projecting"], false);
  EXPECT_FALSE(f.visible("live"));
  // The stored id matches the returned display, so it can be shown without being chosen again.
  EXPECT_EQ((*call(f, "toggle-live-window", json::array({true})))["projecting"], true);
}

TEST(ApplyVisibility, CoversTheDisplayAfterMovingTheConsoleOff) {
  test::OutputsFixture f;
  f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html"});
  ASSERT_TRUE(app::create_live(f.fake.host, 1280, 720));
  // An index into screens. It makes the second display the console's own, whatever the window's
  // position says, so the toggle below sends its consent along.
  f.main_on = 1;  // the console sits on the display we project on
  call(f, "set-live-display", json::array({app::monitor_id(f.screens[1])}));
  f.clear_log();
  call(f, "toggle-live-window", json::array({true, true}));
  // Main goes 40 px into the other display; "live" covers the chosen one in logical pixels.
  EXPECT_EQ(f.ops_on("main"), (std::vector<std::string>{"position main 40,40"}));
  // The console leaves first, so live never lies over it. Live is then placed, sized and set on
  // top and on all workspaces while still hidden, and shown only when it is in place. The numbers
  // are the second display's physical ones divided by its scale of 2: 1920 gives 960, 2880 gives
  // 1440 and 1800 gives 900.
  EXPECT_EQ(f.ops, (std::vector<std::string>{"position main 40,40", "position live 960,0", "size live 1440x900",
                                             "top live on", "sticky live on", "show live", "forward live"}));
  // Without another display the console stays.
  f.screens = {f.screens[1]};
  // The list now has one entry, so the console's index has to change with it. With nowhere else to
  // go, the console is left under the live window.
  f.main_on = 0;
  f.clear_log();
  call(f, "toggle-live-window", json::array({true}));
  EXPECT_TRUE(f.ops_on("main").empty());
}

TEST(ApplyVisibility, AConsolePartlyOnTheChosenDisplayGoesWhollyOntoTheOther) {
  struct Case {
    double x, y, width, height;
    // The operations expected on the console, in order; empty means it must not be moved.
    std::vector<std::string> ops;
  };
  // Display 1 is 1920 x 1080 at 0,0; the live output goes on display 2, 1280 x 720 to its right.
  const Case cases[] = {
      // Mostly on display 1 with a strip under the live window: 40 px into display 1.
      {1000, 100, 1400, 900, {"position main 40,40"}},
      // Too tall for 40 px in: pulled up so that it ends at the bottom edge.
      {1500, 0, 1400, 1060, {"position main 40,20"}},
      // Wider than display 1: shrunk to it.
      {100, 0, 2400, 900, {"size main 1920x900", "position main 0,40"}},
      // Wholly on display 1 already: stays.
      {100, 100, 1400, 900, {}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so no remembered console place, stored target or log carries
    // over. In the first case 1000 + 1400 = 2400 reaches 480 px past the edge at 1920; in the
    // second 1080 - 1060 leaves y at 20; in the third a width of 2400 is cut to 1920, which forces
    // x to 0.
    test::OutputsFixture f;
    f.screens = {{std::string("DUMMY0"), 0, 0, 1920, 1080, 1}, {std::string("DUMMY1"), 1920, 0, 1280, 720, 1}};
    // The console counts as being on display 1 even where it overhangs. That is why the toggle
    // below needs no consent: a strip under the live window is cleared without asking.
    f.main_on = 0;
    f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html", .width = c.width, .height = c.height,
                                              .x = c.x, .y = c.y});
    ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
    call(f, "set-live-display", json::array({app::monitor_id(f.screens[1])}));
    f.clear_log();
    auto reply = call(f, "toggle-live-window", json::array({true}));
    EXPECT_EQ(f.ops_on("main"), c.ops) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    EXPECT_EQ((*reply)["projecting"], true);
  }
}

// "projecting" comes from where the window really is and not from the last command, so it turns
// false when something else hides or moves the window.
TEST(LiveState, ProjectingOnlyWhileLiveReallyCoversTheChosenDisplay) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  call(f, "set-live-display", json::array({app::monitor_id(f.screens[0])}));
  EXPECT_EQ((*call(f, "toggle-live-window", json::array({true})))["projecting"], true);

  // Minimised by the window manager: shown as far as the toolkit knows, but not on the screen.
  f.minimize("live");
  auto state = call(f, "get-live-output-state");
  EXPECT_EQ((*state)["projecting"], false);
  EXPECT_EQ((*state)["visible"], false);
  // Showing it again restores it.
  f.clear_log();
  // The switch is already on here. Sending true again still has to apply everything, as that is
  // the operator's way to bring back a minimised or displaced window.
  auto reply = call(f, "toggle-live-window", json::array({true}));
  EXPECT_EQ(f.ops_on("live").back(), "forward live");
  EXPECT_EQ((*reply)["projecting"], true);

  // Moved off its display (a drag with the window manager's move key).
  f.fake.host.set_position("live", 300, 200);
  EXPECT_EQ((*call(f, "get-live-output-state"))["projecting"], false);
  EXPECT_EQ((*call(f, "toggle-live-window", json::array({true})))["projecting"], true);

  // The virtual window minimised is not shown either, until it is asked for again.
  call(f, "set-live-display", json::array({"virtual"}));
  f.minimize("virtual");
  EXPECT_EQ((*call(f, "get-live-output-state"))["virtual"], false);
  EXPECT_EQ((*call(f, "toggle-live-window", json::array({true})))["virtual"], true);
}

TEST(FollowOutputs, AnUnpluggedDisplayTakesLiveAwayAndBringsItBackWhenReplugged) {
  test::OutputsFixture f;
  f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html"});
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  // Registers the two callbacks checked on the next line; the test calls them in place of the
  // window system.
  app::follow_outputs(f.fake.host, *f.shared);
  ASSERT_TRUE(f.displays_changed && f.live_changed);
  std::uint64_t id = app::monitor_id(f.screens[1]);
  call(f, "set-live-display", json::array({id}));
  call(f, "toggle-live-window", json::array({true}));
  f.live_changed();  // the window manager mapped it
  // The number is the total of such events since the start, not of new ones, and the list returned
  // holds them all. Later waits therefore ask for 2 and 3 and look at the last entry.
  auto told = f.wait_for_main("live-output-changed", 1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload["projecting"], true);
  // The first showing is the operator's own doing, so the state is sent without a message.
  EXPECT_TRUE(told[0].payload["message"].is_null());

  Monitor projector = f.screens[1];
  f.screens.pop_back();
  f.displays_changed();
  told = f.wait_for_main("live-output-changed", 2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(f.wait_for_main("displays-changed", 1).size(), 1u);  // the display box reads them again
  EXPECT_EQ(told[1].payload["projecting"], false);
  EXPECT_EQ(told[1].payload["displayId"], id);
  EXPECT_EQ(told[1].payload["message"],
            "The output display was disconnected, so live output is no longer projecting. It comes back on that "
            "display when the display is connected again.");
  EXPECT_FALSE(f.visible("live"));
  EXPECT_EQ(f.stored("liveDisplayId"), id);  // the choice stays

  // Back in the arrangement, somewhere else: live goes over it again.
  projector.x = -1280;
  projector.scale = 1;
  f.screens.push_back(projector);
  f.displays_changed();
  told = f.wait_for_main("live-output-changed", 3);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2].payload["projecting"], true);
  EXPECT_EQ(told[2].payload["message"], "The output display is connected again: live output is projecting.");
  auto live = f.fake.host.window_info("live");
  EXPECT_TRUE(live->visible);
  EXPECT_EQ(live->x, -1280);
  // The new scale is used: 2880 / 1 is 2880, where the same display gave 1440 at a scale of 2.
  EXPECT_EQ(live->width, 2880);
}

namespace {

// Live projected over the first display, followed, the console on the other display clear of
// it, and the console told once.
void project_beside_the_console(test::OutputsFixture& f) {
  f.main_on = 1;
  // The displays overlap in logical pixels: the first spans 0 to 1920 and the second, at half
  // scale, 960 to 2400. An x of 2000 is clear of the first, and 2000 + 400 ends just at the edge
  // of the second, so the console never has to move.
  f.fake.host.create_window(
      app::WindowOptions{.label = "main", .url = "index.html", .width = 400, .height = 300, .x = 2000, .y = 0});
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  app::follow_outputs(f.fake.host, *f.shared);
  call(f, "set-live-display", json::array({app::monitor_id(f.screens[0])}));
  call(f, "toggle-live-window", json::array({true}));
  f.live_changed();
  ASSERT_EQ(f.wait_for_main("live-output-changed", 1).size(), 1u);
}

}  // namespace

TEST(FollowOutputs, TellsTheConsoleWhenTheWindowManagerHidesLiveAndNothingWhenTheOperatorDoes) {
  test::OutputsFixture f;
  project_beside_the_console(f);

  // Nobody asked for this change, so the console is told in words. The operator's own hide further
  // down sends the same kind of event with a null message.
  f.minimize("live");
  f.live_changed();
  auto told = f.wait_for_main("live-output-changed", 2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].payload["projecting"], false);
  EXPECT_EQ(told[1].payload["message"],
            "Live output was minimised, moved or hidden by the window manager and is no longer projecting. Show "
            "live output to bring it back.");

  call(f, "toggle-live-window", json::array({true}));
  f.live_changed();
  told = f.wait_for_main("live-output-changed", 3);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2].payload["message"], "Live output is projecting again.");

  // The operator's own hide, and a display unplugged while nothing is projected, need no words.
  call(f, "toggle-live-window", json::array({false}));
  f.live_changed();
  told = f.wait_for_main("live-output-changed", 4);
  ASSERT_EQ(told.size(), 4u);
  EXPECT_TRUE(told[3].payload["message"].is_null());
  // Removes the display that was chosen. Nothing was projecting before and nothing is after, so
  // there is no change to report.
  f.screens.erase(f.screens.begin());
  f.displays_changed();
  // Waits for a fifth event that must not come, so a passing run spends the whole 800 ms here.
  EXPECT_EQ(f.wait_for_main("live-output-changed", 5, std::chrono::milliseconds(800)).size(), 4u);
}

TEST(FollowOutputs, ALivePageLeftStoppedIsNotProjectingAndIsToldInTheShellsWordsUntilItIsLoadedAgain) {
  test::OutputsFixture f;
  const std::string sentence = "The page of the live output stopped again (it crashed) and was not reloaded.";
  // Atomic because the hook below may read it from another thread while the test changes it.
  std::atomic<bool> stopped = false;
  std::vector<std::string> loaded;
  // Gives the sentence for "live" alone and only while the flag is set; an empty result means the
  // page is running.
  f.fake.host.page_stopped = [&](const std::string& label) {
    return label == "live" && stopped ? std::optional<std::string>(sentence) : std::nullopt;
  };
  f.fake.host.load_page_again = [&](const std::string& label) -> app::Done {
    loaded.push_back(label);
    stopped = false;
    return {};
  };
  // The hooks are set before this, so they are already in place when following begins.
  project_beside_the_console(f);
  EXPECT_EQ((*call(f, "load-live-page-again"))["projecting"], true);
  EXPECT_TRUE(loaded.empty());  // nothing stopped, nothing loaded

  // The window is where it was, but its page shows nothing: not projecting, in the shell's words.
  stopped = true;
  // The window has not moved. This call only causes the state to be worked out again, now with the
  // stopped page in it.
  f.live_changed();
  auto told = f.wait_for_main("live-output-changed", 2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].payload["projecting"], false);
  EXPECT_EQ(told[1].payload["message"], sentence);
  auto state = call(f, "get-live-output-state");
  EXPECT_EQ((*state)["projecting"], false);
  EXPECT_EQ((*state)["pageStopped"], sentence);

  auto again = call(f, "load-live-page-again");
  ASSERT_TRUE(again) << again.error();
  // One load, for "live" only. The earlier request must have added nothing, since the list still
  // has a single entry.
  EXPECT_EQ(loaded, std::vector<std::string>{"live"});
  EXPECT_EQ((*again)["projecting"], true);
  // Once the page runs, the key is gone and not null, so a caller may test for its presence.
  EXPECT_FALSE(again->contains("pageStopped"));
}

TEST(ApplyVisibility, ADisconnectedDisplayHidesLiveAndKeepsTheTarget) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  std::uint64_t id = app::monitor_id(f.screens[0]);
  call(f, "set-live-display", json::array({id}));
  call(f, "toggle-live-window", json::array({true}));
  EXPECT_TRUE(f.visible("live"));
  f.screens.erase(f.screens.begin());
  auto reply = call(f, "get-live-output-state");
  // Asked for again while the display is missing: live is hidden and not left over some other
  // display, and the stored choice is kept for when the display returns.
  call(f, "toggle-live-window", json::array({true}));
  EXPECT_FALSE(f.visible("live"));
  EXPECT_EQ(f.stored("liveDisplayId"), id);
  reply = call(f, "get-live-output-state");
  EXPECT_EQ((*reply)["projecting"], false);
  EXPECT_EQ((*reply)["displayId"], id);
}

TEST(ApplyVisibility, ALiveWindowThatWasClosedAnywayIsBuiltAgain) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  // The window is told to stay open before anything else is done to it. The test then removes it
  // all the same.
  EXPECT_EQ(f.ops_on("live").front(), "keep-open live");
  {
    // Guards the fake's list of windows; the inner block releases it before the commands below use
    // the same fake.
    std::scoped_lock lock(f.fake.mutex);
    std::erase_if(f.fake.windows, [](auto& w) { return w.first == "live"; });
  }
  call(f, "set-live-display", json::array({app::monitor_id(f.screens[0])}));
  call(f, "toggle-live-window", json::array({true}));
  EXPECT_TRUE(f.visible("live"));
}

TEST(CreateLive, HiddenUndecoratedTransparentUnfocusedAndBounded) {
  test::OutputsFixture f;
  // Sizes are held between 2 and 8192 on each side, so 1e9 becomes 8192 and -5 becomes 2.
  ASSERT_TRUE(app::create_live(f.fake.host, 1e9, -5));
  auto live = f.fake.window("live");
  ASSERT_TRUE(live);
  EXPECT_EQ(live->options.title, "Live Output");
  EXPECT_EQ(live->options.url, "projection.html");
  EXPECT_FALSE(live->options.visible);
  EXPECT_FALSE(live->options.decorations);
  EXPECT_TRUE(live->options.transparent);
  EXPECT_FALSE(live->options.focus);
  EXPECT_EQ(live->options.width, 8192);
  EXPECT_EQ(live->options.height, 2);
  ASSERT_TRUE(app::ensure_ndi(f.fake.host, 640, 360));
  // An existing window is kept as it is: the width below is still 640, and 1 x 1 has no effect.
  ASSERT_TRUE(app::ensure_ndi(f.fake.host, 1, 1));  // the existing one, unchanged
  EXPECT_EQ(f.fake.window("ndi")->options.width, 640);
  EXPECT_EQ(f.fake.window("ndi")->options.title, "NDI Output");
  EXPECT_TRUE(f.fake.window("ndi")->options.offscreen);
  EXPECT_FALSE(f.fake.window("ndi")->options.decorations);
}

TEST(ResizeOutput, StoresBoundedSizesAndResizesNdiAndVirtualButNotLive) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  ASSERT_TRUE(app::ensure_ndi(f.fake.host, 1920, 1080));
  call(f, "set-live-display", json::array({"virtual"}));
  // Also drops the styles-changed events that choosing "virtual" sent, so the list below holds
  // those of the resize alone.
  f.clear_log();
  // A number may come as text: "720" is stored as the number 720.
  auto reply = call(f, "resize-live-output", json::array({1280, "720"}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["styles"]["output"]["width"], 1280);
  EXPECT_EQ(f.styles()["output"]["height"], 720);
  // The order is fixed and not that of creation, since "ndi" was made before "virtual" here.
  EXPECT_EQ(f.targets("styles-changed"), (std::vector<std::string>{"live", "virtual", "ndi"}));
  EXPECT_EQ(f.ops_on("ndi"), (std::vector<std::string>{"size ndi 1280x720"}));
  EXPECT_EQ(f.ops_on("virtual").front(), "size virtual 1280x720");
  // Live takes its size from the display it covers, so the output size must not touch it.
  EXPECT_TRUE(std::ranges::none_of(f.ops_on("live"), [](auto& op) { return op.starts_with("size"); }));

  reply = call(f, "resize-live-output", json::array({0, 100000}));
  EXPECT_EQ((*reply)["styles"]["output"]["width"], 2);
  EXPECT_EQ((*reply)["styles"]["output"]["height"], 8192);
  reply = call(f, "resize-live-output", json::array({"wide", 720}));
  // Text that is no number fails the whole call, with the offending value quoted in the error,
  // where a number out of range is only brought within bounds.
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Expected a number, got \"wide\"");
}

TEST(EmitToOutputs, GoesOnlyToTheProjectedWindow) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  // The n in each payload marks the attempt. 1 and 2 reach no window and are not held back for
  // later, so the two events found at the end must be 3 and 4.
  app::emit_to_outputs(f.fake.host, *f.shared, "display-verse", json{{"n", 1}});
  EXPECT_TRUE(f.targets("display-verse").empty());  // not projecting, no NDI

  call(f, "set-live-display", json::array({app::monitor_id(f.screens[0])}));
  app::emit_to_outputs(f.fake.host, *f.shared, "display-verse", json{{"n", 2}});
  EXPECT_TRUE(f.targets("display-verse").empty());  // chosen, not yet shown
  call(f, "toggle-live-window", json::array({true}));
  app::emit_to_outputs(f.fake.host, *f.shared, "display-verse", json{{"n", 3}});
  // Switching to the virtual window while projecting moves the stream over: the next event goes to
  // "virtual" and no longer to "live".
  call(f, "set-live-display", json::array({"virtual"}));
  app::emit_to_outputs(f.fake.host, *f.shared, "display-verse", json{{"n", 4}});
  auto sent = f.emitted("display-verse");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].label, "live");
  EXPECT_EQ(sent[0].payload["n"], 3);
  EXPECT_EQ(sent[1].label, "virtual");

  // The given labels come back in the given order, without "ndi", for which no window was created.
  // "live" stays in the list although "virtual" is now the target, so this is a wider set than the
  // windows emit_to_outputs sent to.
  EXPECT_EQ(app::active_outputs(f.fake.host, {"ndi", "virtual", "live"}), (std::vector<std::string>{"virtual", "live"}));
}

TEST(ToggleChroma, StoresTheSwitchBroadcastsAndTellsTheOutputs) {
  test::OutputsFixture f;
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  call(f, "set-live-display", json::array({app::monitor_id(f.screens[0])}));
  call(f, "toggle-live-window", json::array({true}));
  f.clear_log();
  auto reply = call(f, "toggle-chroma", json::array({true}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(f.styles()["output"]["chroma"], true);
  std::vector<std::string> order;
  {
    std::scoped_lock lock(f.fake.mutex);
    for (auto& e : f.fake.events) order.push_back(e.event + " " + e.label);
  }
  // The styles go out first, so a page that acts on toggle-chroma has already been sent the new
  // switch. Both lists are kept in one log, which is what makes their order visible.
  EXPECT_EQ(order, (std::vector<std::string>{"styles-changed live", "toggle-chroma live"}));
  // The payload is the bare boolean, not the argument array the command was given.
  EXPECT_EQ(f.emitted("toggle-chroma")[0].payload, true);
}
