#include "dispatch.hpp"

#include <cstdio>
#include <span>
#include <unordered_map>

#include "ai/notes.hpp"
#include "app_info.hpp"
#include "bible.hpp"
#include "bible_catalog.hpp"
#include "bootstrap.hpp"
#include "commands.hpp"
#include "json_text.hpp"
#include "models/download.hpp"
#include "ndi_output.hpp"
#include "outputs.hpp"
#include "profiles/profiles.hpp"
#include "service/channels.hpp"
#include "speech.hpp"
#include "store.hpp"
#include "tasks.hpp"
#include "topic_search.hpp"

namespace app {
namespace {

// Every area's channel table; add one line per area.
std::span<const std::span<const Channel>> tables() {
  static const std::span<const Channel> all[] = {
      app_info_channels(),
      bible_channels(),
      bible_catalog_channels(),
      bootstrap_channels(),
      store_channels(),
      output_channels(),
      command_channels(),
      ndi_channels(),
      speech_channels(),
      topic_channels(),
      ai::ai_channels(),
      profile_channels(),
      models::download_channels(),
      hub::hub_channels(),
  };
  return all;
}

using Arms = std::unordered_map<std::string_view, Arm>;

const Arms& arms() {
  static const Arms map = [] {
    Arms built;
    for (auto table : tables()) {
      for (const Channel& channel : table) {
        if (!built.emplace(channel.name, channel.arm).second) {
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
  return found->second(call);
}

void ipc_command(Host& host, Shared& shared, std::string window, std::string channel, json args,
                 std::function<void(Reply)> respond) {
  // The output commands keep the operator's order (sends and clears reach the outputs, and the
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
