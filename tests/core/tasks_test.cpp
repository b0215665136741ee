#include "tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "tasks_testing.hpp"

TEST(Tasks, BlockingAnswersTheJobsValueOrItsErrorText) {
  EXPECT_EQ(app::blocking([] { return 41 + 1; }), 42);
  auto failed = app::blocking([]() -> int { throw std::runtime_error("The scan failed."); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "The scan failed.");
  auto odd = app::blocking([]() -> int { throw 7; });
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error(), "Unknown error");
}

TEST(Tasks, AJobWaitingForAnotherJobOnThePoolIsNotStarved) {
  // Every task here waits for a nested blocking job; a fixed pool of a few workers would hang.
  constexpr int kTasks = 40;
  std::vector<std::future<int>> results;
  for (int i = 0; i < kTasks; ++i) {
    auto promise = std::make_shared<std::promise<int>>();
    results.push_back(promise->get_future());
    app::spawn([promise, i] { promise->set_value(*app::blocking([i] { return i; })); });
  }
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_EQ(results[i].wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(results[i].get(), i);
  }
}

namespace {

// Waits until `count` reaches `want`, at most 30 s.
bool reaches(std::atomic<int>& count, int want) {
  for (int i = 0; i < 3000 && count.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return count.load() >= want;
}

}  // namespace

TEST(Tasks, TwoThousandQuickCallsQueueForABoundedPool) {
  std::atomic<int> done{0};
  for (int i = 0; i < 2000; ++i) {
    app::spawn([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++done;
    });
  }
  ASSERT_TRUE(reaches(done, 2000));
  auto counts = app::pool_counts();
  EXPECT_LE(counts.peak_workers, app::kMaxWorkers);
  EXPECT_GT(counts.peak_workers, 1);
  EXPECT_EQ(counts.queued, 0u);
}

TEST(Tasks, AThreadThatCannotStartLeavesItsTaskQueuedNeverLost) {
  // The system refuses every new thread: calls wait in the queue and nothing ends the process.
  auto previous = app::set_thread_starter([](std::function<void()>) { return false; });
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) app::spawn([&done] { ++done; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(app::pool_counts().queued, 50u);

  // Threads can be had again (one, then none): the one worker takes every waiting call.
  auto once = std::make_shared<std::atomic<bool>>(true);
  app::set_thread_starter([once](std::function<void()> body) {
    if (!once->exchange(false)) return false;
    std::thread(std::move(body)).detach();
    return true;
  });
  app::spawn([&done] { ++done; });
  EXPECT_TRUE(reaches(done, 51));
  app::set_thread_starter(previous);
}

TEST(Tasks, ABlockingJobFromAWorkerRunsOnThatWorker) {
  std::promise<bool> same;
  app::spawn([&same] {
    auto caller = std::this_thread::get_id();
    same.set_value(*app::blocking([caller] { return std::this_thread::get_id() == caller; }));
  });
  EXPECT_TRUE(same.get_future().get());
}
