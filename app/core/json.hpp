#pragma once
// One JSON type for the whole back end: objects keep their members in insertion order.
#include <nlohmann/json.hpp>

namespace app {
using json = nlohmann::ordered_json;
}  // namespace app
