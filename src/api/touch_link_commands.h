// Touch-to-connect: a guest's phone touches the router, the router reports the
// request and the owner admits or refuses it. The router module is
// "app/touch_link/webs", relayed by the cloud under "addon/...". Although five
// of the commands are named like router CGI commands, all of them belong to the
// cloud command family.
//
// And the weekly report: a cloud-only summary of the router's week, answered
// by the cloud itself without the router's inner envelope.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

struct VELKWebOrbQLConfig {
  std::int32_t switch_set = 0;  // "switch": 1 on, 0 off
  std::int32_t def_link = 0;
  std::int32_t ap = 0;
  std::string description() const;
};
VELK_RECORD_FIELDS(VELKWebOrbQLConfig, VELK_FIELD(switch_set, "switch"), VELK_FIELD(def_link, "def_link"),
                   VELK_FIELD(ap, "ap"));

// One guest request (mode 0, still open) or admitted guest (mode 2).
class VELKWebOrbQuickLinkDevice {
 public:
  // The touch time as "HH:mm" in the phone's time zone; nil without a touch time.
  std::optional<std::string> touchTimeString() const;
  // The icon name; never nil.
  const std::string& iconStr() const { return iconStr_; }
  void setIconStr(std::string icon) { iconStr_ = std::move(icon); }
  // "%d分%d秒" from a minute up (minutes are not carried into hours), else "%d秒".
  static std::string formatedLeftTime(std::int32_t seconds);

  std::string mac;
  std::int32_t mode = 0;
  nlohmann::json touch_time;  // seconds since 1970 as decoded; null when absent
  nlohmann::json left_time;   // seconds left to answer, as decoded; null when absent
  std::string hostname;
  std::string dev_alias;  // "alias"
  std::string dev_label;  // "dev_label"
  std::string dev_name;   // "name"
  std::string name;       // display name chosen after identifying the device
  std::string end_ssid;   // the router's Wi-Fi name, from the push record

 private:
  std::string iconStr_;
};
VELK_RECORD_FIELDS(VELKWebOrbQuickLinkDevice, VELK_FIELD(mac, "mac"), VELK_FIELD(mode, "mode"),
                   VELK_FIELD(hostname, "hostname"), VELK_FIELD(dev_alias, "alias"), VELK_FIELD(dev_label, "dev_label"),
                   VELK_FIELD(dev_name, "name"));
VELK_RECORD_PARTS(VELKWebOrbQuickLinkDevice, touch_time, left_time, name, end_ssid, iconStr());

class VELKWeeklyReportDeviceInfo : public VELKJSONModel {
 public:
  std::string mac;
  std::string name;
  std::string alias;
  std::string duration;
  std::string wireless;  // truth value: connected by Wi-Fi
  std::string guest;     // integer value other than 0: was a guest
  std::string cloudQuery_ProductName;
  std::string cloudQuery_Model;
  std::string cloudQuery_Brand;
  std::string realName;
  std::string band_Id;
};
VELK_RECORD_PARTS(VELKWeeklyReportDeviceInfo, mac, name, alias, duration, wireless, guest, cloudQuery_ProductName,
                  cloudQuery_Model, cloudQuery_Brand, realName, band_Id);

class VELKWeeklyReportInfo : public VELKJSONModel {
 public:
  VELKWeeklyReportInfo() = default;
  explicit VELKWeeklyReportInfo(const nlohmann::json& dict);
  static std::shared_ptr<VELKWeeklyReportInfo> initWithJSONDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKWeeklyReportInfo>(dict);
  }
  nlohmann::json JSONDictionary() const override;

  // Numbers as the cloud sent them; null when absent.
  nlohmann::json duration;
  nlohmann::json totalTraffic;
  nlohmann::json maxSpeed;
  nlohmann::json maxDevices;
  nlohmann::json protect;
  nlohmann::json score;
  std::vector<std::shared_ptr<VELKWeeklyReportDeviceInfo>> deviceList;
  double rate = 0;
  std::optional<std::string> insertTime;
  std::optional<std::string> shareNote;
};
VELK_RECORD_PARTS(VELKWeeklyReportInfo, duration, totalTraffic, maxSpeed, maxDevices, protect, score, deviceList, rate,
                  insertTime, shareNote);

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIQueryQLConfCommand, VELKWebOrbCommand, .local = "app/touch_link/webs/ql_get_conf.cgi",
                 .parser = "VELKWebOrbQuickLinkConfigParser"){};

VELK_API_COMMAND(VELKCGISetQLSwitchCommand, VELKWebOrbCommand, .local = "app/touch_link/webs/ql_set_switch.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::int32_t switch_set = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["switch"] = switch_set; }
};

VELK_API_COMMAND(VELKCGIGetQLListCommand, VELKWebOrbCommand, .local = "app/touch_link/webs/ql_get_list.cgi",
                 .parser = "VELKWebOrbQuickLinkListParser"){};

VELK_API_COMMAND(VELKCGISetQLPushSwitchCommand, VELKWebOrbCommand, .local = "app/touch_link/webs/ql_set_link.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::int32_t def = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["def"] = def; }
};

// The owner's answer to a guest: mode 1 admits, 0 refuses.
VELK_API_COMMAND(VELKCGIQLAddUserCommand, VELKWebOrbCommand, .local = "app/touch_link/webs/ql_add_user.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::string mac;
  std::int32_t mode = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["mac"] = mac;
    body["mode"] = mode;
  }
};

// Always through the cloud; the reply is read whatever router is current.
VELK_API_COMMAND(VELKQueryWeeklyReportCommand, VELKWebOrbCommand, .local = "", .route = velk::api::Route::Remote,
                 .parser = "VELKWeeklyReportParser") {
 public:
  // Setting the device id also sets the decrypted one.
  void setDeviceId(std::string id) {
    deviceId_ = id;
    decryptedDeviceId = std::move(id);
  }
  const std::string& deviceId() const { return deviceId_; }

  std::string startDate;  // first day of the report; empty for the latest
  std::string decryptedDeviceId;

 protected:
  void addBody(nlohmann::json& body) const override;

 private:
  std::string deviceId_;
};

// ---- parsers ----------------------------------------------------------------------

// "data": an array whose first element holds the settings; an empty array gives all 0.
VELK_API_PARSER(VELKWebOrbQuickLinkConfigParser, VELKWebOrbParser,
                velk::api::fromFirstElement(payload, velk::api::makeRecord<VELKWebOrbQLConfig>));

class VELKWebOrbQuickLinkListParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbQuickLinkListParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// The cloud answers {"errcode", "vdata": {"router": {...}, "devicelist": [...]}}:
// the whole "vdata" is the report, with no router envelope inside.
class VELKWeeklyReportParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWeeklyReportParser)
  void parseLocalWebOrbResponse(const nlohmann::json& response) override { result = parseResult(response); }
  VELKResult parseResult(const nlohmann::json& payload) override;
};
