// The router JSON API command set: one row per operation (module.method
// locally, module/method through the older cloud API), the parsers of its
// replies (each receives "vdata") and the records they fill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/command_inputs.h"
#include "api/command_table.h"
#include "api/json_api_records.h"
#include "api/record_fill.h"
#include "api/router_bind_records.h"

// One router of the cloud router list (its texts are kept only when non-empty).
VELK_RECORD_PARTS(VELKRouterModel, qid, board_id, board_version, rom_version, mac, router_id, rtoken, ssid, ticket,
                  is_online, hasBind);

// ---- commands -----------------------------------------------------------------

VELK_API_COMMAND(VELKVirusLibraryCommand, VELKHttpCommand, .local = "security.getVirusLibraryInfo",
                 .cloud = "security/getVirusLibraryInfo", .parser = "VELKVirusLibraryParser"){};
VELK_API_COMMAND(VELKUpdateVirusLibraryCmd, VELKHttpCommand, .local = "security.updateVirusLibrary",
                 .cloud = "security/updateVirusLibrary", .parser = "VELKHttpParser"){};
VELK_API_COMMAND(VELKAdminPwdSafetyCmd, VELKHttpCommand, .local = "security.getAdminPwdSafety",
                 .cloud = "security/getAdminPwdSafety", .parser = "VELKAdminPswSafetyParser"){};
VELK_API_COMMAND(VELKSafetyInidicatorCmd, VELKHttpCommand, .local = "security.getSafetyIndicators",
                 .cloud = "security/getSafetyIndicators", .parser = "VELKSafetyIndicatorParser"){};
VELK_API_COMMAND(VELKProtectElapseCmd, VELKHttpCommand, .local = "security.getProtectElapse",
                 .cloud = "security/getProtectElapse", .parser = "VELKProtectElapseParser"){};

VELK_API_COMMAND(VELKUpdateAdminPswCmd, VELKHttpCommand, .local = "security.updateAdminPwdWithOld",
                 .cloud = "security/updateAdminPwdWithOld", .parser = "VELKHttpParser") {
 public:
  std::string currentPsw;
  std::string newpsw;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["curpass"] = currentPsw;
    body["newpass"] = newpsw;
  }
};

VELK_API_COMMAND(VELKSecuritySwitchSettingCmd, VELKHttpCommand, .local = "router.setCommonSW",
                 .cloud = "router/setCommonSW", .parser = "VELKHttpParser") {
 public:
  std::int32_t swValue = 0;
  std::int32_t swType = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["sw"] = swValue;
    body["type"] = swType;
  }
};

VELK_API_COMMAND(VELKGetRadioCommand, VELKHttpCommand, .local = "router.getRadioPower",
                 .cloud = "router/getRadioPower", .parser = "VELKHttpParser"){};

VELK_API_COMMAND(VELKUpdateRadioCommand, VELKHttpCommand, .local = "router.updateRadioPower",
                 .cloud = "router/updateRadioPower", .parser = "VELKHttpParser") {
 public:
  std::string freq;
  std::int32_t power = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["freq"] = freq;
    body["power"] = power;
  }
};

// The cloud path is in lower case, unlike the method name.
VELK_API_COMMAND(VELKGetWIFITimeCommand, VELKHttpCommand, .local = "router.getWifiTimer",
                 .cloud = "router/getwifitimer", .parser = "VELKHttpParser"){};

VELK_API_COMMAND(VELKSetWiFiTimeCommand, VELKHttpCommand, .local = "router.setWifiTimer",
                 .cloud = "router/setwifitimer", .parser = "VELKHttpParser") {
 public:
  std::string time;
  std::int32_t type = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["time"] = time;
    body["type"] = type;
  }
};

VELK_API_COMMAND(VELKCloseWiFiTimeCommand, VELKHttpCommand, .local = "router.closeWifiTimer",
                 .cloud = "router/closeWifiTimer", .parser = "VELKHttpParser") {
 public:
  std::int32_t type = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["type"] = type; }
};

