/*
 * Makes zeroed frame buffers and asks the host for window snapshots, turning the failures it
 * catches into error texts.
 */
#include "outputs/capture.hpp"

#include <future>
#include <new>

#include "core/host.hpp"

namespace app {

FrameResult blank_frame(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > max_frame_side || height > max_frame_side) {
    return std::unexpected(std::string("Could not create a frame buffer."));
  }
  Frame frame;
  frame.width = width;
  frame.height = height;
  // Four bytes a pixel, no padding: at the largest side a row is 8192 * 4 = 32768 bytes and the
  // frame 268435456.
  frame.stride = width * 4;
  try {
    frame.data.assign(std::size_t{frame.stride} * height, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Could not create a frame buffer."));
  }
  return frame;
}

FrameResult with_snapshot(Host& host, const std::string& window, std::uint32_t width, std::uint32_t height) {
  if (!host.snapshot_frame) return std::unexpected(std::string("Snapshots are not available."));
  // A promise destroyed without an answer makes the wait throw future_error.
  try {
    return host.snapshot_frame(window, width, height);
  } catch (const std::future_error&) {
    return std::unexpected(std::string("Snapshot was dropped."));
  }
}

}  // namespace app
