#pragma once
// The desktop shell over GTK 3 + WebKitGTK 4.1: the event loop, the windows, the app:// pages and
// the `ipc` command. This header is free of toolkit types so the back end can include it.
//
// Pages get one native object at document start, before any page script:
//
//   window.__selvane__ = {
//     label,                          // this window's label
//     invoke(channel, args) -> Promise // the `ipc` command; resolves with the reply, rejects with
//                                      // an Error whose message is the back end's sentence
//     listen(event, callback) -> Promise<id>  // callback(payload) for events to this window/all
//     unlisten(id) -> Promise<void>
//     assetUrl(path) -> string         // URL of a local file inside the allowed asset folder
//   }
//
// Options on the command line (all test-only):
//   --test-control=<socket path>  a control socket for real-window tests (see test_control.hpp)
//   --resources-dir=<dir>         replaces the resource folder; honoured only with --test-control
//   --test-pages=<dir>            pages found there are served before the embedded ones;
//                                 honoured only with --test-control
//   --test-ca-file=<pem>          the only certificate authority HTTPS transfers trust (a test
//                                 server's own); honoured only with --test-control
//   --test-model-catalog=<json>   model files of a test in place of catalogue entries (see
//                                 models::use_test_catalogue); honoured only with --test-control
// With --test-control the build's own service address is never used.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "../channel.hpp"
#include "../host.hpp"
#include "../json.hpp"

namespace app::platform {

struct Handlers {
  // Runs once on the main thread when the loop starts; an error ends the process (status 1)
  // before any window shows.
  std::function<Done(Host&)> setup;
  // A window was asked to close (by the user or Host::close); the close goes ahead.
  std::function<void(Host&, const std::string& label)> close_requested;
  // One `ipc` call from the page of `window`. Called on the main thread; must return at once and
  // call `respond` exactly once, from any thread.
  std::function<void(Host&, std::string window, std::string channel, json args, std::function<void(Reply)> respond)>
      ipc;
  // After the loop ended, on the main thread, before the process exits.
  std::function<void()> exiting;
  // Test-control requests that the shell does not know itself (for example "create-main").
  std::function<std::optional<Reply>(Host&, const json& request)> test_op;
};

// Runs the application; returns the exit status asked for with Host::exit.
int run_shell(int argc, char** argv, Handlers handlers);

}  // namespace app::platform