VELK_API_COMMAND(VELKWiFiCloseCommand, VELKHttpCommand, .local = "router.wifiControl", .cloud = "router/wifiControl",
                 .parser = "VELKHttpParser") {
 public:
  bool close = false;
  std::int32_t type = 0;
  std::int32_t sw_2g = 0;
  std::int32_t sw_5g = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["sw"] = close ? 0 : 1;  // 1 = Wi-Fi on
    body["type"] = type;
    body["sw_2g"] = sw_2g;
    body["sw_5g"] = sw_5g;
  }
};

VELK_API_COMMAND(VELKChanelDeviceNumCmd, VELKHttpCommand, .local = "wifi.getChannelDeviceNum",
                 .cloud = "wifi/getChannelDeviceNum", .parser = "VELKChannelDeviceNumParser"){};
VELK_API_COMMAND(VELKWiFiPswStrengthCmd, VELKHttpCommand, .local = "wifi.wifiPwdStrength",
                 .cloud = "wifi/wifiPwdStrength", .parser = "VELKWiFiPswStrengthParser"){};

VELK_API_COMMAND(VELKUpdateWiFiPswCmd, VELKHttpCommand, .local = "wifi.set", .cloud = "wifi/updateWifiPwd",
                 .parser = "VELKHttpParser") {
 public:
  std::string changedPsw;
  std::string ssid;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["pwd"] = changedPsw;
    body["ssid"] = ssid;
  }
};

// Each key goes only when its property was set (an empty text that was set goes too).
VELK_API_COMMAND(VELKWiFiPasswordCommand, VELKHttpCommand, .local = "wifi.set", .cloud = "wifi/updateWifiPwd",
                 .parser = "VELKHttpParser") {
 public:
  std::optional<std::string> wifi2gSSID;
  std::optional<std::string> wifi2gPWD;
  std::optional<std::string> wifi5gSSID;
  std::optional<std::string> wifi5gPWD;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKRouterQueryDeviceListCommand, VELKHttpCommand, .local = "device.getDeviceList",
                 .cloud = "device/getDeviceList", .parser = "VELKRouterQueryDeviceListParser") {
 public:
  std::int32_t need_check = 1;

 protected:
  void addBody(nlohmann::json& body) const override { body["need_check"] = need_check; }
};

// The router's JSON API login; its reply is the router's bind record.
VELK_API_COMMAND(VELKBindRouterCommand, VELKHttpCommand, .local = "login.login", .cloud = "login/login",
                 .parser = "VELKBindRouterParser") {
 public:
  std::string admpwd;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (!admpwd.empty()) body["admpwd"] = admpwd;
  }
};

// Checks the command's own ticket (the router's local login cookie).
VELK_API_COMMAND(VELKTicketCheckCommand, VELKHttpCommand, .local = "system.checkticket",
                 .parser = "VELKTicketCheckParser") {
 protected:
  void addBody(nlohmann::json& body) const override {
    if (!ticket.empty()) body["ticket"] = ticket;
  }
};

// Always through the cloud; the body is the caller's map.
VELK_API_COMMAND(VELKAppFeedbackCmd, VELKHttpCommand, .local = "", .cloud = "system/addFeedback",
                 .route = velk::api::Route::Remote, .parser = "VELKHttpParser") {
 public:
  nlohmann::json dic = nlohmann::json::object();

 protected:
  void addBody(nlohmann::json& body) const override {
    if (dic.is_object()) body.update(dic);
  }
};

VELK_API_COMMAND(VELKInitCheckCommand, VELKHttpCommand, .local = "init.check", .parser = "VELKInitCheckParser"){};
VELK_API_COMMAND(VELKRoutersListCommand, VELKHttpCommand, .parser = "VELKRoutersListParser"){};
VELK_API_COMMAND(VELKUsbStatusCommand, VELKHttpCommand, .local = "usb.getStatus", .parser = "VELKHttpParser"){};

