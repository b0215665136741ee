#include "core/bootstrap.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/host.hpp"
#include "core/console_windows.hpp"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ticks() { return Clock::now().time_since_epoch().count(); }

// Takes the sender out of the slot (leaving it empty) and answers it. Before any
// "run-bootstrap" the outcome is kept for it; once one has come, a report without a waiter
// (a second "bootstrap-complete") is a no-op.
void complete(Shared& shared, BootstrapResult result) {
  auto sender = bootstrap_of(shared).with([&](BootstrapSlot& slot) {
    std::optional<std::promise<BootstrapResult>> taken = std::move(slot.waiter);
    slot.waiter.reset();
    if (!taken && !slot.asked && !slot.early) slot.early = std::move(result);
    return taken;
  });
  if (!sender) return;
  try {
    sender->set_value(std::move(result));
  } catch (const std::future_error&) {
    // Already answered: nothing more to say.
  }
}

}  // namespace

Reply run_bootstrap(Call& call) {
  std::promise<BootstrapResult> sender;
  auto result = sender.get_future();
  bootstrap_heard_of(call.shared).store(now_ticks());
  // Replacing the slot drops the earlier sender, whose wait then ends as cancelled. A console
  // that finished before this call answers it at once.
  bootstrap_of(call.shared).with([&](BootstrapSlot& slot) {
    slot.asked = true;
    if (slot.early) {
      sender.set_value(std::move(*slot.early));
      slot.early.reset();
    } else {
      slot.waiter = std::move(sender);
    }
  });
  if (auto made = create_main(call.host); !made) return std::unexpected(made.error());
  return wait_for_console(result, bootstrap_heard_of(call.shared), kStartupQuietLimit, kStartupOverallLimit);
}

Reply bootstrap_progress(Call& call) {
  bootstrap_heard_of(call.shared).store(now_ticks());
  call.host.emit("splash", "splash-bootstrap-progress", arg(call.args, 0));
  return nullptr;
}

Reply bootstrap_complete(Call& call) {
  complete(call.shared, {});
  return nullptr;
}

Reply bootstrap_failed(Call& call) {
  complete(call.shared, std::unexpected(text(call.args, 0)));
  return nullptr;
}

Reply splash_finished(Call& call) {
  finish_splash(call.host);
  return nullptr;
}

Reply cancel_bootstrap(Call& call) {
  if (call.host.has_window("main")) call.host.close("main");
  return json{{"ok", true}};
}

Reply wait_for_console(std::future<BootstrapResult>& result, const std::atomic<std::int64_t>& heard,
                       Clock::duration quiet_limit, Clock::duration overall_limit) {
  const Clock::time_point cap = Clock::now() + overall_limit;
  for (;;) {
    Clock::time_point last{Clock::duration(heard.load())};
    if (result.wait_until(std::min(last + quiet_limit, cap)) == std::future_status::ready) break;
    // A report that arrived during the wait moves the limit on, but never past the cap; the
    // console then goes on starting in view, its status bar telling what it still waits for.
    if (Clock::now() >= cap) return std::unexpected("Startup timed out");
    Clock::time_point latest{Clock::duration(heard.load())};
    if (latest == last && Clock::now() >= last + quiet_limit) return std::unexpected("Startup timed out");
  }
  try {
    BootstrapResult outcome = result.get();
    if (!outcome) return std::unexpected(outcome.error());
    return nullptr;
  } catch (const std::future_error&) {
    return std::unexpected("Startup was cancelled");
  }
}

void finish_splash(Host& host) {
  if (!host.has_window("main")) {
    // Without the console the splash would close onto nothing and leave a process with no
    // window; end it with a failure status instead.
    std::fprintf(stderr, "The console window could not be opened; Selvane Bible App ends.\n");
    host.exit(1);
    return;
  }
  host.show("main");
  host.focus("main");
  if (host.has_window("splash")) host.close("splash");
}

void on_splash_closed(Host& host) {
  auto main = host.window_info("main");
  if (main && main->visible) return;
  // The operator closed the splash by hand: they want the console now, not a quit. It is shown
  // as far as it got (the start sequence goes on in it); only a console that cannot be opened
  // ends the application, as nothing would be left on screen.
  if (auto made = create_main(host); !made) {
    std::fprintf(stderr, "The console window could not be opened (%s); Selvane Bible App ends.\n", made.error().c_str());
    host.exit(1);
    return;
  }
  host.show("main");
  host.focus("main");
}

}  // namespace app
