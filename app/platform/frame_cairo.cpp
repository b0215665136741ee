/*
 * Draws a picture into a frame of the requested size, using cairo for the scaling. The surface
 * overload does the drawing; the Image overload hands over its bytes when the size already fits,
 * and otherwise wraps them in a surface and goes through the first. The installed host member
 * chains the host's own snapshot call to the Image overload, passing its error on unchanged.
 */
#include "platform/frame_cairo.hpp"

#include <cairo.h>

#include <bit>

namespace app::platform {

static_assert(std::endian::native == std::endian::little, "ARGB32 is B, G, R, A in memory only on little-endian machines");

FrameResult to_frame(cairo_surface_t* snapshot, std::uint32_t width, std::uint32_t height) {
  if (snapshot == nullptr || cairo_surface_status(snapshot) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(snapshot) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(snapshot) != CAIRO_FORMAT_ARGB32) {
    return std::unexpected(std::string("Snapshot had no bitmap."));
  }
  const int source_width = cairo_image_surface_get_width(snapshot);
  const int source_height = cairo_image_surface_get_height(snapshot);
  if (source_width <= 0 || source_height <= 0) return std::unexpected(std::string("Snapshot had no bitmap."));

  auto frame = blank_frame(width, height);
  if (!frame) return frame;
  // Cairo has to agree with the frame's row length before it may write into its buffer; a width of
  // 640 needs 2560 bytes per row.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, int(width)) != int(frame->stride)) {
    return std::unexpected(std::string("Could not create a frame buffer."));
  }
  // The surface borrows the frame's buffer, so it must be destroyed before the frame is handed
  // out.
  cairo_surface_t* target = cairo_image_surface_create_for_data(frame->data.data(), CAIRO_FORMAT_ARGB32, int(width),
                                                                int(height), int(frame->stride));
  cairo_t* cr = cairo_create(target);
  // A context made on a failed surface carries that failure, so this one check covers both
  // objects.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    return std::unexpected(std::string("Could not create a frame buffer."));
  }

  // A HiDPI snapshot carries a device scale; its pixels are what we scale from.
  double scale_x = 1, scale_y = 1;
  cairo_surface_get_device_scale(snapshot, &scale_x, &scale_y);
  // Cairo places a source in logical units. A 1600-pixel-wide snapshot at scale 2 is 800 units
  // wide, so a 400-pixel frame gives a factor of 400 / 800 = 0.5.
  const double logical_width = source_width / scale_x, logical_height = source_height / scale_y;
  const bool same_size = scale_x == 1 && scale_y == 1 && source_width == int(width) && source_height == int(height);

  // SOURCE replaces the target pixels, alpha included, so transparent parts of the page stay
  // transparent.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (!same_size) cairo_scale(cr, width / logical_width, height / logical_height);
  cairo_set_source_surface(cr, snapshot, 0, 0);
  // The pattern belongs to the context and is new with each set source, so its settings must
  // follow that call.
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // Padding keeps the scaled edges from fading into the transparent outside.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, same_size ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_surface_flush(target);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  if (!drawn) return std::unexpected(std::string("Could not create a frame buffer."));
  return frame;
}

FrameResult to_frame(Image&& picture, std::uint32_t width, std::uint32_t height) {
  // Checked here as well because the same-size path below returns without calling blank_frame.
  if (width == 0 || height == 0 || width > max_frame_side || height > max_frame_side) {
    return std::unexpected(std::string("Could not create a frame buffer."));
  }
  // Computed in 64 bits so that a large width cannot wrap before the limits are tested.
  const std::uint64_t row = std::uint64_t{picture.width} * 4;
  if (picture.width == 0 || picture.height == 0 || picture.width > max_frame_side * 4 ||
      picture.height > max_frame_side * 4 || picture.bgra.size() < row * picture.height) {
    return std::unexpected(std::string("Snapshot had no bitmap."));
  }
  // A picture the same size as the frame already is one: hand its bytes over.
  if (picture.width == width && picture.height == height) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = width * 4;
    frame.data = std::move(picture.bgra);
    // Drops bytes beyond the last row; the size check above means this cannot grow the buffer.
    frame.data.resize(std::size_t(row) * height);
    return frame;
  }
  // cairo only reads through this surface.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(picture.bgra.data()),
                                                                 CAIRO_FORMAT_ARGB32, int(picture.width),
                                                                 int(picture.height), int(row));
  FrameResult frame = to_frame(surface, width, height);
  cairo_surface_destroy(surface);
  return frame;
}

void install_snapshot_frame(Host& host) {
  // The host is captured by reference and must outlive this function; its snapshot member is
  // looked up at each call.
  host.snapshot_frame = [&host](const std::string& label, std::uint32_t width, std::uint32_t height) -> FrameResult {
    if (!host.snapshot) return std::unexpected(std::string("Snapshots are not available."));
    auto picture = host.snapshot(label);
    if (!picture) return std::unexpected(picture.error());
    return to_frame(std::move(*picture), width, height);
  };
}

}  // namespace app::platform
