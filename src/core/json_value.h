// Reading loosely typed values out of peer JSON without trusting their shape.
#pragma once

#include <charconv>
#include <cstdint>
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

// The member `key` of an object, or null when absent or when `obj` is no object.
inline const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  static const nlohmann::json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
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
