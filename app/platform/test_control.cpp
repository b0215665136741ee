/*
 * Answers JSON requests from a Unix socket with calls on the Host. start_test_control binds the
 * socket and leaves an acceptor thread running, which gives each connection its own reading thread
 * in serve. That thread cuts the stream into lines and hands each to a worker, which runs handle
 * and writes the reply back under a lock shared by the connection. Replies may overtake one
 * another, so a client matches them by id. The dialog answer is shared with the file dialogs: a
 * request stores it and take_dialog_answer removes it, both under dialog_mutex.
 */
#include "test_control.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "../tasks.hpp"

namespace app::platform {

namespace {

std::mutex dialog_mutex;
// Three states: outer empty means no answer is waiting, outer set with an empty inner means the
// dialog is dismissed, and both set gives the chosen path.
std::optional<std::optional<std::filesystem::path>> dialog_answer;

// Invalid UTF-8 is replaced instead of throwing. The result has no raw line break, since breaks
// inside strings are escaped, so it fits the one-line protocol and can also be pasted into a
// script as a literal.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Runs on a worker thread, several at a time. A missing "op" or "window" is read as an empty
// string.
Reply handle(TestControl& control, const json& request) {
  Host& host = *control.host;
  std::string op = request.value("op", "");
  std::string window = request.value("window", "");
  if (op == "windows") {
    json list = json::array();
    for (const auto& w : host.windows()) {
      list.push_back({{"label", w.label}, {"visible", w.visible}, {"x", w.x}, {"y", w.y}, {"width", w.width},
                      {"height", w.height}, {"minimized", w.minimized}});
    }
    return list;
  }
  if (op == "eval") return host.run_script(window, request.value("script", ""));
  if (op == "ipc") {
    json args = request.contains("args") ? request["args"] : json::array();
    // The script catches the rejection itself and wraps both outcomes in an object, so a refusal
    // by the back end can be told from a script that failed to run.
    std::string script =
        "try { return { ok: true, value: await window.__selvane__.invoke(" + compact(request.value("channel", "")) +
        ", " + compact(args) +
        ") }; } catch (e) { return { ok: false, error: (e && e.message !== undefined) ? e.message : String(e) }; }";
    auto result = host.run_script(window, script);
    if (!result) return result;
    if (!result->is_object()) return std::unexpected("The page gave no answer.");
    // A key absent from the object reads as null here: a missing "value" becomes a null reply, and
    // a missing "error" becomes an empty error text.
    if ((*result)["ok"] == true) return (*result)["value"];
    return std::unexpected((*result)["error"].is_string() ? (*result)["error"].get<std::string>() : "");
  }
  if (op == "emit") {
    host.emit(window, request.value("event", ""), request.contains("payload") ? request["payload"] : json());
    return nullptr;
  }
  if (op == "create-window") {
    // Each option left out keeps the default of WindowOptions, except the label, which becomes
    // empty, and the url, which becomes index.html.
    const json& given = request.contains("options") ? request["options"] : json::object();
    WindowOptions options;
    options.label = given.value("label", "");
    options.url = given.value("url", "index.html");
    options.title = given.value("title", options.title);
    options.width = given.value("width", options.width);
    options.height = given.value("height", options.height);
    options.visible = given.value("visible", options.visible);
    options.decorations = given.value("decorations", options.decorations);
    options.transparent = given.value("transparent", options.transparent);
    options.offscreen = given.value("offscreen", options.offscreen);
    options.focus = given.value("focus", options.focus);
    if (auto done = host.create_window(options); !done) return std::unexpected(done.error());
    return nullptr;
  }
  if (op == "snapshot") {
    auto image = host.snapshot(window);
    if (!image) return std::unexpected(image.error());
    json center = json::array();
    if (image->width && image->height) {
      // Four bytes per pixel, rows without padding. For a 5 by 3 image the centre is row 1, column
      // 2: (1 * 5 + 2) * 4 = byte 28. The cast comes before the multiplication so that large
      // images are counted in size_t. An image with no pixels skips this and answers an empty
      // centre.
      std::size_t at = (static_cast<std::size_t>(image->height / 2) * image->width + image->width / 2) * 4;
      for (int i = 0; i < 4; ++i) center.push_back(image->bgra[at + i]);
    }
    return json{{"width", image->width}, {"height", image->height}, {"center", center}};
  }
  if (op == "close") {
    host.close(window);
    return nullptr;
  }
  if (op == "answer-next-dialog") {
    const json& path = request.contains("path") ? request["path"] : json();
    if (!path.is_null() && !path.is_string()) return std::unexpected("The dialog answer must be a path or null.");
    std::scoped_lock lock(dialog_mutex);
    // The right side is itself an optional, so a null path sets the outer optional with an empty
    // inner one: "dismissed", not "no answer". A second request before any dialog replaces the
    // first answer.
    dialog_answer = path.is_string() ? std::optional<std::filesystem::path>(path.get<std::string>()) : std::nullopt;
    return nullptr;
  }
  // Asked last, so the operations above win over one of the same name there. An empty result means
  // the name is unknown there too.
  if (control.more) {
    if (auto answer = control.more(host, request)) return *answer;
  }
  return std::unexpected("Unknown test-control request: " + op);
}

// The workers share ownership of the write lock, because they can still be sending after this
// function has returned.
void serve(TestControl& control, int connection) {
  auto write_lock = std::make_shared<std::mutex>();
  std::string buffer;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(connection, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    // One read may hold several requests or part of one. With one full line and half of the next
    // in the buffer, the first is handed on and the half waits for more bytes. An unfinished line
    // at the end of the stream is dropped.
    for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      // Each request on its own worker, so a slow script does not hold up the others.
      spawn([&control, connection, write_lock, line] {
        // With exceptions turned off, bad JSON gives a discarded value, which is answered below
        // with a null id.
        json request = json::parse(line, nullptr, false);
        json answer;
        if (request.is_discarded() || !request.is_object()) {
          answer = {{"id", nullptr}, {"ok", false}, {"error", "The request is not a JSON object."}};
        } else {
          Reply reply = handle(control, request);
          answer = {{"id", request.contains("id") ? request["id"] : json()}, {"ok", reply.has_value()}};
          if (reply) {
            answer["value"] = *reply;
          } else {
            answer["error"] = reply.error();
          }
        }
        std::string text = compact(answer) + "\n";
        // Held until the whole line is out, since a long answer may take several sends and another
        // worker's bytes must not land in between.
        std::scoped_lock lock(*write_lock);
        const char* cursor = text.data();
        std::size_t left = text.size();
        while (left > 0) {
          // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
          // default ends the process. As it is, send fails and the rest of this answer is given
          // up.
          ssize_t sent = ::send(connection, cursor, left, MSG_NOSIGNAL);
          if (sent < 0 && errno == EINTR) continue;
          if (sent <= 0) break;
          cursor += sent;
          left -= static_cast<std::size_t>(sent);
        }
      });
    }
  }
  // The connection stays open until the process ends: answers still in flight may write to it.
}

}  // namespace

