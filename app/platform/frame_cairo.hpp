#pragma once
// Drawing a web view snapshot (a cairo surface) into a BGRA frame of a given size.
#include <cstdint>

#include "../capture.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace app::platform {

// Scales the snapshot to fill exactly width x height (high-quality filtering when the sizes
// differ, a straight copy when they match) into premultiplied BGRA: cairo's ARGB32 is native
// endian, which on little-endian machines is B, G, R, A in memory. Errors:
// "Snapshot had no bitmap." (no surface, a failed surface or one that is not an image) and
// "Could not create a frame buffer." (a size outside 1..max_frame_side, or cairo refused).
FrameResult to_frame(cairo_surface_t* snapshot, std::uint32_t width, std::uint32_t height);

}  // namespace app::platform
