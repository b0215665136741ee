#pragma once
// The topic search's part of Shared (see core/shared_part.hpp).
#include <memory>

#include "core/guarded.hpp"

namespace app {

struct Shared;
struct TopicTables;

// Empty until the first topic search.
Guarded<std::shared_ptr<const TopicTables>>& topics_of(Shared& shared);

}  // namespace app
