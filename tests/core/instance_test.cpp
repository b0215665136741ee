// One running copy per settings folder: the lock, the request to show the console, and a lock
// left by a copy that is gone.
#include "instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_host.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Instance, ALaterStartAsksTheRunningCopyToShowItsConsoleAndEnds) {
  test::TempDir dir;
  fs::path config = dir.path / "config";
  // The claim lasts as long as the object it returns, so the result is kept in a variable while
  // the second start is tried.
  auto first = app::Instance::claim(config);
  ASSERT_TRUE(first) << first.error();
  std::atomic<int> woken{0};
  (*first)->listen([&] { ++woken; });

  auto second = app::Instance::claim(config);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Selvane Bible App is already running; its console was brought to the front.");
  // The count is read without waiting, so a refused claim must return only after the running
  // copy's callback has run.
  EXPECT_EQ(woken.load(), 1);

  // The lock goes with its holder: the next start runs.
  first->reset();
  auto third = app::Instance::claim(config);
  ASSERT_TRUE(third) << third.error();
  (*third)->listen([] {});
  // The lock taken over by the third copy refuses others just as the first one did.
  EXPECT_FALSE(app::Instance::claim(config));
}

TEST(Instance, ALongFolderPathStillReachesTheRunningCopy) {
  test::TempDir dir;
  // The 100-character folder and the 18 characters of "/com.selvane.bible" make a path longer than
  // the 108 bytes a Linux socket address can hold.
  fs::path config = dir.path / std::string(100, 'c') / "com.selvane.bible";
  auto first = app::Instance::claim(config);
  ASSERT_TRUE(first) << first.error();
  std::atomic<int> woken{0};
  (*first)->listen([&] { ++woken; });
  EXPECT_FALSE(app::Instance::claim(config));
  EXPECT_EQ(woken.load(), 1);
}

TEST(Instance, TheRunningCopyBringsItsVisibleConsoleForward) {
  test::FakeHost fake;
  ASSERT_TRUE(app::claim_instance(fake.host));
  app::WindowOptions main;
  main.label = "main";
  ASSERT_TRUE(fake.host.create_window(main));
  app::WindowOptions splash;
  splash.label = "splash";
  ASSERT_TRUE(fake.host.create_window(splash));
  // Focus is cleared on both windows so that focus found on main afterwards must come from the
  // second claim.
  fake.window("main")->focused = false;
  fake.window("splash")->focused = false;

  testing::internal::CaptureStderr();
  // The second claim comes from the same process and host, yet it is refused like one from another
  // process.
  EXPECT_FALSE(app::claim_instance(fake.host));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("already running"), std::string::npos);
  EXPECT_TRUE(fake.window("main")->focused);
}

}  // namespace
