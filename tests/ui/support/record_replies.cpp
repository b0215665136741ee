// Records what the real dispatcher answers, for the page tests' stand-in back ends to serve:
// the channels the console calls at start on a fresh install, the dispatcher's own answers for
// a channel no area serves, the Output pane's display replies (the displays as listed, the
// question before live output covers the console, the refusals of a target that is missing or
// gone), and the speech-model screens with both models downloaded, as each is chosen. The build runs it and writes the JSON file that tests/ui/support/recorded.mjs reads,
// so a reply whose shape or sentence changes here changes under the page tests too.
//
//   record_replies <out.json>
//
// A reply is recorded as its JSON value, a refusal as {"__reject": sentence}. Besides the named
// cases, "channels" holds every call any case made, by channel, with its arguments: the stand-ins
// serve nothing else (transport.mjs refuses a reply whose channel, shape or sentence is not among
// them; a sentence may name what the call asked for in place of what the recorded call asked). Paths under the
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
#include "core/tasks.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"
#include "models/catalog.hpp"
#include "models/state.hpp"
#include "outputs/ndi_output.hpp"
#include "outputs/outputs.hpp"

namespace {

using app::json;

// Every call recorded, by channel, as {args, reply} (each distinct one once).
json g_by_channel = json::object();

void index_reply(std::string_view channel, const json& args, const json& reply) {
  json& list = g_by_channel[std::string(channel)];
  if (!list.is_array()) list = json::array();
  json entry{{"args", args}, {"reply", reply}};
  for (const auto& seen : list) {
    if (seen == entry) return;
  }
  list.push_back(std::move(entry));
}

// The stand-in Settings back end's displays: a named primary and an unnamed second display.
const std::vector<app::Monitor> kTwoDisplays = {{std::string("HDMI-1"), 0, 0, 1920, 1080, 1},
                                                {std::nullopt, 1920, 0, 1280, 720, 1}};
const std::vector<app::Monitor> kOneDisplay = {kTwoDisplays[0]};

struct Recorder {
  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  std::vector<app::Monitor> screens;
  std::size_t console_on = 0;

