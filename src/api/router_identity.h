// The first questions asked of a device and of a managed router: which device
// it is (model query and router model number), what it offers (function
// list), the administrator login, the random key and device id that password
// fields are encrypted with, the administrator password, the initialisation
// state and the first-setup Wi-Fi; and the generic success record of
// set-commands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/command_table.h"
#include "api/record_fill.h"
#include "api/router_model.h"
#include "api/router_data_records.h"

// ---- records ----------------------------------------------------------------------

VELK_RECORD_FIELDS(VELKWebOrbRecognizerInfo, VELK_FIELD(version, "version"), VELK_FIELD(model_name, "model"),
                   VELK_FIELD(mode, "mode"), VELK_FIELD(bind_bssid, "bind_bssid"));

class VELKFuncRouterInfo {
 public:
  VELKFuncRouterInfo() = default;
  explicit VELKFuncRouterInfo(const nlohmann::json& dict);
  static std::shared_ptr<VELKFuncRouterInfo> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKFuncRouterInfo>(dict);
  }
  // The router model number of `model`, without the extender prefix.
  std::int32_t getCurrentDeviceModel() const { return velk::api::routerModelNumber(model, false); }
  std::string description() const;

  std::int32_t mode = 0;
  std::string model;
  std::string fw_ver;
  std::string ios_av;  // application version this router asks for
  std::int32_t ios_fu = 0;  // 1: that update is mandatory
  std::string android_av;
  std::int32_t android_fu = 0;
  std::string feature;  // feature words
};
VELK_RECORD_FIELDS(VELKFuncRouterInfo, VELK_FIELD(mode, "mode"), VELK_FIELD(model, "model"),
                   VELK_FIELD(fw_ver, "fw_ver"), VELK_FIELD(ios_av, "ios_av"), VELK_FIELD(ios_fu, "ios_fu"),
                   VELK_FIELD(android_av, "android_av"), VELK_FIELD(android_fu, "android_fu"),
                   VELK_FIELD(feature, "feature"));

class VELKFuncPlugInfo {
 public:
  VELKFuncPlugInfo() = default;
  explicit VELKFuncPlugInfo(const nlohmann::json& dict);
  static std::shared_ptr<VELKFuncPlugInfo> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKFuncPlugInfo>(dict);
  }
  std::string description() const;

  std::string name;
  std::string ver;
  std::int32_t status = 0;
  std::string feature;  // feature words of the plug-in ("app_support" ...)
};
VELK_RECORD_FIELDS(VELKFuncPlugInfo, VELK_FIELD(name, "name"), VELK_FIELD(ver, "ver"), VELK_FIELD(status, "status"),
                   VELK_FIELD(feature, "feature"));

// The router's function list.
class VELKFuncListInfo {
 public:
  std::shared_ptr<VELKFuncRouterInfo> routerInfo;
  std::vector<std::shared_ptr<VELKFuncPlugInfo>> pluginInfos;

  // The plug-in names in list order; nothing when there is no plug-in.
  std::optional<std::vector<std::string>> allPluginNames() const;
  // The first plug-in of that name, or none.
  std::shared_ptr<VELKFuncPlugInfo> plugInfoForPluginName(std::string_view name) const;
};
VELK_RECORD_PARTS(VELKFuncListInfo, routerInfo, pluginInfos);

struct VELKRouterPWDInfo {
  std::string user;      // "user"
  std::string password;  // "password"
};
VELK_RECORD_FIELDS(VELKRouterPWDInfo, VELK_FIELD(user, "user"), VELK_FIELD(password, "password"));

struct VELKRouterPWDNewInfo {
  std::string user;      // "username"
  std::string password;  // "password"
};
VELK_RECORD_FIELDS(VELKRouterPWDNewInfo, VELK_FIELD(user, "username"), VELK_FIELD(password, "password"));

