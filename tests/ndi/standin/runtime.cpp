// A stand-in NDI runtime for tests: the same C entry points the binding resolves, recording what
// it is asked to do instead of putting anything on the network. Building it with
// -DSTANDIN_OMIT_<function> leaves that one function out, to exercise the loader's errors.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ndi/runtime.h"
#include "standin.h"

// The C linkage keeps the plain name that dlsym looks for, and the default visibility exports it
// even if the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;
// One frame time at 30000/1001 frames per second.
constexpr auto frame_time = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1001.0 / 30000.0));

// One source that has been created and not yet destroyed. The time in next is when its next
// clocked frame is due; it matters only if clock_video is set.
struct Instance {
  int id;
  std::string name;
  bool clock_video;
  Clock::time_point next;
};

// One per loaded library. The exported functions that use it hold the mutex while they touch the
// fields; configure and write_report take no lock themselves and rely on their callers.
struct State {
  std::mutex mutex;
  int connections = 0;
  std::set<std::string> refused;
  bool cpu_supported = true;
  bool start_ok = true;
  std::string report;
  std::vector<std::string> events;
  std::map<void*, Instance> instances;
  // Keeps counting through standin_reset, so a test that expects source 1 needs a library in which
  // no source was created before. Refused names use up no id.
  int next_id = 1;
  std::int64_t sends = 0;
  bool have_frame = false;
  standin_frame last{};
  // Compared by address only and not read through, since the caller's buffer may be gone by the
  // next send.
  const std::uint8_t* last_reported = nullptr;

  // Sets the defaults first and lets the environment override them, so a reset returns to what the
  // environment asks for and not to the bare defaults.
  void configure() {
    connections = 0;
    refused.clear();
    cpu_supported = true;
    start_ok = true;
    report.clear();
    if (const char* v = std::getenv("NDI_STANDIN_CONNECTIONS")) connections = std::atoi(v);
    if (const char* v = std::getenv("NDI_STANDIN_REFUSE")) {
      std::string all = v;
      std::size_t from = 0;
      // Splits the list at each bar and skips empty parts. For "a||b", from goes 0, 2, 3, 5: it
      // adds "a", skips the gap, adds "b" and stops because 5 is past the size of 4.
      while (from <= all.size()) {
        std::size_t bar = all.find('|', from);
        if (bar == std::string::npos) bar = all.size();
        if (bar > from) refused.insert(all.substr(from, bar - from));
        from = bar + 1;
      }
    }
    // Only the exact text "0" switches this off; any other value, even an empty one, leaves it on.
    if (const char* v = std::getenv("NDI_STANDIN_CPU")) cpu_supported = std::strcmp(v, "0") != 0;
    if (const char* v = std::getenv("NDI_STANDIN_START")) start_ok = std::strcmp(v, "0") != 0;
    if (const char* v = std::getenv("NDI_STANDIN_REPORT")) report = v;
  }
};

State& state() {
  // The language runs this initializer once even if several threads arrive together, so configure
  // needs no lock here.
  static State* s = [] {
    auto* fresh = new State;  // never destroyed: send threads may still call in at exit
    fresh->configure();
    return fresh;
  }();
  return *s;
}

void log(State& s, std::string event) { s.events.push_back(std::move(event)); }

[[maybe_unused]] std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// Written to a side file and renamed, so a reader never sees half a report.
[[maybe_unused]] void write_report(const State& s) {
  // The side file lies next to the report, so the rename stays within one file system.
  std::string tmp = s.report + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    const standin_frame& f = s.last;
    // The centre bytes are converted to int below because a stream prints an 8-bit value as a
    // character, which would break the JSON.
    out << "{\"sends\":" << s.sends << ",\"instance\":" << f.instance << ",\"width\":" << f.x_resolution
        << ",\"height\":" << f.y_resolution << ",\"stride\":" << f.line_stride << ",\"fourcc\":" << f.fourcc
        << ",\"frameRateN\":" << f.frame_rate_n << ",\"frameRateD\":" << f.frame_rate_d << ",\"centre\":["
        << int(f.centre[0]) << "," << int(f.centre[1]) << "," << int(f.centre[2]) << "," << int(f.centre[3])
        << "]}\n";
  }
  // The block above has closed the stream by now, so the whole text is written out before the file
  // takes its final name.
  std::filesystem::rename(tmp, s.report);
}

}  // namespace

#ifndef STANDIN_OMIT_NDIlib_is_supported_CPU
EXPORT bool NDIlib_is_supported_CPU(void) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  log(s, "cpu");
  return s.cpu_supported;
}
#endif

