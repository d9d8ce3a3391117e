// Commands that tie a router to the user's maker account and keep the cloud
// informed about the phone: binding, the account's router list, unbinding,
// push token registration and quiet hours, the phone's device facts, feedback,
// the honour picture; and the records of the router information, festival
// mode and preinstalled plug-in replies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "api/record_fill.h"

namespace velk::api {
// The maker's router web site that serves the honour page (a deployment value,
// configuration key "router_web_site").
inline constexpr const char* kRouterWebSiteKey = "router_web_site";
std::string routerWebSite();
}  // namespace velk::api

// ---- records ----------------------------------------------------------------------

// A router bound to the account.
struct VELKWebOrbRouter {
  std::string rid;
  std::string mac;
  std::string wifi_mac;  // the router's BSSID
  std::string ssid;
  std::string broad_id;
  std::string broad_version;
  std::string online;  // "is_online", as the cloud reports it
};
VELK_RECORD_FIELDS(VELKWebOrbRouter, VELK_FIELD(mac, "mac"), VELK_FIELD(rid, "rid"), VELK_FIELD(broad_id, "broad_id"),
                   VELK_FIELD(wifi_mac, "wifi_mac"), VELK_FIELD(broad_version, "broad_version"),
                   VELK_FIELD(ssid, "ssid"), VELK_FIELD(online, "is_online"));

struct VELKWebOrbRouterStatusInfo {
  double uptime = 0;
  std::string model;
  std::string version;
  double cpu = 0;
  double memory = 0;  // "mem"
};
VELK_RECORD_FIELDS(VELKWebOrbRouterStatusInfo, VELK_FIELD(uptime, "uptime"), VELK_FIELD(model, "model"),
                   VELK_FIELD(version, "version"), VELK_FIELD(cpu, "cpu"), VELK_FIELD(memory, "mem"));

struct VELKWebOrbHonorInfo {
  std::string honorURLStr;  // "img_url"
  std::string updateDate;   // "date"
};
VELK_RECORD_FIELDS(VELKWebOrbHonorInfo, VELK_FIELD(honorURLStr, "img_url"), VELK_FIELD(updateDate, "date"));

struct VELKNewYearValidTypeInfo {
  bool status = false;
  std::int32_t typeId = 0;
};
VELK_RECORD_FIELDS(VELKNewYearValidTypeInfo, VELK_FIELD(status, "status"), VELK_FIELD(typeId, "typeId"));

struct VELKPreInstalledPluginInfo {
  std::string app_sign;
  std::string app_version;
  std::string url;
  std::int32_t load_status = 0;
  std::int32_t app_number = 0;
  std::string err_des;
};
VELK_RECORD_FIELDS(VELKPreInstalledPluginInfo, VELK_FIELD(app_sign, "app_sign"), VELK_FIELD(app_version, "app_version"),
                   VELK_FIELD(url, "url"), VELK_FIELD(load_status, "load_status"), VELK_FIELD(app_number, "app_number"),
                   VELK_FIELD(err_des, "err_des"));

// ---- commands ---------------------------------------------------------------------

// Sent to the router on the LAN with the ticket of the account being bound;
// the router completes the binding with the cloud.
VELK_API_COMMAND(VELKWebOrbRemoteBindCommand, VELKWebOrbCommand, .local = "webOrb/bind.cgi",
                 .route = velk::api::Route::Local, .parser = "VELKWebOrbRemoteBindParser") {
 protected:
  void addBody(nlohmann::json& body) const override {
    if (!qt.empty()) body["qt"] = qt;
  }
};

VELK_API_COMMAND(VELKWebOrbQueryRoutersListCmd, VELKWebOrbCommand, .route = velk::api::Route::Remote,
                 .parser = "VELKWebOrbRouterListParser"){};

VELK_API_COMMAND(VELKWebOrbUnbindRouterCmd, VELKWebOrbCommand, .route = velk::api::Route::Remote,
                 .parser = "VELKCGIParser") {
 public:
  std::string rid;

 protected:
  // Replaces the current router's id of the common body, also when empty.
  void addBody(nlohmann::json& body) const override { body["rid"] = rid; }
};

