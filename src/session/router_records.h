// The records of one router or extender under management: the router that
// wraps its bind record (the unit that is compared, stored and listed per
// account) and the working record with mode, online state and fetched data.
// The bind record itself and a router of the account's cloud list are the
// command set's (api/router_bind_records.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/router_bind_records.h"
#include "api/router_data_records.h"
#include "session/security_catalogue.h"
#include "core/command.h"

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
  // The router's own live copy of the security catalogue, made by each
  // constructor and never replaced.
  const std::shared_ptr<VELKSecuritySwitchInfo>& safeSwitch() const { return safeSwitch_; }

 private:
  std::shared_ptr<VELKCGIWirelessBaseInfo> wirelessBaseInfo_;
  std::shared_ptr<VELKSecuritySwitchInfo> safeSwitch_ = std::make_shared<VELKSecuritySwitchInfo>();
};

namespace velk::session {

// A router's Wi-Fi BSSID as recorded; "" for none.
inline std::string bssidOf(const std::shared_ptr<VELKCorvane>& router) {
  return router && router->routerBindInfo ? router->routerBindInfo->bssid : std::string();
}

}  // namespace velk::session
