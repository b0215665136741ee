/*
 * Feeds each case's timeline of progress reports to a fresh ProgressPace and checks which are due;
 * the times are added to one start point, so nothing has to wait.
 */
#include "net/pace.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app::net::ProgressPace;

TEST(ProgressPace, WholePercentChangesWithASizeAndAFewASecondWithout) {
  struct Report {
    std::chrono::milliseconds at;
    std::optional<std::uint64_t> percent;
    bool due;
  };
  struct Case {
    const char* name;
    std::vector<Report> reports;
  };
  // With a percentage, time plays no part: 1 is due at 2 ms but not again at 900 ms. Without one,
  // the 250 ms count from the last due report, so after 250 ms the next is due from 500 ms on.
  const Case cases[] = {
      {"known size: each new whole percent, however close together",
       {{0ms, 0, true}, {1ms, 0, false}, {2ms, 1, true}, {3ms, 1, false}, {900ms, 1, false}, {901ms, 2, true},
        {902ms, 100, true}, {903ms, 100, false}}},
      {"unknown size: the first, then one per 250 ms",
       {{0ms, std::nullopt, true}, {10ms, std::nullopt, false}, {249ms, std::nullopt, false},
        {250ms, std::nullopt, true}, {260ms, std::nullopt, false}, {600ms, std::nullopt, true}}},
  };
  for (const Case& c : cases) {
    ProgressPace pace;
    const auto start = ProgressPace::Clock::now();
    for (const Report& r : c.reports) {
      EXPECT_EQ(pace.due(r.percent, start + r.at), r.due) << c.name << " at " << r.at.count() << " ms";
    }
  }
}

}  // namespace
