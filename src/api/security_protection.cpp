/*
 * Converts between the router's raw security texts and what the screens show or send. Replies go
 * through a parser, which fills records from the field tables in the header; the records keep the
 * received texts, and getters work out labels, clock times and the overnight test on each call. In
 * the other direction addBody copies a command's public fields into the request body, so they must
 * be set before that body is built.
 */
#include "api/security_protection.h"

#include "core/date_additions.h"
#include "platform/strings.h"

// ---- records ----------------------------------------------------------------------

std::optional<std::string> VELKFamilyMemberInfo::getActionDesc() const {
  // Tested before the conversion, so that a missing type can't be taken for type 0, "went
  // offline".
  if (last_action_type.empty()) return std::nullopt;
  switch (velk::api::int32Of(nlohmann::json(last_action_type))) {
    case 0: return velk::localizedString("下线");
    case 1: return velk::localizedString("上线");
    default: return std::nullopt;
  }
}

std::optional<std::string> VELKFamilyMemberInfo::getActionTimeDesc() const {
  // The text is wrapped in a JSON value because the shared integer reader takes one.
  const std::int64_t seconds = velk::jsonv::integer(nlohmann::json(last_time));
  if (seconds == 0) return std::nullopt;
  return TimeUtility::createDateStringFromNumber(static_cast<double>(seconds), "HH:mm");
}

std::string VELKFamilyMemberInfo::description() const {
  return "\n{\n   mac:" + mac + "\n    name:" + name + "\n    alias:" + alias + "\n    dev_label:" + dev_label +
         "\n    realDeviceName:" + realDeviceName + "\n   last_action_type:" + last_action_type +
         "\n    last_time:" + last_time + "\n}\n";
}

namespace {

// The two-character half of a four-digit time; shorter texts give what is there.
std::string half(const std::string& time, std::size_t index) {
  // For "0905" index 0 gives "09" and index 1 gives "05"; "090" gives just "0" for index 1. The
  // size test keeps substr from throwing on shorter texts.
  const std::size_t pos = index * 2;
  return pos < time.size() ? time.substr(pos, 2) : std::string();
}

std::string clockText(const std::string& time) {
  // "0905" becomes "09:05"; under two characters substr(2) could throw, so the text is returned as
  // it is.
  if (time.size() < 2) return time;
  return time.substr(0, 2) + ":" + time.substr(2);
}

}  // namespace

std::string VELKWebOrbChildrenInfo::getStartTime() const { return clockText(start_time); }

std::string VELKWebOrbChildrenInfo::getEndTime() const { return clockText(end_time); }

std::int32_t VELKWebOrbChildrenInfo::getInt(std::string_view text) {
  if (text.size() == 2 && text.front() == '0') text.remove_prefix(1);
  return velk::api::int32Of(nlohmann::json(std::string(text)));
}

bool VELKWebOrbChildrenInfo::isThoughtDay() const {
  const std::int32_t sh = getInt(half(start_time, 0));
  const std::int32_t sm = getInt(half(start_time, 1));
  const std::int32_t eh = getInt(half(end_time, 0));
  const std::int32_t em = getInt(half(end_time, 1));
  // 2200 to 0700 gives true as 7 < 22; equal times give false.
  return eh < sh || (eh == sh && em < sm);
}

VELKSafetyLog::VELKSafetyLog(const nlohmann::json& dic) {
  auto take = [&](const char* key, std::string& out) {
    const nlohmann::json& v = velk::jsonv::member(dic, key);
    // A number is not turned into text: "time": 5 leaves time_ empty.
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) out = v.get<std::string>();
  };
  take("desc", desc_);
  take("url", url_);
  take("time", time_);
  take("dns_ip", dnsIp);
  take("src_ip", srcIp);
  take("host", host);
  take("ip", ip);
}

// ---- commands ---------------------------------------------------------------------

void VELKWebOrbAddFamilyMemberCommand::addBody(nlohmann::json& body) const {
  for (std::size_t i = 0; i < macs.size(); ++i) body["mac" + std::to_string(i)] = macs[i];
}

void VELKWebOrbAddChildrenCommand::addBody(nlohmann::json& body) const {
  // Stands in for a null info, so the five keys are present either way, with empty texts and sex
  // 0.
  const VELKWebOrbChildrenInfo none;
  const VELKWebOrbChildrenInfo& i = info ? *info : none;
  body["mac"] = i.mac;
  body["sex"] = i.sex;
  body["start_time"] = i.start_time;
  body["end_time"] = i.end_time;
  body["period"] = i.period;
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKCGIOrbInterceptParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIOrbInterceptInfo>);
}

VELKResult VELKCGIFamilyListPaser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, velk::api::makeRecord<VELKFamilyMemberInfo>, false);
}

VELKResult VELKWebOrbChildrenListParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, velk::api::makeRecord<VELKWebOrbChildrenInfo>, false);
}
