/*
 * Turns the loosely typed JSON arguments of a page call into values an arm can use. arg picks a
 * position and text builds on it, while number, opt_field and field take a JSON value directly. A
 * missing argument or member reads as null, an empty text or no value; only number rejects, with a
 * sentence quoting the input.
 */
#include "core/channel.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace app {
namespace {

// Static, so the reference that arg returns for a missing position stays valid after the call.
const json& null_value() {
  static const json value;
  return value;
}

std::string compact(const json& value) {
  // Invalid UTF-8 becomes a replacement character; the default error handler would throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

const json& arg(const json& args, std::size_t position) {
  if (!args.is_array() || position >= args.size()) return null_value();
  return args[position];
}

std::string text(const json& args, std::size_t position) {
  const json& value = arg(args, position);
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return compact(value);
}

std::expected<std::int64_t, std::string> number(const json& value) {
  using Limits = std::numeric_limits<std::int64_t>;
  // is_number_integer is also true for unsigned values, which need the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    double d = std::trunc(value.get<double>());
    if (std::isnan(d)) return std::unexpected("Expected a number, got " + compact(value));
    // The limit is 2^63, as the largest int64 has no exact double. Infinities clamp here and below
    // too, and -3.7 has already become -3.
    if (d >= 9223372036854775808.0) return Limits::max();
    if (d < -9223372036854775808.0) return Limits::min();
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      // from_chars accepts no plus sign, so "+5" is parsed as "5".
      digits.remove_prefix(1);
    }
    bool all_digits = !digits.empty();
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
      // Parse with the sign attached so that the most negative value fits.
      std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
      std::int64_t out = 0;
      auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
      // Digits beyond the int64 range fail here and are rejected, unlike a JSON number, which is
      // clamped.
      if (error == std::errc() && end == signed_text.data() + signed_text.size()) return out;
    }
  }
  return std::unexpected("Expected a number, got " + compact(value));
}

std::optional<std::string> opt_field(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string field(const json& object, std::string_view key) {
  return opt_field(object, key).value_or("");
}

}  // namespace app
