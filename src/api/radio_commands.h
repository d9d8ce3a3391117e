// Tuning and scheduling the router's radio: the best-channel survey and the
// channel write of a dual-band router, the channel of a single-band router,
// the radio transmit power, the LED switch with its daily off period, and the
// Wi-Fi on/off schedule of the timer plug-in ("new_ap_timer").
//
// Schedules name the off period: start is when the radio (or the LEDs) go
// off, end when they come back; hours and minutes are two-digit texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// One band of the best-channel survey.
struct WirelessChannelInfoNormal {
  virtual ~WirelessChannelInfoNormal() = default;

  // The "channel" values of the entries of the best grade (quality 1), in list order.
  std::vector<nlohmann::json> bestChannel() const;
  // Whether the channel in use is one of the best.
  bool currentChannelIsInBest() const;
  std::string description() const;

  std::int64_t selectChannel = 0;
  // One entry per channel: "channel" and "quality" (1 best, 2 middle, 3 worst).
  nlohmann::json channelQuality = nlohmann::json::array();
};
VELK_RECORD_PARTS(WirelessChannelInfoNormal, selectChannel, channelQuality);
struct WirelessChannelInfo24 : WirelessChannelInfoNormal {};
struct WirelessChannelInfo5 : WirelessChannelInfoNormal {};
VELK_RECORD_BASE(WirelessChannelInfo24, WirelessChannelInfoNormal);
VELK_RECORD_BASE(WirelessChannelInfo5, WirelessChannelInfoNormal);

// The survey; a band the reply does not name is null.
struct VELKAllChannelInfo {
  static std::shared_ptr<VELKAllChannelInfo> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::shared_ptr<WirelessChannelInfo24> wirelessInfo24;  // "24G"
  std::shared_ptr<WirelessChannelInfo5> wirelessInfo5;    // "5G"
};
VELK_RECORD_PARTS(VELKAllChannelInfo, wirelessInfo24, wirelessInfo5);

struct VELKCGILedLightTimerInfo {
  static std::shared_ptr<VELKCGILedLightTimerInfo> initWithSelf(const std::shared_ptr<VELKCGILedLightTimerInfo>& info) {
    return info ? std::make_shared<VELKCGILedLightTimerInfo>(*info) : std::make_shared<VELKCGILedLightTimerInfo>();
  }

  std::int32_t enable = 0;        // LED control switch
  std::int32_t timer_enable = 0;  // daily off period in force
  std::string timer_day;
  std::string start_hour;  // LEDs go off
  std::string start_minute;
  std::string end_hour;  // LEDs light again
  std::string end_minute;
  std::int32_t status = 0;  // read only: non-zero while the LEDs are lit
};
VELK_RECORD_FIELDS(VELKCGILedLightTimerInfo, VELK_FIELD(enable, "enable"), VELK_FIELD(timer_enable, "timer_enable"),
                   VELK_FIELD(timer_day, "timer_day"), VELK_FIELD(start_hour, "start_hour"),
                   VELK_FIELD(start_minute, "start_minute"), VELK_FIELD(end_hour, "end_hour"),
                   VELK_FIELD(end_minute, "end_minute"), VELK_FIELD(status, "status"));

// The Wi-Fi schedule of the timer plug-in.
struct VELKNewTimerInfo {
  static std::shared_ptr<VELKNewTimerInfo> initWithTimerInfo(const std::shared_ptr<VELKNewTimerInfo>& info) {
    return info ? std::make_shared<VELKNewTimerInfo>(*info) : std::make_shared<VELKNewTimerInfo>();
  }
  static std::shared_ptr<VELKNewTimerInfo> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;
  // Same flags and the same five texts.
  bool isEqualToTimerInfo(const VELKNewTimerInfo& other) const;

