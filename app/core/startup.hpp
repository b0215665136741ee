#pragma once
// Start-up, the windows that exist from the first moment, window events and the exit steps.
//
//   auto shared = setup_app(host);     // on the main thread, inside the shell's set-up
//   ...                                 // event loop; close of "main" -> host.exit(0)
//   on_exit(*shared);                   // after the loop, before the process ends
//
// Threads: everything here runs on the main thread except create_main, which "run-bootstrap"
// calls from its task (the host posts the window work to the main thread).
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "core/host.hpp"
#include "core/json.hpp"
#include "core/shared.hpp"

namespace app {

// Resolves the folders and builds every component in order; nothing is kept on failure.
std::expected<std::unique_ptr<Shared>, std::string> build_state(Host& host);

// build_state, then the hidden "live" window at the output size, the visible "splash" and the
// hidden console "main", which starts loading at once.
std::expected<std::unique_ptr<Shared>, std::string> setup_app(Host& host);

// Window close requests: closing "main" ends the application with status 0.
void on_close_requested(Host& host, const std::string& label);

// The exit steps: stop the speech worker (at most 5 s) and kill the AI helper when it is free.
void on_exit(Shared& shared);

// "main" (hidden, "index.html?bootstrap=1"); an existing "main" is kept as it is.
Done create_main(Host& host);
// "splash" (visible, "splash.html"); always a new window.
Done create_splash(Host& host);

// The output size from the styles' `output` section: whole numbers from 2 to 8192 only,
// 1920 x 1080 otherwise (each side on its own).
std::pair<double, double> output_size(const json& output);

}  // namespace app
