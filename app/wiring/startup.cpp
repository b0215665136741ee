#include "wiring/startup.hpp"

#include "core/bootstrap.hpp"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "ai/idle.hpp"
#include "core/folders.hpp"
#include "models/catalog.hpp"
#include "outputs/outputs.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

double output_side(const json& output, const char* key, double fallback) {
  if (!output.is_object()) return fallback;
  auto it = output.find(key);
  if (it == output.end() || !it->is_number()) return fallback;
  double value = it->get<double>();
  // A stored size of 0, a fraction or 1e9 would make a window nobody can use or the
  // toolkit refuses; such values count as missing.
  if (!std::isfinite(value) || value != std::floor(value) || value < 2 || value > 8192) return fallback;
  return value;
}

}  // namespace

std::pair<double, double> output_size(const json& output) {
  return {output_side(output, "width", 1920), output_side(output, "height", 1080)};
}

std::expected<std::unique_ptr<Shared>, std::string> build_state(Host& host) {
  const Folders& folders = host.folders;
  std::error_code ec;
  // 1-3: the settings store, with the older location as fallback.
  if (folders.config.empty()) return std::unexpected("The configuration folder could not be found.");
  fs::path settings = folders.config / "config.json";
  std::optional<fs::path> legacy;
  if (folders.home) {
    fs::path old = *folders.home / "Library" / "Application Support" / "Selvane Bible App" / "config.json";
    if (fs::is_regular_file(old, ec)) legacy = old;
  }
  Store store = Store::open(settings, legacy);

  // 4: service settings (hub.env beside config.json) and the client.
  hub::Config hub_config = hub::Config::load(folders.config);
  json hub_status = hub_config.status();
  hub::Client hub(std::move(hub_config));

  // 5-7: the Bible library over the shipped database and the installed-Bibles folder.
  auto documents = documents_folder(folders);
  if (!documents) return std::unexpected(documents.error());
  if (folders.resources.empty()) return std::unexpected("The resource folder could not be found.");
  fs::path bible_db = folders.resources / "resources" / "bible.db";
  auto library = Library::open(bible_db, *documents / "SelvaneBibles");
  if (!library) return std::unexpected(library.error());

  // 8-10: model folders and the shipped speech-models folder.
  if (folders.data.empty()) return std::unexpected("The data folder could not be found.");
  fs::path stt_dir = folders.data / "stt-models";
  fs::path llm_dir = folders.data / "llm-models";
  models::set_bundled_dir(folders.resources / "stt-models");

  // 11: the remembered output display.
  LiveDisplay live;
  if (auto id = store.get("liveDisplayId"); id && !id->is_null()) live.display_id = *id;

  // 12-14: profiles, the AI helper handle (Shared's own, without a process), the NDI runtime path.
  Profiles profiles{*documents / "SelvaneBibleProfiles"};
  fs::path ndi_library = library_path(folders.resources);

  // 15: assemble.
  auto shared = std::make_unique<Shared>();
  shared->store.unlocked() = std::move(store);
  shared->library.unlocked() = std::move(*library);
  shared->profiles = std::move(profiles);
  shared->live.unlocked() = std::move(live);
  shared->stt_dir = std::move(stt_dir);
  shared->bible_db = std::move(bible_db);
  shared->hub.unlocked() = std::move(hub);
  shared->hub_status = std::move(hub_status);
  shared->llm_dir = std::move(llm_dir);
  shared->ndi.unlocked().library = ndi_library;
  shared->ndi_library = std::move(ndi_library);
  return shared;
}

std::expected<std::unique_ptr<Shared>, std::string> setup_app(Host& host) {
  auto shared = build_state(host);
  if (!shared) return shared;
  // The console shows what keeps settings from being read or saved (settings-notice.js).
  (*shared)->store.with([&host](Store& store) {
    store.on_problem = [&host](const std::optional<std::string>& problem) {
      host.emit("main", "settings-problem", json{{"message", problem ? json(*problem) : json()}});
    };
  });
  json output = (*shared)->store.with([](Store& store) {
    json styles = store.styles();
    auto it = styles.find("output");
    return it == styles.end() ? json() : *it;
  });
  ai::start_idle_stop((*shared)->ai_helper);
  auto [width, height] = output_size(output);
  if (auto done = create_live(host, width, height); !done) return std::unexpected(done.error());
  follow_outputs(host, **shared);
  if (auto done = create_splash(host); !done) return std::unexpected(done.error());
  // The console loads hidden while the splash plays, so its start overlaps the intro instead of
  // following it. One that cannot be made now is tried again by "run-bootstrap", which then
  // tells the splash why.
  if (auto made = create_main(host); !made)
    std::fprintf(stderr, "The console window could not be created yet: %s\n", made.error().c_str());
  return shared;
}

void on_close_requested(Host& host, const std::string& label) {
  if (label == "main") host.exit(0);
  // Closing the splash before the console is shown would leave nothing on screen.
  if (label == "splash") on_splash_closed(host);
}

void on_exit(Shared& shared) {
  shared.speech.with([](Speech& s) { s.shutdown(); });  // at most 5 s
  // A conversation in progress keeps the helper; the exit does not wait for it.
  shared.ai_helper->try_with([](ai::Helper& helper) { helper.stop(); });
  // What was kept in memory for the next save (the payload last sent) reaches the file.
  shared.store.with([](Store& store) { store.flush(); });
}

}  // namespace app
