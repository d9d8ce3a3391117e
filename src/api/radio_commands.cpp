/*
 * Turns channel survey and schedule replies into records and writes the bodies that set the
 * schedules. surveyBand fills one band of a survey; bestChannel later picks the top grade from the
 * stored list, and currentChannelIsInBest builds on that. The LED and Wi-Fi schedule commands
 * share scheduleTexts and fall back to a default record when none is set.
 */
#include "api/radio_commands.h"

using velk::jsonv::has;
using velk::jsonv::integer;
using velk::jsonv::member;

namespace {

// The five texts of a schedule body, each the empty text when unset.
template <typename R>
void scheduleTexts(nlohmann::json& body, const R& r) {
  // The LED and Wi-Fi records share these member names but no base type, so renaming one means
  // changing both.
  body["timer_day"] = r.timer_day;
  body["start_hour"] = r.start_hour;
  body["start_minute"] = r.start_minute;
  body["end_hour"] = r.end_hour;
  body["end_minute"] = r.end_minute;
}

template <typename Band>
std::shared_ptr<Band> surveyBand(const nlohmann::json& dict, const char* band, const char* select) {
  // Null marks a band the reply lacks, as distinct from a band present without grades.
  if (!has(dict, band)) return nullptr;
  auto info = std::make_shared<Band>();
  // The channel in use sits beside the band's object, not inside it: {"24gselect": 6, "24G":
  // {"channel_quality": []}} gives selectChannel 6 and an empty list.
  info->selectChannel = integer(member(dict, select));
  const nlohmann::json& quality = member(member(dict, band), "channel_quality");
  // Anything but a list grades no channel.
  if (quality.is_array()) info->channelQuality = quality;
  return info;
}

}  // namespace

// ---- records ----------------------------------------------------------------------

std::vector<nlohmann::json> WirelessChannelInfoNormal::bestChannel() const {
  std::vector<nlohmann::json> best;
  if (!channelQuality.is_array()) return best;
  for (const auto& entry : channelQuality) {
    // Channels 1, 6 and 11 with qualities 1, 3 and 1 give 1 and 11.
    if (entry.is_object() && integer(member(entry, "quality")) == 1) best.push_back(member(entry, "channel"));
  }
  return best;
}

bool WirelessChannelInfoNormal::currentChannelIsInBest() const {
  for (const auto& channel : bestChannel()) {
    // bestChannel keeps the values as JSON, so they are converted before comparing. With no best
    // channel the loop never runs and the answer is false.
    if (integer(channel) == selectChannel) return true;
  }
  return false;
}

std::string WirelessChannelInfoNormal::description() const {
  // By default dump throws on invalid UTF-8; the replace handler substitutes such bytes, so router
  // text cannot make a description fail.
  return "\nselectChannel:" + std::to_string(selectChannel) + "\nquality:" + channelQuality.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::shared_ptr<VELKAllChannelInfo> VELKAllChannelInfo::initWithDictionary(const nlohmann::json& dict) {
  auto info = std::make_shared<VELKAllChannelInfo>();
  info->wirelessInfo24 = surveyBand<WirelessChannelInfo24>(dict, "24G", "24gselect");
  info->wirelessInfo5 = surveyBand<WirelessChannelInfo5>(dict, "5G", "5gselect");
  return info;
}

std::string VELKAllChannelInfo::description() const {
  return "\n {\n   24G:" + (wirelessInfo24 ? wirelessInfo24->description() : std::string("(null)")) +
         "\n   5G:" + (wirelessInfo5 ? wirelessInfo5->description() : std::string("(null)")) + "\n}";
}

std::shared_ptr<VELKNewTimerInfo> VELKNewTimerInfo::initWithDictionary(const nlohmann::json& dict) {
  return velk::api::recordFrom<VELKNewTimerInfo>(dict);
}

std::string VELKNewTimerInfo::description() const {
  return "\n{\n   timer_enable:" + std::to_string(timer_enable) + "\n   timer_day:" + timer_day +
         "\n   start_hour:" + start_hour + "\n   start_min:" + start_minute + "\n   end_hour:" + end_hour +
         "\n   end_min:" + end_minute + "\n   ntp_time_ok:" + std::to_string(ntp_time_ok) + "\n}\n";
}

bool VELKNewTimerInfo::isEqualToTimerInfo(const VELKNewTimerInfo& other) const {
  return timer_enable == other.timer_enable && ntp_time_ok == other.ntp_time_ok && timer_day == other.timer_day &&
         start_hour == other.start_hour && start_minute == other.start_minute && end_hour == other.end_hour &&
         end_minute == other.end_minute;
}

// ---- commands ---------------------------------------------------------------------

void VELKCGILedLightTimerSetCommand::addBody(nlohmann::json& body) const {
  // led may refer to none, so none must live as long as led. Without info the body carries zero
  // flags and empty texts.
  const VELKCGILedLightTimerInfo none;
  const VELKCGILedLightTimerInfo& led = info ? *info : none;
  body["enable"] = led.enable;
  body["timer_enable"] = led.timer_enable;
  scheduleTexts(body, led);
}

void VELKNewTimerCommand::addBody(nlohmann::json& body) const {
  // An unset action goes out as the empty text (the router refuses it).
  body["action"] = action;
  // For "get" the action is the only key added here. A "set" without timerInfo sends timer_enable
  // 0 and five empty texts.
  if (action != "set") return;
  const VELKNewTimerInfo none;
  const VELKNewTimerInfo& t = timerInfo ? *timerInfo : none;
  body["timer_enable"] = t.timer_enable;
  scheduleTexts(body, t);
}

// ---- parsers ----------------------------------------------------------------------

namespace velk::api {

VELKResult firstElementValue(const nlohmann::json& payload, const char* key) {
  // The empty test must precede front(), which is undefined on an empty array.
  if (!payload.is_array() || payload.empty()) return {};
  return valueOf(payload.front(), key);
}

}  // namespace velk::api

VELKResult VELKCGILedLightGetParser::parseResult(const nlohmann::json& payload) {
  // The record read here has the type that VELKCGILedLightTimerSetCommand takes as info, so it can
  // be changed and sent back.
  return velk::api::fromObject(payload, velk::api::makeRecord<VELKCGILedLightTimerInfo>);
}
