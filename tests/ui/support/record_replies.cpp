// Records what the real dispatcher answers, for the page tests' stand-in back ends to serve:
// the channels the console calls at start on a fresh install, the dispatcher's own answers for
// a channel no area serves, the Output pane's display replies (the displays as listed, the
// question before live output covers the console, the refusals of a target that is missing or
// gone), and the speech-model screens with both models downloaded, as each is chosen. The build runs it and writes the JSON file that tests/ui/support/recorded.mjs reads,
// so a reply whose shape or sentence changes here changes under the page tests too.
//
//   record_replies <out.json>
//
// A reply is recorded as its JSON value, a refusal as {"__reject": sentence}. Paths under the
// test folders are written as the installed application would name them, so that a recording
// is the same on every build.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"
#include "models/catalog.hpp"
#include "outputs/outputs.hpp"

namespace {

using app::json;

// The stand-in Settings back end's displays: a named primary and an unnamed second display.
const std::vector<app::Monitor> kTwoDisplays = {{std::string("HDMI-1"), 0, 0, 1920, 1080, 1},
                                                {std::nullopt, 1920, 0, 1280, 720, 1}};
const std::vector<app::Monitor> kOneDisplay = {kTwoDisplays[0]};

struct Recorder {
  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  std::vector<app::Monitor> screens;
  std::size_t console_on = 0;

  explicit Recorder(std::vector<app::Monitor> list, std::size_t console = 0) : screens(std::move(list)), console_on(console) {
    fake.add_bible_db();
    fake.host.monitors = [this] { return screens; };
    fake.host.primary_monitor = []() -> std::optional<std::size_t> { return 0; };
    fake.host.window_monitor = [this](const std::string& label) -> std::optional<std::size_t> {
      if (label == "main") return console_on;
      return std::nullopt;
    };
    shared = std::move(*app::build_state(fake.host));
  }

  json call(std::string_view channel, json args = json::array()) {
    auto reply = app::dispatch(fake.host, "main", *shared, channel, args);
    json recorded = reply ? *reply : json{{"__reject", reply.error()}};
    return placeless(recorded);
  }

  // The console window, inside the display it is on.
  void open_console() {
    app::WindowOptions options;
    options.label = "main";
    options.url = "index.html";
    options.width = 1200;
    options.height = 700;
    options.x = screens.at(console_on).x + 40;
    options.y = 40;
    (void)fake.host.create_window(options);
  }

  std::int64_t id(std::size_t at) { return static_cast<std::int64_t>(app::monitor_id(screens.at(at))); }

  // Replaces the temporary folders in every text by the installed application's folders.
  json placeless(json value) {
    if (value.is_string()) {
      auto text = value.get<std::string>();
      const std::vector<std::pair<std::string, std::string>> places = {
          {fake.host.folders.resources.string(), "/opt/selvane-bible"},
          {fake.host.folders.home.value_or(fake.root.path / "home").string(), "/home/user"},
          {fake.root.path.string(), "/home/user/.selvane"},
      };
      for (const auto& [from, to] : places) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
          text.replace(at, from.size(), to);
        }
      }
      return text;
    }
    if (value.is_structured()) {
      for (auto& item : value) item = placeless(item);
    }
    return value;
  }
};

// The console's start calls on a fresh install. A download is not started here (it would reach
// the network), and the sound inputs and the fonts are this machine's: those stay with the
// stand-in's own answers.
json fresh_install() {
  Recorder r(kOneDisplay);
  json out = json::object();
  for (const char* channel : {"get-settings-status", "get-app-info", "get-displays", "get-live-verse",
                              "get-live-output-state", "get-ndi-status", "get-stt-status", "list-stt-models",
                              "check-stt-health", "list-llm-models", "check-llm-health",
                              "get-remote-bible-catalog", "list-profile-summaries", "get-hub-status",
                              "hub-contact-purposes"}) {
    out[channel] = r.call(channel);
  }
  out["set-stt-model"] = r.call("set-stt-model", json::array({json{{"modelId", "small.en"}}}));
  // The splash's handshake, with no start-up waiting on it.
  Recorder splash(kOneDisplay);
  for (const char* channel : {"bootstrap-progress", "bootstrap-complete", "bootstrap-failed"}) {
    out[channel] = splash.call(channel);
  }
  return out;
}

