#pragma once
// An unbounded, many-sender, one-receiver queue with close detection, used for the microphone's
// audio chunks and for the speech worker's commands.
//
//   auto [tx, rx] = speech::channel<int>();
//   tx.send(1);                 // never blocks; false once the receiver is gone
//   auto r = rx.recv_for(100ms); // an item, a time-out, or "closed" once every sender is gone
//
// Threads: any number of threads may hold copies of the sender; one thread owns the receiver.
// The queue's own mutex is the only lock taken; a send never waits for the reader.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace speech {

namespace detail {
template <class T>
struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver = true;
};
}  // namespace detail

enum class Recv { Item, Empty, Closed };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::Queue<T>> q) : q_(std::move(q)) {}
  Sender(const Sender& o) : q_(o.q_) {
    if (q_) {
      std::scoped_lock lock(q_->mutex);
      ++q_->senders;
    }
  }
  Sender(Sender&& o) noexcept : q_(std::move(o.q_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(q_, o.q_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver has been dropped; the item is then discarded.
  bool send(T item) const {
    if (!q_) return false;
    {
      std::scoped_lock lock(q_->mutex);
      if (!q_->receiver) return false;
      q_->items.push_back(std::move(item));
    }
    q_->ready.notify_one();
    return true;
  }

  void reset() {
    if (!q_) return;
    bool last;
    {
      std::scoped_lock lock(q_->mutex);
      last = --q_->senders == 0;
    }
    if (last) q_->ready.notify_all();
    q_.reset();
  }

  explicit operator bool() const { return q_ != nullptr; }

 private:
  std::shared_ptr<detail::Queue<T>> q_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::Queue<T>> q) : q_(std::move(q)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : q_(std::move(o.q_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      q_ = std::move(o.q_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next item; nothing once the queue is empty and every sender is gone.
  std::optional<T> recv() {
    std::unique_lock lock(q_->mutex);
    q_->ready.wait(lock, [&] { return !q_->items.empty() || q_->senders == 0; });
    return take(lock);
  }

  // Waits at most `timeout`. Items still queued are delivered before "closed" is reported.
  Recv recv_for(std::chrono::steady_clock::duration timeout, T& out) {
    std::unique_lock lock(q_->mutex);
    q_->ready.wait_for(lock, timeout, [&] { return !q_->items.empty() || q_->senders == 0; });
    return pop(out);
  }

  Recv try_recv(T& out) {
    std::unique_lock lock(q_->mutex);
    return pop(out);
  }

  // True when a receive would not wait: an item is queued or every sender is gone.
  bool waiting() const {
    std::scoped_lock lock(q_->mutex);
    return !q_->items.empty() || q_->senders == 0;
  }

  explicit operator bool() const { return q_ != nullptr; }

 private:
  Recv pop(T& out) {
    if (!q_->items.empty()) {
      out = std::move(q_->items.front());
      q_->items.pop_front();
      return Recv::Item;
    }
    return q_->senders == 0 ? Recv::Closed : Recv::Empty;
  }
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (q_->items.empty()) return std::nullopt;
    T item = std::move(q_->items.front());
    q_->items.pop_front();
    return item;
  }
  void close() {
    if (!q_) return;
    std::deque<T> dropped;
    {
      std::scoped_lock lock(q_->mutex);
      q_->receiver = false;
      dropped.swap(q_->items);
    }
    q_.reset();
  }

  std::shared_ptr<detail::Queue<T>> q_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto q = std::make_shared<detail::Queue<T>>();
  return {Sender<T>(q), Receiver<T>(q)};
}

}  // namespace speech
