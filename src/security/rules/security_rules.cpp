/*
 * Turns records into display text and checks typed input, using only the arguments and the
 * localised strings. The editor's times go through fourDigits and readFourDigits, which are
 * inverses for valid times. Names are meant to pass trimName before renameProblem, which does no
 * trimming itself. The push card's sentence is assembled by watchSentence, which calls
 * watchActionText for its ending.
 */
#include "security/rules/security_rules.h"

#include <cctype>

#include "core/common_utility.h"
#include "core/date_additions.h"
#include "core/json_value.h"
#include "platform/strings.h"
#include "platform/view/text.h"

namespace velk::security_rules {

std::string periodText(const VELKWebOrbChildrenInfo& entry) {
  if (entry.isThoughtDay()) return entry.getStartTime() + "-次日" + entry.getEndTime();
  return entry.getStartTime() + "-" + entry.getEndTime();
}

std::string periodCaption(const VELKWebOrbChildrenInfo& entry) {
  return entry.start_time == entry.end_time ? std::string() : std::string("不允许上网");
}

std::string fourDigits(int hour, int minute) {
  auto two = [](int v) { return (v <= 9 ? std::string("0") : std::string()) + std::to_string(v); };
  return two(hour) + two(minute);
}

// The length test comes first so that the four index reads are in range, and the digit test makes
// the subtraction of '0' valid. "2359" gives 23 and 59; "2360" and "2400" give nothing.
std::optional<std::pair<int, int>> readFourDigits(const std::string& hhmm) {
  if (hhmm.size() != 4) return std::nullopt;
  for (char c : hhmm)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const int h = (hhmm[0] - '0') * 10 + (hhmm[1] - '0');
  const int m = (hhmm[2] - '0') * 10 + (hhmm[3] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return std::make_pair(h, m);
}

// blankAt returns the byte width of the blank at a position, 0 for none; from the end it looks at
// the bytes before i. A full-width space, an ordinary space, "TV" and a space make 7 bytes: begin
// moves to 4, end to 6, and "TV" is left.
std::string trimName(const std::string& name) {
  // Spaces, tabs and the full-width space; line breaks stay.
  auto blankAt = [&](std::size_t i, bool fromEnd) -> std::size_t {
    static const std::string kIdeographic = "\xE3\x80\x80";
    if (!fromEnd) {
      if (name[i] == ' ' || name[i] == '\t' || name[i] == '\v' || name[i] == '\f') return 1;
      if (name.compare(i, 3, kIdeographic) == 0) return 3;
    } else {
      if (name[i - 1] == ' ' || name[i - 1] == '\t' || name[i - 1] == '\v' || name[i - 1] == '\f') return 1;
      if (i >= 3 && name.compare(i - 3, 3, kIdeographic) == 0) return 3;
    }
    return 0;
  };
  std::size_t begin = 0, end = name.size();
  while (begin < end) {
    const std::size_t n = blankAt(begin, false);
    if (!n) break;
    begin += n;
  }
  // An all-blank name has begin equal to end by now, so this loop is skipped and the result is
  // empty.
  while (end > begin) {
    const std::size_t n = blankAt(end, true);
    if (!n) break;
    end -= n;
  }
  return name.substr(begin, end - begin);
}

std::string renameProblem(const std::string& trimmedName) {
  const int weight = VELKCommonUtility::calcStringLength(trimmedName);
  if (weight == 0) return "设备名称不能为空";
  if (weight > 30) return "设备名称长度不能超过30个字符";
  return {};
}

// Lengths are UTF-16 units. A display name "A" with an empty alias and the label "TV" gives "TV".
std::string familyCardTitle(const VELKFamilyMemberInfo& member) {
  auto length = [](const std::string& s) { return ui::utf16::length(s); };
  if (length(member.realDeviceName) >= 2) return member.realDeviceName;
  if (length(member.alias) >= 2) return member.alias;
  if (length(member.dev_label) >= 2) return member.dev_label;
  return member.realDeviceName;
}

std::string watchActionText(const std::optional<std::int64_t>& action) {
  const std::int64_t a = action.value_or(0);
  if (a == 1) return localizedString("上线");
  if (a == 0) return localizedString("下线");
  return "下线/上线";
}

// The first non-empty of name, alias and dev_label wins. The chosen name and formatted time are
// also returned on their own, so the caller can find them in the text.
WatchSentence watchSentence(const FamilyWatchFields& f) {
  WatchSentence out;
  for (const std::string* n : {&f.name, &f.alias, &f.dev_label}) {
    if (!n->empty()) {
      out.name = *n;
      break;
    }
  }
  out.text = out.name.empty() ? std::string("您关注的设备") : "您关注的 " + out.name + " ";
  const std::string action = watchActionText(f.action_type);
  if (!f.time.empty()) {
    out.timeText = TimeUtility::createDateStringFromNumber(
        static_cast<double>(jsonv::integer(nlohmann::json(f.time))), "HH:mm");
    out.text += "于 " + out.timeText + " 分 " + action;
  } else {
    out.text += " " + action + " ";
  }
  return out;
}

std::string watchSsid(const FamilyWatchFields& f) { return !f.end_ssid.empty() ? f.end_ssid : f.ssid; }

std::string packetLine(const std::optional<std::string>& count) {
  if (count && *count == "unknow") return localizedString("unknow");
  std::string line = localizedString("make your data security anytime %@");
  // No count and an empty count both show as "0".
  const std::string shown = count && !count->empty() ? *count : std::string("0");
  const auto at = line.find("%@");
  if (at != std::string::npos) line.replace(at, 2, shown);
  return line + localizedString("CI");
}

}  // namespace velk::security_rules
