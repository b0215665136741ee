#include "speech/mic.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

namespace speech {

template <class T>
std::vector<float> mix_to_mono(std::span<const T> samples, std::size_t channels) {
  if (channels == 0) channels = 1;
  const std::size_t frames = (samples.size() + channels - 1) / channels;
  std::vector<float> mono;
  mono.reserve(frames);
  const float divisor = static_cast<float>(channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t begin = f * channels;
    const std::size_t end = std::min(begin + channels, samples.size());
    float sum = 0.0f;
    for (std::size_t i = begin; i < end; ++i) {
      if constexpr (std::is_same_v<T, std::int16_t>) {
        sum += static_cast<float>(samples[i]) * (1.0f / 32768.0f);
      } else if constexpr (std::is_same_v<T, std::int32_t>) {
        sum += static_cast<float>(samples[i]) * (1.0f / 2147483648.0f);
      } else {
        sum += samples[i];
      }
    }
    // A trailing partial frame still counts as a whole one: its missing channels are silence.
    mono.push_back(sum / divisor);
  }
  return mono;
}

template <class T>
bool deliver(std::span<const T> samples, std::size_t channels, Resampler& resampler, const Sender<Chunk>& tx) {
  const std::vector<float> mono = mix_to_mono(samples, channels);
  std::vector<float> out = resampler.process(mono);
  if (out.empty()) return false;
  return tx.send(std::move(out));
}

template std::vector<float> mix_to_mono<std::int16_t>(std::span<const std::int16_t>, std::size_t);
template std::vector<float> mix_to_mono<std::int32_t>(std::span<const std::int32_t>, std::size_t);
template std::vector<float> mix_to_mono<float>(std::span<const float>, std::size_t);
template bool deliver<std::int16_t>(std::span<const std::int16_t>, std::size_t, Resampler&, const Sender<Chunk>&);
template bool deliver<std::int32_t>(std::span<const std::int32_t>, std::size_t, Resampler&, const Sender<Chunk>&);
template bool deliver<float>(std::span<const float>, std::size_t, Resampler&, const Sender<Chunk>&);

const std::string_view kServerSilent =
    "The sound server did not answer in time. Check that PulseAudio or PipeWire is running, then try again.";

namespace {

using Clock = std::chrono::steady_clock;

constexpr pa_usec_t kTick = 50 * 1000;  // how often a wait looks at its deadline, in microseconds

// How a wait for the server ended.
enum class Wait { Done, Late, Cancelled };

// One connection to the sound server on a threaded main loop. Callers hold the loop lock
// (Lock) around every call into libpulse; callbacks run on the loop's thread. While the
// connection is being set up a timer wakes every wait each 50 ms, so that no wait outlives its
// deadline or a cancellation.
struct Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
  pa_time_event* tick = nullptr;
  Clock::time_point deadline = Clock::now() + kServerDeadline;
  std::function<bool()> cancelled;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    if (ctx) {
      pa_threaded_mainloop_lock(loop);
      stop_ticking();
      pa_context_set_state_callback(ctx, nullptr, nullptr);
      pa_context_disconnect(ctx);
      pa_context_unref(ctx);
      pa_threaded_mainloop_unlock(loop);
    }
    if (loop) {
      pa_threaded_mainloop_stop(loop);
      pa_threaded_mainloop_free(loop);
    }
  }

  std::string error() const { return ctx ? pa_strerror(pa_context_errno(ctx)) : "no connection"; }

  // With the loop lock held: waits until `done` holds, the deadline passes or the caller gives up.
  template <class Pred>
  Wait wait_until(Pred done) {
    for (;;) {
      if (done()) return Wait::Done;
      if (cancelled && cancelled()) return Wait::Cancelled;
      if (Clock::now() >= deadline) return Wait::Late;
      pa_threaded_mainloop_wait(loop);
    }
  }

