#include "platform/bounded_json.h"

#include <vector>

namespace velk {

bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth) {
  return jsonExceeds(text, JsonBounds{maxDepth}) == JsonBound::Depth;
}

JsonBound jsonExceeds(std::string_view text, const JsonBounds& bounds) {
  // The separators seen in each open array or object: its items less one.
  std::vector<std::size_t> separators;
  std::size_t stringBytes = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        continue;
      }
      if (++stringBytes > bounds.maxStringBytes) return JsonBound::StringBytes;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        stringBytes = 0;
        break;
      case '[':
      case '{':
        if (separators.size() >= bounds.maxDepth) return JsonBound::Depth;
        separators.push_back(0);
        break;
      case ']':
      case '}':
        if (!separators.empty()) separators.pop_back();
        break;
      case ',':
        if (!separators.empty() && ++separators.back() >= bounds.maxItems) return JsonBound::Items;
        break;
      default:
        break;
    }
  }
  return JsonBound::None;
}

nlohmann::json parseJsonBounded(std::string_view text, std::size_t maxDepth) {
  return parseJsonBounded(text, JsonBounds{maxDepth}, nullptr);
}

nlohmann::json parseJsonBounded(std::string_view text, const JsonBounds& bounds, JsonBound* exceeded) {
  const JsonBound passed = jsonExceeds(text, bounds);
  if (exceeded) *exceeded = passed;
  if (passed != JsonBound::None) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace velk
