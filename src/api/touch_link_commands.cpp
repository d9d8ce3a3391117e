/*
 * Decodes the touch-request list and the weekly report into records, and builds the report's query
 * body. Numbers are mostly copied as raw JSON, so an absent value stays null and distinct from a
 * real 0. The weekly parser reads the cloud's reply, while the report's dictionary constructor and
 * JSONDictionary form a separate pair with keys of their own: a key changed in one of those two
 * must change in the other. That pair does not carry score, rate or insertTime.
 */
#include "api/touch_link_commands.h"

#include <cmath>
#include <limits>

#include "core/date_additions.h"
#include "core/json_value.h"

using Json = nlohmann::json;
using velk::jsonv::member;

namespace {

// A member as decoded, null when absent.
Json held(const Json& dict, const char* key) { return member(dict, key); }

// A text of any plain value (strings, numbers, truth values); "" for others.
std::string textIn(const Json& dict, const char* key) { return velk::jsonv::text(member(dict, key)); }

// fill covers the rows of the record's field table; the two times are not in it and are copied
// here as decoded, so null keeps meaning absent.
std::shared_ptr<VELKWebOrbQuickLinkDevice> guestOf(const Json& d) {
  auto g = std::make_shared<VELKWebOrbQuickLinkDevice>();
  velk::api::fill(*g, d);
  g->touch_time = held(d, "touch_time");
  g->left_time = held(d, "left_time");
  return g;
}

// Everything is kept as text, flags included. The cloudQuery fields, realName and band_Id are not
// read from the reply and stay empty.
std::shared_ptr<VELKWeeklyReportDeviceInfo> reportDeviceOf(const Json& d) {
  auto info = std::make_shared<VELKWeeklyReportDeviceInfo>();
  info->mac = textIn(d, "mac");
  info->name = textIn(d, "name");
  info->alias = textIn(d, "alias");
  info->duration = textIn(d, "duration");
  info->wireless = textIn(d, "wireless");
  info->guest = textIn(d, "guest");
  return info;
}

std::optional<std::string> optionalText(const Json& v) {
  std::string out;
  if (!velk::api::textOf(v, out)) return std::nullopt;
  return out;
}

// The value as a float, widened back (beyond the float range it stays as it is).
double floatWidened(double v) {
  // The negated test also catches NaN, for which <= is false, and keeps the cast below from
  // narrowing a value beyond the float range, which C++ leaves undefined. A value such as 0.1
  // comes back as 0.10000000149011612.
  if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return v;
  return static_cast<double>(static_cast<float>(v));
}

}  // namespace

// ---- records ----------------------------------------------------------------------

std::string VELKWebOrbQLConfig::description() const {
  return "\n{\n   switch_set:" + std::to_string(switch_set) + "\n   def_link:" + std::to_string(def_link) +
         "\n   ap:" + std::to_string(ap) + "\n}\n";
}

std::optional<std::string> VELKWebOrbQuickLinkDevice::touchTimeString() const {
  if (touch_time.is_null()) return std::nullopt;
  return TimeUtility::createDateStringFromNumber(velk::api::doubleOf(touch_time), "HH:mm");
}

// 125 gives "2分5秒", 60 gives "1分0秒", 3600 gives "60分0秒" and 59 gives "59秒".
std::string VELKWebOrbQuickLinkDevice::formatedLeftTime(std::int32_t seconds) {
  const std::int32_t m = seconds / 60;
  const std::int32_t s = seconds % 60;
  if (seconds >= 60) return std::to_string(m) + "分" + std::to_string(s) + "秒";
  return std::to_string(s) + "秒";
}

VELKWeeklyReportInfo::VELKWeeklyReportInfo(const nlohmann::json& dict) {
  // Anything but an object leaves the defaults: null numbers, no devices, no note.
  if (!dict.is_object()) return;
  duration = held(dict, "duration");
  totalTraffic = held(dict, "totalTraffic");
  maxSpeed = held(dict, "maxSpeed");
  maxDevices = held(dict, "maxDevices");
  protect = held(dict, "protect");
  shareNote = optionalText(member(dict, "shareNote"));
  const Json& devices = member(dict, "deviceList");
  if (devices.is_array()) {
    // The devices have only the base form: each is restored empty.
    for (std::size_t i = 0; i < devices.size(); ++i) deviceList.push_back(std::make_shared<VELKWeeklyReportDeviceInfo>());
  }
}

nlohmann::json VELKWeeklyReportInfo::JSONDictionary() const {
  Json out = Json::object();
  const std::pair<const char*, const Json*> numbers[] = {{"duration", &duration},
                                                         {"totalTraffic", &totalTraffic},
                                                         {"maxSpeed", &maxSpeed},
                                                         {"maxDevices", &maxDevices},
                                                         {"protect", &protect}};
  for (const auto& [key, value] : numbers) {
    // Null is left out rather than written, and the constructor reads the missing key back as
    // null.
    if (!value->is_null()) out[key] = *value;
  }
  Json devices = Json::array();
  // A null entry becomes an empty object, so the list keeps its length when restored.
  for (const auto& d : deviceList) devices.push_back(d ? d->JSONDictionary() : Json::object());
  out["deviceList"] = std::move(devices);
  if (shareNote) out["shareNote"] = *shareNote;
  return out;
}

// ---- commands ---------------------------------------------------------------------

void VELKQueryWeeklyReportCommand::addBody(nlohmann::json& body) const {
  // setDeviceId overwrites decryptedDeviceId, so a caller with a different decrypted id must
  // assign it after that call; otherwise both branches send the same id.
  if (!startDate.empty()) {
    body["device_id"] = decryptedDeviceId;
    body["stat_date"] = startDate;
  } else {
    body["device_id"] = deviceId_;
  }
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKWebOrbQuickLinkListParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, guestOf, false);
}

VELKResult VELKWeeklyReportParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_object()) return {};
  auto report = std::make_shared<VELKWeeklyReportInfo>();
  const Json& r = member(payload, "router");
  report->duration = held(r, "duration");
  report->totalTraffic = held(r, "totalTraffic");
  report->maxSpeed = held(r, "maxSpeed");
  report->maxDevices = held(r, "maxDevices");
  report->protect = held(r, "protect");
  report->rate = floatWidened(velk::api::doubleOf(member(r, "rate")));
  report->insertTime = optionalText(member(r, "insertTime"));
  report->score = held(r, "score");
  report->shareNote = optionalText(member(r, "shareNote"));
  // The reply spells this key in lower case, unlike the "deviceList" of the dictionary form.
  // Without an array the report is still returned, with no devices.
  const Json& devices = member(payload, "devicelist");
  if (devices.is_array()) {
    for (const auto& d : devices) report->deviceList.push_back(reportDeviceOf(d));
  }
  return report;
}
