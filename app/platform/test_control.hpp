#pragma once
// A control socket for the real-window tests, opened only with --test-control=<path>.
// One JSON request per line, one JSON answer per line, answered in any order:
//
//   {"id": 1, "op": "windows"}                                -> [{label, visible, x, y, width, height, minimized}]
//   {"id": 2, "op": "eval", "window": "splash", "script": "return document.title"}
//                                                               -> the value the script returns (awaited)
//   {"id": 3, "op": "ipc", "window": "splash", "channel": "get-app-info", "args": []}
//                                                               -> the reply, through the page's own bridge
//   {"id": 4, "op": "emit", "window": "main", "event": "x", "payload": {}}   -> null
//   {"id": 5, "op": "close", "window": "main"}                -> null (a close request, as by the user)
//   {"id": 6, "op": "snapshot", "window": "ndi"}              -> {width, height, center: [b, g, r, a]}
//   {"id": 7, "op": "create-window", "options": {label, url, title, width, height, visible, decorations,
//                                             transparent, offscreen, focus}}  -> null
//   {"id": 8, "op": "answer-next-dialog", "path": "/tmp/x.json"}  -> null: the next file dialog shows
//                                             nothing and answers with that path ("path": null: dismissed)
//   {"id": 9, "op": "message-dialogs"}                       -> [{title, text, buttons, visible}]: the
//                                             shell's own message dialogs that are open
//   {"id": 10, "op": "answer-message-dialog", "button": "Close"} -> null: that button of an open
//                                             message dialog clicked
//   other ops go to the application (for example "create-main")
//
// Answers: {"id", "ok": true, "value"} or {"id", "ok": false, "error": text}.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/channel.hpp"
#include "core/host.hpp"

namespace app::platform {

using TestOp = std::function<std::optional<Reply>(Host&, const json& request)>;

struct TestControl {
  int listener = -1;
  Host* host = nullptr;
  TestOp more;
  std::jthread acceptor;
};

std::expected<std::unique_ptr<TestControl>, std::string> start_test_control(const std::string& path, Host& host,
                                                                             TestOp more);

// The answer set by "answer-next-dialog", taken once by the next file dialog: a path, or an
// empty optional for a dismissed dialog. Nothing when no answer is waiting (the real dialog
// shows). Only the control socket sets it, and it exists only with --test-control.
std::optional<std::optional<std::filesystem::path>> take_dialog_answer();

}  // namespace app::platform
