// The process entry: wires the back end to the desktop shell and ends the process after the
// exit steps.
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "core/dispatch.hpp"
#include "core/instance.hpp"
#include "platform/shell.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"

namespace {

std::unique_ptr<app::Shared> shared;

}  // namespace

int main(int argc, char** argv) {
  app::platform::Handlers handlers;
  handlers.setup = [](app::Host& host) -> app::Done {
    // Another copy runs on these settings: it was asked to show its console; this one ends
    // before it reads or writes anything.
    if (!app::claim_instance(host)) {
      host.exit(0);
      return {};
    }
    auto built = app::setup_app(host);
    if (!built) return std::unexpected(built.error());
    shared = std::move(*built);
    return {};
  };
  handlers.close_requested = [](app::Host& host, const std::string& label) { app::on_close_requested(host, label); };
  handlers.ipc = [](app::Host& host, std::string window, std::string channel, app::json args,
                    std::function<void(app::Reply)> respond) {
    app::ipc_command(host, *shared, std::move(window), std::move(channel), std::move(args), std::move(respond));
  };
  handlers.exiting = [] {
    if (shared) app::on_exit(*shared);
  };
  handlers.test_op = [](app::Host& host, const app::json& request) -> std::optional<app::Reply> {
    if (request.value("op", "") == "create-main") {
      if (auto done = app::create_main(host); !done) return std::unexpected(done.error());
      return app::json();
    }
    return std::nullopt;
  };
  int code = app::platform::run_shell(argc, argv, std::move(handlers));
  // Worker tasks may still be running or waiting; the process ends here without unwinding the
  // state they use, so nothing is torn down under them.
  std::fflush(nullptr);
  ::_exit(code);
}
