#pragma once
// The AI helper's and the session notes' part of Shared (see core/shared_part.hpp).
#include <memory>

#include "ai/helper.hpp"
#include "core/guarded.hpp"

namespace app {

struct Shared;
namespace ai {
struct NoteChecker;
}

// Shared with the idle-stop task, which ends once the handle is gone.
std::shared_ptr<Guarded<ai::Helper>>& ai_helper_of(Shared& shared);
// Read without the `ai_helper` lock, so that a cancel reaches a conversation in progress.
ai::CancelSwitch& ai_cancel_of(Shared& shared);
// Empty until the first AI note.
Guarded<std::shared_ptr<const ai::NoteChecker>>& note_checker_of(Shared& shared);

}  // namespace app
