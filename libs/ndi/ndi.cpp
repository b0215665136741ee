/*
 * Loads the NDI runtime from a shared library, starts it, and sends BGRA frames through it as a
 * named network source. Ndi::load resolves the entry points into one Api, which Ndi and its
 * Senders share by reference count; the last one to let go stops the runtime and unmaps it.
 * Ndi::sender wraps a runtime instance in a Sender, whose send checks the sizes and hands over the
 * caller's bytes uncopied. Failures come back as text in std::expected.
 */
#include "ndi/ndi.hpp"

#include <dlfcn.h>

#include <cstring>
#include <limits>
#include <utility>

#include "ndi/runtime.h"

namespace ndi {

// Pointers start null so that the destructor can tell how far loading got. Copying is deleted
// because a second owner would stop the runtime and close the library twice.
struct Api {
  void* library = nullptr;
  ndi_destroy_fn destroy = nullptr;
  ndi_version_fn version = nullptr;
  ndi_send_create_fn send_create = nullptr;
  ndi_send_destroy_fn send_destroy = nullptr;
  ndi_send_send_video_v2_fn send_video = nullptr;
  ndi_send_get_no_connections_fn send_connections = nullptr;
  ndi_find_create_v2_fn find_create = nullptr;
  ndi_find_wait_for_sources_fn find_wait = nullptr;
  ndi_find_get_current_sources_fn find_sources = nullptr;
  ndi_find_destroy_fn find_destroy = nullptr;
  ndi_recv_create_v3_fn recv_create = nullptr;
  ndi_recv_capture_v3_fn recv_capture = nullptr;
  ndi_recv_free_video_v2_fn recv_free_video = nullptr;
  ndi_recv_destroy_fn recv_destroy = nullptr;

  Api() = default;
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
  // The last holder shuts the runtime down before its code is unmapped. A load that failed
  // part-way through resolving still stops the started runtime when it found NDIlib_destroy: a
  // started runtime may run threads of its own in the code dlclose unmaps.
  ~Api() {
    if (destroy != nullptr) destroy();
    if (library != nullptr) dlclose(library);
  }
};

namespace {

// dlsym with the loader's reason on failure. A symbol bound to null counts as missing: we could
// not call it.
template <typename Fn>
std::expected<Fn, std::string> resolve(void* library, const char* name) {
  // Clears any older error, so the text read after a failed lookup belongs to this one. If the
  // symbol exists but is null, dlerror then returns null and the fallback text is used.
  dlerror();
  void* entry = dlsym(library, name);
  if (entry == nullptr) {
    const char* reason = dlerror();
    return std::unexpected(std::string(name) + ": " + (reason != nullptr ? reason : "symbol is null"));
  }
  // Nothing checks this cast: Fn must match the library's real signature for that name.
  return reinterpret_cast<Fn>(entry);
}

}  // namespace

std::expected<Ndi, std::string> Ndi::load(const std::filesystem::path& path) {
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return std::unexpected("Could not load " + path.string() + ": " + (reason != nullptr ? reason : "unknown error"));
  }
  // Until the Api owns the handle, every failure closes it here.
  auto fail = [library](std::string error) -> std::expected<Ndi, std::string> {
    dlclose(library);
    return std::unexpected(std::move(error));
  };

  // Asked before the runtime is started, so an unsupported processor is turned away with nothing
  // to stop, only a handle to close.
  auto supported = resolve<ndi_is_supported_cpu_fn>(library, "NDIlib_is_supported_CPU");
  if (!supported) return fail(supported.error());
  if (!(*supported)()) return fail("This computer's processor is not supported by NDI.");

  auto initialize = resolve<ndi_initialize_fn>(library, "NDIlib_initialize");
  if (!initialize) return fail(initialize.error());
  if (!(*initialize)()) return fail("The NDI runtime failed to start. Close other NDI apps and try again.");

  // From here the Api owns the handle and its destructor closes it. Calling fail after this point
  // would close the library twice.
  auto api = std::make_unique<Api>();
  api->library = library;
  std::string missing;
  // Fn is deduced from the slot, so each pointer gets its declared type. After the first failure
  // the remaining calls do nothing, which keeps the first missing name in the error.
  auto take = [&]<typename Fn>(Fn& slot, const char* name) {
    if (!missing.empty()) return;
    auto entry = resolve<Fn>(library, name);
    if (entry) slot = *entry;
    else missing = entry.error();
  };
  // Resolved first, so that when a later name is missing ~Api can already stop the started
  // runtime.
  take(api->destroy, "NDIlib_destroy");
  take(api->version, "NDIlib_version");
  take(api->send_create, "NDIlib_send_create");
  take(api->send_destroy, "NDIlib_send_destroy");
  take(api->send_video, "NDIlib_send_send_video_v2");
  take(api->send_connections, "NDIlib_send_get_no_connections");
  take(api->find_create, "NDIlib_find_create_v2");
  take(api->find_wait, "NDIlib_find_wait_for_sources");
  take(api->find_sources, "NDIlib_find_get_current_sources");
  take(api->find_destroy, "NDIlib_find_destroy");
  take(api->recv_create, "NDIlib_recv_create_v3");
  take(api->recv_capture, "NDIlib_recv_capture_v3");
  take(api->recv_free_video, "NDIlib_recv_free_video_v2");
  take(api->recv_destroy, "NDIlib_recv_destroy");
  if (!missing.empty()) return std::unexpected(std::move(missing));  // ~Api stops and closes
  return Ndi(std::shared_ptr<const Api>(api.release()));
}

