/*
 * Gives the areas access to single members of the application state without showing them its
 * layout. Most functions hand out a reference and take no lock themselves, so a caller locks
 * through the Guarded it receives. The last few compute an answer instead, from a component's
 * status or the model catalog.
 */
#include "wiring/shared.hpp"

#include "models/catalog.hpp"

namespace app {

Guarded<Store>& store_of(Shared& shared) { return shared.store; }
Guarded<BootstrapSlot>& bootstrap_of(Shared& shared) { return shared.bootstrap; }
std::atomic<std::int64_t>& bootstrap_heard_of(Shared& shared) { return shared.bootstrap_heard; }
Guarded<std::optional<std::vector<std::string>>>& fonts_of(Shared& shared) { return shared.fonts; }
// The folder and file paths carry no lock: build_state fills them before the state is handed out,
// and the const references keep callers from changing them later.
const std::filesystem::path& stt_dir_of(Shared& shared) { return shared.stt_dir; }
const std::filesystem::path& llm_dir_of(Shared& shared) { return shared.llm_dir; }
const std::filesystem::path& bible_db_of(Shared& shared) { return shared.bible_db; }
const json& hub_status_of(Shared& shared) { return shared.hub_status; }

Guarded<Library>& library_of(Shared& shared) { return shared.library; }
Guarded<std::set<std::filesystem::path>>& bible_downloads_of(Shared& shared) { return shared.bible_downloads; }
Guarded<std::optional<std::shared_ptr<const scripture::ReferenceFinder>>>& reference_finder_of(Shared& shared) {
  return shared.reference_finder;
}
Profiles& profiles_of(Shared& shared) { return shared.profiles; }
Guarded<Speech>& speech_of(Shared& shared) { return shared.speech; }
Guarded<hub::Client>& hub_of(Shared& shared) { return shared.hub; }
models::DownloadCancels& download_cancel_of(Shared& shared) { return shared.download_cancel; }
Guarded<std::shared_ptr<const TopicTables>>& topics_of(Shared& shared) { return shared.topics; }
// The handle itself is outside the lock; only the helper it points to is guarded. Copying the
// pointer shares that same guarded helper, which is how the idle stop gets it.
std::shared_ptr<Guarded<ai::Helper>>& ai_helper_of(Shared& shared) { return shared.ai_helper; }
ai::CancelSwitch& ai_cancel_of(Shared& shared) { return shared.ai_cancel; }
Guarded<std::shared_ptr<const ai::NoteChecker>>& note_checker_of(Shared& shared) { return shared.note_checker; }

Guarded<LiveDisplay>& live_of(Shared& shared) { return shared.live; }
Guarded<NdiOutput>& ndi_of(Shared& shared) { return shared.ndi; }
std::mutex& ndi_toggle_of(Shared& shared) { return shared.ndi_toggle; }
std::atomic<bool>& live_sent_of(Shared& shared) { return shared.live_sent; }
std::atomic<bool>& ndi_page_ready_of(Shared& shared) { return shared.ndi_page_ready; }
std::atomic<bool>& ndi_capture_busy_of(Shared& shared) { return shared.ndi_capture_busy; }
std::atomic<bool>& ndi_capture_again_of(Shared& shared) { return shared.ndi_capture_again; }

// Loads the runtime on first use, as the status does.
bool ndi_available(Shared& shared) {
  // The flag is copied out as a bool while the `ndi` lock is held, so nothing refers to the output
  // afterwards. A caller already holding that lock would be taking it a second time.
  return shared.ndi.with([](NdiOutput& output) { return output.status()["available"].get<bool>(); });
}

json speech_status(Shared& shared) { return stt_status(shared); }
std::string stt_model_of(Shared& shared) { return active_model(shared); }
// Needs no state: the id comes from the catalog, and the caller gets its own string.
std::string llm_model_of(Shared&) { return std::string(models::llm_model().id); }

}  // namespace app
