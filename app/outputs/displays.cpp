// The connected displays: their ids, their names and labels for the picker, and the target a
// page names.
#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "outputs/internal.hpp"
#include "outputs/outputs.hpp"

namespace app {
namespace {

constexpr std::uint64_t kIdMask = (std::uint64_t{1} << 52) - 1;

std::optional<std::uint64_t> primary_id(Host& host, const std::vector<Monitor>& list) {
  if (!host.primary_monitor) return std::nullopt;
  auto index = host.primary_monitor();
  if (!index || *index >= list.size()) return std::nullopt;
  return monitor_id(list[*index]);
}

json finite_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

std::string whole(double value) {
  if (!std::isfinite(value)) return "NaN";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  };
  auto word = [&](std::size_t at, std::size_t count) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < count; ++i) m |= std::uint64_t{data[at + i]} << (8 * i);
    return m;
  };
  const std::size_t n = data.size();
  const std::size_t blocks = n / 8 * 8;
  for (std::size_t at = 0; at < blocks; at += 8) {
    std::uint64_t m = word(at, 8);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = (std::uint64_t{n & 0xff} << 56) | word(blocks, n - blocks);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t monitor_id(const Monitor& monitor) {
  std::vector<std::uint8_t> bytes;
  auto put = [&](std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  if (monitor.name) {
    put(1, 8);
    bytes.insert(bytes.end(), monitor.name->begin(), monitor.name->end());
    bytes.push_back(0xff);
  } else {
    put(0, 8);
  }
  put(monitor.width, 4);
  put(monitor.height, 4);
  return siphash13(bytes) & kIdMask;
}

std::optional<std::string> display_name(const Monitor& monitor) {
  if (!monitor.name) return std::nullopt;
  const std::string& raw = *monitor.name;
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(raw.begin(), raw.end(), space);
  auto end = std::find_if_not(raw.rbegin(), std::make_reverse_iterator(begin), space).base();
  std::string name(begin, end);
  if (name.empty() || name.starts_with("Monitor #")) return std::nullopt;
  return name;
}

std::optional<Monitor> find_monitor(Host& host, std::int64_t id) {
  if (id < 0) return std::nullopt;
  for (const Monitor& monitor : monitors(host)) {
    if (monitor_id(monitor) == static_cast<std::uint64_t>(id)) return monitor;
  }
  return std::nullopt;
}

json displays(Host& host) {
  auto list = monitors(host);
  auto primary = primary_id(host, list);
  json out = json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Monitor& m = list[i];
    std::uint64_t id = monitor_id(m);
    double scale = m.scale;
    double width = m.width / scale, height = m.height / scale;
    auto name = display_name(m);
    std::string label = "Display " + std::to_string(i + 1);
    if (name) label += ": " + *name;
    label += " \u2014 " + whole(width) + "\u00d7" + whole(height);
    bool is_primary = primary && *primary == id;
    if (is_primary) label += " (Primary)";
    json record;
    record["id"] = id;
    record["name"] = name ? json(*name) : json(nullptr);
    record["label"] = label;
    record["bounds"] = {{"x", finite_or_null(m.x / scale)}, {"y", finite_or_null(m.y / scale)},
                        {"width", finite_or_null(width)}, {"height", finite_or_null(height)}};
    record["isPrimary"] = is_primary;
    out.push_back(std::move(record));
  }
  return out;
}

Target read_target(const json& value) {
  Target target;
  if (value.is_number_unsigned()) {
    auto raw = value.get<std::uint64_t>();
    if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      target = {Target::Kind::display, static_cast<std::int64_t>(raw)};
    }
  } else if (value.is_number_integer()) {
    target = {Target::Kind::display, value.get<std::int64_t>()};
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "virtual") return {Target::Kind::virtual_window, 0};
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return target;
    }
    // Read with the sign so that the most negative value still fits.
    std::string signed_text = (negative ? "-" : "") + std::string(digits);
    std::int64_t id = 0;
    auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), id);
    if (error == std::errc() && end == signed_text.data() + signed_text.size()) target = {Target::Kind::display, id};
  }
  return target;
}

}  // namespace app