// Network video without its runtime, a translation the library does not hold, and the profile
// library's refusals.
json refusals() {
  Recorder r(kOneDisplay);
  return json{{"ndi-unavailable", r.call("toggle-ndi", json::array({true}))},
              {"ndi-status", r.call("get-ndi-status")},
              {"unknown-translation", r.call("get-books", json::array({"eng_none"}))},
              {"profile-unnamed", r.call("load-profile", json::array({""}))},
              {"profile-missing", r.call("load-profile", json::array({"Nowhere"}))},
              {"profile-save-unnamed", r.call("save-profile", json::array({json::object()}))}};
}

// The console's own writes and output commands, answered as they are after start-up.
json console() {
  Recorder r(kOneDisplay);
  json verse{{"reference", "John 3:16"}, {"text", "For God so loved the world"}, {"translationId", "eng_kjv"},
             {"bookId", "JHN"}, {"chapter", 3}, {"verse", 16}};
  json out = json::object();
  out["set-app-state"] = r.call("set-app-state", json::array({json{{"lastVerse", 16}}}));
  // A star: one bookmark added, as the console sends it.
  json bookmark{{"translationId", "eng_kjv"}, {"bookId", "JHN"}, {"bookName", "John"}, {"chapter", 3}, {"verse", 16},
                {"reference", "John 3:16"}, {"text", "For God so loved the world"}};
  out["change-bookmark"] = r.call("change-bookmark", json::array({json{{"add", bookmark}}}));
  out["send-to-preview"] = r.call("send-to-preview", json::array({verse}));
  out["send-to-live"] = r.call("send-to-live", json::array({verse}));
  for (const char* channel : {"clear-preview-output", "clear-live-output", "clear-output"}) out[channel] = r.call(channel);
  return out;
}

// A verse sent live while the live output's page is left stopped: the refusal, and what
// "update-live" tells the console the live output still holds (John 3:16, sent before).
json live_page_stopped() {
  Recorder r(kOneDisplay);
  bool stopped = false;
  r.fake.host.page_stopped = [&](const std::string& label) {
    return label == "live" && stopped ? std::optional<std::string>("The page of the live output stopped.") : std::nullopt;
  };
  json held{{"translationId", "eng_kjv"}, {"bookId", "JHN"}, {"bookName", "John"}, {"chapter", 3}, {"verse", 16},
            {"text", "For God so loved the world"}};
  json next = held;
  next["verse"] = 17;
  next["text"] = "For God sent not his Son into the world";
  r.call("send-to-live", json::array({held}));
  stopped = true;
  json out = json::object();
  out["send-to-live"] = r.call("send-to-live", json::array({next}));
  out["update-live"] = r.placeless(r.fake.emitted("main", "update-live").back().payload);
  return out;
}

json dispatcher() {
  Recorder r(kOneDisplay);
  return json{{"unknown-channel", r.call("@CHANNEL@")},
              {"request-microphone-access", r.call("request-microphone-access")}};
}

// Both speech models and the voice detector on this computer, the console's choice of Small, then
// of Medium: the start's application state, and the model list, the readiness and the choice as
// each model in use has them.
json speech_models() {
  Recorder r(kOneDisplay);
  for (const auto* m : {&app::models::stt_models()[0], &app::models::stt_models()[1], &app::models::vad_model()}) {
    const auto path = r.shared->stt_dir / std::string(m->file);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, m->size);  // of the catalogue's size, taking no disk space
  }
  json out{{"get-app-state", r.call("get-app-state")}};
  for (const auto& m : app::models::stt_models()) {
    const std::string id(m.id);
    out[id] = json{{"set-stt-model", r.call("set-stt-model", json::array({json{{"modelId", id}}}))},
                   {"list-stt-models", r.call("list-stt-models")},
                   {"check-stt-health", r.call("check-stt-health")}};
  }
  return out;
}

