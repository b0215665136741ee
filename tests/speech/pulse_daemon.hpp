#pragma once
// A private PulseAudio server for one test process: a null sink "speaker" whose monitor feeds
// the virtual microphone "Test Microphone" (source "mic", 44.1 kHz stereo, the default source),
// plus "Deep Microphone" (source "deep", 24-bit mono at 48 kHz) fed from the same monitor.
// Started in a temporary folder and stopped by its pid; PULSE_SERVER points this process (and
// the paplay and pactl it starts) at it. pause() and resume() stop and continue the server
// process, as a server that no longer answers; kill() ends it at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace speech_test {

inline int run(const std::vector<std::string>& argv, bool quiet = true) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a command printed on standard output (its first line), or nothing when it failed.
inline std::optional<std::string> output(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  if (pclose(pipe) != 0) return std::nullopt;
  if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

// Set-up installs every program the speech tests drive, so one that is missing fails the test.
inline testing::AssertionResult have(const std::string& program) {
  if (run({"sh", "-c", "command -v " + program}) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << program << " is not installed (tools/setup.sh installs it)";
}

class PulseDaemon {
 public:
  PulseDaemon() {
    char tmpl[] = "/tmp/speech-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const auto runtime = dir_ / "run", home = dir_ / "home";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(home);
    chmod(runtime.c_str(), 0700);
    socket_ = dir_ / "native";
    {
      std::ofstream conf(dir_ / "daemon.pa");
      conf << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_.string() << "\n"
           << "load-module module-null-sink sink_name=speaker sink_properties=device.description=Speaker\n"
           << "load-module module-remap-source source_name=mic master=speaker.monitor "
              "source_properties=device.description=\"Test\\ Microphone\"\n"
           << "load-module module-remap-source source_name=deep master=speaker.monitor format=s24le rate=48000 "
              "channels=1 channel_map=mono master_channel_map=front-left "
              "source_properties=device.description=\"Deep\\ Microphone\"\n"
           << "set-default-source mic\n"
           << "set-default-sink speaker\n";
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    const std::string conf = (dir_ / "daemon.pa").string();
    std::vector<std::string> argv{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                                  "-F", conf};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, "pulseaudio", &fa, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!pid_) return;
    // Ready once the server answers on its socket.
    for (int i = 0; i < 100; ++i) {
      if (std::filesystem::exists(socket_) && run({"pactl", "info"}) == 0) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~PulseDaemon() {
    if (pid_) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    unsetenv("PULSE_SERVER");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  bool ready() const { return ready_; }

  void pause() const { ::kill(pid_, SIGSTOP); }
  void resume() const { ::kill(pid_, SIGCONT); }
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  const std::filesystem::path& dir() const { return dir_; }

  // Plays a sound file into the speaker, and so into the virtual microphone; waits until done.
  int play(const std::filesystem::path& file) const { return run({"paplay", "--device=speaker", file.string()}); }

  // Speech of espeak-ng written to a file in the daemon's folder.
  std::filesystem::path say(const std::string& text, const std::string& name = "speech.wav") const {
    const auto out = dir_ / name;
    run({"espeak-ng", "-w", out.string(), text});
    return out;
  }

 private:
  std::filesystem::path dir_, socket_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

}  // namespace speech_test
