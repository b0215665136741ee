/*
 * Runs a background loop that has the helper judge its own idleness.
 */
#include "ai/idle.hpp"

#include <thread>

#include "core/guarded.hpp"
#include "core/tasks.hpp"

namespace app::ai {

bool idle_round(Guarded<Helper>& helper) {
  bool stopped = false;
  // A busy helper skips the lambda, leaving false.
  helper.try_with([&](Helper& h) { stopped = h.stop_if_idle(); });
  return stopped;
}

void start_idle_stop(std::weak_ptr<Guarded<Helper>> helper) {
  spawn([helper = std::move(helper)] {
    for (;;) {
      std::this_thread::sleep_for(kIdleRound);  // the first look comes a minute after start-up
      // Released before each sleep, so the waiting loop never keeps the helper alive.
      auto alive = helper.lock();
      if (!alive) return;
      idle_round(*alive);
    }
  });
}

}  // namespace app::ai
