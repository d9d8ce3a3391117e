// Reading loosely typed values out of peer JSON without trusting their shape.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk::jsonv {

// The integer value of a number, or of the leading decimal integer of a text;
// 0 for anything else (missing, null, object ...).
inline std::int64_t integer(const nlohmann::json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<std::int64_t>(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) {
    std::string_view sv = v.get_ref<const std::string&>();
    while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t' || sv.front() == '\n')) sv.remove_prefix(1);
    if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
    std::int64_t out = 0;
    std::from_chars(sv.data(), sv.data() + sv.size(), out);
    return out;
  }
  return 0;
}

// An error code of a reply envelope ("err_no", "errcode"). Absent, null and
// blank text mean 0; a whole number (an integer, a number without a fraction
// such as 3.0, a boolean, or a text holding only a decimal integer) gives its
// value. Anything else is no code at all and answers nothing: a fraction, a
// number beyond 64 bits (1e308, 18446744073709551616), other text, an array or
// an object. A reply carrying such a code is malformed, never a success.
inline std::optional<std::int64_t> code(const nlohmann::json& v) {
  if (v.is_null()) return 0;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // [-2^63, 2^63): every whole double in it converts exactly.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    std::string_view sv = v.get_ref<const std::string&>();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!sv.empty() && blank(sv.front())) sv.remove_prefix(1);
    while (!sv.empty() && blank(sv.back())) sv.remove_suffix(1);
    if (sv.empty()) return 0;
    if (sv.size() > 1 && sv.front() == '+' && sv[1] != '-') sv.remove_prefix(1);
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), out);
    if (ec != std::errc() || end != sv.data() + sv.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// The member `key` of an object, or null when absent or when `obj` is no object.
inline const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  static const nlohmann::json kNull;
  if (!obj.is_object()) return kNull;
  // Measured once: the map's comparisons then skip the terminator search.
  auto it = obj.find(std::string_view(key));
  return it == obj.end() ? kNull : *it;
}

inline bool has(const nlohmann::json& obj, const char* key) { return obj.is_object() && obj.contains(key); }

// A text member as it is; numbers as their decimal text; "" otherwise.
inline std::string text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) return v.dump();
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  return {};
}

}  // namespace velk::jsonv
