#include "instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "host.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kAsk = "show\n";

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The socket's address: its path, or the same file reached through the folder's descriptor when
// the path is too long for a socket address.
std::optional<sockaddr_un> socket_address(const fs::path& folder, int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (folder / kSocketName).string();
  if (path.size() >= sizeof address.sun_path) {
    if (folder_fd < 0) return std::nullopt;
    path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kSocketName;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Waits until `fd` is ready for `events`, at most `wait`.
bool ready(int fd, short events, std::chrono::milliseconds wait) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Asks the copy that holds the lock to show its console. It may have taken the lock a moment
// ago and not be listening yet, so connecting is tried for a few seconds.
bool ask_running_copy(const fs::path& folder, int folder_fd) {
  auto address = socket_address(folder, folder_fd);
  if (!address) return false;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      bool answered = ::send(fd, kAsk.data(), kAsk.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kAsk.size()) &&
                      ready(fd, POLLIN, 3000ms);
      char reply[8];
      answered = answered && ::recv(fd, reply, sizeof reply, 0) > 0;
      ::close(fd);
      return answered;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

void answer_later_starts(int listener, std::function<void()> on_wake) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // EINVAL: the socket was shut down, the instance let go.
      if (errno != EINVAL) std::fprintf(stderr, "Stopped answering later starts: %s\n", errno_text(errno).c_str());
      return;
    }
    char request[16];
    ssize_t got = ready(fd, POLLIN, 2000ms) ? ::recv(fd, request, sizeof request, 0) : -1;
    if (got > 0 && std::string_view(request, static_cast<std::size_t>(got)).starts_with("show")) {
      try {
        on_wake();
      } catch (...) {
        std::fprintf(stderr, "Bringing the console to the front failed\n");
      }
      ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
    }
    ::close(fd);
  }
}

}  // namespace

std::expected<std::unique_ptr<Instance>, std::string> Instance::claim(const fs::path& config_folder) {
  std::unique_ptr<Instance> instance(new Instance);
  instance->folder_ = config_folder;
  std::error_code ec;
  fs::create_directories(config_folder, ec);
  instance->folder_fd_ = ::open(config_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  instance->lock_fd_ = ::open((config_folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (instance->lock_fd_ < 0) {
    std::fprintf(stderr, "Could not open %s, so a second copy of the app is not kept out: %s\n",
                 (config_folder / kLockName).c_str(), errno_text(errno).c_str());
    return instance;
  }
  for (;;) {
    if (::flock(instance->lock_fd_, LOCK_EX | LOCK_NB) == 0) return instance;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      std::fprintf(stderr, "Could not lock %s, so a second copy of the app is not kept out: %s\n",
                   (config_folder / kLockName).c_str(), errno_text(errno).c_str());
      return instance;
    }
    break;
  }
  bool shown = ask_running_copy(config_folder, instance->folder_fd_);
  return std::unexpected(std::string(shown ? "Selvane Bible App is already running; its console was brought to the front."
                                           : "Selvane Bible App is already running (its console could not be reached)."));
}

Instance::~Instance() {
  if (socket_fd_ >= 0) {
    ::shutdown(socket_fd_, SHUT_RDWR);  // wakes the thread waiting in accept
    ::close(socket_fd_);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

void Instance::listen(std::function<void()> on_wake) {
  auto address = socket_address(folder_, folder_fd_);
  if (!address) return;
  // Holding the lock, any socket file there is left from a copy that ended without removing it.
  ::unlink(address->sun_path);
  socket_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd_ < 0 || ::bind(socket_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(socket_fd_, 8) != 0) {
    std::fprintf(stderr, "Later starts cannot reach this copy: %s\n", errno_text(errno).c_str());
    return;
  }
  try {
    std::thread(answer_later_starts, socket_fd_, std::move(on_wake)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Later starts cannot reach this copy: %s\n", e.what());
  }
}

bool claim_instance(Host& host) {
  static std::unique_ptr<Instance> held;  // for the life of the process
  auto instance = Instance::claim(host.folders.config);
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return false;
  }
  held = std::move(*instance);
  held->listen([&host] {
    // The console once it is shown; during start-up the splash stands for it.
    std::string label;
    for (const WindowInfo& w : host.windows()) {
      if (w.label == "main" && w.visible) label = "main";
      if (w.label == "splash" && label.empty()) label = "splash";
    }
    if (label.empty() && host.has_window("main")) label = "main";
    if (!label.empty()) host.focus(label);
  });
  return true;
}

}  // namespace app
