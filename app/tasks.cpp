#include "tasks.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace app {
namespace {

using namespace std::chrono_literals;

// Workers above this number leave after a minute without work.
constexpr int kCoreWorkers = 4;
constexpr auto kIdleRetire = 60s;

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  int workers = 0;
  int idle = 0;

  void work() {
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
    // Every queued task that no idle worker can take gets a worker of its own.
    if (idle < static_cast<int>(queue.size())) {
      ++workers;
      std::thread([this] { work(); }).detach();
    } else {
      wake.notify_one();
    }
  }
};

// Never destroyed: detached workers may still run while the process exits.
Pool& pool() {
  static Pool* instance = new Pool;
  return *instance;
}

}  // namespace

void spawn(std::function<void()> task) { pool().push(std::move(task)); }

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

}  // namespace app
