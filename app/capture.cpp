/*
 * Window snapshots become frames through a one-shot promise. with_snapshot gives the shell a
 * callback that fulfils it, and await_snapshot blocks on the matching future and turns a broken
 * promise into an ordinary error text. blank_frame stands apart and allocates zeroed pixels within
 * the size limits.
 */
#include "capture.hpp"

#include <atomic>
#include <memory>

#include "host.hpp"

namespace app {

FrameResult blank_frame(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > max_frame_side || height > max_frame_side) {
    return std::unexpected(std::string("Could not create a frame buffer."));
  }
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.stride = width * 4;
  try {
    // Widening before the multiplication makes the product a size_t; 1920 x 1080 has stride 7680
    // and takes 8294400 bytes.
    frame.data.assign(std::size_t{frame.stride} * height, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Could not create a frame buffer."));
  }
  return frame;
}

std::expected<std::future<FrameResult>, std::string> with_snapshot(Host& host, const std::string& window,
                                                                   std::uint32_t width, std::uint32_t height) {
  if (!host.snapshot) return std::unexpected(std::string("Snapshots are not available."));
  // After the return only the callback's copies hold the promise, so destroying the last one
  // unanswered wakes the receiver with a broken promise.
  auto promise = std::make_shared<std::promise<FrameResult>>();
  auto receiver = promise->get_future();
  // The shell may call back more than once (or from a copy of the callback); only the first
  // answer counts.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  Done asked = host.snapshot(window, width, height, [promise, sent](FrameResult result) {
    if (!sent->exchange(true, std::memory_order_acq_rel)) promise->set_value(std::move(result));
  });
  if (!asked) return std::unexpected(asked.error());
  return receiver;
}

FrameResult await_snapshot(std::future<FrameResult>& receiver) {
  try {
    return receiver.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("Snapshot was dropped."));
  }
}

}  // namespace app
