#include "speech/mic.hpp"

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstring>
#include <functional>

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
void deliver(std::span<const T> samples, std::size_t channels, Resampler& resampler, const Sender<Chunk>& tx) {
  const std::vector<float> mono = mix_to_mono(samples, channels);
  std::vector<float> out = resampler.process(mono);
  if (!out.empty()) tx.send(std::move(out));
}

template std::vector<float> mix_to_mono<std::int16_t>(std::span<const std::int16_t>, std::size_t);
template std::vector<float> mix_to_mono<std::int32_t>(std::span<const std::int32_t>, std::size_t);
template std::vector<float> mix_to_mono<float>(std::span<const float>, std::size_t);
template void deliver<std::int16_t>(std::span<const std::int16_t>, std::size_t, Resampler&, const Sender<Chunk>&);
template void deliver<std::int32_t>(std::span<const std::int32_t>, std::size_t, Resampler&, const Sender<Chunk>&);
template void deliver<float>(std::span<const float>, std::size_t, Resampler&, const Sender<Chunk>&);

namespace {

// One connection to the sound server on a threaded main loop. Callers hold the loop lock
// (Lock) around every call into libpulse; callbacks run on the loop's thread.
struct Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    if (ctx) {
      pa_threaded_mainloop_lock(loop);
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

  // Connects without spawning a server: a missing server is simply "no devices".
  bool connect() {
    loop = pa_threaded_mainloop_new();
    if (!loop) return false;
    ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), "Selvane Bible App");
    if (!ctx) return false;
    pa_context_set_state_callback(
        ctx, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop, 0); },
        this);
    if (pa_threaded_mainloop_start(loop) < 0) {
      pa_context_unref(ctx);
      ctx = nullptr;
      return false;
    }
    pa_threaded_mainloop_lock(loop);
    bool ok = pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ok) {
      const pa_context_state_t s = pa_context_get_state(ctx);
      if (s == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(s)) ok = false;
      else pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    return ok;
  }

  // Runs one operation to completion; the loop lock must be held.
  void wait(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }
};

struct Lock {
  pa_threaded_mainloop* loop;
  explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
  ~Lock() { pa_threaded_mainloop_unlock(loop); }
};

struct SourceEntry {
  std::string name;
  std::optional<std::string> description;
  bool monitor = false;
};

struct SourceList {
  Connection* conn;
  std::vector<SourceEntry> entries;
  bool failed = false;
};

// Input devices are the server's sources minus the monitors of its outputs, which only echo
// what is being played.
std::optional<std::vector<SourceEntry>> list_sources(Connection& conn) {
  SourceList list{&conn, {}, false};
  Lock lock(conn.loop);
  conn.wait(pa_context_get_source_info_list(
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
        l->entries.push_back(std::move(e));
      },
      &list));
  if (list.failed) return std::nullopt;
  return list.entries;
}

std::optional<std::string> default_source(Connection& conn) {
  struct Query {
    Connection* conn;
    std::optional<std::string> name;
  } q{&conn, std::nullopt};
  Lock lock(conn.loop);
  conn.wait(pa_context_get_server_info(
      conn.ctx,
      [](pa_context*, const pa_server_info* info, void* user) {
        auto* q = static_cast<Query*>(user);
        if (info && info->default_source_name && *info->default_source_name) q->name = info->default_source_name;
        pa_threaded_mainloop_signal(q->conn->loop, 0);
      },
      &q));
  return q.name;
}

struct SourceConfig {
  pa_sample_spec sample_spec{};
  pa_channel_map map{};
};

std::expected<SourceConfig, std::string> source_config(Connection& conn, const std::string& name) {
  struct Query {
    Connection* conn;
    std::optional<SourceConfig> config;
  } q{&conn, std::nullopt};
  Lock lock(conn.loop);
  conn.wait(pa_context_get_source_info_by_name(
      conn.ctx, name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* q = static_cast<Query*>(user);
        if (eol == 0 && info) {
          q->config = SourceConfig{info->sample_spec, info->channel_map};
          return;
        }
        pa_threaded_mainloop_signal(q->conn->loop, 0);
      },
      &q));
  if (!q.config) return std::unexpected(conn.error());
  return *q.config;
}

std::string format_name(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return "U8";
    case PA_SAMPLE_ALAW: return "ALAW";
    case PA_SAMPLE_ULAW: return "ULAW";
    case PA_SAMPLE_S16NE: return "I16";
    case PA_SAMPLE_S16RE: return "I16 (byte-swapped)";
    case PA_SAMPLE_S32NE: return "I32";
    case PA_SAMPLE_S32RE: return "I32 (byte-swapped)";
    case PA_SAMPLE_FLOAT32NE: return "F32";
    case PA_SAMPLE_FLOAT32RE: return "F32 (byte-swapped)";
    case PA_SAMPLE_S24NE: return "I24";
    case PA_SAMPLE_S24RE: return "I24 (byte-swapped)";
    case PA_SAMPLE_S24_32NE: return "I24_32";
    case PA_SAMPLE_S24_32RE: return "I24_32 (byte-swapped)";
    default: {
      const char* s = pa_sample_format_to_string(f);
      return s ? s : "unknown";
    }
  }
}

}  // namespace

