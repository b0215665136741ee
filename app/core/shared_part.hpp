#pragma once
// The ground's part of Shared, the one application state object: the settings store, the
// start-up handshake's slot, the font list and the folders resolved at set-up. Shared itself is
// assembled above every area (wiring/shared.hpp); an area reaches the part it owns through the
// accessors its own shared_part.hpp declares, which the wiring defines. None of them locks
// anything: the lock of a Guarded is taken by with().
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/store.hpp"

namespace app {

struct Shared;

// The outcome the console's start-up reports to the waiting "run-bootstrap": success or an error
// text. Dropping the promise unanswered ends the wait with "Startup was cancelled".
using BootstrapResult = std::expected<void, std::string>;
struct BootstrapSlot {
  std::optional<std::promise<BootstrapResult>> waiter;
  // The console starts loading while the splash plays its intro and may be done before the
  // splash asks: its outcome waits here for the first "run-bootstrap".
  std::optional<BootstrapResult> early;
  bool asked = false;  // a "run-bootstrap" has come; later reports without a waiter are dropped
};

Guarded<Store>& store_of(Shared& shared);
Guarded<BootstrapSlot>& bootstrap_of(Shared& shared);
// Steady-clock ticks of the console's latest start-up report; the start-up wait counts its
// 120 s of silence from here.
std::atomic<std::int64_t>& bootstrap_heard_of(Shared& shared);
Guarded<std::optional<std::vector<std::string>>>& fonts_of(Shared& shared);
// The folders resolved at set-up: downloaded speech models, downloaded AI models, and the
// shipped Bible database.
const std::filesystem::path& stt_dir_of(Shared& shared);
const std::filesystem::path& llm_dir_of(Shared& shared);
const std::filesystem::path& bible_db_of(Shared& shared);

// What the core's own arms report of other areas; the wiring answers from them.
// The service settings' status for "get-app-info", kept beside the client so that it never
// waits behind a request.
const json& hub_status_of(Shared& shared);
// Whether the NDI runtime can be used, for "get-app-state". False until the NDI output exists.
bool ndi_available(Shared& shared);
// The speech model in use (the stored choice when the catalogue has it, else its default), for
// "get-app-state".
std::string stt_model_of(Shared& shared);
// The AI model in use (the catalogue's one), for "get-app-state".
std::string llm_model_of(Shared& shared);
// The speech engine status of "get-stt-status", for "get-app-info".
json speech_status(Shared& shared);

}  // namespace app
