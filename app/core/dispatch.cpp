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

namespace {

// The arm's reply and what must be done before it is given.
struct Answer {
  Reply reply;
  std::function<void()> before_reply;
};

Answer answer(Host& host, const std::string& window, Shared& shared, std::string_view channel, const json& args) {
  // A NUL ends a text for SQLite and for the page's error message: "\u0000" searched for every
  // verse and cut error sentences short. No channel takes one.
  if (channel.find('\0') != std::string_view::npos || holds_nul(args)) {
    return {std::unexpected(std::string("Text sent to the app must not contain NUL characters.")), {}};
  }
  auto found = arms().find(channel);
  if (found == arms().end()) {
    if (auto canned = reports_unavailable(channel)) return {*canned, {}};
    return {std::unexpected("This feature is not available in this build yet (" + std::string(channel) + ")."), {}};
  }
  static const json no_args = json::array();
  Call call{host, window, shared, args.is_array() ? args : no_args, channel};
  Reply reply = found->second->arm(call);
  return {std::move(reply), std::move(call.before_reply)};
}

// Runs `before_reply` and gives the reply; an exception there is written to standard error.
void finish(Answer answer, const std::function<void(Reply)>& respond) {
  if (answer.before_reply) {
    try {
      answer.before_reply();
    } catch (...) {
      std::fprintf(stderr, "Finishing a call failed: %s\n", exception_text(std::current_exception()).c_str());
    }
  }
  respond(std::move(answer.reply));
}

}  // namespace

Reply dispatch(Host& host, const std::string& window, Shared& shared, std::string_view channel, const json& args) {
  Answer done = answer(host, window, shared, channel, args);
  if (done.before_reply) done.before_reply();
  return std::move(done.reply);
}

void ipc_command(Host& host, Shared& shared, std::string window, std::string channel, json args,
                 std::function<void(Reply)> respond) {
  // An `ordered` row keeps the operator's order (sends and clears reach the outputs, and the
  // remembered payload, as they were made); every other call runs as a task of its own. What
  // an ordered reply waits for runs beside the queue, so the next call in order does not wait.
  bool ordered = runs_in_order(channel);
  auto task = [&host, &shared, ordered, window = std::move(window), channel = std::move(channel),
               args = std::move(args), respond = std::move(respond)]() mutable {
    Answer done;
    try {
      done = answer(host, window, shared, channel, args);
    } catch (...) {
      done = {std::unexpected(exception_text(std::current_exception())), {}};
    }
    if (ordered && done.before_reply) {
      spawn([done = std::move(done), respond = std::move(respond)]() mutable { finish(std::move(done), respond); });
    } else {
      finish(std::move(done), respond);
    }
  };
  if (ordered) {
    run_in_order(std::move(task));
  } else {
    spawn(std::move(task));
  }
}

}  // namespace app
