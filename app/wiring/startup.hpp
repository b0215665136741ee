#pragma once
// Start-up, the windows that exist from the first moment, window events and the exit steps.
//
//   auto shared = setup_app(host);     // on the main thread, inside the shell's set-up
//   ...                                 // event loop; close of "main" -> host.exit(0)
//   on_exit(*shared);                   // after the loop, before the process ends
//
// Threads: everything here runs on the main thread. The console's own windows are made in
// core/console_windows.hpp, which "run-bootstrap" also calls from its task.
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "core/console_windows.hpp"
#include "core/host.hpp"
#include "core/json.hpp"
#include "wiring/shared.hpp"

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

// The output size from the styles' `output` section: whole numbers from 2 to 8192 only,
// 1920 x 1080 otherwise (each side on its own).
std::pair<double, double> output_size(const json& output);

}  // namespace app
