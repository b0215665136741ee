#pragma once
// A child process spoken to over its standard input and output, as the AI helper is.
//
//   auto child = app::ai::Child::spawn("/opt/selvane/selvane-llm");
//   child->write_all(line, deadline);              // never blocks past the deadline
//   auto answer = child->read_line(deadline, 1 << 20);
//   // destroying the Child kills the process and reaps it
//
// The child gets only its three standard descriptors (standard error on /dev/null), none of the
// application's own (the control socket, the X connection, other pipes), and the kernel kills it
// when the application ends. It keeps the application's environment and working folder.
//
// Threads: one thread at a time per Child. spawn may be called from any thread: the fork happens
// on a thread that lives as long as the process, since the kernel's "parent died" signal follows
// the forking thread, not the process.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace app::ai {

using Clock = std::chrono::steady_clock;

struct IoError {
  enum Kind {
    TimedOut,  // the deadline passed
    Closed,    // the other end is gone: the child closed the pipe or ended
    TooLong,   // a line beyond the caller's limit
    Cancelled, // the caller's stop test said so
    Failed,    // any other error of the operating system; `text` says which
  };
  Kind kind;
  std::string text;
};

// Asked while waiting on the child (about ten times a second); true ends the wait. Empty: never.
using StopTest = std::function<bool()>;

class Child {
 public:
  // Starts `program` without arguments. Fails with the operating system's error text.
  static std::expected<Child, std::string> spawn(const std::filesystem::path& program);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills the process and reaps it

  pid_t pid() const { return pid_; }

  // Every byte of `bytes` to the child's standard input, or the reason it could not be sent by
  // the deadline (a child that stopped reading holds nothing for longer).
  std::expected<void, IoError> write_all(std::string_view bytes, Clock::time_point deadline,
                                         const StopTest& stop = {});

  // The next line of the child's standard output without its line feed (and a carriage return
  // before it); lines longer than `max_bytes` are refused instead of held in memory.
  std::expected<std::string, IoError> read_line(Clock::time_point deadline, std::size_t max_bytes,
                                                const StopTest& stop = {});

  // True when the child wrote something nobody asked for (bytes after the last line read) or
  // closed its output (it ended). Never waits.
  bool unasked_output_or_gone();

  // True when the child has read none of what was written to its input since the last line
  // read from it: it ended (or stopped reading) before it took any of the request. Never waits.
  bool took_nothing_since_answer() const;

 private:
  Child(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  void release();

  pid_t pid_ = -1;
  int in_ = -1;   // writes to the child's standard input
  int out_ = -1;  // reads from the child's standard output
  std::string pending_;  // bytes read past the last line handed out
  std::size_t written_since_line_ = 0;  // bytes written to the input since the last line read
};

}  // namespace app::ai