  // Connects without spawning a server: a missing server is simply "no devices" (Done with a
  // context that is not ready).
  Wait connect() {
    loop = pa_threaded_mainloop_new();
    if (!loop) return Wait::Done;
    ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), "Selvane Bible App");
    if (!ctx) return Wait::Done;
    pa_context_set_state_callback(
        ctx, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop, 0); },
        this);
    if (pa_threaded_mainloop_start(loop) < 0) {
      pa_context_unref(ctx);
      ctx = nullptr;
      return Wait::Done;
    }
    Lock lock(loop);
    tick = pa_context_rttime_new(
        ctx, pa_rtclock_now() + kTick,
        [](pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* self) {
          auto* c = static_cast<Connection*>(self);
          pa_context_rttime_restart(c->ctx, e, pa_rtclock_now() + kTick);
          pa_threaded_mainloop_signal(c->loop, 0);
        },
        this);
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return Wait::Done;
    return wait_until([&] {
      const pa_context_state_t s = pa_context_get_state(ctx);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
  }

  bool ready() const { return ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY; }

  // With the loop lock held: once everything is set up, nothing waits any more.
  void stop_ticking() {
    if (!tick) return;
    pa_threaded_mainloop_get_api(loop)->time_free(tick);
    tick = nullptr;
  }

  // Runs one operation to completion, or cancels it; the loop lock must be held. A cancelled
  // operation never calls its callback, so its user data may live on the caller's stack.
  Wait run(pa_operation* op) {
    if (!op) return Wait::Done;
    const Wait w = wait_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (w != Wait::Done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return w;
  }

  struct Lock {
    pa_threaded_mainloop* loop;
    explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
  };
};

using Lock = Connection::Lock;

std::string late_or_cancelled(Wait w) {
  return w == Wait::Cancelled ? std::string("Opening the microphone was cancelled.") : std::string(kServerSilent);
}

struct SourceEntry {
  std::string name;
  std::optional<std::string> description;
  bool monitor = false;
  pa_sample_spec sample_spec{};
  pa_channel_map map{};
};

struct SourceList {
  Connection* conn;
  std::vector<SourceEntry> entries;
  bool failed = false;
};

// Every source of the server, the monitors of its outputs (which only echo what is being
// played) marked as such. Nothing on failure; the wait's outcome otherwise.
Wait list_sources(Connection& conn, std::optional<std::vector<SourceEntry>>& out) {
  SourceList list{&conn, {}, false};
  Lock lock(conn.loop);
  const Wait w = conn.run(pa_context_get_source_info_list(
      conn.ctx,
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* l = static_cast<SourceList*>(user);
        if (eol < 0) l->failed = true;
        if (eol != 0 || !info) {
          pa_threaded_mainloop_signal(l->conn->loop, 0);
          return;
        }
        SourceEntry e;
        e.name = info->name ? info->name : "";
        if (info->description) e.description = info->description;
        e.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        e.sample_spec = info->sample_spec;
        e.map = info->channel_map;
        l->entries.push_back(std::move(e));
      },
      &list));
  if (w == Wait::Done && !list.failed) out = std::move(list.entries);
  return w;
}

Wait default_source(Connection& conn, std::optional<std::string>& out) {
  struct Query {
    Connection* conn;
    std::optional<std::string> name;
  } q{&conn, std::nullopt};
  Lock lock(conn.loop);
  const Wait w = conn.run(pa_context_get_server_info(
      conn.ctx,
      [](pa_context*, const pa_server_info* info, void* user) {
        auto* q = static_cast<Query*>(user);
        if (info && info->default_source_name && *info->default_source_name) q->name = info->default_source_name;
        pa_threaded_mainloop_signal(q->conn->loop, 0);
      },
      &q));
  out = std::move(q.name);
  return w;
}

// The source to record from: the non-monitor source described by `name`, else the server's
// default when that is not a monitor, else the first source that is not one.
const SourceEntry* choose(const std::vector<SourceEntry>& sources, const std::optional<std::string>& name,
                          const std::optional<std::string>& fallback) {
  if (name && !name->empty()) {
    for (const auto& s : sources)
      if (!s.monitor && s.description && *s.description == *name) return &s;
  }
  if (fallback) {
    for (const auto& s : sources)
      if (s.name == *fallback && !s.monitor) return &s;
  }
  for (const auto& s : sources)
    if (!s.monitor) return &s;
  return nullptr;
}

}  // namespace

struct Stream::Impl {
  Connection conn;
  pa_stream* stream = nullptr;
  std::size_t channels = 1;
  Resampler resampler;
  Sender<Chunk> tx;
  bool ready = false;
  std::vector<float> scratch;  // only for a misaligned buffer, which libpulse does not normally hand out

  mutable std::mutex failure_mutex;
  std::optional<std::string> failure;

  Impl() : resampler(kRate) {}

  ~Impl() {
    if (stream) {
      Lock lock(conn.loop);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_context_set_state_callback(conn.ctx, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    // conn's destructor stops the loop thread; the resampler and the sender go after it.
  }

  void on_read() {
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data) {  // a null pointer with a size is a hole in the stream: nothing to deliver
        const std::size_t count = bytes / sizeof(float);
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
          scratch.resize(count);
          std::memcpy(scratch.data(), data, count * sizeof(float));
          data = scratch.data();
        }
        deliver(std::span<const float>(static_cast<const float*>(data), count), channels, resampler, tx);
      }
      pa_stream_drop(stream);
    }
  }

  // On the loop's thread, once the stream or the connection has stopped for good while running:
  // keep the reason and close the channel, so the reader learns of it at once.
  void failed(const std::string& reason) {
    if (!ready) return;
    ready = false;
    std::fprintf(stderr, "Microphone error: %s\n", reason.c_str());
    {
      std::scoped_lock lock(failure_mutex);
      failure = "The microphone stopped working (" + reason +
                "). Check that it is still plugged in and that the sound server is running, then turn "
                "Audio Input off and on again.";
    }
    tx.reset();
  }

  void on_state() {
    const pa_stream_state_t s = pa_stream_get_state(stream);
    if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED) failed(conn.error());
    pa_threaded_mainloop_signal(conn.loop, 0);
  }

  void on_context_state() {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(conn.ctx))) failed(conn.error());
    pa_threaded_mainloop_signal(conn.loop, 0);
  }
};