  // `library`: SQL run over the shipped Bible database before the application starts.
  explicit Recorder(std::vector<app::Monitor> list, std::size_t console = 0, const std::string& library = "")
      : screens(std::move(list)), console_on(console) {
    fake.add_bible_db();
    if (!library.empty()) bible_sql(fake.host.folders.resources / "resources" / "bible.db", library);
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
    json recorded = placeless(reply ? *reply : json{{"__reject", reply.error()}});
    if (channel != "@CHANNEL@") index_reply(channel, placeless(args), recorded);
    return recorded;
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

  // Fills the settings to their limit: every change that would make them larger is refused.
  void fill_settings() {
    app::store_of(*shared).with([](app::Store& store) {
      json empty = store.data;
      empty["notes"] = "";
      (void)store.set("notes", std::string(app::kMaxSettingsBytes - app::settings_text(empty).size(), 'x'));
    });
  }

  // Puts a catalogue file where the application keeps its downloads, at its catalogue size
  // (sparse: nothing is written), so the model counts as downloaded.
  void place(const std::filesystem::path& folder, const app::models::ModelFile& model) {
    std::filesystem::create_directories(folder);
    const auto file = folder / std::string(model.file);
    std::ofstream(file).close();
    std::filesystem::resize_file(file, model.size);
  }
  void place_stt(std::string_view id) {
    place(app::stt_dir_of(*shared), app::models::vad_model());
    place(app::stt_dir_of(*shared), *app::models::find(id));
  }
  void place_llm() {
    for (const auto& part : app::models::llm_model().parts) place(app::llm_dir_of(*shared), part);
  }

  static void bible_sql(const std::filesystem::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK) {
      char* error = nullptr;
      if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::cerr << "record_replies: " << (error ? error : "SQL failed") << "\n";
        std::exit(1);
      }
    }
    sqlite3_close(handle);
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

// The console's start calls on a fresh install: the speech model it fetches is already in place
// (a download would reach the network), the fonts are a fixed list put where the scan keeps
// them, and there is no sound server.
json fresh_install() {
  Recorder r(kOneDisplay);
  json out = json::object();
  for (const char* channel : {"get-settings-status", "get-app-info", "get-displays", "get-live-verse",
                              "get-live-output-state", "get-ndi-status", "get-stt-status", "list-stt-models",
                              "check-stt-health", "list-llm-models", "check-llm-health",
                              "get-remote-bible-catalog", "get-bibles-overview", "list-profile-summaries", "get-hub-status",
                              "hub-contact-purposes"}) {
    out[channel] = r.call(channel);
  }
  out["set-stt-model"] = r.call("set-stt-model", json::array({json{{"modelId", "small.en"}}}));
  out["get-styles"] = r.call("get-styles");
  out["get-app-state"] = r.call("get-app-state");
  // The fonts as listed once scanned (the scan itself is this machine's).
  app::fonts_of(*r.shared).with([](auto& fonts) {
    fonts = std::vector<std::string>{"Arial", "Courier New", "Georgia", "Helvetica", "Helvetica Neue", "Times New Roman",
                                     "Verdana"};
  });
  out["get-system-fonts"] = r.call("get-system-fonts");
  // No sound server to list inputs from (this machine's own would differ from the next one's).
  setenv("PULSE_SERVER", "unix:/nonexistent/selvane-sound-server", 1);
  out["list-audio-inputs"] = r.call("list-audio-inputs");
  unsetenv("PULSE_SERVER");
  // The speech model fetched: its files are already in place, so nothing reaches the network.
  r.place_stt("small.en");
  out["download-stt-model"] = r.call("download-stt-model", json::array({json{{"modelId", "small.en"}}}));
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
  // A verse sent while the settings are at their limit: shown, but not kept.
  Recorder full(kOneDisplay);
  full.fill_settings();
  out["send-to-live-not-kept"] = full.call("send-to-live", json::array({verse}));
  out["set-app-state-refused"] = full.call("set-app-state", json::array({json{{"lastVerse", 17}}}));
  out["change-bookmark-refused"] = full.call("change-bookmark", json::array({json{{"add", bookmark}}}));
  // A question for the service in a build without its credentials (nothing is sent).
  out["hub-ask-ai"] = r.call("hub-ask-ai", json::array({json{{"question", "Who was Ruth?"}, {"history", json::array()}}}));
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

// The speech and AI models in each state the model screens show: downloaded, downloaded but
// refused by their engine, part-way through a download, the other speech model chosen.
json model_states() {
  json out = json::object();
  {
    Recorder r(kOneDisplay);
    out["unknown-stt"] = r.call("download-stt-model", json::array({json{{"modelId", "large.xx"}}}));
    out["unknown-llm"] = r.call("download-llm-model", json::array({json{{"modelId", "other-llm"}}}));
    out["cancel-stt"] = r.call("cancel-stt-model-download", json::array({json{{"modelId", "small.en"}}}));
    out["cancel-llm"] = r.call("cancel-llm-model-download");
  }
  {
    Recorder r(kOneDisplay);
    r.place_stt("small.en");
    r.place_llm();
    out["stt-ready"] = json{{"list-stt-models", r.call("list-stt-models")},
                            {"check-stt-health", r.call("check-stt-health")}};
    out["llm-ready"] = json{{"list-llm-models", r.call("list-llm-models")},
                            {"check-llm-health", r.call("check-llm-health")}};
    out["download-llm-model"] = r.call("download-llm-model", json::array({json{{"modelId", app::models::llm_model().id}}}));
    out["set-stt-model"] = r.call("set-stt-model", json::array({json{{"modelId", "medium.en-q5_0"}}}));
    out["medium-chosen"] = json{{"list-stt-models", r.call("list-stt-models")},
                                {"check-stt-health", r.call("check-stt-health")}};
  }
  {
    Recorder r(kOneDisplay);
    r.place_stt("small.en");
    r.place_llm();
    const auto& small = *app::models::find("small.en");
    (void)app::models::mark_unloadable(app::stt_dir_of(*r.shared) / std::string(small.file), "bad magic");
    const auto& first = app::models::llm_model().parts.front();
    (void)app::models::mark_unloadable(app::llm_dir_of(*r.shared) / std::string(first.file), "bad magic");
    out["stt-unloadable"] = json{{"list-stt-models", r.call("list-stt-models")},
                                 {"check-stt-health", r.call("check-stt-health")}};
    out["llm-unloadable"] = json{{"list-llm-models", r.call("list-llm-models")},
                                 {"check-llm-health", r.call("check-llm-health")}};
    (void)app::models::forget_unloadable(app::stt_dir_of(*r.shared) / std::string(small.file));
    (void)app::models::forget_unloadable(app::llm_dir_of(*r.shared) / std::string(first.file));
  }
  {
    Recorder r(kOneDisplay);
    app::models::download_started("medium.en-q5_0");
    app::models::download_progressed("medium.en-q5_0", 40);
    app::models::download_started(app::models::llm_model().id);
    app::models::download_progressed(app::models::llm_model().id, 25);
    out["downloading"] = json{{"list-stt-models", r.call("list-stt-models")},
                              {"list-llm-models", r.call("list-llm-models")}};
    app::models::download_ended("medium.en-q5_0");
    app::models::download_ended(app::models::llm_model().id);
  }
  return out;
}

// A library of two translations with a few verses of John 3, for the verse workspace.
json library() {
  Recorder r(kOneDisplay, 0,
      "INSERT INTO Translation VALUES ('eng_web', 'World English Bible', 'WEB');"
      "INSERT INTO Book VALUES ('JHN', 'eng_kjv', 'John', 43, 21), ('JHN', 'eng_web', 'John', 43, 21),"
      " ('GEN', 'eng_kjv', 'Genesis', 1, 50);"
      "INSERT INTO ChapterVerse VALUES ('eng_kjv', 'JHN', 3, 16, 'For God so loved the world'),"
      " ('eng_kjv', 'JHN', 3, 17, 'For God sent not his Son into the world'),"
      " ('eng_web', 'JHN', 3, 16, 'For God so loved the world, that he gave');");
  json out = json::object();
  out["get-translations"] = r.call("get-translations");
  out["get-books"] = r.call("get-books", json::array({"eng_kjv"}));
  out["get-chapter"] = r.call("get-chapter", json::array({"eng_kjv", "JHN", 3}));
  out["empty-chapter"] = r.call("get-chapter", json::array({"eng_kjv", "JHN", 99}));
  out["search-verses"] = r.call("search-verses", json::array({"eng_kjv", "world"}));
  out["search-nothing"] = r.call("search-verses", json::array({"eng_kjv", "zebra"}));
  out["search-verses-across-translations"] = r.call(
      "search-verses-across-translations", json::array({json{{"query", "loved"}, {"currentTranslationId", "eng_kjv"}}}));
  out["get-bibles-overview"] = r.call("get-bibles-overview");
  // A Bible file the operator added beside the shipped one.
  const auto user_bibles = r.fake.host.folders.home.value() / "Documents" / "SelvaneBibles";
  std::filesystem::create_directories(user_bibles);
  Recorder::bible_sql(user_bibles / "two.db",
      "CREATE TABLE Translation (id TEXT, englishName TEXT, shortName TEXT);"
      "CREATE TABLE Book (id TEXT, translationId TEXT, commonName TEXT, \"order\" INTEGER, numberOfChapters INTEGER);"
      "CREATE TABLE ChapterVerse (translationId TEXT, bookId TEXT, chapterNumber INTEGER, number INTEGER, text TEXT);"
      "INSERT INTO Translation VALUES ('eng_two', 'Second Version', 'TWO');"
      "INSERT INTO Book VALUES ('JHN', 'eng_two', 'John', 43, 21);"
      "INSERT INTO ChapterVerse VALUES ('eng_two', 'JHN', 3, 16, 'For God so loved the world');");
  out["refresh-bibles"] = r.call("refresh-bibles");
  out["installed-overview"] = r.call("get-bibles-overview");
  out["installed-translations"] = r.call("get-translations");
  // A library that holds no translation at all, and a translation without books.
  Recorder empty(kOneDisplay, 0, "DELETE FROM Translation;");
  out["no-translations"] = empty.call("get-translations");
  Recorder bare(kOneDisplay);
  out["no-books"] = bare.call("get-books", json::array({"eng_kjv"}));
  return out;
}

// Network video over the stand-in runtime the output tests load: started, its status, stopped.
json network_video() {
  Recorder r(kOneDisplay);
  (void)app::create_live(r.fake.host, 1920, 1080);
  app::ndi_of(*r.shared).with([](app::NdiOutput& output) { output.library = NDI_STANDIN_LIBRARY; });
  json out = json::object();
  out["started"] = r.call("toggle-ndi", json::array({true}));
  out["status-active"] = r.call("get-ndi-status");
  out["stopped"] = r.call("toggle-ndi", json::array({false}));
  return out;
}

// The save stamps of a profile, at one fixed time, so that a recording is the same on every build.
json stamped(json value) {
  if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      if ((key == "createdAt" || key == "updatedAt" || key == "savedAt") && item.is_string()) item = "2026-03-01T09:05:07.000Z";
      else item = stamped(item);
    }
  } else if (value.is_array()) {
    for (auto& item : value) item = stamped(item);
  }
  return value;
}

// The profile library: one profile saved, listed, loaded, summarised and deleted.
json profiles() {
  Recorder r(kOneDisplay);
  json out = json::object();
  // The document as the console's Profiles tab sends it.
  json styles = r.call("get-styles");
  json profile{{"name", "Youth service"}, {"translationId", "eng_kjv"}, {"translationShortName", "KJV"},
               {"lastBookId", "JHN"}, {"lastBookName", "John"}, {"lastChapter", 3}, {"lastVerse", 16},
               {"goStraightToLive", false}, {"showTranslationShortNameInReference", false},
               {"showSectionHelpIcons", false}, {"styles", styles}, {"output", styles["output"]},
               {"bookmarks", json::array()}};
  out["saved"] = r.call("save-profile", json::array({profile}));
  out["list-profiles"] = r.call("list-profiles");
  out["list-profile-summaries"] = r.call("list-profile-summaries");
  out["loaded"] = r.call("load-profile", json::array({"Youth service"}));
  out["deleted"] = r.call("delete-profile", json::array({"Youth service"}));
  out["deleted-missing"] = r.call("delete-profile", json::array({"Youth service"}));
  out["none-listed"] = r.call("list-profiles");
  // A name whose file name another profile already has.
  profile["name"] = "Youth/Night";
  (void)r.call("save-profile", json::array({profile}));
  profile["name"] = "Youth?Night";
  out["file-name-taken"] = r.call("save-profile", json::array({profile}));
  return stamped(out);
}

json dispatcher() {
  Recorder r(kOneDisplay);
  // What any channel answers when its arm throws: here a parser's report on a broken file.
  json thrown;
  try {
    (void)json::parse("{");
  } catch (...) {
    thrown = json{{"__reject", app::exception_text(std::current_exception())}};
  }
  return json{{"unknown-channel", r.call("@CHANNEL@")},
              {"request-microphone-access", r.call("request-microphone-access")}, {"arm-threw", thrown}};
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
    out["no-live-page"] = r.call("load-live-page-again");
  }
  {
    // Chosen, shown, resized and keyed, then the chosen display unplugged.
    Recorder r(kTwoDisplays);
    (void)app::create_live(r.fake.host, 1920, 1080);
    out["chosen"] = r.call("set-live-display", json::array({r.id(1)}));
    out["shown"] = r.call("toggle-live-window", json::array({true}));
    out["resized"] = r.call("resize-live-output", json::array({1280, 720}));
    out["load-live-page-again"] = r.call("load-live-page-again");
    out["chroma"] = r.call("toggle-chroma", json::array({true}));
    r.call("toggle-live-window", json::array({false}));
    r.screens.pop_back();
    out["target-gone"] = r.call("toggle-live-window", json::array({true}));
  }
  {
    // Chosen while the settings are at their limit: held for the session, not stored.
    Recorder r(kTwoDisplays);
    (void)app::create_live(r.fake.host, 1920, 1080);
    r.fill_settings();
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
                {"console", console()}, {"models", model_states()}, {"library", library()},
                {"network-video", network_video()}, {"profiles", profiles()}};
  recorded["live-page-stopped"] = live_page_stopped();
  recorded["channels"] = stamped(g_by_channel);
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
