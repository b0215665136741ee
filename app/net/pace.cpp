/*
 * Thins out progress reports by comparing each with the last one sent; a refused call changes
 * nothing.
 */
#include "net/pace.hpp"

namespace app::net {

bool ProgressPace::due(std::optional<std::uint64_t> percent, Clock::time_point now) {
  bool is_due = !sent_any_ || (percent ? percent != last_percent_ : now - last_sent_ >= gap_);
  if (!is_due) return false;
  sent_any_ = true;
  last_percent_ = percent;
  last_sent_ = now;
  return true;
}

}  // namespace app::net
