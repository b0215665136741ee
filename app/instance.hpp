#pragma once
// One running copy per settings folder. Two copies on one configuration wrote over each other's
// settings, so a start first takes the lock file "instance.lock" in the configuration folder.
// A later start finds it held, asks the running copy (over the socket "instance.sock" beside it)
// to bring its console to the front, and ends without touching anything.
//
//   auto instance = app::Instance::claim(config_folder);
//   if (!instance) { std::fputs(instance.error().c_str(), stderr); return; }  // another copy runs
//   instance->listen([&] { bring_console_forward(); });
//
// The lock is an flock on an open file, so it goes with the process however it ends (a crash,
// SIGKILL) and a stale lock file never keeps the app from starting.
//
// Threads: listen answers later starts on a thread of its own and calls `on_wake` there.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace app {

class Instance {
 public:
  // Takes the lock in `config_folder` (created when missing). When another process holds it,
  // asks that process to show its console (waiting at most a few seconds) and fails with a
  // sentence for standard error. A lock that cannot be taken for any other reason does not stop
  // the start: the copy runs unlocked and says so.
  static std::expected<std::unique_ptr<Instance>, std::string> claim(const std::filesystem::path& config_folder);

  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Answers later starts from now on; each one that asks runs `on_wake`.
  void listen(std::function<void()> on_wake);

 private:
  Instance() = default;
  int lock_fd_ = -1;
  int folder_fd_ = -1;
  int socket_fd_ = -1;
  std::filesystem::path folder_;
};

// Starts with the lock of the host's configuration folder and, when this is the copy that runs,
// brings the console ("main", else the splash) to the front whenever a later start asks.
// Answers false when another copy runs (it was asked to show its console): end the process then.
struct Host;
bool claim_instance(Host& host);

}  // namespace app
