/*
 * Converts Wi-Fi reply objects into records, and records into the bodies of the CGI commands. One
 * field table drives reading, writing and the text dump of the base settings, so a row added there
 * shows up in all three; the security and dual-band bodies spell out their keys by hand. A base or
 * security write without a record falls back to a default-built one, which keeps the set of keys
 * the same.
 */
#include "api/wifi_commands.h"

#include <string_view>

using velk::api::Field;
using velk::api::fill;

namespace {

using Base = VELKCGIWirelessBaseInfo;
const auto kBaseFields = velk::api::RecordTable<Base>::fields();
const auto kTimerFields = velk::api::RecordTable<VELKCGITimer>::fields();

// The member of a row as a JSON value: texts as texts, integers as numbers.
template <typename R>
nlohmann::json wireValue(const R& record, const Field<R>& row) {
  // A row's slot is a variant of member pointers; visiting it picks the member's real type, so
  // integers stay numbers in the JSON instead of turning into text.
  return std::visit([&](auto member) { return nlohmann::json(record.*member); }, row.slot);
}

}  // namespace

// ---- records ----------------------------------------------------------------------

std::string VELKCGITimer::description() const {
  return "\n{\n   day:" + day + "\n   start_hour:" + start_hour + "\n   start_min:" + start_min +
         "\n   end_hour:" + end_hour + "\n   end_min:" + end_min + "\n   weekStr:" + weekStr +
         "\n   starStr:" + starStr + "\n}\n";
}

std::string VELKCGIWirelessBaseInfo::description() const {
  std::string out = "\n{\n";
  for (const auto& row : kBaseFields) {
    std::string_view key = row.key;
    nlohmann::json v = wireValue(*this, row);
    out += "   ";
    out += row.name;
    out += ":" + (v.is_string() ? v.get<std::string>() : v.dump());
    // timer_enable has to stay the last row: its line opens the nested timer block, which the text
    // after the loop fills and closes with the first of its two braces. A row placed behind it
    // would print inside that block.
    out += key == "timer_enable" ? " timer:{\n" : "\n";
  }
  const VELKCGITimer none;
  const VELKCGITimer& t = timer ? *timer : none;
  out += "      day:" + t.day + "\n      start_hour:" + t.start_hour + "\n      start_min:" + t.start_min +
         "\n      end_hour:" + t.end_hour + "\n      end_min:" + t.end_min + "\n   }\n}";
  return out;
}

namespace velk::api {

std::shared_ptr<VELKCGIWirelessBaseInfo> wirelessBaseInfoFrom(const nlohmann::json& dict) {
  auto info = std::make_shared<VELKCGIWirelessBaseInfo>();
  fill(*info, dict);
  info->timer = std::make_shared<VELKCGITimer>();
  fill(*info->timer, dict);
  return info;
}

}  // namespace velk::api

std::shared_ptr<WiFiSSIDInfoForG8> WiFiSSIDInfoForG8::initWithDictionary(const nlohmann::json& dict) {
  // The field table covers only SSID, channel and pwd, so the radio flag needs its own step once
  // the record is made.
  auto band = velk::api::recordFrom<WiFiSSIDInfoForG8>(dict);
  // The radio is on for any non-zero integer ("enable" is not a yes/no text).
  band->enable = velk::jsonv::integer(velk::jsonv::member(dict, "enable")) != 0;
  return band;
}

std::shared_ptr<VELKAllSSIDInfo> VELKAllSSIDInfo::initWithDictionary(const nlohmann::json& dict) {
  auto info = std::make_shared<VELKAllSSIDInfo>();
  // The test has to come first: [] with a missing key on a const JSON object is undefined
  // behaviour in nlohmann::json.
  if (velk::jsonv::has(dict, "2.4G")) info->ssidInfo24 = WiFiSSIDInfoForG8::initWithDictionary(dict["2.4G"]);
  if (velk::jsonv::has(dict, "5G")) info->ssidInfo5 = WiFiSSIDInfoForG8::initWithDictionary(dict["5G"]);
  info->roaming = velk::jsonv::integer(velk::jsonv::member(dict, "roaming"));
  return info;
}

// ---- commands ---------------------------------------------------------------------

void VELKCGIQueryWirelessBaseInfoCmd::addBody(nlohmann::json& body) const {
  body["ap_id"] = ap_id;
  body["network_mode"] = network_mode;
  body["port_id"] = port_id;
}

void VELKCGISetWirelessBaseInfoCmd::addBody(nlohmann::json& body) const {
  // Without a record every integer goes out as 0 and every text empty.
  const VELKCGIWirelessBaseInfo none;
  const VELKCGIWirelessBaseInfo& info = baseInfo ? *baseInfo : none;
  body["ap_id"] = ap_id;
  body["port_id"] = port_id;
  // The 26 keys add up as ap_id and port_id, 17 rows of the base table, 5 of the schedule table,
  // then nr and need_reboot; a new row in either table widens the request.
  for (const auto& row : kBaseFields) body[row.key] = wireValue(info, row);
  const VELKCGITimer noTimer;
  const VELKCGITimer& timer = info.timer ? *info.timer : noTimer;
  for (const auto& row : kTimerFields) body[row.key] = wireValue(timer, row);
  body["nr"] = nr;
  body["need_reboot"] = need_reboot;
}

void VELKCGIQueryWirelessSecInfoCmd::addBody(nlohmann::json& body) const {
  body["app_id"] = app_id;
  body["network_mode"] = network_mode;
  body["port_id"] = port_id;
}

// Sends five of the record's nine fields; changes to ap_repeater or the three wep fields do not
// reach the router through this command.
void VELKCGISetWirelessSecInfoCmd::addBody(nlohmann::json& body) const {
  const VELKCGIWirelessSecInfo none;
  const VELKCGIWirelessSecInfo& sec = secInfo ? *secInfo : none;
  body["app_id"] = app_id;
  body["port_id"] = port_id;
  body["ap_mode"] = sec.ap_mode;
  body["wpa_key"] = sec.wpa_key;
  body["wpa_keytime"] = sec.wpa_keytime;
  body["wpa_mode"] = sec.wpa_mode;
  body["wpa_tkaes_flag"] = sec.wpa_tkaes_flag;
}

void VELK24And5WiFiSetingCommand::addBody(nlohmann::json& body) const {
  body["SSID_0_0"] = ssid24G;
  body["pwd_0_0"] = password24G;
  // Sent as the integer 1 or 0, since a bool would be serialised as true or false.
  body["enable_0_0"] = enable24G ? 1 : 0;
  body["SSID_1_0"] = ssid5G;
  body["pwd_1_0"] = password5G;
  body["enable_1_0"] = enable5G ? 1 : 0;
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKCGIWirelessSecInfoParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIWirelessSecInfo>);
}
