#pragma once
// The worker pool behind every `ipc` call and every slow job (font scan, audio input list, index
// builds). The pool has at most kMaxWorkers threads and a queue: a burst of calls waits its turn
// instead of starting a thread each (which, under a per-user thread limit, once ended the
// process). Workers are started as work arrives; beyond a small core they leave after a minute
// without work. A thread that cannot be started leaves its task queued for the workers there
// are, or for the next start that succeeds; it is never fatal.
//
// Channels may wait for minutes (downloads, the start-up handshake, AI answers), each holding a
// worker meanwhile; the limit leaves room for many such waits. A job run with `blocking` from a
// pool worker runs on that worker itself, so a task can never starve waiting for a job queued
// behind it.
//
// Threads: spawn and blocking may be called from any thread. Workers are never joined at exit:
// the process ends with _exit once its exit steps are done, so a task still waiting does not hold
// up or crash the shutdown.
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

namespace app {

inline constexpr int kMaxWorkers = 64;

// Runs `task` on a pool worker, queued when every worker is busy. Exceptions leaving `task` are
// written to standard error.
void spawn(std::function<void()> task);

// Runs `task` on the one worker of the ordered queue, after every task queued before it.
void run_in_order(std::function<void()> task);

// Whether the calling thread is a pool worker, or the ordered queue's worker.
bool on_pool_worker();
bool on_ordered_worker();

// What the pool holds now, for tests and diagnostics.
struct PoolCounts {
  int workers = 0;     // threads alive
  int idle = 0;        // of them waiting for work
  std::size_t queued = 0;
  int peak_workers = 0;  // the most threads alive at once so far
};
PoolCounts pool_counts();

// The text of the exception in flight, for turning a failed job into its error sentence.
std::string exception_text(std::exception_ptr error);

namespace tasks_detail {

// Runs `job` through `submit` and waits for it, or at once when the caller is already where
// `submit` would run it (`here`); an exception becomes its text.
template <class F>
auto run_and_wait(bool here, void (*submit)(std::function<void()>), F&& job)
    -> std::expected<std::invoke_result_t<F>, std::string> {
  using T = std::invoke_result_t<F>;
  if (here) {
    try {
      if constexpr (std::is_void_v<T>) {
        job();
        return {};
      } else {
        return job();
      }
    } catch (...) {
      return std::unexpected(exception_text(std::current_exception()));
    }
  }
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  submit([promise, job = std::forward<F>(job)]() mutable {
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

}  // namespace tasks_detail

// Runs `job` on the pool and waits for it; an exception becomes its text.
template <class F>
auto blocking(F&& job) -> std::expected<std::invoke_result_t<F>, std::string> {
  return tasks_detail::run_and_wait(on_pool_worker(), spawn, std::forward<F>(job));
}

// Runs `job` on the ordered queue, after every task queued before it, and waits for it; at once
// when called from the queue's own worker. The caller must not hold what a queued task waits for.
template <class F>
auto in_order(F&& job) -> std::expected<std::invoke_result_t<F>, std::string> {
  return tasks_detail::run_and_wait(on_ordered_worker(), run_in_order, std::forward<F>(job));
}

}  // namespace app
