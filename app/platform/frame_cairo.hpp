#pragma once
// Drawing a page snapshot into a BGRA frame of a given size with cairo. Free of toolkit types:
// the back end passes the shell's Image, the shell may pass the surface WebKit hands it.
#include <cstdint>

#include "core/host.hpp"
#include "outputs/capture.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace app::platform {

// Scales the snapshot to fill exactly width x height (good filtering when the sizes differ, a
// straight copy when they match) into premultiplied BGRA: cairo's ARGB32 is native-endian,
// which on little-endian machines is B, G, R, A in memory. Errors: "Snapshot had no bitmap."
// (no surface, a failed one, or one that is not an ARGB32 image) and "Could not create a frame
// buffer." (a size outside 1..max_frame_side, or cairo refused).
FrameResult to_frame(cairo_surface_t* snapshot, std::uint32_t width, std::uint32_t height);

// The same for a picture the shell already copied out (rows of width * 4 bytes); one of the
// frame's size becomes the frame without a copy.
FrameResult to_frame(Image&& picture, std::uint32_t width, std::uint32_t height);

// Sets host.snapshot_frame: host.snapshot (WebKit's snapshot of the page, on the main thread)
// drawn by to_frame on the calling thread.
void install_snapshot_frame(Host& host);

}  // namespace app::platform
