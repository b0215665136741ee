#include "core/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>

#include "core/shared.hpp"
#include "core/startup.hpp"
#include "core/tasks.hpp"
#include "fake_app.hpp"

using app::json;

namespace {

using Fixture = test::FakeApp;

}  // namespace

TEST(Dispatch, RefusesNamesItDoesNotServe) {
  Fixture f;
  for (const char* name : {"run-online-stt", "synthesize-speech", "Get-styles", "get-styles ", ""}) {
    auto reply = f.call(name);
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_EQ(reply.error(), "This feature is not available in this build yet (" + std::string(name) + ").");
  }
}

TEST(Dispatch, AnswersMicrophoneAccessAsUnavailable) {
  Fixture f;
  auto reply = f.call("request-microphone-access");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->dump(), R"({"ok":false,"status":"unavailable"})");
}

TEST(Dispatch, IpcCommandAnswersFromAWorkerThread) {
  Fixture f;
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
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
}