VELK_API_COMMAND(VELKWebOrbRouterInfoCommand, VELKWebOrbCommand, .local = "webOrb/getrouterinfo.cgi",
                 .parser = "VELKWebOrbRouterStautsParser"){};

VELK_API_COMMAND(VELKWebOrbPushRegDeviceTokenCommand, VELKWebOrbCommand, .local = "",
                 .route = velk::api::Route::Remote, .parser = "VELKWebOrbParser") {
 public:
  nlohmann::json dic = nlohmann::json::object();

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKWebOrbPushClearDeviceTokenCommand, VELKWebOrbCommand, .local = "",
                 .route = velk::api::Route::Remote, .parser = "VELKWebOrbParser") {
 public:
  nlohmann::json dic = nlohmann::json::object();

 protected:
  void addBody(nlohmann::json& body) const override;
};

// The quiet hours of one router (info_type below 1) or the phone's own
// device facts (info_type 1 or more).
VELK_API_COMMAND(VELKWebOrbSetPushMsgCommand, VELKWebOrbCommand, .local = "", .route = velk::api::Route::Remote,
                 .parser = "VELKWebOrbParser") {
 public:
  std::string router_id;
  std::string device_token;
  std::string silence_start;
  std::string silence_end;
  std::string mac;
  std::string hostname;
  std::string vendor;
  std::string brand;
  std::string osversion;
  std::string model;
  std::string type;
  std::int32_t info_type = 0;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKWebOrbFeedBackCommand, VELKWebOrbCommand, .local = "", .route = velk::api::Route::Remote,
                 .parser = "VELKHttpParser") {
 public:
  nlohmann::json dic = nlohmann::json::object();

 protected:
  void addBody(nlohmann::json& body) const override;
};

// The honour page of the maker's router web site: no cloud API, no body at all.
VELK_API_COMMAND(VELKWebOrbHonorInfoGetterCommand, VELKWebOrbCommand, .route = velk::api::Route::Remote,
                 .parser = "VELKWebOrbHonorInfoParser") {
 public:
  VELKWebOrbHonorInfoGetterCommand();
  nlohmann::json commandBodys() override { return nlohmann::json::object(); }
};

VELK_API_COMMAND(VELKGetNewYearModeCommand, VELKWebOrbCommand, .route = velk::api::Route::Remote,
                 .parser = "VELKNewYearModeParser"){};

// ---- parsers ----------------------------------------------------------------------

// The bind reply's "data": an array whose first element holds "mac" and "rid".
VELK_API_PARSER(VELKWebOrbRemoteBindParser, VELKWebOrbParser,
                velk::api::fromFirstElement(payload, [](const nlohmann::json& d) {
                  return velk::api::recordFrom<VELKWebOrbRouter>(
                      d, {{"mac", &VELKWebOrbRouter::mac}, {"rid", &VELKWebOrbRouter::rid}});
                }));

// The cloud answers {"errcode", "vdata": {"list": [...]}} with no router envelope inside.
class VELKWebOrbRouterListParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbRouterListParser)
  void parseLocalWebOrbResponse(const nlohmann::json& response) override;
  VELKResult parseResult(const nlohmann::json& payload) override;
};

VELK_API_PARSER(VELKWebOrbRouterStautsParser, VELKWebOrbParser,
                velk::api::fromFirstElement(payload, velk::api::makeRecord<VELKWebOrbRouterStatusInfo>));

// The honour page answers a bare object; every reply counts as parsed.
class VELKWebOrbHonorInfoParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbHonorInfoParser)
  bool parseResponse(const nlohmann::json& response) override;
};

// Festival mode (JSON API envelope): one record per element.
VELK_API_PARSER(VELKNewYearModeParser, VELKHttpParser,
                velk::api::fromEachElement(payload, velk::api::makeRecord<VELKNewYearValidTypeInfo>, false));

// Preinstalled plug-ins: "data"."info", nil when missing or empty.
class VELKPreloadPluginParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKPreloadPluginParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
