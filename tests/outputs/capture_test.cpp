// Snapshot to frame: the frame bounds, the cairo drawing into premultiplied BGRA of the output
// size, and the one-shot snapshot request over the shell.
#include "outputs/capture.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <future>

#include "core/host.hpp"
#include "platform/frame_cairo.hpp"

namespace {

using app::Frame;
using app::FrameResult;

// Gives the four bytes in memory order, B G R A. Rows are found through the stride, and the size_t
// casts keep the offset out of 32-bit arithmetic. Nothing checks the range: x and y must lie
// inside the frame.
std::array<int, 4> pixel(const Frame& frame, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &frame.data[std::size_t(y) * frame.stride + std::size_t(x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// An image surface of w x h pixels; `paint` draws on it in its own (logical) coordinates.
template <typename Paint>
cairo_surface_t* surface(int w, int h, double scale, Paint paint) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Set before the context is created, so that paint draws in logical units: a 16 x 8 surface with
  // scale 2 is 8 x 4 to it.
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  paint(cr);
  cairo_destroy(cr);
  // Completes pending drawing before the pixels are read directly. The caller owns the surface and
  // has to destroy it.
  cairo_surface_flush(s);
  return s;
}

TEST(Frame, SizesOutsideOneToTheLargestSideAreRefused) {
  // Covers zero on either side, one past the limit, and a height whose byte count does not fit in
  // 32 bits, so the sides must be checked before they are multiplied.
  for (auto [w, h] : {std::pair{0u, 1u}, {1u, 0u}, {app::max_frame_side + 1, 2u}, {2u, 4294967295u}}) {
    auto frame = app::blank_frame(w, h);
    ASSERT_FALSE(frame) << w << "x" << h;
    EXPECT_EQ(frame.error(), "Could not create a frame buffer.");
  }
  // The limit itself is allowed; a height of 2 keeps the buffer small.
  auto frame = app::blank_frame(app::max_frame_side, 2);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->stride, app::max_frame_side * 4);
  EXPECT_EQ(frame->data.size(), std::size_t{app::max_frame_side} * 4 * 2);
}

TEST(ToFrame, SameSizeIsCopiedAsPremultipliedBgra) {
  cairo_surface_t* s = surface(4, 2, 1, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);  // half-transparent red on the right half
    cairo_rectangle(cr, 2, 0, 2, 2);
    cairo_fill(cr);
  });
  auto frame = app::platform::to_frame(s, 4, 2);
  // The surface is gone before the pixels are checked, so the frame must hold its own copy of
  // them.
  cairo_surface_destroy(s);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->width, 4u);
  EXPECT_EQ(frame->height, 2u);
  EXPECT_EQ(frame->stride, 16u);
  EXPECT_EQ(frame->data.size(), 32u);
  // The colour was given as red 0x11, green 0x22, blue 0x33 and is stored blue first.
  EXPECT_EQ(pixel(*frame, 0, 0), (std::array<int, 4>{0x33, 0x22, 0x11, 0xff}));
  // Red at full strength times alpha 0.5 is stored as 0x80, the same as the alpha; without
  // premultiplying it would be 0xff.
  EXPECT_EQ(pixel(*frame, 3, 1), (std::array<int, 4>{0, 0, 0x80, 0x80}));
}

TEST(ToFrame, OtherSizesAreScaledToFillTheWholeFrame) {
  // Left half green, right half blue, drawn at 8x4 pixels, or at 16x8 pixels with a device scale
  // of 2 as a HiDPI snapshot comes.
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    // The surface grows with the scale while the drawing stays 8 x 4 units, so both rounds must
    // give the same frame. Ignoring the device scale would show only part of the picture in the
    // second.
    cairo_surface_t* s = surface(int(8 * scale), int(4 * scale), scale, [](cairo_t* cr) {
      cairo_set_source_rgb(cr, 0, 1, 0);
      cairo_rectangle(cr, 0, 0, 4, 4);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 1);
      cairo_rectangle(cr, 4, 0, 4, 4);
      cairo_fill(cr);
    });
    auto frame = app::platform::to_frame(s, 4, 2);
    cairo_surface_destroy(s);
    ASSERT_TRUE(frame) << frame.error();
    // The outer columns lie away from the colour boundary, where scaling may blend. Their full
    // alpha shows that nothing transparent from beyond the picture's edge was mixed in.
    EXPECT_EQ(pixel(*frame, 0, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*frame, 0, 1), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*frame, 3, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*frame, 3, 1), (std::array<int, 4>{255, 0, 0, 255}));
  }
}

