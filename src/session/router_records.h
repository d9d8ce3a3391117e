// The records of one router or extender under management: its bind record
// (identity and credentials), the router that wraps it (the unit that is
// compared, stored and listed per account), the working record with mode,
// online state and fetched data, and a router of the account's cloud list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command.h"
#include "session/router_data_records.h"

class VELKRouterBindInfo : public VELKJSONModel {
 public:
  VELKRouterBindInfo() = default;
  // Reads "count" (integer value), "has_bind" (boolean value) and the texts
  // "mac", "router_id", "ssid", "bssid", "ticket", "value" (into psw) as they
  // come; a missing key leaves its field unset.
  explicit VELKRouterBindInfo(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterBindInfo> initWithJSONDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterBindInfo>(dict);
  }
  // "count", "has_bind" and the five texts always (empty when unset); "value"
  // only when a password is set, also when it is the empty text.
  nlohmann::json JSONDictionary() const override;

  std::string routerId;
  std::string ssid;
  std::string bssid;
  std::int64_t count = 0;
  bool hasBind = false;
  std::string mac;
  std::string ticket;  // the local login cookie without its trailing ";path=/"
  std::optional<std::string> psw;  // the administrator password; unset and empty differ in the stored form
};

class VELKRouter : public VELKJSONModel {
 public:
  VELKRouter() = default;
  // Builds the bind record from "routerBindInfo" when that is an object; else none.
  explicit VELKRouter(const nlohmann::json& dict);
  // {"routerBindInfo": the bind record's form}; {} without a bind record.
  nlohmann::json JSONDictionary() const override;

  // The other router's bind BSSID by compareRouterBSSID; a missing router compares unequal.
  bool compareRouter(const VELKRouter* other) const;
  // The bind BSSID and the argument are the same MAC address; NO when either is empty.
  bool compareRouterBSSID(const std::string& bssid) const;
  // The bind record's MAC and the argument are the same MAC address.
  bool isTheSameRouter(const std::string& mac) const;
  // Both the password and the ticket of the bind record are non-empty.
  bool hasLocalLogin() const;
  void setBSSID(const std::string& bssid);

  std::shared_ptr<VELKRouterBindInfo> routerBindInfo;
  std::string version;  // not stored
  std::string model;    // not stored
};

class VELKCorvane : public VELKRouter {
 public:
  // A new empty bind record, local mode, online.
  VELKCorvane();
  // As a router from its stored form, then local mode and online.
  explicit VELKCorvane(const nlohmann::json& dict);
  static std::shared_ptr<VELKCorvane> initWithJSONDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKCorvane>(dict);
  }

  // Stores the record and copies its MAC and Wi-Fi name into the bind record.
  void setWirelessBaseInfo(std::shared_ptr<VELKCGIWirelessBaseInfo> info);
  const std::shared_ptr<VELKCGIWirelessBaseInfo>& wirelessBaseInfo() const { return wirelessBaseInfo_; }

  // "mac = …, ssid = …, bssid = …, rid = …, isLocal = …, ticket = …". It holds
  // the ticket: for debugging only, never for the log.
  std::string description() const;

  // YES when a has more than 11 characters and its characters from index 11 on equal b.
  static bool equalString(const std::string& a, const std::string& b);
  // YES at the first position where the tail of a (from index 11) has a greater
  // UTF-16 unit than b; positions where b has ended are not compared.
  static bool compareString(const std::string& a, const std::string& b);

  bool isLocalMode = true;
  std::int32_t onlineState = 1;  // 1 online, 2 the cloud says offline, 3 the phone is not on its Wi-Fi
  std::shared_ptr<VELKRouterStatus> routerStatus;
  std::shared_ptr<VELKCGILanInfo> routerLanInfo;
  std::string wanIP;
  std::int64_t funcListInfoErrCode = 0;  // -1 while the list is asked for; 53 when not supported
  std::shared_ptr<VELKFuncListInfo> funcListInfo;

 private:
  std::shared_ptr<VELKCGIWirelessBaseInfo> wirelessBaseInfo_;
};

class VELKRouterRomUpdataInfo;

// One router of a cloud router list as the JSON API family's list reply gives it.
class VELKRouterModel {
 public:
  VELKRouterModel() = default;
  // "qid" as it comes; the texts only when non-empty; "is_online" integer value;
  // "has_bind" boolean value.
  explicit VELKRouterModel(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterModel> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterModel>(dict);
  }

  std::string qid;
  std::string board_id;
  std::string board_version;
  std::string rom_version;
  std::string mac;
  std::string router_id;
  std::string rtoken;
  std::string ssid;
  std::string ticket;
  std::int64_t is_online = 0;
  bool hasBind = false;
  // Not in the list: state the application may attach.
  std::string bssid;
  bool isLocalRouter = false;
  std::shared_ptr<VELKRouterStatus> status;
  bool isManagedByOrbAccount = false;
  std::shared_ptr<VELKRouterRomUpdataInfo> updateInfo;
  std::int32_t criticalErrorCode = 0;
  nlohmann::json anvirusLibInfo = nlohmann::json::object();

  // The administrator password: one value for every record, kept in the
  // secure store ("router_admin_psw"). Read from there while the held one is
  // none or empty; a changed value is stored, none removes it.
  std::optional<std::string> adminPsw();
  void setAdminPsw(const std::optional<std::string>& psw);
  static std::optional<std::string> getAdminPswFromFile();
  static void saveAdminPswToFile(const std::optional<std::string>& psw);

  // The same record, or the same MAC (letter case ignored), or the same router id.
  bool isEqualToRouter(const VELKRouterModel* other) const;
  bool isEqualToRouterId(const std::string& routerId) const { return router_id == routerId; }
  // Whether a Wi-Fi BSSID belongs to this router: the BSSID itself, or a
  // colon-form address whose first five octets are the MAC's and whose last
  // octet is 0 to 3 below the MAC's. Texts shorter than the colon form
  // (17 characters) never match by the octets.
  bool isEqualBSSID(const std::string& text) const;
  // Both numbers fall in the same group of four (integer division toward zero).
  static bool isTheSameRouter(std::int32_t a, std::int32_t b) { return a / 4 == b / 4; }
  // One line of the list fields. It holds the router token and ticket: never for the log.
  std::string description() const;

 private:
  std::optional<std::string> adminPsw_;
};

namespace velk::session {

// A router's Wi-Fi BSSID as recorded; "" for none.
inline std::string bssidOf(const std::shared_ptr<VELKCorvane>& router) {
  return router && router->routerBindInfo ? router->routerBindInfo->bssid : std::string();
}

}  // namespace velk::session
