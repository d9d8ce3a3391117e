// Wire helpers shared by the simulated peers: form bodies, cookies, the reply
// envelopes of the three request families, and reading numbers the way the
// peers send them (numbers or numeric texts).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk::sim {

using json = nlohmann::json;
// Decoded form pairs; a repeated key keeps its last value.
using Form = std::map<std::string, std::string>;

// %XX sequences decoded; "+" stays "+" (the application never sends a space that way).
std::string percentDecode(std::string_view text);
// "a=1&b=2" → {a:1, b:2}; a key without "=" maps to "".
Form parseForm(std::string_view text);
json formToJson(const Form& form);
// The value of one cookie in a Cookie header ("a=1; sid=x" → "x" for "sid").
std::string cookieValue(std::string_view header, std::string_view name);
// Parses JSON without throwing.
std::optional<json> parseJson(std::string_view text);
// JSON text without throwing: bytes that are not UTF-8 are replaced.
std::string dumpJson(const json& v, int indent = -1);

// Integer of a number or of the leading decimal integer of a text; 0 otherwise.
long long intOf(const json& v);
// Control inputs, which are checked rather than read loosely: a whole number
// (an integer, or a number without a fraction) within [lo, hi], or a finite
// number within [lo, hi]; nothing for anything else.
std::optional<long long> wholeIn(const json& v, long long lo, long long hi);
std::optional<double> numberIn(const json& v, double lo, double hi);
// The longest time (and the largest figure of the router's state) that the
// control path takes: about 31 years in seconds. Beyond it a clock or a run
// time would overflow what the router reports.
inline constexpr double kMaxControlSeconds = 1e9;
std::string textOf(const json& v);
// textOf a member of an object; "" when `obj` is not an object or has no such member.
std::string textAt(const json& obj, const char* key);

// Router CGI family: {"err_no", "err_msg", ...}.
json cgiOk(json extra = json::object());
json cgiErr(int code, std::string msg);
// Router replies of the cloud command family: {"err_no", "err_des", "data"}.
json orbOk(json data);
json orbErr(int code, std::string msg);
// Cloud: {"errcode", "vdata"}.
json cloudOk(json vdata);
json cloudErr(int code, std::string msg = {});
// JSON API: {"errcode", "errdesc", "vdata"}.
json apiOk(json vdata = json::object());
json apiErr(int code, std::string desc, json vdata = nullptr);

// The same content in the other shape: an object becomes the array of its
// values, an array the object {"0": first, ...}, anything else an empty object.
json flipShape(const json& v);

// Lower-case hexadecimal of n random bytes.
std::string randomHex(std::size_t bytes);

}  // namespace velk::sim