TEST(ToFrame, MissingOrUnusableSnapshotsAndSizesAreRefused) {
  EXPECT_EQ(app::platform::to_frame(nullptr, 4, 2).error(), "Snapshot had no bitmap.");
  // For a negative size cairo returns an error surface, not null, so a null check alone does not
  // catch it.
  cairo_surface_t* broken = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
  EXPECT_EQ(app::platform::to_frame(broken, 4, 2).error(), "Snapshot had no bitmap.");
  cairo_surface_destroy(broken);
  // This surface is valid but records drawing operations, so it has no pixel buffer to read.
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  EXPECT_EQ(app::platform::to_frame(recording, 4, 2).error(), "Snapshot had no bitmap.");
  cairo_surface_destroy(recording);
  cairo_surface_t* fine = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
  EXPECT_EQ(app::platform::to_frame(fine, 0, 2).error(), "Could not create a frame buffer.");
  EXPECT_EQ(app::platform::to_frame(fine, 4, app::max_frame_side + 1).error(), "Could not create a frame buffer.");
  cairo_surface_destroy(fine);
}

TEST(ToFrame, ShellPicturesOfTheFrameSizeAreTakenOverAndOthersScaled) {
  app::Image same{4, 2, std::vector<std::uint8_t>(32, 0)};
  // 16 bytes skip the first row, 8 more lead to column 2, and 1 selects green: byte 25 of 32.
  same.bgra[1 * 16 + 2 * 4 + 1] = 200;  // green of the centre pixel
  // Taken before the move; finding the same address in the frame proves that the buffer was handed
  // over.
  const std::uint8_t* bytes = same.bgra.data();
  auto frame = app::platform::to_frame(std::move(same), 4, 2);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->data.data(), bytes) << "no copy";
  EXPECT_EQ(pixel(*frame, 2, 1), (std::array<int, 4>{0, 200, 0, 0}));

  // Both pixels have the same colour, so the expected value does not depend on how the scaling
  // filters.
  app::Image opaque{2, 1, {10, 20, 30, 255, 10, 20, 30, 255}};
  auto scaled = app::platform::to_frame(std::move(opaque), 4, 2);
  ASSERT_TRUE(scaled) << scaled.error();
  EXPECT_EQ(pixel(*scaled, 3, 1), (std::array<int, 4>{10, 20, 30, 255}));

  // 4 x 2 pixels need 32 bytes; with one missing the picture is refused, not read past its end.
  EXPECT_EQ(app::platform::to_frame(app::Image{4, 2, std::vector<std::uint8_t>(31)}, 4, 2).error(),
            "Snapshot had no bitmap.");
  EXPECT_EQ(app::platform::to_frame(app::Image{0, 0, {}}, 4, 2).error(), "Snapshot had no bitmap.");
  EXPECT_EQ(app::platform::to_frame(app::Image{4, 2, std::vector<std::uint8_t>(32)}, 4, 0).error(),
            "Could not create a frame buffer.");
}

TEST(WithSnapshot, DrawsTheShellsSnapshotAtTheAskedSizeAndPassesRefusalsOn) {
  app::Host host;
  EXPECT_EQ(app::with_snapshot(host, "ndi", 4, 2).error(), "Snapshots are not available.");
  // Without this and the snapshot function set below, with_snapshot has nothing to draw from and
  // gives the refusal checked above.
  app::platform::install_snapshot_frame(host);

  std::string asked;
  host.snapshot = [&](const std::string& label) -> std::expected<app::Image, std::string> {
    asked = label;
    if (label != "ndi") return std::unexpected("There is no window labelled " + label + ".");
    // One pixel has to be scaled to fill the 4 x 2 frame, so the colour found at (2, 1) shows that
    // the drawing took place.
    return app::Image{1, 1, {0, 177, 64, 255}};
  };
  auto frame = app::with_snapshot(host, "ndi", 4, 2);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(asked, "ndi");
  EXPECT_EQ(frame->width, 4u);
  EXPECT_EQ(frame->height, 2u);
  EXPECT_EQ(pixel(*frame, 2, 1), (std::array<int, 4>{0, 177, 64, 255}));
  EXPECT_EQ(app::with_snapshot(host, "live", 4, 2).error(), "There is no window labelled live.");

  // The shell's reply slot was dropped unanswered.
  host.snapshot = [](const std::string&) -> std::expected<app::Image, std::string> {
    std::future<std::expected<app::Image, std::string>> never;
    { std::promise<std::expected<app::Image, std::string>> lost; never = lost.get_future(); }
    // The promise was destroyed without a value, so get() throws std::future_error (broken
    // promise). with_snapshot has to turn that exception into a sentence.
    return never.get();
  };
  EXPECT_EQ(app::with_snapshot(host, "ndi", 4, 2).error(), "Snapshot was dropped.");
}

}  // namespace