Stream::Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

std::optional<std::string> Mic::failure() const {
  if (!stream.impl) return std::nullopt;
  std::scoped_lock lock(stream.impl->failure_mutex);
  return stream.impl->failure;
}

std::expected<Mic, std::string> Mic::open(const std::optional<std::string>& name, const std::function<bool()>& cancelled) {
  // The stream owns the connection, so the callbacks' state and the connection die together.
  auto impl = std::make_unique<Stream::Impl>();
  Connection& c = impl->conn;
  c.cancelled = cancelled;
  if (const Wait w = c.connect(); w != Wait::Done) return std::unexpected(late_or_cancelled(w));
  if (!c.ready()) return std::unexpected(std::string("No microphone found."));

  std::optional<std::vector<SourceEntry>> sources;
  if (const Wait w = list_sources(c, sources); w != Wait::Done) return std::unexpected(late_or_cancelled(w));
  if (!sources) return std::unexpected(std::string("Could not read microphone settings: ") + c.error());
  std::optional<std::string> fallback;
  if (const Wait w = default_source(c, fallback); w != Wait::Done) return std::unexpected(late_or_cancelled(w));
  const SourceEntry* source = choose(*sources, name, fallback);
  if (!source) return std::unexpected(std::string("No microphone found."));

  // Floats at the device's own rate and channel count: the server converts any sample format
  // (24-bit and the rest) without resampling, and the mixdown and resampler stay ours.
  pa_sample_spec sample_spec{};
  sample_spec.format = PA_SAMPLE_FLOAT32NE;
  sample_spec.rate = source->sample_spec.rate;
  sample_spec.channels = source->sample_spec.channels == 0 ? 1 : source->sample_spec.channels;
  pa_channel_map map = source->map;
  const bool map_fits = pa_channel_map_valid(&map) && map.channels == sample_spec.channels;

  auto [tx, rx] = channel<Chunk>();
  impl->tx = std::move(tx);
  impl->resampler = Resampler(sample_spec.rate);
  impl->channels = sample_spec.channels;

  {
    Lock lock(c.loop);
    impl->stream = pa_stream_new(c.ctx, "Selvane Bible App microphone", &sample_spec, map_fits ? &map : nullptr);
    if (!impl->stream) return std::unexpected(std::string("Could not open the microphone: ") + c.error());
    pa_stream_set_read_callback(
        impl->stream, [](pa_stream*, std::size_t, void* self) { static_cast<Stream::Impl*>(self)->on_read(); },
        impl.get());
    pa_stream_set_state_callback(
        impl->stream, [](pa_stream*, void* self) { static_cast<Stream::Impl*>(self)->on_state(); }, impl.get());
    // The server's own default fragment for capture is about two seconds, which would hold every
    // transcript back by as much; 20 ms buffers are what a sound card's input normally delivers.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20 * 1000, &sample_spec));
    // Stay on the chosen device: when it goes away the stream fails and the operator hears of it,
    // instead of listening on whatever the server would move it to.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(impl->stream, source->name.c_str(), &attr, flags) < 0)
      return std::unexpected(std::string("Could not open the microphone: ") + c.error());
    const Wait w = c.wait_until([&] {
      const pa_stream_state_t s = pa_stream_get_state(impl->stream);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (w != Wait::Done) return std::unexpected(late_or_cancelled(w));
    if (pa_stream_get_state(impl->stream) != PA_STREAM_READY)
      return std::unexpected(std::string("Could not start the microphone: ") + c.error());
    c.stop_ticking();
    impl->ready = true;
    pa_context_set_state_callback(
        c.ctx, [](pa_context*, void* self) { static_cast<Stream::Impl*>(self)->on_context_state(); }, impl.get());
  }

  Mic mic;
  mic.rx = std::move(rx);
  mic.stream.impl = std::move(impl);
  mic.rate = sample_spec.rate;
  mic.channels = sample_spec.channels;
  mic.source = source->name;
  return mic;
}

std::expected<std::vector<std::string>, std::string> list_inputs() {
  Connection conn;
  if (conn.connect() != Wait::Done) return std::unexpected(std::string(kServerSilent));
  if (!conn.ready()) return std::vector<std::string>{};
  std::optional<std::vector<SourceEntry>> sources;
  if (list_sources(conn, sources) != Wait::Done) return std::unexpected(std::string(kServerSilent));
  std::vector<std::string> names;
  if (sources) {
    for (auto& s : *sources)
      if (!s.monitor && s.description) names.push_back(std::move(*s.description));
  }
  return names;
}

}  // namespace speech
