#pragma once
// The idle stop of the AI helper: every minute it looks at the helper without waiting for a
// conversation in progress, and stops a helper unused for more than ten minutes.
#include <memory>

#include "ai/helper.hpp"

namespace app {
template <class T>
class Guarded;
}

namespace app::ai {

// One round: skipped while a conversation holds the helper. True when the helper was stopped.
bool idle_round(Guarded<Helper>& helper);

// Starts the endless task; it ends by itself once the helper handle is gone.
void start_idle_stop(std::weak_ptr<Guarded<Helper>> helper);

}  // namespace app::ai
