#include "tasks.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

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
