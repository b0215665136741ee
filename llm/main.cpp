// selvane-llm: the application's local AI helper. Reads one JSON request per line on standard
// input, {id, model, system, user, max_tokens, temperature, grammar}, and answers each with exactly
// one JSON line on standard output, {id, content} or {id, error}, until standard input closes.
// Sampling is always greedy and unconstrained, so `temperature` and `grammar` are not read.
//
// Nothing but answers may reach standard output: the protocol gets a private copy of the
// descriptor and descriptor 1 itself points at /dev/null, so a library that prints cannot break
// a line. The helper runs at a lower priority on at most half the cores, so that live speech
// recognition in the application keeps up while it writes.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "generator.hpp"
#include "llama.h"

namespace {

using json = nlohmann::ordered_json;

// A request line longer than this is refused rather than held in memory.
constexpr std::size_t kMaxRequest = 64u << 20;

int half_the_cores() {
  cpu_set_t set;
  int cores = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return cores > 1 ? cores / 2 : 1;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool answer(int fd, const json& id, const char* key, const std::string& value) {
  json line = json::object();
  line["id"] = id;
  line[key] = value;
  // A token limit can cut a character in half; the broken bytes become U+FFFD.
  return write_all(fd, line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

json answer_to(llm::Generator& generator, const std::string& line, json& id) {
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return "The request was not valid JSON.";
  if (auto it = request.find("id"); it != request.end()) id = *it;
  auto text = [&](const char* key) -> std::string {
    auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  llm::Request r;
  r.model = text("model");
  r.system = text("system");
  r.user = text("user");
  auto limit = request.find("max_tokens");
  if (limit == request.end() || !limit->is_number_unsigned() || limit->get<std::uint64_t>() > UINT32_MAX)
    return "The request has no valid token limit.";
  r.max_tokens = limit->get<std::uint32_t>();
  auto content = generator.answer(r);
  if (!content) return content.error();
  return json{{"content", *content}};
}

void quiet(enum ggml_log_level, const char*, void*) {}

}  // namespace

int main() {
  int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out < 0) return 1;
  if (int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  setpriority(PRIO_PROCESS, 0, 10);

  llama_log_set(quiet, nullptr);
  llama_backend_init();
  {
    llm::Generator generator(half_the_cores());
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      json id;  // null until the request names its own
      bool ok;
      if (line.size() > kMaxRequest) {
        ok = answer(out, id, "error", "The request is too long for the AI model.");
      } else {
        json result = answer_to(generator, line, id);
        ok = result.is_string() ? answer(out, id, "error", result.get<std::string>())
                                : answer(out, id, "content", result["content"].get<std::string>());
      }
      if (!ok) break;  // nobody reads the answers any more
    }
  }
  llama_backend_free();
  return 0;
}
