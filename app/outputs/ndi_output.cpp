#include "outputs/ndi_output.hpp"

#include <chrono>
#include <cstdio>

#include "core/host.hpp"
#include "core/shared_part.hpp"
#include "core/tasks.hpp"
#include "outputs/commands.hpp"
#include "outputs/outputs.hpp"
#include "outputs/shared_part.hpp"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr const char* kSourceName = "Selvane Bible App";
constexpr const char* kWindow = "ndi";

std::uint32_t side(const json& output, const char* key, std::uint32_t fallback) {
  auto it = output.find(key);
  if (it == output.end() || !it->is_number_integer()) return fallback;
  // Non-negative integers count whether they were parsed (unsigned) or built in memory (signed).
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    return value > max_frame_side ? max_frame_side : std::max<std::uint32_t>(std::uint32_t(value), 2);
  }
  auto value = it->get<std::int64_t>();
  if (value < 0) return fallback;
  return value > max_frame_side ? max_frame_side : std::max<std::uint32_t>(std::uint32_t(value), 2);
}

// The latest-frame slot of the output running now, if any.
std::shared_ptr<LatestFrame> current_slot(Shared& shared) {
  return ndi_of(shared).with([](NdiOutput& output) -> std::shared_ptr<LatestFrame> {
    return output.running ? output.running->latest : nullptr;
  });
}

// One snapshot of "ndi" into the slot of the output running when it completes. A failure keeps
// the previous frame on the air.
void capture_once(Host& host, Shared& shared) {
  if (!host.has_window || !host.has_window(kWindow)) return;
  auto [width, height] = output_size(shared);
  FrameResult frame = with_snapshot(host, kWindow, width, height);
  if (!frame) {
    std::fprintf(stderr, "NDI capture failed: %s\n", frame.error().c_str());
    return;
  }
  // Looked up after the snapshot: a start in between owns a new slot, and this frame is its first.
  if (auto slot = current_slot(shared)) slot->put(std::make_shared<const Frame>(std::move(*frame)));
}

// The styles and the verse on the air, sent to the network-video page.
void show_current(Host& host, Shared& shared) {
  auto [styles, live] = store_of(shared).with([](Store& store) { return std::pair{store.styles(), store.get(kLastLivePayloadKey)}; });
  host.emit(kWindow, "styles-changed", styles);
  if (live && !live->is_null()) host.emit(kWindow, "display-verse", payload_for(*live, shared));
}

// Every `interval` until its own stop flag is set; a task of an earlier start ends within 50 ms.
void capture_task(Host& host, Shared& shared, std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds interval) {
  while (!stop->load(std::memory_order_acquire)) {
    for (auto slept = 0ms; slept < interval; slept += 50ms) {
      std::this_thread::sleep_for(50ms);
      if (stop->load(std::memory_order_acquire)) return;
    }
    refresh(host, shared);
  }
}

}  // namespace

void LatestFrame::put(std::shared_ptr<const Frame> next) {
  std::scoped_lock lock(mutex);
  frame = std::move(next);
}

std::shared_ptr<const Frame> LatestFrame::get() {
  std::scoped_lock lock(mutex);
  return frame;
}

Running::Running(std::string name, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<LatestFrame> latest,
                 std::jthread thread)
    : name(std::move(name)), stop(std::move(stop)), latest(std::move(latest)), thread(std::move(thread)) {}

Running::~Running() {
  stop->store(true, std::memory_order_release);
  if (thread.joinable()) thread.join();
}

json NdiOutput::status() {
  if (!ndi) ndi = ndi::Ndi::load(library);
  json reply = json::object();
  reply["available"] = ndi->has_value();
  reply["active"] = running != nullptr;
  reply["sourceName"] = running ? json(running->name) : json();
  reply["loadError"] = ndi->has_value() ? json() : json(ndi->error());
  return reply;
}

std::filesystem::path library_path(const std::filesystem::path& resources) { return resources / "ndi" / "libndi.so"; }

std::pair<std::uint32_t, std::uint32_t> output_size_of(const json& styles) {
  static const json none = json::object();
  const json* output = &none;
  if (styles.is_object()) {
    auto it = styles.find("output");
    if (it != styles.end() && it->is_object()) output = &*it;
  }
  return {side(*output, "width", 1920), side(*output, "height", 1080)};
}

std::pair<std::uint32_t, std::uint32_t> output_size(Shared& shared) {
  return store_of(shared).with([](Store& store) { return output_size_of(store.styles()); });
}

