/*
 * Turns request text into form maps and JSON values, reads loosely typed values out of them, and
 * builds the reply objects of the different request families. Form bodies are split first and
 * percent-decoded piece by piece, while cookie values are returned as they came. Two styles of
 * reading stand side by side: a lenient one that falls back to 0 or empty text, and a strict one
 * that returns nothing for a wrong type or range. No state is kept between calls.
 */
#include "sim/wire.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/bounded_json.h"
#include "platform/crypto.h"

namespace velk::sim {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Malformed or cut-off escapes such as "%G1" or a final "%4" are copied through unchanged;
    // "%41" becomes "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hexValue(text[i + 1]), l = hexValue(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>((h << 4) | l));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

Form parseForm(std::string_view text) {
  Form form;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      form[percentDecode(pair)] = "";
    } else {
      // Splitting comes before decoding, so an escaped "&" or "=" stays part of its key or value.
      // Only the first "=" separates: "a=1=2" gives "1=2" for "a".
      form[percentDecode(pair.substr(0, eq))] = percentDecode(pair.substr(eq + 1));
    }
  }
  return form;
}

json formToJson(const Form& form) {
  json out = json::object();
  for (const auto& [k, v] : form) out[k] = v;
  return out;
}

std::string cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    std::size_t eq = part.find('=');
    // The first cookie of that name wins, and its value is not percent-decoded.
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}

std::optional<json> parseJson(std::string_view text) {
  json v = parseJsonBounded(text);
  // A parsed JSON null is a value, distinct from the nullopt of a failed parse.
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::string dumpJson(const json& v, int indent) {
  return v.dump(indent, ' ', false, json::error_handler_t::replace);
}

long long intOf(const json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    // Out-of-range or NaN values from a peer must not reach an undefined cast.
    double d = v.get<double>();
    if (!(d == d)) return 0;
    // The limit lies just under 2^63 (about 9.223e18), so the cast below stays in range;
    // infinities end here or on the next line.
    if (d >= 9.2e18) return std::numeric_limits<long long>::max();
    if (d <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // Base 10 keeps "08" as 8; "12ab" gives 12, text without leading digits gives 0, and too large a
  // number saturates.
  if (v.is_string()) return std::strtoll(v.get_ref<const std::string&>().c_str(), nullptr, 10);
  return 0;
}

std::optional<long long> wholeIn(const json& v, long long lo, long long hi) {
  long long n = 0;
  // Must come first, because is_number_integer is also true for unsigned values, and one above the
  // signed maximum would wrap negative.
  if (v.is_number_unsigned()) {
    if (v.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return std::nullopt;
    n = static_cast<long long>(v.get<unsigned long long>());
  } else if (v.is_number_integer()) {
    n = v.get<long long>();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // 3.0 passes as 3, while 3.5 is refused rather than truncated.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    n = static_cast<long long>(d);
  } else {
    return std::nullopt;
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

std::optional<double> numberIn(const json& v, double lo, double hi) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) return std::nullopt;
  return d;
}

std::string textOf(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Without this, null would come out as the text "null"; a number such as 5 becomes "5".
  if (v.is_null()) return {};
  return dumpJson(v);
}

std::string textAt(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it == obj.end() ? std::string() : textOf(*it);
}

json cgiOk(json extra) {
  json out = {{"err_no", 0}, {"err_msg", ""}};
  // Merged last, so a member of extra named err_no or err_msg replaces the default.
  if (extra.is_object()) out.update(extra);
  return out;
}

json cgiErr(int code, std::string msg) { return {{"err_no", code}, {"err_msg", std::move(msg)}}; }

json orbOk(json data) { return {{"err_no", 0}, {"err_des", ""}, {"data", std::move(data)}}; }

json orbErr(int code, std::string msg) {
  return {{"err_no", code}, {"err_des", std::move(msg)}, {"data", json::object()}};
}

json cloudOk(json vdata) { return {{"errcode", 0}, {"vdata", std::move(vdata)}}; }

json cloudErr(int code, std::string msg) {
  json out = {{"errcode", code}, {"vdata", json::object()}};
  if (!msg.empty()) out["errdesc"] = std::move(msg);
  return out;
}

json apiOk(json vdata) { return {{"errcode", 0}, {"errdesc", ""}, {"vdata", std::move(vdata)}}; }

json apiErr(int code, std::string desc, json vdata) {
  json out = {{"errcode", code}, {"errdesc", std::move(desc)}};
  // A null vdata leaves the member out altogether, whereas an empty object is sent.
  if (!vdata.is_null()) out["vdata"] = std::move(vdata);
  return out;
}

json flipShape(const json& v) {
  if (v.is_object()) {
    json arr = json::array();
    // Values follow the sorted key order, so the keys are lost and "10" comes before "2": flipping
    // an array of eleven items twice changes their order.
    for (const auto& item : v) arr.push_back(item);
    return arr;
  }
  if (v.is_array()) {
    json obj = json::object();
    for (std::size_t i = 0; i < v.size(); ++i) obj[std::to_string(i)] = v[i];
    return obj;
  }
  return json::object();
}

std::string randomHex(std::size_t bytes) { return crypto::toHex(crypto::randomBytes(bytes)); }

}  // namespace velk::sim
