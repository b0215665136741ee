#pragma once
// Test-side handle on the stand-in runtime: opens the same file the code under test loads and
// resolves its control functions (see standin.h).
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin.h"

namespace standin {

// Folder of the stand-in libraries, set by the build.
inline std::filesystem::path folder() { return NDI_STANDIN_DIR; }
inline std::filesystem::path full() { return folder() / "libndi.so"; }
// For "NDIlib_version" this gives libndi_no_NDIlib_version.so.
inline std::filesystem::path missing(const std::string& symbol) { return folder() / ("libndi_no_" + symbol + ".so"); }

class Control {
 public:
  explicit Control(const std::filesystem::path& path = full()) {
    // RTLD_LOCAL keeps the library's NDIlib names from satisfying lookups made by libraries loaded
    // later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    bind(reset, "standin_reset");
    bind(set_connections, "standin_set_connections");
    bind(refuse_name, "standin_refuse_name");
    bind(set_cpu_supported, "standin_set_cpu_supported");
    bind(set_start_ok, "standin_set_start_ok");
    bind(event_count_, "standin_event_count");
    bind(event_, "standin_event");
    bind(video_sends, "standin_video_sends");
    bind(last_frame, "standin_last_frame");
    bind(live_instances, "standin_live_instances");
    // The library may still be loaded from earlier use, with old events, counters and switches.
    reset();
  }
  // A copy would close the same handle a second time.
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  ~Control() {
    reset();
    dlclose(handle_);
  }

  std::vector<std::string> events() const {
    std::vector<std::string> all;
    int n = event_count_();
    for (int i = 0; i < n; ++i) {
      char buffer[512];
      // Text beyond 511 characters is cut to fit the buffer; a negative result means there is no
      // such event, and it is skipped.
      if (event_(i, buffer, sizeof buffer) >= 0) all.emplace_back(buffer);
    }
    return all;
  }

  void (*reset)() = nullptr;
  void (*set_connections)(int) = nullptr;
  void (*refuse_name)(const char*) = nullptr;
  void (*set_cpu_supported)(bool) = nullptr;
  void (*set_start_ok)(bool) = nullptr;
  int64_t (*video_sends)() = nullptr;
  bool (*last_frame)(standin_frame*) = nullptr;
  int (*live_instances)() = nullptr;

 private:
  // The cast takes its type from the slot, so the member's declaration must match the library's
  // function exactly; the compiler cannot check that.
  template <typename Fn>
  void bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (slot == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + name);
  }
  void* handle_ = nullptr;
  int (*event_count_)() = nullptr;
  int (*event_)(int, char*, int) = nullptr;
};

}  // namespace standin