std::expected<std::pair<ndi::Sender, std::string>, std::string> open_sender(const ndi::Ndi& ndi) {
  std::string error;
  for (int n = 1; n <= 5; ++n) {
    std::string name = n == 1 ? std::string(kSourceName) : std::string(kSourceName) + " (" + std::to_string(n) + ")";
    auto sender = ndi.sender(name);
    if (sender) return std::pair{std::move(*sender), std::move(name)};
    error = sender.error();
  }
  return std::unexpected(error + " Another app may be using the NDI name \"" + kSourceName + "\".");
}

void coalesce(std::atomic<bool>& busy, std::atomic<bool>& again, const std::function<void()>& capture) {
  coalesce_flags(busy, again, capture);
}

void refresh(Host& host, Shared& shared) {
  if (!current_slot(shared)) return;
  coalesce(ndi_capture_busy_of(shared), ndi_capture_again_of(shared), [&] { capture_once(host, shared); });
}

void send_loop(ndi::Sender sender, std::shared_ptr<LatestFrame> latest, std::shared_ptr<std::atomic<bool>> stop) {
  while (!stop->load(std::memory_order_acquire)) {
    std::shared_ptr<const Frame> frame = latest->get();
    if (frame && sender.connections() > 0) {
      auto sent = sender.send(frame->width, frame->height, frame->stride, frame->data);
      if (sent) continue;  // the runtime held us to the frame rate
      std::fprintf(stderr, "NDI send failed: %s\n", sent.error().c_str());
    }
    std::this_thread::sleep_for(100ms);
  }
}

void stop(Host&, Shared& shared) {
  std::unique_ptr<Running> old = ndi_of(shared).with([](NdiOutput& output) { return std::move(output.running); });
  old.reset();  // joins the send thread, outside the lock
}

Reply start(Host& host, Shared& shared) {
  stop(host, shared);
  auto [width, height] = output_size(shared);

  auto loaded = ndi_of(shared).with([](NdiOutput& output) -> std::expected<ndi::Ndi, std::string> {
    if (!output.ndi) output.ndi = ndi::Ndi::load(output.library);
    if (!*output.ndi) return std::unexpected("NDI is unavailable: " + output.ndi->error());
    return **output.ndi;
  });
  if (!loaded) return std::unexpected(loaded.error());

  auto opened = open_sender(*loaded);
  if (!opened) return std::unexpected(opened.error());
  auto [sender, name] = std::move(*opened);

  ndi_page_ready_of(shared).store(false, std::memory_order_release);
  const bool page_there = host.has_window && host.has_window(kWindow);
  if (Done window = ensure_ndi(host, width, height); !window) return std::unexpected(window.error());
  if (host.set_size) host.set_size(kWindow, width, height);

  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  auto latest = std::make_shared<LatestFrame>();
  std::jthread thread(send_loop, std::move(sender), latest, stop_flag);
  ndi_of(shared).with([&](NdiOutput& output) {
    output.running = std::make_unique<Running>(name, stop_flag, latest, std::move(thread));
  });

  // A page that is already loaded (a restart) sends no load report; it reports the paint of what
  // it is given, so give it the styles and the verse first. A new page reports once it has
  // loaded, and every page is given them after the wait: one that was still loading at the
  // restart missed the first sending (drawing the same verse again changes nothing on the air).
  if (page_there) show_current(host, shared);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!ndi_page_ready_of(shared).load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  show_current(host, shared);

  refresh(host, shared);
  const auto interval = ndi_of(shared).with([](NdiOutput& output) { return output.capture_interval; });
  spawn([&host, &shared, stop_flag, interval] { capture_task(host, shared, stop_flag, interval); });

  json reply = json::object();
  reply["ok"] = true;
  reply["active"] = true;
  reply["sourceName"] = name;
  return reply;
}

Reply toggle_ndi(Call& call) {
  // One toggle at a time: a stop that arrives during a start's page wait runs after it and
  // leaves the output off; two starts never overlap.
  std::scoped_lock serial(ndi_toggle_of(call.shared));
  const json& on = arg(call.args, 0);
  if (on.is_boolean() && on.get<bool>()) return start(call.host, call.shared);
  stop(call.host, call.shared);
  json reply = json::object();
  reply["ok"] = true;
  reply["active"] = false;
  return reply;
}

Reply ndi_painted(Call& call) {
  ndi_page_ready_of(call.shared).store(true, std::memory_order_release);
  refresh(call.host, call.shared);
  return json();
}

Reply get_ndi_status(Call& call) {
  return ndi_of(call.shared).with([](NdiOutput& output) { return output.status(); });
}

}  // namespace app