  std::int64_t timer_enable = 0;
  std::string timer_day;
  std::string start_hour;  // Wi-Fi goes off
  std::string start_minute;
  std::string end_hour;  // Wi-Fi comes back
  std::string end_minute;
  std::int64_t ntp_time_ok = 0;  // read and compared, never sent
};
VELK_RECORD_FIELDS(VELKNewTimerInfo, VELK_FIELD(timer_enable, "timer_enable"), VELK_FIELD(timer_day, "timer_day"),
                   VELK_FIELD(start_hour, "start_hour"), VELK_FIELD(start_minute, "start_minute"),
                   VELK_FIELD(end_hour, "end_hour"), VELK_FIELD(end_minute, "end_minute"),
                   VELK_FIELD(ntp_time_ok, "ntp_time_ok"));

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIScanChannelCommand, VELKCGICommand, .local = "router/wireless_best_ch.cgi", .relay = true,
                 .parser = "VELKAllChannelInfoParser"){};

// Writes the channel of one or both bands; -1 leaves a band out of the body.
VELK_API_COMMAND(VELKCGISetChannelCommand, VELKCGICommand, .local = "router/wireless_all_config.cgi", .relay = true,
                 .presets = {{"action", "set"}}, .parser = "VELKCGIParser") {
 public:
  std::int64_t channel24 = -1;
  std::int64_t channel5 = -1;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (channel24 != -1) body["channel_0_0"] = channel24;
    if (channel5 != -1) body["channel_1_0"] = channel5;
  }
};

VELK_API_COMMAND(VELKWebOrbWiFiChannelGetCommand, VELKWebOrbCommand, .local = "webOrb/getchannel.cgi",
                 .parser = "VELKWebOrbWiFiChannelParser"){};

VELK_API_COMMAND(VELKWebOrbWiFiChannelSetCommand, VELKWebOrbCommand, .local = "webOrb/setchannel.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::int32_t currentChannel = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["chn"] = currentChannel; }
};

VELK_API_COMMAND(VELKWebOrbRadioPowerGetCommand, VELKWebOrbCommand, .local = "webOrb/getradiopower.cgi",
                 .parser = "VELKWebOrbRadioPowerParser"){};

// Power levels in use: 2, 50 and 100.
VELK_API_COMMAND(VELKWebOrbRadioPowerSetCommand, VELKWebOrbCommand, .local = "webOrb/updateradiopower.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::int32_t radioPower = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["power"] = radioPower; }
};

VELK_API_COMMAND(VELKCGILedLightTimerGetCommand, VELKCGICommand, .local = "app/universal_app/webs/led_ctrl_get.cgi",
                 .parser = "VELKCGILedLightGetParser"){};

// Seven keys; the read-only `status` is never sent.
VELK_API_COMMAND(VELKCGILedLightTimerSetCommand, VELKCGICommand, .local = "app/universal_app/webs/led_ctrl_set.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::shared_ptr<VELKCGILedLightTimerInfo> info;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// "get" reads the schedule, "set" writes the six keys of `timerInfo`.
VELK_API_COMMAND(VELKNewTimerCommand, VELKCGICommand, .local = "app/new_ap_timer/webs/ap_timer.cgi", .relay = true,
                 .parser = "VELKCGIParser", .parserWhen = {{"action", "get", "VELKNewTimerInfoParser"}}) {
 public:
  std::string action;
  std::shared_ptr<VELKNewTimerInfo> timerInfo;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// ---- parsers ----------------------------------------------------------------------

VELK_API_PARSER(VELKAllChannelInfoParser, VELKCGIParser,
                velk::api::fromObject(payload, VELKAllChannelInfo::initWithDictionary));

namespace velk::api {
// The value under `key` of the first element of an array payload, as the reply
// gives it; nil for an empty array or any other payload.
VELKResult firstElementValue(const nlohmann::json& payload, const char* key);
}  // namespace velk::api

VELK_API_PARSER(VELKWebOrbWiFiChannelParser, VELKWebOrbParser, velk::api::firstElementValue(payload, "channel"));
VELK_API_PARSER(VELKWebOrbRadioPowerParser, VELKWebOrbParser, velk::api::firstElementValue(payload, "power"));

class VELKCGILedLightGetParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGILedLightGetParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// An object with at least one key gives the schedule.
VELK_API_PARSER(VELKNewTimerInfoParser, VELKCGIParser,
                payload.is_object() && !payload.empty() ? VELKResult(VELKNewTimerInfo::initWithDictionary(payload))
                                                        : VELKResult{});
