// The router's provisioning plug-in over its local HTTP interface: whether it
// can provision devices itself (the function list), its list of unconnected
// devices, and the start and stop of router-side provisioning. Plain GETs to
// the router's local administration host; one request at a time in the sense
// that the facade cancels the one in flight before it starts another.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/net/http_client.h"

class BNHTTPManager {
 public:
  using Failure = std::function<void(const VELKErrorRef& error)>;

  static BNHTTPManager& sharedManager();

  bool isOperating() const { return isOperating_; }
  void cancelCurrentTask();

  void checkIsOrbRouterWithSuccess(std::function<void(bool ready)> success, Failure failure);
  void scanUnConnectedSmartDevicesWithSuccess(std::function<void(const nlohmann::json& devices)> success,
                                              Failure failure);
  void startRouterSmartLinkWithUserdata(const std::optional<std::string>& userdata,
                                        const std::optional<std::string>& key, long timeout,
                                        std::function<void()> success, Failure failure);
  void stopRouterSmarkLinkWithSuccess(std::function<void()> success, Failure failure);

  // The reply check of start and stop: the "data" member, or the router's error.
  static std::optional<nlohmann::json> parseLocalResponse(const nlohmann::json& reply, VELKErrorRef* error);
  // Whether a function list names the provisioning plug-in with the beacon feature.
  static bool functionListSupportsBeacon(const nlohmann::json& reply);

  static constexpr const char* kFunctionListPath = "webnoauth/router_function_list.cgi";
  static constexpr const char* kScanPath = "app/gustbind_app/webs/gb_scan_dev.cgi";
  static constexpr const char* kStartPath = "app/gustbind_app/webs/gb_con_gustbind_dev.cgi";
  static constexpr const char* kStopPath = "app/gustbind_app/webs/gb_stop_con_gustbind_dev.cgi";

 private:
  BNHTTPManager() = default;
  void get(const std::string& path, nlohmann::json query,
           std::function<void(const nlohmann::json& reply, const VELKErrorRef& error)> done);

  bool isOperating_ = false;
  velk::net::HttpTask currentTask_;
  unsigned long serial_ = 0;
};
