#pragma once
// Binding to the NDI runtime, loaded at run time from a path: the runtime is not part of the
// application, and without it everything but the network-video output still works.
//
// Usage:
//   auto ndi = ndi::Ndi::load(resources / "ndi" / "libndi.so");   // error text when unusable
//   auto sender = ndi->sender("Selvane Bible App");                 // one NDI source
//   if (sender->connections() > 0) sender->send(w, h, w * 4, bytes);
//
// Threads: `Ndi` and `Sender` may move between threads and copies of an `Ndi` may be used from
// several at once; one `Sender` is used by one thread at a time. The runtime is shut down and
// unloaded when the last `Ndi` and `Sender` are gone, senders always before it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace ndi {

struct Api;  // the loaded library and its entry points, shared by Ndi and every Sender

// One send instance: an NDI source on the network from creation to destruction.
class Sender {
 public:
  Sender(Sender&& other) noexcept;
  Sender& operator=(Sender&& other) noexcept;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender();  // destroys the instance, then releases its share of the runtime

  // Sends one progressive BGRA frame (premultiplied alpha) at 30000/1001 frames per second; the
  // runtime blocks to keep that pace. Fails, without calling the runtime, with
  // "Invalid frame size {w}x{h}, stride {s}." when a side is 0, the stride is below width * 4 or
  // a value does not fit the runtime's 32-bit fields, and with
  // "Frame too short: {n} bytes for {w}x{h}." when data holds fewer than height * stride bytes.
  std::expected<void, std::string> send(std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                                        std::span<const std::uint8_t> data);

  // Receivers connected now; never waits.
  std::int32_t connections() const;

 private:
  friend class Ndi;
  Sender(std::shared_ptr<const Api> api, void* instance);
  void release() noexcept;
  std::shared_ptr<const Api> api_;
  void* instance_;  // never null while the Sender holds an Api
};

class Ndi {
 public:
  // Opens the library (lazy binding, local symbols), checks the processor, starts the runtime
  // and resolves its functions. Errors: "Could not load {path}: {reason}",
  // "This computer's processor is not supported by NDI.",
  // "The NDI runtime failed to start. Close other NDI apps and try again.", or
  // "{function}: {reason}" for the first function the library lacks. After an error the library
  // is closed again.
  static std::expected<Ndi, std::string> load(const std::filesystem::path& path);

  // Creates a send instance named `name` with the video clock on. Errors:
  // "Invalid NDI source name." (a NUL in the name; the runtime is not called) and
  // "NDI could not create a source." (the runtime refused, e.g. the name is taken).
  std::expected<Sender, std::string> sender(const std::string& name) const;

 private:
  explicit Ndi(std::shared_ptr<const Api> api) : api_(std::move(api)) {}
  std::shared_ptr<const Api> api_;
};

}  // namespace ndi
