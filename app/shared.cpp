#include "shared.hpp"

namespace app {

// ndi: answer the `available` member of the NDI status here.
bool ndi_available(Shared&) { return false; }

// speech: answer stt_status here.
json speech_status(Shared&) { return nullptr; }

}  // namespace app
