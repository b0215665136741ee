#pragma once
// A value behind a blocking mutex: the lock each component of Shared sits behind.
#include <mutex>
#include <utility>

namespace app {

// A value behind a blocking mutex. with() runs `f` on the value under the lock.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) with(F&& f) {
    std::scoped_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // Runs `f` only when the lock is free at once; false when it was held.
  template <class F>
  bool try_with(F&& f) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    std::forward<F>(f)(value_);
    return true;
  }
  // Only while Shared is being assembled, before any other thread can see it.
  T& unlocked() { return value_; }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace app
