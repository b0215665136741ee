#include "core/tasks.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "core/tasks_testing.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;

// Workers above this number leave after a minute without work.
constexpr int kCoreWorkers = 4;
constexpr auto kIdleRetire = 60s;

thread_local bool is_worker = false;
thread_local bool is_ordered_worker = false;

bool start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Could not start a worker thread: %s\n", e.what());
    return false;
  }
}

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  int workers = 0;
  int idle = 0;
  int peak = 0;
  ThreadStarter starter = start_detached;

  void work() {
    is_worker = true;
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      bool got = wake.wait_for(lock, kIdleRetire, [&] { return !queue.empty(); });
      --idle;
      if (!got) {
        if (workers > kCoreWorkers) break;
        continue;
      }
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        std::fprintf(stderr, "Background task failed: %s\n", exception_text(std::current_exception()).c_str());
      }
      task = nullptr;
      lock.lock();
    }
    --workers;
  }

  void push(std::function<void()> task) {
    std::scoped_lock lock(mutex);
    queue.push_back(std::move(task));
    // A queued task that no idle worker can take gets a worker of its own, up to the limit;
    // past it the task waits for the next worker that is done.
    if (idle < static_cast<int>(queue.size()) && workers < kMaxWorkers) {
      ++workers;
      if (starter([this] { work(); })) {
        peak = std::max(peak, workers);
      } else {
        --workers;  // the task stays queued: a running worker, or the next start, takes it
      }
    }
    wake.notify_one();
  }
};

// Never destroyed: detached workers may still run while the process exits.
Pool& pool() {
  static Pool* instance = new Pool;
  return *instance;
}

}  // namespace

void spawn(std::function<void()> task) { pool().push(std::move(task)); }

bool on_pool_worker() { return is_worker; }

PoolCounts pool_counts() {
  Pool& p = pool();
  std::scoped_lock lock(p.mutex);
  return {p.workers, p.idle, p.queue.size(), p.peak};
}

ThreadStarter set_thread_starter(ThreadStarter starter) {
  Pool& p = pool();
  std::scoped_lock lock(p.mutex);
  std::swap(p.starter, starter);
  if (!p.starter) p.starter = start_detached;
  return starter;
}

std::string exception_text(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
    return "Unknown error";
  } catch (const std::future_error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// ---- the ordered queue ---------------------------------------------------------------------

namespace {

class OrderedQueue {
 public:
  void push(std::function<void()> task) {
    {
      std::scoped_lock lock(mutex_);
      tasks_.push_back(std::move(task));
      if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ready_.notify_one();
  }

 private:
  void run(std::stop_token stop) {
    is_ordered_worker = true;
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        task();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "Output command failed: %s\n", error.what());
      } catch (...) {
        std::fprintf(stderr, "Output command failed\n");
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> tasks_;
  std::jthread worker_;  // last: stopped and joined before the queue it reads goes away
};

OrderedQueue& queue() {
  static OrderedQueue instance;
  return instance;
}

}  // namespace

void run_in_order(std::function<void()> task) { queue().push(std::move(task)); }

bool on_ordered_worker() { return is_ordered_worker; }

}  // namespace app
