#include "core/dispatch.hpp"

#include <cstdio>
#include <span>
#include <unordered_map>

#include "core/json_text.hpp"
#include "core/tasks.hpp"

namespace app {
namespace {

using Arms = std::unordered_map<std::string_view, const Channel*>;

const Arms& arms() {
  static const Arms map = [] {
    Arms built;
    for (auto table : channel_tables()) {
      for (const Channel& channel : table) {
        if (!built.emplace(channel.name, &channel).second) {
          std::fprintf(stderr, "Channel %.*s is served twice; the first arm is used\n",
                       static_cast<int>(channel.name.size()), channel.name.data());
        }
      }
    }
    return built;
  }();
  return map;
}

}  // namespace

bool runs_in_order(std::string_view channel) {
  auto found = arms().find(channel);
  return found != arms().end() && found->second->ordered;
}

std::optional<json> reports_unavailable(std::string_view channel) {
  if (channel == "request-microphone-access") return json{{"ok", false}, {"status", "unavailable"}};
  return std::nullopt;
}

Reply dispatch(Host& host, const std::string& window, Shared& shared, std::string_view channel, const json& args) {
  // A NUL ends a text for SQLite and for the page's error message: "\u0000" searched for every
  // verse and cut error sentences short. No channel takes one.
  if (channel.find('\0') != std::string_view::npos || holds_nul(args)) {
    return std::unexpected(std::string("Text sent to the app must not contain NUL characters."));
  }
  auto found = arms().find(channel);
  if (found == arms().end()) {
    if (auto canned = reports_unavailable(channel)) return *canned;
    return std::unexpected("This feature is not available in this build yet (" + std::string(channel) + ").");
  }
  static const json no_args = json::array();
  Call call{host, window, shared, args.is_array() ? args : no_args, channel};
  return found->second->arm(call);
}

void ipc_command(Host& host, Shared& shared, std::string window, std::string channel, json args,
                 std::function<void(Reply)> respond) {
  // An `ordered` row keeps the operator's order (sends and clears reach the outputs, and the
  // remembered payload, as they were made); every other call runs as a task of its own.
  bool ordered = runs_in_order(channel);
  auto task = [&host, &shared, window = std::move(window), channel = std::move(channel), args = std::move(args),
               respond = std::move(respond)] {
    Reply reply;
    try {
      reply = dispatch(host, window, shared, channel, args);
    } catch (...) {
      reply = std::unexpected(exception_text(std::current_exception()));
    }
    respond(std::move(reply));
  };
  if (ordered) {
    run_in_order(std::move(task));
  } else {
    spawn(std::move(task));
  }
}

}  // namespace app
