#pragma once
// Snapshots of a window's web view as BGRA frames, for the network-video output.
//
// A snapshot is taken on the main thread by the desktop shell (Host::snapshot) and drawn into a
// frame of exactly the requested size there; the caller gets a one-shot receiver and may wait on
// it from any thread but the main one.
#include <cstdint>
#include <expected>
#include <future>
#include <string>
#include <vector>

namespace app {

struct Host;

// 8-bit B, G, R, A per pixel, colour premultiplied by alpha, rows top to bottom, no padding.
struct Frame {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // always width * 4
};

using FrameResult = std::expected<Frame, std::string>;

// The largest side of a frame: 8K with room to spare, and far below the point where
// width * height * 4 could overflow anything on the way to the runtime.
inline constexpr std::uint32_t max_frame_side = 8192;

// A zeroed frame of width x height; "Could not create a frame buffer." when a side is 0 or
// above max_frame_side.
FrameResult blank_frame(std::uint32_t width, std::uint32_t height);

// Asks the shell for a snapshot of `window` drawn at width x height. The framework's refusal
// comes back at once; otherwise the receiver yields the frame or the reason there is none, and
// throws std::future_error (broken promise) when the shell dropped the request unanswered.
std::expected<std::future<FrameResult>, std::string> with_snapshot(Host& host, const std::string& window,
                                                                   std::uint32_t width, std::uint32_t height);

// Waits for a receiver from with_snapshot; a dropped request reads as "Snapshot was dropped.".
FrameResult await_snapshot(std::future<FrameResult>& receiver);

}  // namespace app
