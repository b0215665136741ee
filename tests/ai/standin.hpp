#pragma once
// Stand-in AI helpers for the protocol tests: small Python scripts written into a temporary
// folder, each behaving in one chosen way, and a clock the tests move by hand.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "ai/helper.hpp"
#include "fake_host.hpp"

namespace test {

// The start of every stand-in: reads requests and answers with `body` (a Python block that
// sees `request` and `line` and calls answer(obj) or writes by itself).
inline std::string standin_script(const std::string& body) {
  return "#!/usr/bin/python3\n"
         "import json, os, sys, time\n"
         "def answer(obj):\n"
         "    sys.stdout.write(json.dumps(obj) + '\\n')\n"
         "    sys.stdout.flush()\n"
         "for line in sys.stdin:\n"
         "    request = json.loads(line)\n" +
         body + "\n";
}

inline std::filesystem::path write_program(const std::filesystem::path& folder, const std::string& name,
                                           const std::string& text) {
  std::filesystem::create_directories(folder);
  auto path = folder / name;
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), 0755);
  return path;
}

// A clock that only moves when told to.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(1000);
  void advance(std::int64_t s) { *seconds += s; }
  std::function<app::ai::Clock::time_point()> fn() const {
    return [s = seconds] { return app::ai::Clock::time_point(std::chrono::seconds(s->load())); };
  }
};

}  // namespace test