// The first-setup Wi-Fi, as read from the router and as sent to it.
struct VELKCGIRouterInitWiFiInfo {
  std::string app_ssid;        // "AP_SSID"
  std::string wire_enable;     // "wire_enable"
  std::string network_mode;    // "network_mode" (read only)
  std::string ap_mode;         // "ap_mode"
  std::string wep_key;         // "wep_key" (read only)
  std::string wpa_key;         // "wpa_key"; sent encrypted with the router key
  std::string wpa_keytime;     // "wpa_keytime" (sent only)
  std::string wpa_mode;        // "wpa_mode" (sent only)
  std::string wpa_tkaes_flag;  // "wpa_tkaes_flag" (sent only)
};
// The reply's keys; the three keys that are only sent are parts.
VELK_RECORD_FIELDS(VELKCGIRouterInitWiFiInfo, VELK_FIELD(app_ssid, "AP_SSID"), VELK_FIELD(wire_enable, "wire_enable"),
                   VELK_FIELD(network_mode, "network_mode"), VELK_FIELD(ap_mode, "ap_mode"),
                   VELK_FIELD(wep_key, "wep_key"), VELK_FIELD(wpa_key, "wpa_key"));
VELK_RECORD_PARTS(VELKCGIRouterInitWiFiInfo, wpa_keytime, wpa_mode, wpa_tkaes_flag);

// The generic success of set-commands.
struct VELKCGICommonSuccess {
  bool success = false;
};
VELK_RECORD_PARTS(VELKCGICommonSuccess, success);

// ---- commands ---------------------------------------------------------------------

// The unauthenticated model query of the device on the joined Wi-Fi.
VELK_API_COMMAND(VELKWebOrbRecognizerCommand, VELKWebOrbCommand, .local = "webnoauth/model.cgi",
                 .route = velk::api::Route::Local, .verb = velk::api::Verb::Get,
                 .parser = "VELKWebOrbRecognizerParser"){};

VELK_API_COMMAND(VELKWebOrbGetFuncListInfoCMD, VELKWebOrbCommand, .local = "webnoauth/router_function_list.cgi",
                 .parser = "VELKFuncListInfoParser"){};

VELK_API_COMMAND(VELKCGIPreLoginCommand, VELKCGICommand, .local = "login.htm", .parser = "VELKCGIParser"){};

namespace velk::api {
// The router expects its login page to be fetched before a login: a GET of
// "login.htm" at the management host's root with a 3-second time-out, whose
// answer and failure are ignored. Both login commands ask the transport to
// send it before their body is built, so every login is preceded by it
// whatever road it takes.
velk::net::HttpRequest loadLoginRequest();
}  // namespace velk::api

// The administrator login of the router. `password` is the password encrypted
// with the router's random key; `username` is never sent: the body always names
// the router's fixed administrator.
VELK_API_COMMAND(VELKCGILoginCommand, VELKCGICommand, .local = "router/web_login.cgi", .parser = "VELKCGILoginParser") {
 public:
  std::string username;
  std::string password;
  std::optional<velk::net::HttpRequest> requestBeforeBody() const override { return velk::api::loadLoginRequest(); }

 protected:
  void addBody(nlohmann::json& body) const override;
};

// The login of an extender: the password as typed; the login manager points
// the command at the extender's own address.
VELK_API_COMMAND(VELKLoginRepeterCMD, VELKCGICommand, .local = "router/web_login.cgi", .parser = "VELKCGILoginParser") {
 public:
  std::string username;
  std::string password;
  // Still the management host's login page, whatever address the login goes to.
  std::optional<velk::net::HttpRequest> requestBeforeBody() const override { return velk::api::loadLoginRequest(); }

 protected:
  void addBody(nlohmann::json& body) const override;
};

// A new random key (no index), or the key of an index.
VELK_API_COMMAND(VELKCGIRandKeyCommand, VELKCGICommand, .local = "router/get_rand_key.cgi",
                 .parser = "VELKCGIRandKeyParser") {
 public:
  std::string key_index;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (!key_index.empty()) body["key_index"] = key_index;
  }
};

