// Snapshot to frame at the default output size, and one capture cycle through the shell's
// snapshot request (a stand-in main thread draws the snapshot) into the latest-frame slot.
// Target: a 1920x1080 conversion under 15 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "capture.hpp"
#include "host.hpp"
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

// A main-thread stand-in that runs posted work in order.
class MainThread {
 public:
  MainThread() : thread_([this](std::stop_token stop) { run(stop); }) {}
  ~MainThread() {
    thread_.request_stop();
    wake_.notify_all();
  }
  void post(std::function<void()> work) {
    {
      std::scoped_lock lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      wake_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
      while (!queue_.empty()) {
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::jthread thread_;
};

void BM_CaptureCycle(benchmark::State& state) {
  cairo_surface_t* s = snapshot(1920, 1080, 1);
  MainThread main;
  app::Host host;
  host.snapshot = [&](const std::string&, std::uint32_t w, std::uint32_t h, std::function<void(app::FrameResult)> done) -> app::Done {
    main.post([s, w, h, done = std::move(done)] { done(app::platform::to_frame(s, w, h)); });
    return {};
  };
  std::mutex slot_mutex;
  std::shared_ptr<const app::Frame> slot;
  for (auto _ : state) {
    auto receiver = app::with_snapshot(host, "ndi", 1920, 1080);
    auto frame = app::await_snapshot(*receiver);
    std::scoped_lock lock(slot_mutex);
    slot = std::make_shared<const app::Frame>(std::move(*frame));
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_CaptureCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