std::optional<std::optional<std::filesystem::path>> take_dialog_answer() {
  std::scoped_lock lock(dialog_mutex);
  // Leaves the outer optional empty, so one stored answer serves one dialog.
  return std::exchange(dialog_answer, std::nullopt);
}

std::expected<std::unique_ptr<TestControl>, std::string> start_test_control(const std::string& path, Host& host,
                                                                             TestOp more) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the terminating zero copied below needs a byte of its own.
  if (path.size() >= sizeof address.sun_path) return std::unexpected("The socket path is too long.");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(std::strerror(errno));
  ::unlink(path.c_str());
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
    // Read before the close, which may change errno.
    std::string error = std::strerror(errno);
    ::close(listener);
    return std::unexpected(error);
  }
  auto control = std::make_unique<TestControl>();
  control->listener = listener;
  control->host = &host;
  control->more = std::move(more);
  // The fields are filled before the acceptor starts, as its threads read them without a lock. The
  // pointer stays good when the unique_ptr moves to the caller, because the object itself does not
  // move.
  TestControl* raw = control.get();
  control->acceptor = std::jthread([raw] {
    for (;;) {
      int connection = ::accept4(raw->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::thread([raw, connection] { serve(*raw, connection); }).detach();
    }
  });
  control->acceptor.detach();
  return control;
}

}  // namespace app::platform