struct Stream::Impl {
  Connection conn;
  pa_stream* stream = nullptr;
  pa_sample_format_t format = PA_SAMPLE_S16NE;
  std::size_t channels = 1;
  Resampler resampler;
  Sender<Chunk> tx;
  bool ready = false;
  std::vector<std::byte> scratch;  // only for a misaligned buffer, which libpulse does not normally hand out

  Impl() : resampler(kRate) {}

  ~Impl() {
    if (stream) {
      Lock lock(conn.loop);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    // conn's destructor stops the loop thread; the resampler and the sender go after it.
  }

  template <class T>
  void feed(const void* data, std::size_t bytes) {
    const std::size_t count = bytes / sizeof(T);
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0) {
      scratch.resize(count * sizeof(T));
      std::memcpy(scratch.data(), data, count * sizeof(T));
      data = scratch.data();
    }
    deliver(std::span<const T>(static_cast<const T*>(data), count), channels, resampler, tx);
  }

  void on_read() {
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data) {  // a null pointer with a size is a hole in the stream: nothing to deliver
        switch (format) {
          case PA_SAMPLE_S16NE: feed<std::int16_t>(data, bytes); break;
          case PA_SAMPLE_S32NE: feed<std::int32_t>(data, bytes); break;
          default: feed<float>(data, bytes); break;
        }
      }
      pa_stream_drop(stream);
    }
  }

  void on_state() {
    const pa_stream_state_t s = pa_stream_get_state(stream);
    if (s == PA_STREAM_FAILED && ready) std::fprintf(stderr, "Microphone error: %s\n", conn.error().c_str());
    pa_threaded_mainloop_signal(conn.loop, 0);
  }
};

Stream::Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

std::expected<Mic, std::string> Mic::open(const std::optional<std::string>& name) {
  // The stream owns the connection, so the callbacks' state and the connection die together.
  auto impl = std::make_unique<Stream::Impl>();
  Connection& c = impl->conn;
  if (!c.connect()) return std::unexpected(std::string("No microphone found."));

  std::optional<std::string> source;
  if (name && !name->empty()) {
    if (auto sources = list_sources(c)) {
      for (const auto& s : *sources) {
        if (!s.monitor && s.description && *s.description == *name) {
          source = s.name;
          break;
        }
      }
    }
  }
  if (!source) source = default_source(c);
  if (!source) return std::unexpected(std::string("No microphone found."));

  auto config = source_config(c, *source);
  if (!config) return std::unexpected(std::string("Could not read microphone settings: ") + config.error());
  pa_sample_spec sample_spec = config->sample_spec;
  const std::size_t channels = sample_spec.channels == 0 ? 1 : sample_spec.channels;

  auto [tx, rx] = channel<Chunk>();
  impl->tx = std::move(tx);
  impl->resampler = Resampler(sample_spec.rate);

  if (sample_spec.format != PA_SAMPLE_S16NE && sample_spec.format != PA_SAMPLE_S32NE && sample_spec.format != PA_SAMPLE_FLOAT32NE)
    return std::unexpected(std::string("Unsupported microphone format: ") + format_name(sample_spec.format));
  impl->format = sample_spec.format;
  impl->channels = channels;

  {
    Lock lock(c.loop);
    pa_channel_map* map = pa_channel_map_valid(&config->map) ? &config->map : nullptr;
    impl->stream = pa_stream_new(c.ctx, "Selvane Bible App microphone", &sample_spec, map);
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
    if (pa_stream_connect_record(impl->stream, source->c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
      return std::unexpected(std::string("Could not open the microphone: ") + c.error());
    for (;;) {
      const pa_stream_state_t s = pa_stream_get_state(impl->stream);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) return std::unexpected(std::string("Could not start the microphone: ") + c.error());
      pa_threaded_mainloop_wait(c.loop);
    }
    impl->ready = true;
  }

  Mic mic;
  mic.rx = std::move(rx);
  mic.stream.impl = std::move(impl);
  mic.rate = sample_spec.rate;
  return mic;
}

std::vector<std::string> input_names() {
  Connection conn;
  if (!conn.connect()) return {};
  std::vector<std::string> names;
  if (auto sources = list_sources(conn)) {
    for (auto& s : *sources)
      if (!s.monitor && s.description) names.push_back(std::move(*s.description));
  }
  return names;
}

}  // namespace speech
