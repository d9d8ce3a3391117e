#include "devices/host_list.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace velk::devices {

namespace {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// The MAC's twelve digits in lower case, the key duplicates are found by.
std::string macKey(std::string_view mac) {
  std::string key;
  std::size_t group = 0;
  for (char c : mac) {
    if (c == ':' || c == '-') {
      if (group == 1) key.insert(key.size() - 1, "0");
      group = 0;
      continue;
    }
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    ++group;
  }
  if (group == 1) key.insert(key.size() - 1, "0");
  return key;
}

}  // namespace

bool isUsableMac(std::string_view mac) {
  if (mac.empty() || mac.size() > 17) return false;
  int groups = 1, digits = 0;
  char separator = 0;
  for (char c : mac) {
    if (c == ':' || c == '-') {
      if (digits == 0 || (separator && c != separator)) return false;
      separator = c;
      ++groups;
      digits = 0;
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      if (++digits > 2) return false;
    } else {
      return false;
    }
  }
  return groups == 6 && digits > 0;
}

namespace {

// Hands each character that is not a control to take, up to the limit;
// false when one was left out or the limit cut the text.
template <class Take>
bool walkCharacters(std::string_view text, std::size_t limit, Take take) {
  bool whole = true;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (count >= limit) return false;
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = std::min(sequenceLength(lead), text.size() - i);
    const bool control = lead < 0x20 || lead == 0x7F ||
                         // C1 controls: U+0080 to U+009F
                         (lead == 0xC2 && n == 2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    if (control) {
      whole = false;
    } else {
      take(text.substr(i, n));
      ++count;
    }
    i += n;
  }
  return whole;
}

// A text that needs no cleaning is left as it is (most are).
void clean(std::string& text, std::size_t limit) {
  if (!walkCharacters(text, limit, [](std::string_view) {})) text = cleanText(text, limit);
}

}  // namespace

std::string cleanText(std::string_view text, std::size_t limit) {
  std::string out;
  walkCharacters(text, limit, [&](std::string_view c) { out.append(c); });
  return out;
}

std::size_t trimHostList(VELKWebOrbDeviceList& list) {
  using Info = VELKWebOrbDeviceInfo;
  static constexpr Info::Text Info::*kNames[] = {&Info::name, &Info::alias, &Info::device_label, &Info::device_model,
                                                 &Info::realDeviceName};
  static constexpr Info::Text Info::*kFields[] = {
      &Info::ip,         &Info::mac,           &Info::up_speed,         &Info::down_speed, &Info::up_bytes,
      &Info::down_bytes, &Info::limit_up_speed, &Info::limit_down_speed, &Info::second,     &Info::is_wifi,
      &Info::is_guest,   &Info::band_id,       &Info::is_5G,            &Info::is_hacker};
  const std::size_t before = list.size();
  VELKWebOrbDeviceList kept;
  kept.reserve(std::min(list.size(), kMaxHosts));
  std::unordered_set<std::string> seen;
  for (auto& host : list) {
    if (kept.size() >= kMaxHosts) break;
    if (!host || !host->mac || !isUsableMac(*host->mac)) continue;
    if (!seen.insert(macKey(*host->mac)).second) continue;
    for (auto member : kNames) {
      if (auto& t = (*host).*member) clean(*t, kMaxNameLength);
    }
    for (auto member : kFields) {
      if (auto& t = (*host).*member) clean(*t, kMaxFieldLength);
    }
    kept.push_back(std::move(host));
  }
  list = std::move(kept);
  return before - list.size();
}

}  // namespace velk::devices
