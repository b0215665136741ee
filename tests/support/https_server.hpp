#pragma once
// The local HTTPS test server (https_server.mjs) for GoogleTest: started as a node child process,
// reached on 127.0.0.1 with its own certificate, stopped when the object goes.
//
//   test::HttpsServer server;                          // ~0.3 s: node start and one certificate
//   test::server();                                    // or the test program's one server
//   app::net::set_test_ca_file(server.ca_file);        // trust it (and nothing else)
//   server.put("kjv.db", bytes);                       // under its root folder
//   auto reply = app::net::get_json(server.url("/files/catalog.json"));
//   server.log();                                      // [{method, path, headers}] so far
//
// Link the target https_test_server (tests/support/CMakeLists.txt) to get the node and script
// paths. Routes: see https_server.mjs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

extern char** environ;

namespace test {

class HttpsServer {
 public:
  std::string origin;                 // https://127.0.0.1:<port>
  int port = 0;
  std::filesystem::path ca_file;      // the run's certificate
  std::filesystem::path root;         // files served under /files/ and the other file routes
  std::filesystem::path log_file;

  HttpsServer() {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {SELVANE_NODE, SELVANE_HTTPS_SERVER, nullptr};
    int rc = posix_spawn(&pid_, SELVANE_NODE, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];  // the server ends when this closes, also when the test process dies
    if (rc != 0) throw std::runtime_error("could not start node");
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the HTTPS test server did not start");
    auto started = nlohmann::json::parse(line);
    port = started["port"].get<int>();
    origin = started["origin"].get<std::string>();
    ca_file = started["caFile"].get<std::string>();
    root = started["root"].get<std::string>();
    log_file = started["logFile"].get<std::string>();
  }

  ~HttpsServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(const std::string& path) const { return origin + path; }

  void put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << bytes;
  }

  // Every request so far, oldest first.
  nlohmann::json log() const {
    nlohmann::json entries = nlohmann::json::array();
    std::ifstream in(log_file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
    }
    return entries;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// The one server of a test program, started on first use and stopped when the program ends.
inline HttpsServer& server() {
  static HttpsServer instance;
  return instance;
}

}  // namespace test