std::expected<Sender, std::string> Ndi::sender(const std::string& name) const {
  // The runtime gets a C string, which would end at an embedded NUL and silently publish a
  // shortened name.
  if (name.find('\0') != std::string::npos) return std::unexpected(std::string("Invalid NDI source name."));
  ndi_send_settings settings{name.c_str(), nullptr, true, false};
  void* instance = api_->send_create(&settings);
  if (instance == nullptr) return std::unexpected(std::string("NDI could not create a source."));
  return Sender(api_, instance);
}

Sender::Sender(std::shared_ptr<const Api> api, void* instance) : api_(std::move(api)), instance_(instance) {}

// The source is left with neither Api nor instance, so its destructor does nothing. It may then
// only be destroyed or assigned to, since send and connections use api_ unchecked.
Sender::Sender(Sender&& other) noexcept
    : api_(std::move(other.api_)), instance_(std::exchange(other.instance_, nullptr)) {}

Sender& Sender::operator=(Sender&& other) noexcept {
  // Without this test, self-assignment would destroy the instance it is meant to keep.
  if (this != &other) {
    release();
    api_ = std::move(other.api_);
    instance_ = std::exchange(other.instance_, nullptr);
  }
  return *this;
}

Sender::~Sender() { release(); }

// Also runs on a moved-from Sender, where both members are already null and nothing is destroyed.
void Sender::release() noexcept {
  if (api_ && instance_ != nullptr) api_->send_destroy(instance_);
  instance_ = nullptr;
  api_.reset();  // may shut the runtime down: after the instance is gone
}

std::expected<void, std::string> Sender::send(std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                                              std::span<const std::uint8_t> data) {
  // The runtime's fields are signed 32-bit; compute in 64 bits so nothing wraps on the way.
  constexpr std::uint64_t field_max = std::numeric_limits<std::int32_t>::max();
  // Width needs no upper check of its own: stride is at least width * 4 and at most 2147483647, so
  // width stays below 536870912 and the casts further down keep their values.
  if (width == 0 || height == 0 || std::uint64_t{stride} < std::uint64_t{width} * 4 || stride > field_max ||
      height > field_max) {
    return std::unexpected("Invalid frame size " + std::to_string(width) + "x" + std::to_string(height) + ", stride " +
                           std::to_string(stride) + ".");
  }
  // A 1920x1080 frame with stride 7680 needs 8294400 bytes. The last row must be full length too,
  // padding included. Extra bytes are accepted and ignored.
  if (std::uint64_t{data.size()} < std::uint64_t{height} * stride) {
    return std::unexpected("Frame too short: " + std::to_string(data.size()) + " bytes for " + std::to_string(width) + "x" +
                           std::to_string(height) + ".");
  }
  ndi_video_frame frame{};
  frame.x_resolution = static_cast<std::int32_t>(width);
  frame.y_resolution = static_cast<std::int32_t>(height);
  frame.fourcc = NDI_FOURCC_BGRA;
  frame.frame_rate_n = 30000;
  frame.frame_rate_d = 1001;
  // Derived from the pixel counts, which means square pixels: 1920x1080 gives about 1.778.
  frame.picture_aspect_ratio = static_cast<float>(width) / static_cast<float>(height);
  frame.frame_format = NDI_FRAME_PROGRESSIVE;
  frame.timecode = NDI_TIMECODE_SYNTHESIZE;
  // Points into the caller's buffer, so those bytes must stay valid and unchanged until send_video
  // returns.
  frame.data = data.data();
  frame.line_stride = static_cast<std::int32_t>(stride);
  frame.metadata = nullptr;
  frame.timestamp = 0;
  api_->send_video(instance_, &frame);
  return {};
}

// The zero is the time to wait for a receiver, so this only polls the current count.
std::int32_t Sender::connections() const { return api_->send_connections(instance_, 0); }

}  // namespace ndi
