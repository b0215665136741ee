#pragma once
// The start-up handshake between the splash window and the hidden console "main":
//
//   (set-up)                      -> "main" is created hidden and starts loading at once
//   splash  "run-bootstrap"       -> links a fresh reply slot ("main" made if still missing), waits;
//                                    a console that reported before the first call answers it at once
//   console "bootstrap-progress"  -> relayed to "splash" as "splash-bootstrap-progress"
//   console "bootstrap-complete" / "bootstrap-failed" -> fills the slot, the wait answers
//   splash  "splash-finished"     -> shows and focuses "main", closes "splash"
//   (none)  "cancel-bootstrap"    -> closes "main", which ends the application
//
// The wait gives up after 120 s without word from the console ("Startup timed out"); every
// progress report starts the 120 s again, so engine checks that report for minutes are not cut
// short, but never past 5 minutes in all: a model that takes longer to load or download goes on
// with the console shown, its status bar reporting the engine. A later "run-bootstrap" replaces the slot and the earlier wait ends with
// "Startup was cancelled".
//
// The application never stays up without a visible window: when "main" is missing at
// "splash-finished" the application ends (status 1). Closing the splash by hand opens the
// console at once (creating it when "run-bootstrap" has not yet), shown as far as its start
// sequence got.
//
// Threads: the arms run on pool workers; the slot's lock is held only to store or take the
// sender, never during the wait.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <span>

#include "core/channel.hpp"
#include "core/shared_part.hpp"

namespace app {

inline constexpr std::chrono::seconds kStartupQuietLimit{120};
inline constexpr std::chrono::minutes kStartupOverallLimit{5};

// The arms of core/channels.cpp: "run-bootstrap", "bootstrap-progress", "bootstrap-complete",
// "bootstrap-failed", "splash-finished", "cancel-bootstrap".
Reply run_bootstrap(Call& call);
Reply bootstrap_progress(Call& call);
Reply bootstrap_complete(Call& call);
Reply bootstrap_failed(Call& call);
Reply splash_finished(Call& call);
Reply cancel_bootstrap(Call& call);

// Waits for the console's answer on `result`; `heard` holds the steady-clock time (in ticks of
// std::chrono::steady_clock::duration) of the latest sign of life, and the wait ends when
// `quiet_limit` passes without a newer one, or `overall_limit` after the wait began whatever was
// heard. Null on success, else the rejection text.
Reply wait_for_console(std::future<BootstrapResult>& result, const std::atomic<std::int64_t>& heard,
                       std::chrono::steady_clock::duration quiet_limit,
                       std::chrono::steady_clock::duration overall_limit = kStartupOverallLimit);

// "splash-finished": show and focus "main", then close "splash"; with no "main" the
// application ends instead of running on without a window.
void finish_splash(Host& host);

// The close request of "splash" (by the user or by finish_splash): when the console is not
// shown by then, it is created if need be and shown; when it cannot be created the application
// ends with status 1.
void on_splash_closed(Host& host);

}  // namespace app
