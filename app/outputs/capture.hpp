#pragma once
// Snapshots of a window's page as BGRA frames of a given size, for the network-video output.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/host.hpp"

namespace app {

// The largest side of a frame: 8K with room to spare, and far below the point where
// width * height * 4 could overflow anything on the way to the runtime.
inline constexpr std::uint32_t max_frame_side = 8192;

// A zeroed frame of width x height; "Could not create a frame buffer." when a side is 0 or
// above max_frame_side.
FrameResult blank_frame(std::uint32_t width, std::uint32_t height);

// Snapshots `window` (Host::snapshot_frame) into a frame of exactly width x height. Waits for
// the main thread, so never call it there. Errors: the shell's text, and "Snapshot was
// dropped." when the shell lost the request unanswered.
FrameResult with_snapshot(Host& host, const std::string& window, std::uint32_t width, std::uint32_t height);

}  // namespace app
