#include "shared.hpp"

namespace app {

// Loads the runtime on first use, as the status does.
bool ndi_available(Shared& shared) {
  return shared.ndi.with([](NdiOutput& output) { return output.status()["available"].get<bool>(); });
}

// speech: answer stt_status here.
json speech_status(Shared&) { return nullptr; }

}  // namespace app
