#include "ai/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace app::ai {
namespace {

using namespace std::chrono_literals;

// The chunk size of reads from the child's standard output.
constexpr std::size_t kReadChunk = 8192;

std::string os_error(int error) { return std::strerror(error); }

// The one thread that forks. Pool workers retire when idle, and a child whose forking thread
// ended would receive its "parent died" signal at that moment.
class Spawner {
 public:
  static Spawner& get() {
    static Spawner* instance = new Spawner;  // never destroyed: the thread runs until the process ends
    return *instance;
  }
  template <class F>
  auto run(F job) -> decltype(job()) {
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto result = task.get_future();
    {
      std::scoped_lock lock(mutex_);
      jobs_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  Spawner() {
    std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

// Keeps pipe ends clear of 0, 1 and 2, so that placing them there in the child cannot collide.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void close_quietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int remaining_ms(Clock::time_point deadline, int slice_ms) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > slice_ms ? slice_ms : static_cast<int>(left);
}

// Waits until fd is ready for `events`; false when the deadline passed first. With a stop test
// it looks again every 100 ms, so that a cancel ends the wait at once rather than at the deadline.
std::expected<bool, IoError> wait_for(int fd, short events, Clock::time_point deadline, const StopTest& stop) {
  for (;;) {
    if (stop && stop()) return std::unexpected(IoError{IoError::Cancelled, {}});
    int ms = remaining_ms(deadline, stop ? 100 : 60'000);
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError{IoError::Failed, os_error(errno)});
    }
    if (n > 0) return true;
    if (Clock::now() >= deadline) return false;
  }
}

// Kills and reaps; a process that does not go within two seconds is reaped by a thread of its own.
void kill_and_reap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  auto give_up = Clock::now() + 2s;
  for (;;) {
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    if (Clock::now() > give_up) break;
    std::this_thread::sleep_for(1ms);
  }
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1;
  int error = 0;
};

// Runs on the spawner thread. Between fork and exec the child calls only async-signal-safe
// functions.
Spawned fork_exec(const std::string& program) {
  Spawned result;
  int in[2], out[2], report[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {.error = errno};
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.error = errno;
    close(in[0]), close(in[1]);
    return result;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    return result;
  }
  for (int* fd : {&in[0], &in[1], &out[0], &out[1], &report[0], &report[1]}) *fd = above_stdio(*fd);
  int null = above_stdio(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const pid_t parent = getpid();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the application ended before the line above
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);  // the application ignores it; an ignored signal survives exec
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    if (null >= 0) dup2(null, STDERR_FILENO);
    else close(STDERR_FILENO);
    // Nothing of the application's beyond the three standard descriptors, whether or not it
    // was opened close-on-exec; the report pipe closes itself at exec.
    int keep = report[1];
    for (int fd = 3; fd < keep; ++fd) close(fd);
    if (close_range(static_cast<unsigned>(keep) + 1, ~0u, 0) != 0) {
      for (int fd = keep + 1; fd < 65536; ++fd) close(fd);
    }
    execv(program.c_str(), argv);
    int error = errno;
    (void)!write(keep, &error, sizeof error);
    _exit(127);
  }

  int fork_error = pid < 0 ? errno : 0;
  close(in[0]);
  close(out[1]);
  close(report[1]);
  if (null >= 0) close(null);
  if (pid < 0) {
    close(in[1]), close(out[0]), close(report[0]);
    return {.error = fork_error};
  }
  // The report pipe closes at exec (no bytes) or carries the error of a failed exec.
  int exec_error = 0;
  ssize_t n;
  do {
    n = read(report[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    close(in[1]), close(out[0]);
    kill_and_reap(pid);
    return {.error = exec_error};
  }
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  return {pid, in[1], out[0], 0};
}

}  // namespace

std::expected<Child, std::string> Child::spawn(const std::filesystem::path& program) {
  // A helper that goes away while a request is being written must be an error, not the end of
  // the application.
  static std::once_flag ignore_pipe;
  std::call_once(ignore_pipe, [] { signal(SIGPIPE, SIG_IGN); });
  Spawned s = Spawner::get().run([path = program.string()] { return fork_exec(path); });
  if (s.error) return std::unexpected(os_error(s.error));
  return Child(s.pid, s.in, s.out);
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      pending_(std::move(other.pending_)),
      written_since_line_(std::exchange(other.written_since_line_, 0)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    pending_ = std::move(other.pending_);
    written_since_line_ = std::exchange(other.written_since_line_, 0);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  close_quietly(in_);
  close_quietly(out_);
  kill_and_reap(std::exchange(pid_, -1));
}

std::expected<void, IoError> Child::write_all(std::string_view bytes, Clock::time_point deadline,
                                              const StopTest& stop) {
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_since_line_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return std::unexpected(IoError{IoError::Closed, os_error(EPIPE)});
    if (n < 0 && errno != EAGAIN) return std::unexpected(IoError{IoError::Failed, os_error(errno)});
    auto ready = wait_for(in_, POLLOUT, deadline, stop);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(IoError{IoError::TimedOut, {}});
  }
  return {};
}

std::expected<std::string, IoError> Child::read_line(Clock::time_point deadline, std::size_t max_bytes,
                                                     const StopTest& stop) {
  std::size_t searched = 0;
  for (;;) {
    std::size_t end = pending_.find('\n', searched);
    if (end != std::string::npos) {
      if (end > max_bytes) return std::unexpected(IoError{IoError::TooLong, {}});
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      written_since_line_ = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (pending_.size() > max_bytes) return std::unexpected(IoError{IoError::TooLong, {}});
    searched = pending_.size();
    char chunk[kReadChunk];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n > 0) {
      pending_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(IoError{IoError::Closed, {}});
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(IoError{IoError::Failed, os_error(errno)});
    auto ready = wait_for(out_, POLLIN, deadline, stop);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(IoError{IoError::TimedOut, {}});
  }
}

bool Child::unasked_output_or_gone() {
  if (!pending_.empty()) return true;
  pollfd p{out_, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  // Readable bytes, the end of the pipe (POLLHUP) or an error all mean this process cannot be
  // trusted with the next request.
  return n != 0;
}

bool Child::took_nothing_since_answer() const {
  // The pipe keeps what was written until its last descriptor closes, even once the child's end
  // is gone, so what is still in it says how much the child never read.
  int unread = 0;
  if (in_ < 0 || ioctl(in_, FIONREAD, &unread) != 0 || unread < 0) return false;
  return static_cast<std::size_t>(unread) == written_since_line_;
}

}  // namespace app::ai