VELK_API_COMMAND(VELKCGIGetDevIDCommand, VELKCGICommand, .local = "router/get_devid.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIDevIdParser"){};

// Whether the router is set up; with `complete` 1 it tells the router that setup is complete.
VELK_API_COMMAND(VELKCGICheckInitCommand, VELKCGICommand, .local = "router/igd_param_status.cgi",
                 .route = velk::api::Route::Local, .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIParser") {
 public:
  std::int32_t complete = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (complete == 1) body["action"] = "mod";
  }
};

VELK_API_COMMAND(VELKGetRouterPWDCommand, VELKCGICommand, .route = velk::api::Route::Remote,
                 .presets = {{"cgi_path", "/private/get_login_account.cgi"}}, .parser = "VELKRouterPWDParser"){};

VELK_API_COMMAND(VELKGetRouterPWDNewCommand, VELKCGICommand, .route = velk::api::Route::Remote,
                 .parser = "VELKRouterPWDNewParser"){};

// Callers set pwd1, pwd2 and old_psw to passwords encrypted with the router key.
VELK_API_COMMAND(VELKCGISetPasswordCommand, VELKCGICommand, .local = "router/new_user_pass_set.cgi",
                 .presets = {{"id", "0"}}, .parser = "VELKCGIParser") {
 public:
  std::string pwd1;
  std::string pwd2;
  std::string old_psw;
  std::int32_t action = 1;
  std::int32_t type = 1;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKCGIRouterInitWiFiSettingCommand, VELKCGICommand, .local = "router/wireless_base_sec_ap_op.cgi",
                 .presets = {{"ap_id", "0"}, {"port_id", "WIFI1"}}, .parser = "VELKCGIRouterInitWiFiInfoParser") {
 public:
  bool isSetting = false;
  std::shared_ptr<VELKCGIRouterInitWiFiInfo> info;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// ---- parsers ----------------------------------------------------------------------

// The model query answers {"err_no", "data": [ {model, version, mode, bind_bssid} ]}.
VELK_API_PARSER(VELKWebOrbRecognizerParser, VELKWebOrbParser,
                velk::api::fromFirstElement(payload, velk::api::makeRecord<VELKWebOrbRecognizerInfo>));

class VELKFuncListInfoParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKFuncListInfoParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// The router token of the login reply ("token_id"). The token goes back to the
// router as a header field with every later request, so a token that cannot
// travel as one (control characters, NUL, longer than
// velk::road::kMaxTokenIdLength) fails the login as a router exception
// (110000) instead of being handed on.
class VELKCGILoginParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGILoginParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
// The random key: a 32-character key index followed by the hexadecimal key.
VELK_API_PARSER(VELKCGIRandKeyParser, VELKCGIParser, velk::api::textResult(payload, "rand_key"));
VELK_API_PARSER(VELKCGIDevIdParser, VELKCGIParser, velk::api::textResult(payload, "devid"));

// An object with at least one key gives the record; anything else nil.
VELK_API_PARSER(VELKRouterPWDParser, VELKCGIParser,
                payload.is_object() && !payload.empty()
                    ? VELKResult(velk::api::recordFrom<VELKRouterPWDInfo>(payload))
                    : VELKResult{});
VELK_API_PARSER(VELKRouterPWDNewParser, VELKCGIParser,
                payload.is_object() && !payload.empty()
                    ? VELKResult(velk::api::recordFrom<VELKRouterPWDNewInfo>(payload))
                    : VELKResult{});

VELK_API_PARSER(VELKCGIRouterInitWiFiInfoParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIRouterInitWiFiInfo>));

// Set-commands of both router families: an array whose first element is
// "SUCCESS", or an object whose "err_no" is not true. An empty array holds no
// answer and gives nil.
class VELKCGICommonSuccessParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGICommonSuccessParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
  // The record of a reply, shared with parsers that build the same record.
  static std::shared_ptr<VELKCGICommonSuccess> commonSuccessOf(const nlohmann::json& payload);
};
