#pragma once
// Microphone capture over PulseAudio (also served by PipeWire's PulseAudio server).
//
//   auto mic = speech::Mic::open("Built-in Audio Analog Stereo");  // or std::nullopt: the default
//   std::vector<float> chunk;
//   while (mic->rx.recv_for(100ms, chunk) == speech::Recv::Item) { ... }  // 16 kHz mono
//   if (auto why = mic->failure()) { ... }  // the channel closed because the stream died
//
// The stream records 32-bit floats at the device's own rate and channel count (the server
// converts whatever the device delivers), and stays on the chosen device: when that device goes
// away the stream ends instead of moving to another one. Every buffer the audio thread receives
// is mixed to mono, resampled to 16 kHz and sent as one chunk. A stream that fails while running
// closes the channel and leaves its reason in `failure()`. Dropping the `Mic` stops capture and
// closes the channel.
//
// Every call to the sound server has a deadline (kServerDeadline for the whole of an open or a
// listing), so a server that has stopped answering gives a sentence instead of a hang. `open`
// and `list_inputs` may be called from any thread; the audio thread only touches the resampler
// and the sending end of the channel.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/channel.hpp"
#include "speech/resample.hpp"

namespace speech {

using Chunk = std::vector<float>;

// How long the sound server may take over one open or one listing of the inputs.
inline constexpr std::chrono::seconds kServerDeadline{4};

// The sentence for a sound server that does not answer in time.
extern const std::string_view kServerSilent;

// The running capture: PulseAudio main loop, connection and record stream. Dropping it stops
// capture; the data callback, its resampler and the channel's sender go with it.
struct Stream {
  struct Impl;
  std::unique_ptr<Impl> impl;
  Stream();
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();
};

struct Mic {
  Receiver<Chunk> rx;
  Stream stream;
  std::uint32_t rate = 0;      // the device's rate and channel count, as recorded
  std::uint32_t channels = 0;
  std::string source;          // the sound server's name of the device

  // A name that no input device carries, or none, opens the default input; the monitor of an
  // output is never taken for it. Fails with "No microphone found.", "Could not read microphone
  // settings: {}", "Could not open the microphone: {}", "Could not start the microphone: {}",
  // kServerSilent, or "Opening the microphone was cancelled." once `cancelled` answers true
  // (asked about every 50 ms while the server is being waited for).
  static std::expected<Mic, std::string> open(const std::optional<std::string>& name,
                                              const std::function<bool()>& cancelled = {});

  // Why the stream ended while it ran (the device went away, the server stopped or failed), as a
  // sentence the operator can act on; nothing while it runs or after a normal end.
  std::optional<std::string> failure() const;
};

// Descriptions of the input devices, in the server's order, without the monitors of outputs.
// Empty when there is no sound server; kServerSilent when the server does not answer in time.
std::expected<std::vector<std::string>, std::string> list_inputs();

// The body of the data callback: mix interleaved samples to mono, resample, send one chunk.
// True when a chunk reached the receiver; nothing is sent while the resampler's look-ahead fills,
// and a receiver that is gone drops the chunk.
template <class T>
bool deliver(std::span<const T> samples, std::size_t channels, Resampler& resampler, const Sender<Chunk>& tx);

// One interleaved buffer mixed to mono floats (16-bit and 32-bit integers scaled to -1..1).
template <class T>
std::vector<float> mix_to_mono(std::span<const T> samples, std::size_t channels);

}  // namespace speech
