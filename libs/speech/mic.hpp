#pragma once
// Microphone capture over PulseAudio (also served by PipeWire's PulseAudio server).
//
//   auto mic = speech::Mic::open("Built-in Audio Analog Stereo");  // or std::nullopt: the default
//   std::vector<float> chunk;
//   while (mic->rx.recv_for(100ms, chunk) == speech::Recv::Item) { ... }  // 16 kHz mono
//
// The device keeps its own rate, channel count and sample format; every buffer the audio thread
// receives is mixed to mono, resampled to 16 kHz and sent as one chunk. Dropping the `Mic` stops
// capture and closes the channel. `open` and `input_names` may be called from any thread; the
// audio thread only touches the resampler and the sending end of the channel.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/channel.hpp"
#include "speech/resample.hpp"

namespace speech {

using Chunk = std::vector<float>;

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
  std::uint32_t rate = 0;

  // A name that no input device carries, or none, opens the default input. Fails with
  // "No microphone found.", "Could not read microphone settings: {}", "Unsupported microphone
  // format: {}", "Could not open the microphone: {}" or "Could not start the microphone: {}".
  static std::expected<Mic, std::string> open(const std::optional<std::string>& name);
};

// Descriptions of the input devices, in the server's order; empty when the server can't be reached.
std::vector<std::string> input_names();

// The body of the data callback: mix interleaved samples to mono, resample, send one chunk.
template <class T>
void deliver(std::span<const T> samples, std::size_t channels, Resampler& resampler, const Sender<Chunk>& tx);

// One interleaved buffer mixed to mono floats (16-bit and 32-bit integers scaled to -1..1).
template <class T>
std::vector<float> mix_to_mono(std::span<const T> samples, std::size_t channels);

}  // namespace speech