VELK_API_COMMAND(VELKGetFileListCommand, VELKHttpCommand, .local = "usb.getFileList", .parser = "VELKHttpParser") {
 public:
  std::string path;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (!path.empty()) body["path"] = path;
  }
};

VELK_API_COMMAND(VELKDeleteFileCommand, VELKHttpCommand, .local = "usb.deleteFile", .parser = "VELKHttpParser") {
 public:
  std::vector<std::string> fileNames;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKQuitUsbCommand, VELKHttpCommand, .local = "usb.umountDisk", .parser = "VELKHttpParser"){};

// The file parts travel through the JSON API service's upload operation.
// A command without a file name or path is not complete and must not be sent.
VELK_API_COMMAND(VELKUploadFileCommand, VELKHttpCommand, .local = "usb.uploadFile", .parser = "VELKHttpParser") {
 public:
  std::string fileName;
  std::string path;
  std::string contentRange;  // "Content-Range" header when set

  bool isComplete() const { return !fileName.empty() && !path.empty(); }
  nlohmann::json headers() const override;
  nlohmann::json commandBodys() override {
    return velk::api::bodyIfComplete<VELKHttpCommand>(
        *this, isComplete(), fileName.empty() ? "the upload's file name (fileName)" : "the upload's path (path)");
  }

 protected:
  void addBody(nlohmann::json& body) const override {
    body["filename"] = fileName;
    body["path"] = path;
  }
};

// A command without a file name or range is not complete and must not be sent.
VELK_API_COMMAND(VELKDownloadFileCommand, VELKHttpCommand, .local = "usb.downloadFile", .parser = "VELKHttpParser") {
 public:
  std::string fileName;
  std::string range;  // "Range" header

  bool isComplete() const { return !fileName.empty() && !range.empty(); }
  nlohmann::json headers() const override { return {{"Range", range}}; }
  nlohmann::json commandBodys() override {
    return velk::api::bodyIfComplete<VELKHttpCommand>(
        *this, isComplete(), fileName.empty() ? "the download's file name (fileName)" : "the download's range (range)");
  }

 protected:
  void addBody(nlohmann::json& body) const override { body["file"] = fileName; }
};

// ---- parsers ---------------------------------------------------------------------

VELK_API_PARSER(VELKVirusLibraryParser, VELKHttpParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKVirusInfo>));

// The rating as the router sends it (number or text).
VELK_API_PARSER(VELKAdminPswSafetyParser, VELKHttpParser, velk::api::valueOf(payload, "type"));
VELK_API_PARSER(VELKSafetyIndicatorParser, VELKHttpParser,
                velk::api::fromObject(payload, VELKRouterSafeIndicator::initWithDic));
VELK_API_PARSER(VELKProtectElapseParser, VELKHttpParser, velk::api::valueOf(payload, "num"));
VELK_API_PARSER(VELKChannelDeviceNumParser, VELKHttpParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKChannelInfo>));

// The weaker of the two bands' ratings: "type_5g" when it is lower than
// "type", else "type"; as received.
class VELKWiFiPswStrengthParser : public VELKHttpParser {
 public:
  VELK_CLASS_NAME(VELKWiFiPswStrengthParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

VELK_API_PARSER(VELKRouterQueryDeviceListParser, VELKHttpParser,
                velk::api::fromObject(payload, VELKRouterJoiningDevicesList::initWithDictionary));
VELK_API_PARSER(VELKBindRouterParser, VELKHttpParser,
                velk::api::fromObject(payload, VELKRouterBindInfo::initWithJSONDictionary));
// Success is the envelope itself.
VELK_API_PARSER(VELKTicketCheckParser, VELKHttpParser, VELKResult{});
VELK_API_PARSER(VELKInitCheckParser, VELKHttpParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKRouterInit>));
// One router per element of "list"; nil when the list is missing or empty.
VELK_API_PARSER(VELKRoutersListParser, VELKHttpParser,
                velk::api::fromEachElement(velk::jsonv::member(payload, "list"), VELKRouterModel::initWithDictionary,
                                           true));
