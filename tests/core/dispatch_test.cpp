/*
 * Checks how page calls are routed by channel name: which names get an answer, which get a
 * refusal, and on which thread the answer is made. Some tests send a call through the fake app and
 * read the reply directly. Others go through ipc_command, which hands the reply to a callback, so
 * they wait on a promise. Two tests send nothing and compare the channel tables with themselves
 * and with the names found in the bridge script.
 */
#include "core/dispatch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "core/tasks.hpp"
#include "fake_app.hpp"

using app::json;

namespace {

using Fixture = test::FakeApp;

}  // namespace

TEST(Dispatch, RefusesNamesItDoesNotServe) {
  Fixture f;
  // Names are compared exactly: "Get-styles" differs from a served name by one capital and
  // "get-styles " by a trailing space, and both are refused. The empty name gets the same
  // sentence, with empty brackets at its end.
  for (const char* name : {"run-online-stt", "synthesize-speech", "Get-styles", "get-styles ", ""}) {
    auto reply = f.call(name);
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_EQ(reply.error(), "This feature is not available in this build yet (" + std::string(name) + ").");
  }
}

TEST(Dispatch, ServesEveryChannelNameOnce) {
  // Counting over all tables together also catches a name that two different tables list, not just
  // a repeat inside one.
  std::map<std::string_view, int> rows;
  for (auto table : app::channel_tables()) {
    for (const app::Channel& channel : table) ++rows[channel.name];
  }
  for (const auto& [name, count] : rows) EXPECT_EQ(count, 1) << name;
}

TEST(Dispatch, ServesOrRefusesEveryChannelTheBridgeCalls) {
  // Names the pages may send without an arm; they take the refusal as an ordinary failure.
  const std::set<std::string> refused = {
      "run-online-stt",    "stt-stream-open",          "stt-stream-chunk",
      "stt-stream-close",  "stt-stream-abort",         "run-voice-command",
      "run-groq-command",  "refine-transcript",        "refine-transcript-local",
      "suggest-search-alternatives", "synthesize-speech",
  };
  std::set<std::string_view> served;
  for (auto table : app::channel_tables()) {
    for (const app::Channel& channel : table) served.insert(channel.name);
  }

  std::ifstream file(SELVANE_BRIDGE_JS);
  ASSERT_TRUE(file) << SELVANE_BRIDGE_JS;
  std::stringstream text;
  text << file.rdbuf();
  const std::string script = text.str();
  // Takes the name from a single-quoted first argument, so invoke('get-styles') yields get-styles.
  // A call written with double quotes or a variable is not matched and so not checked.
  const std::regex called(R"((?:call|fire|invoke)\('([^']+)')");
  int names = 0;
  for (std::sregex_iterator it(script.begin(), script.end(), called), end; it != end; ++it, ++names) {
    std::string name = (*it)[1];
    bool answered = served.contains(name) || refused.contains(name) || app::reports_unavailable(name);
    EXPECT_TRUE(answered) << name << " is called by the bridge but neither served nor refused";
  }
  // Without a lower bound, a pattern that no longer matches the script would check nothing and
  // still pass.
  EXPECT_GT(names, 50);
  for (const std::string& name : refused) EXPECT_FALSE(served.contains(name)) << name << " is served now";
}

TEST(Dispatch, AnswersMicrophoneAccessAsUnavailable) {
  Fixture f;
  auto reply = f.call("request-microphone-access");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->dump(), R"({"ok":false,"status":"unavailable"})");
}

TEST(Dispatch, IpcCommandAnswersFromAWorkerThread) {
  Fixture f;
  // The callback holds this promise by reference from another thread; waiting on the future below
  // keeps the promise alive until it has been set.
  std::promise<std::pair<app::Reply, std::thread::id>> answered;
  app::ipc_command(f.fake.host, *f.shared, "main", "get-app-info", json::array(), [&](app::Reply reply) {
    answered.set_value({std::move(reply), std::this_thread::get_id()});
  });
  auto [reply, thread] = answered.get_future().get();
  EXPECT_TRUE(thread != std::this_thread::get_id());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["name"], "Selvane Bible App");
}

TEST(Dispatch, ManyWaitingCallsDoNotStarveTheOthers) {
  Fixture f;
  // Thirty calls that block until released; one more call must still be answered meanwhile.
  std::promise<void> release;
  // A plain future can be waited on by one holder; the shared one is copied into each of the
  // thirty tasks, and a single set_value frees them all.
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 30; ++i) {
    app::spawn([&, gate] {
      ++started;
      gate.wait();
    });
  }
  std::promise<app::Reply> answered;
  app::ipc_command(f.fake.host, *f.shared, "main", "get-styles", json::array(),
                   [&](app::Reply reply) { answered.set_value(std::move(reply)); });
  auto future = answered.get_future();
  // The wait has a limit so that a starved call fails the test instead of hanging it. The gate
  // opens only afterwards, or the blocked tasks could finish first and prove nothing.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
}