#ifndef STANDIN_OMIT_NDIlib_initialize
EXPORT bool NDIlib_initialize(void) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  // Logged whatever the answer, so a refused start still shows up as "initialize".
  log(s, "initialize");
  return s.start_ok;
}
#endif

#ifndef STANDIN_OMIT_NDIlib_destroy
EXPORT void NDIlib_destroy(void) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  log(s, "destroy");
}
#endif

#ifndef STANDIN_OMIT_NDIlib_version
EXPORT const char* NDIlib_version(void) { return "stand-in 1.0"; }
#endif

#ifndef STANDIN_OMIT_NDIlib_send_create
EXPORT ndi_send_instance NDIlib_send_create(const ndi_send_settings* settings) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  std::string name = settings && settings->source_name ? settings->source_name : "";
  // Refused names are checked first and leave an event of their own, which lets a test tell a
  // refusal from a call that was not made.
  if (s.refused.count(name) != 0) {
    log(s, "send_refused " + name);
    return nullptr;
  }
  // Names stay unique while an instance holds them, as on a real network.
  for (const auto& [_, instance] : s.instances) {
    // The match is exact, and the name is free again once NDIlib_send_destroy has removed its
    // holder.
    if (instance.name == name) {
      log(s, "send_refused " + name);
      return nullptr;
    }
  }
  // The byte is never used; the allocation serves as a handle whose address stays unique until it
  // is freed.
  void* handle = std::malloc(1);
  int id = s.next_id++;
  // Due at once, so the first clocked frame goes out without a wait.
  s.instances[handle] = Instance{id, name, settings->clock_video, Clock::now()};
  log(s, "send_create " + std::to_string(id) + " " + name + " groups=" + (settings->groups ? settings->groups : "null") +
             " clock_video=" + (settings->clock_video ? "1" : "0") + " clock_audio=" + (settings->clock_audio ? "1" : "0"));
  return handle;
}
#endif

#ifndef STANDIN_OMIT_NDIlib_send_destroy
EXPORT void NDIlib_send_destroy(ndi_send_instance instance) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  auto found = s.instances.find(instance);
  // A handle that was already destroyed or never created is logged and not freed, so a double
  // destroy shows in the event list.
  if (found == s.instances.end()) {
    log(s, "send_destroy unknown");
    return;
  }
  // The id is read before the erase, which makes found invalid.
  log(s, "send_destroy " + std::to_string(found->second.id));
  s.instances.erase(found);
  std::free(instance);
}
#endif

#ifndef STANDIN_OMIT_NDIlib_send_send_video_v2
EXPORT void NDIlib_send_send_video_v2(ndi_send_instance instance, const ndi_video_frame* frame) {
  State& s = state();
  // The zero time stands for "no wait" and is replaced only for a source with a video clock.
  Clock::time_point wake{};
  {
    std::scoped_lock lock(s.mutex);
    auto found = s.instances.find(instance);
    if (found == s.instances.end()) {
      log(s, "send_video unknown");
      return;
    }
    // One record serves all sources: each accepted frame overwrites the one before, and instance
    // tells whose it was.
    standin_frame& f = s.last;
    f.instance = found->second.id;
    f.x_resolution = frame->x_resolution;
    f.y_resolution = frame->y_resolution;
    f.fourcc = frame->fourcc;
    f.frame_rate_n = frame->frame_rate_n;
    f.frame_rate_d = frame->frame_rate_d;
    f.picture_aspect_ratio = frame->picture_aspect_ratio;
    f.frame_format = frame->frame_format;
    f.timecode = frame->timecode;
    f.line_stride = frame->line_stride;
    f.metadata_null = frame->metadata == nullptr;
    f.timestamp = frame->timestamp;
    std::memset(f.centre, 0, sizeof f.centre);
    f.checksum = 0;
    // Without these checks a negative size would turn into a huge offset in the conversions to
    // size_t, and a null buffer would be read.
    if (frame->data != nullptr && frame->x_resolution > 0 && frame->y_resolution > 0 && frame->line_stride > 0) {
      // The middle pixel at 4 bytes each: for 1920x1080 with stride 7680 it starts at byte 540 *
      // 7680 + 960 * 4 = 4151040.
      const std::uint8_t* px = frame->data + std::size_t(frame->y_resolution / 2) * std::size_t(frame->line_stride) +
                               std::size_t(frame->x_resolution / 2) * 4;
      std::memcpy(f.centre, px, 4);
      // Covers whole rows with their padding, so the buffer must hold height times stride bytes,
      // the last row included.
      f.checksum = fnv1a(frame->data, std::size_t(frame->y_resolution) * std::size_t(frame->line_stride));
    }
    ++s.sends;
    s.have_frame = true;
    // Reports at once when the frame comes from another buffer, and otherwise at every 30th send,
    // so a loop that resends one buffer does not write a file per frame.
    if (!s.report.empty() && (frame->data != s.last_reported || s.sends % 30 == 0)) {
      s.last_reported = frame->data;
      write_report(s);
    }
    // The real runtime blocks here to hold the frame rate; so do we, or a send loop would spin.
    if (found->second.clock_video) {
      Clock::time_point now = Clock::now();
      Instance& in = found->second;
      // A source that fell behind starts again from now and does not rush out frames to catch up.
      // Two sends in quick succession get due times 1001/30000 s apart, about 33.4 ms.
      if (in.next < now) in.next = now;
      wake = in.next;
      in.next += frame_time;
    }
  }
  // Sleeps after the lock is released; otherwise a paced sender would hold up every other call
  // that needs the state.
  if (wake != Clock::time_point{}) std::this_thread::sleep_until(wake);
}
#endif

