#pragma once
// A seam for the pool's tests: how a worker thread is started. The default starts a detached
// std::thread and answers false when the system refuses one.
#include <functional>

namespace app {

using ThreadStarter = std::function<bool(std::function<void()> body)>;

// Replaces the starter (an empty one restores the default) and answers the previous one.
ThreadStarter set_thread_starter(ThreadStarter starter);

}  // namespace app
