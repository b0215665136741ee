// Stand-in for the dispatcher's argument readers while the library is built on its own; the
// real ones come with the application core and replace this file.
#include <charconv>

#include "channel.hpp"

namespace app {

namespace {
// Reads positional JSON arguments and object members as C++ values. A missing position yields one
// static null, so arg() can return a reference in every case, and text() builds on it; field()
// builds on opt_field() and turns absence into an empty string.
const json& null_value() {
  static const json value = nullptr;
  return value;
}
}  // namespace

// The result may point into args, so it must not outlive them.
const json& arg(const json& args, std::size_t position) {
  return args.is_array() && position < args.size() ? args[position] : null_value();
}

std::string text(const json& args, std::size_t position) {
  const json& value = arg(args, position);
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Other types become their JSON text: 7 gives "7".
  return value.dump();
}

std::expected<std::int64_t, std::string> number(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // Values too large for int64 are clamped, not wrapped.
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Casting an out-of-range double is undefined, so the limits are tested first; 3.9 becomes 3.
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    std::string_view digits = s;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    bool sign_only = digits.empty() || (digits[0] == '-' && digits.size() == 1);
    // from_chars takes no plus sign, so one is stripped above; "+-5" and "5x" are still refused.
    if (!sign_only && (digits[0] != '-' || s[0] != '+') && ec == std::errc{} && p == digits.data() + digits.size()) {
      return out;
    }
  }
  return std::unexpected("Expected a number, got " + value.dump());
}

std::optional<std::string> opt_field(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string field(const json& object, std::string_view key) { return opt_field(object, key).value_or(""); }

}  // namespace app
