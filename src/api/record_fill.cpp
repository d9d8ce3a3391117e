/*
 * Converts loosely typed JSON values into the types record fields have. The fill template picks a
 * converter by each row's member type, while valueOf and textResult answer single members for
 * parsers. For kinds they cannot read, boolOf and doubleOf answer false and 0, whereas textOf
 * leaves its output alone, so a field keeps its earlier text.
 */
#include "api/record_fill.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace velk::api {

namespace {

std::string_view trimmedLeft(std::string_view sv) {
  while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t' || sv.front() == '\n' || sv.front() == '\r')) {
    sv.remove_prefix(1);
  }
  return sv;
}

}  // namespace

bool textOf(const nlohmann::json& v, std::string& out) {
  if (v.is_string()) {
    out = v.get_ref<const std::string&>();
    return true;
  }
  if (v.is_number()) {
    out = velk::jsonv::text(v);
    return true;
  }
  return false;
}

std::int32_t int32Of(const nlohmann::json& v) {
  std::int64_t n = velk::jsonv::integer(v);
  // Clamping comes before the narrowing cast, so 3000000000 becomes 2147483647 and not a negative
  // number.
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

bool boolOf(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (!v.is_string()) return false;
  std::string_view sv = trimmedLeft(v.get_ref<const std::string&>());
  if (!sv.empty() && (sv.front() == '+' || sv.front() == '-')) sv.remove_prefix(1);
  while (!sv.empty() && sv.front() == '0') sv.remove_prefix(1);
  if (sv.empty()) return false;
  char c = sv.front();
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double doubleOf(const nlohmann::json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_string()) return 0;
  std::string_view sv = trimmedLeft(v.get_ref<const std::string&>());
  if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
  double out = 0;
  // from_chars accepts neither leading blanks nor a plus, hence the stripping above. "1.5ms" gives
  // 1.5; a failed parse leaves 0.
  std::from_chars(sv.data(), sv.data() + sv.size(), out);
  // from_chars also parses "inf" and "nan"; both become 0.
  return std::isfinite(out) ? out : 0;
}

VELKResult valueOf(const nlohmann::json& payload, const char* key) {
  // The const subscript needs an existing key, so this check comes first.
  if (!velk::jsonv::has(payload, key)) return {};
  return payload[key];
}

VELKResult textResult(const nlohmann::json& payload, const char* key) {
  if (!velk::jsonv::has(payload, key)) return {};
  std::string out;
  if (!textOf(payload[key], out)) return {};
  return out;
}

}  // namespace velk::api
