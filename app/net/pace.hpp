#pragma once
// Which progress reports of a transfer are sent. A body without a length can arrive in tens of
// thousands of small chunks, and every report is an event to every window: one per chunk kept
// the console and the live window busy for seconds.
//
//   net::ProgressPace pace;                       // at most one report each 250 ms without a size
//   if (pace.due(percent)) send(...);             // percent: whole percent, none when unknown
//
// With a known size a report goes out whenever the whole percent changes (at most 101 per
// transfer, however the bytes arrive); without one, the first report and then one whenever
// `gap` has passed since the last. The caller always sends its own final report.
//
// Threads: one object per transfer, used by the thread running it.
#include <chrono>
#include <cstdint>
#include <optional>

namespace app::net {

class ProgressPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressPace(std::chrono::milliseconds gap = std::chrono::milliseconds(250)) : gap_(gap) {}

  // Whether a report with this whole percent (none when the size is unknown) is due at `now`;
  // a due report counts as sent.
  bool due(std::optional<std::uint64_t> percent, Clock::time_point now = Clock::now());

 private:
  std::chrono::milliseconds gap_;
  bool sent_any_ = false;
  std::optional<std::uint64_t> last_percent_;
  Clock::time_point last_sent_{};
};

}  // namespace app::net