// The question and refusals of the Output pane, each with the console on each display.
json displays() {
  json out = json::object();
  {
    Recorder r(kTwoDisplays);
    out["get-displays"] = r.call("get-displays");
    out["not-connected"] = r.call("set-live-display", json::array({424242}));
    out["no-target"] = r.call("toggle-live-window", json::array({true}));
  }
  {
    // Chosen, shown, resized and keyed, then the chosen display unplugged.
    Recorder r(kTwoDisplays);
    (void)app::create_live(r.fake.host, 1920, 1080);
    out["chosen"] = r.call("set-live-display", json::array({r.id(1)}));
    out["shown"] = r.call("toggle-live-window", json::array({true}));
    out["resized"] = r.call("resize-live-output", json::array({1280, 720}));
    out["chroma"] = r.call("toggle-chroma", json::array({true}));
    r.call("toggle-live-window", json::array({false}));
    r.screens.pop_back();
    out["target-gone"] = r.call("toggle-live-window", json::array({true}));
  }
  {
    // Chosen while the settings are at their limit: held for the session, not stored.
    Recorder r(kTwoDisplays);
    (void)app::create_live(r.fake.host, 1920, 1080);
    app::store_of(*r.shared).with([](app::Store& store) {
      json empty = store.data;
      empty["notes"] = "";
      (void)store.set("notes", std::string(app::kMaxSettingsBytes - app::settings_text(empty).size(), 'x'));
    });
    out["chosen-not-saved"] = r.call("set-live-display", json::array({r.id(1)}));
  }
  json choose = json::object(), show = json::object();
  for (std::size_t console : {0u, 1u}) {
    std::size_t other = 1 - console;
    {
      // Projecting on the other display, then the console's own display chosen.
      Recorder r(kTwoDisplays, console);
      r.open_console();
      (void)app::create_live(r.fake.host, 1920, 1080);
      r.call("set-live-display", json::array({r.id(other)}));
      r.call("toggle-live-window", json::array({true}));
      choose[std::to_string(console)] = r.call("set-live-display", json::array({r.id(console)}));
    }
    {
      // The console's own display chosen while nothing is shown, then live shown.
      Recorder r(kTwoDisplays, console);
      r.open_console();
      (void)app::create_live(r.fake.host, 1920, 1080);
      r.call("set-live-display", json::array({r.id(console)}));
      show[std::to_string(console)] = r.call("toggle-live-window", json::array({true}));
    }
  }
  out["cover-console-choose"] = choose;
  out["cover-console-show"] = show;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: record_replies <out.json>\n";
    return 2;
  }
  // The default build's answers: no catalogue or service address from this machine's environment.
  for (const char* name : {"BIBLE_CATALOG_URL", "HUB_API_URL", "HUB_CLIENT_ID", "HUB_CLIENT_SECRET"}) unsetenv(name);
  json recorded{{"fresh-install", fresh_install()}, {"dispatcher", dispatcher()}, {"displays", displays()},
                {"refusals", refusals()}, {"speech-models", speech_models()},
                {"console", console()}};
  recorded["live-page-stopped"] = live_page_stopped();
  std::filesystem::path out = argv[1];
  auto temporary = out;
  temporary += ".part";
  {
    std::ofstream file(temporary);
    file << recorded.dump(2) << '\n';
    if (!file) {
      std::cerr << "record_replies: could not write " << temporary << "\n";
      return 1;
    }
  }
  std::filesystem::rename(temporary, out);
  return 0;
}