#ifndef STANDIN_OMIT_NDIlib_send_get_no_connections
EXPORT int NDIlib_send_get_no_connections(ndi_send_instance instance, uint32_t timeout_ms) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  // Answers at once whatever the timeout, and gives 0 for an unknown handle.
  return s.instances.count(instance) != 0 ? s.connections : 0;
}
#endif

// Finding and receiving: present so the runtime looks complete; nothing calls them.
#ifndef STANDIN_OMIT_NDIlib_find_create_v2
EXPORT void* NDIlib_find_create_v2(const void*) { return nullptr; }
#endif
#ifndef STANDIN_OMIT_NDIlib_find_wait_for_sources
EXPORT bool NDIlib_find_wait_for_sources(void*, uint32_t) { return false; }
#endif
#ifndef STANDIN_OMIT_NDIlib_find_get_current_sources
EXPORT const void* NDIlib_find_get_current_sources(void*, uint32_t* count) {
  // The zero count goes with the null list, so a caller that loops over the result reads nothing.
  if (count) *count = 0;
  return nullptr;
}
#endif
#ifndef STANDIN_OMIT_NDIlib_find_destroy
EXPORT void NDIlib_find_destroy(void*) {}
#endif
#ifndef STANDIN_OMIT_NDIlib_recv_create_v3
EXPORT void* NDIlib_recv_create_v3(const void*) { return nullptr; }
#endif
#ifndef STANDIN_OMIT_NDIlib_recv_capture_v3
EXPORT int NDIlib_recv_capture_v3(void*, void*, void*, void*, uint32_t) { return 0; }
#endif
#ifndef STANDIN_OMIT_NDIlib_recv_free_video_v2
EXPORT void NDIlib_recv_free_video_v2(void*, const void*) {}
#endif
#ifndef STANDIN_OMIT_NDIlib_recv_destroy
EXPORT void NDIlib_recv_destroy(void*) {}
#endif

// Control side.
EXPORT void standin_reset(void) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  s.configure();
  // Sources and their ids are left alone: a sender may outlive the reset, and its handle must
  // still be found when it is destroyed.
  s.events.clear();
  s.sends = 0;
  s.have_frame = false;
  s.last = {};
  s.last_reported = nullptr;
}

EXPORT void standin_set_connections(int receivers) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  s.connections = receivers;
}

EXPORT void standin_refuse_name(const char* name) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  // Affects later creations only; a source that already has this name stays. Adding a name twice
  // changes nothing.
  s.refused.insert(name);
}

EXPORT void standin_set_cpu_supported(bool supported) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  s.cpu_supported = supported;
}

EXPORT void standin_set_start_ok(bool ok) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  s.start_ok = ok;
}

EXPORT int standin_event_count(void) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  // Events are only appended until a reset, so indices below this count stay valid even if another
  // thread logs more.
  return int(s.events.size());
}

EXPORT int standin_event(int index, char* buffer, int size) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  if (index < 0 || std::size_t(index) >= s.events.size()) return -1;
  const std::string& e = s.events[std::size_t(index)];
  if (size > 0) std::snprintf(buffer, std::size_t(size), "%s", e.c_str());
  // The full length without the terminator, even if the text was cut, so a result of at least size
  // tells the caller that it was.
  return int(e.size());
}

EXPORT int64_t standin_video_sends(void) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  return s.sends;
}

EXPORT bool standin_last_frame(standin_frame* out) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  // Until a frame has arrived since the last reset, the caller's record is left untouched.
  if (!s.have_frame) return false;
  *out = s.last;
  return true;
}

EXPORT int standin_live_instances(void) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  // Sources created and not yet destroyed, including those from before a reset; zero at the end of
  // a test means that nothing was left behind.
  return int(s.instances.size());
}
