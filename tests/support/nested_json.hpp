#pragma once
// A JSON value `levels` deep, for tests of the depth limits: arrays, each inside the next
// ([[[]]] for 3).
#include <cstddef>
#include <utility>

#include "core/json.hpp"

namespace test {

inline app::json nested(std::size_t levels) {
  app::json value = app::json::array();
  for (std::size_t i = 1; i < levels; ++i) {
    app::json outer = app::json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

}  // namespace test
