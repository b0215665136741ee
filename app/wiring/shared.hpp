#pragma once
// Shared: the one application state object. build_state creates it during set-up; it lives until
// the process ends and every `ipc` call gets a reference to it. Each component sits behind its
// own lock (Guarded); the dispatcher itself has no state. The areas see Shared only as an
// incomplete type and reach their own members through the accessors of their shared_part.hpp
// (defined in shared.cpp), where each member's meaning is written.
//
// Lock order, where two are held at once: `live` before `ndi`; `live` is released before `store`
// is taken; `speech` is released before `ai_helper` is tried (exit). Blocking locks are never held
// across a wait; `ai_helper` and `hub` are held for a whole conversation or request.
//
// The members are constructed in the start-up order and destroyed in the reverse.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/shared_part.hpp"
#include "bible/shared_part.hpp"
#include "core/json.hpp"
#include "core/shared_part.hpp"
#include "models/shared_part.hpp"
#include "outputs/shared_part.hpp"
#include "profiles/shared_part.hpp"
#include "service/shared_part.hpp"
#include "speech/shared_part.hpp"
#include "topics/shared_part.hpp"

namespace app {

struct Shared {
  Guarded<Store> store;
  Guarded<Library> library;
  Guarded<std::set<std::filesystem::path>> bible_downloads;
  Guarded<std::optional<std::shared_ptr<const scripture::ReferenceFinder>>> reference_finder;
  Profiles profiles;
  Guarded<LiveDisplay> live;
  Guarded<BootstrapSlot> bootstrap;
  std::atomic<std::int64_t> bootstrap_heard{0};
  Guarded<std::optional<std::vector<std::string>>> fonts;
  Guarded<Speech> speech;
  std::filesystem::path stt_dir;
  std::filesystem::path bible_db;
  std::shared_ptr<Guarded<ai::Helper>> ai_helper = std::make_shared<Guarded<ai::Helper>>();
  ai::CancelSwitch ai_cancel;
  Guarded<hub::Client> hub;
  json hub_status;
  std::filesystem::path llm_dir;
  Guarded<std::shared_ptr<const ai::NoteChecker>> note_checker;
  Guarded<std::shared_ptr<const TopicTables>> topics;
  std::filesystem::path ndi_library;
  Guarded<NdiOutput> ndi;
  std::mutex ndi_toggle;
  std::atomic<bool> live_sent{false};
  models::DownloadCancels download_cancel;
  std::atomic<bool> ndi_page_ready{false};
  std::atomic<bool> ndi_capture_busy{false};
  std::atomic<bool> ndi_capture_again{false};
};

}  // namespace app
