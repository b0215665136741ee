// Snapshot to frame at the default output size, and one capture cycle from the shell's picture
// into the latest-frame slot.
// Target: a 1920x1080 conversion under 15 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <mutex>

#include "core/host.hpp"
#include "wiring/shared.hpp"
#include "outputs/capture.hpp"
#include "outputs/ndi_output.hpp"
#include "platform/frame_cairo.hpp"

namespace {

// A page-like snapshot: a chroma background with a lighter block of "text" in the middle.
cairo_surface_t* snapshot(int width, int height, double scale) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width * scale), int(height * scale));
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 177 / 255.0, 64 / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_rectangle(cr, width * 0.1, height * 0.3, width * 0.8, height * 0.4);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

void BM_ToFrameSameSize(benchmark::State& state) {
  cairo_surface_t* s = snapshot(1920, 1080, 1);
  for (auto _ : state) {
    auto frame = app::platform::to_frame(s, 1920, 1080);
    benchmark::DoNotOptimize(frame);
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_ToFrameSameSize)->Unit(benchmark::kMillisecond);

// A HiDPI snapshot (twice the pixels) scaled down into the frame.
void BM_ToFrameFromDoubleScale(benchmark::State& state) {
  cairo_surface_t* s = snapshot(1920, 1080, 2);
  for (auto _ : state) {
    auto frame = app::platform::to_frame(s, 1920, 1080);
    benchmark::DoNotOptimize(frame);
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_ToFrameFromDoubleScale)->Unit(benchmark::kMillisecond);

// One capture as the output takes it: the shell's picture (here a copy of a prepared one, as the
// shell copies WebKit's surface out) turned into the frame and put into the latest-frame slot.
void BM_CaptureCycle(benchmark::State& state) {
  cairo_surface_t* s = snapshot(1920, 1080, 1);
  app::Image page{1920, 1080, {}};
  const unsigned char* bytes = cairo_image_surface_get_data(s);
  page.bgra.assign(bytes, bytes + std::size_t{1920} * 1080 * 4);
  app::Host host;
  host.snapshot = [&](const std::string&) -> std::expected<app::Image, std::string> { return page; };
  app::platform::install_snapshot_frame(host);
  std::mutex slot_mutex;
  std::shared_ptr<const app::Frame> slot;
  for (auto _ : state) {
    auto frame = app::with_snapshot(host, "ndi", 1920, 1080);
    auto next = std::make_shared<const app::Frame>(std::move(*frame));
    std::scoped_lock lock(slot_mutex);
    slot = std::move(next);
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_CaptureCycle)->Unit(benchmark::kMillisecond);

// The whole coalesced refresh of a running output: the output size under the store lock, the
// shell's picture at 1920x1080, the frame, and the swap into the running output's slot.
void BM_Refresh(benchmark::State& state) {
  cairo_surface_t* s = snapshot(1920, 1080, 1);
  app::Image page{1920, 1080, {}};
  const unsigned char* bytes = cairo_image_surface_get_data(s);
  page.bgra.assign(bytes, bytes + std::size_t{1920} * 1080 * 4);
  app::Host host;
  host.has_window = [](const std::string& label) { return label == "ndi"; };
  host.snapshot = [&](const std::string&) -> std::expected<app::Image, std::string> { return page; };
  app::platform::install_snapshot_frame(host);
  app::Shared shared;
  shared.store.unlocked() = app::Store::open("/nonexistent/selvane-bench/config.json", std::nullopt);
  auto latest = std::make_shared<app::LatestFrame>();
  shared.ndi.unlocked().running = std::make_unique<app::Running>(
      "bench", std::make_shared<std::atomic<bool>>(false), latest, std::jthread());
  for (auto _ : state) app::refresh(host, shared);
  if (!latest->get() || latest->get()->width != 1920) state.SkipWithError("no frame captured");
  cairo_surface_destroy(s);
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
