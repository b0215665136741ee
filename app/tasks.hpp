#pragma once
// The worker pool behind every `ipc` call and every slow job (font scan, audio input list, index
// builds). Channels may wait for minutes (downloads, the start-up handshake, AI answers), so the
// pool grows whenever no worker is idle instead of queueing behind a waiting task; idle workers
// beyond a small core retire after a while.
//
// Threads: spawn and blocking may be called from any thread, including a pool worker (a task that
// waits for a blocking job always gets a fresh worker for it, so it cannot starve itself).
// Workers are never joined at exit: the process ends with _exit once its exit steps are done,
// so a task still waiting does not hold up or crash the shutdown.
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

namespace app {

// Runs `task` on a pool worker. Exceptions leaving `task` are written to standard error.
void spawn(std::function<void()> task);

// The text of the exception in flight, for turning a failed job into its error sentence.
std::string exception_text(std::exception_ptr error);

// Runs `job` on the pool and waits for it; an exception becomes its text.
template <class F>
auto blocking(F&& job) -> std::expected<std::invoke_result_t<F>, std::string> {
  using T = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  spawn([promise, job = std::forward<F>(job)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        job();
        promise->set_value();
      } else {
        promise->set_value(job());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    if constexpr (std::is_void_v<T>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  } catch (...) {
    return std::unexpected(exception_text(std::current_exception()));
  }
}

}  // namespace app
