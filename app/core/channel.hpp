#pragma once
// What every channel arm sees: the desktop shell, the calling window, the application state
// and the positional arguments. Arms answer a JSON value or reject with a sentence.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace app {

struct Host;
struct Shared;

struct Call {
  Host& host;
  std::string window;  // label of the calling window
  Shared& shared;
  const json& args;    // always an array
  std::string_view channel;
  // Set by an arm for what its reply waits for but later calls in order need not (a settings
  // change reaching the disk): run after the arm, off the ordered queue, before the reply.
  std::function<void()> before_reply = {};
};

using Reply = std::expected<json, std::string>;
using Arm = Reply (*)(Call&);

// One row of an area's channel table. `ordered` rows run one at a time on the ordered queue, in
// the order the calls arrived (run_in_order); every other call runs as a task of its own.
struct Channel {
  std::string_view name;
  Arm arm;
  bool ordered = false;
};

// The third member of a row that must keep its arrival order: {"set-styles", set_styles, kOrdered}.
inline constexpr bool kOrdered = true;

// Argument readers shared by the arms.
std::string text(const json& args, std::size_t position);
std::expected<std::int64_t, std::string> number(const json& value);
const json& arg(const json& args, std::size_t position);  // null when missing
// A text member present only when it exists and is a string.
std::optional<std::string> opt_field(const json& object, std::string_view key);
// A text member, or "" when missing, not a string, or the argument is not an object.
std::string field(const json& object, std::string_view key);

}  // namespace app
