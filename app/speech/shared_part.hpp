#pragma once
// Speech recognition's part of Shared (see core/shared_part.hpp).
#include "core/guarded.hpp"
#include "speech/speech.hpp"

namespace app {

struct Shared;

Guarded<Speech>& speech_of(Shared& shared);

}  // namespace app
