// The device-token registration: registers this phone's push token with the
// cloud for every router of the signed-in account, with the do-not-disturb
// window of the router under management, and asks the cloud to forget the
// token on sign-out. The router manager calls it; nothing is shown.
//
// A failed attempt is tried again 5 s later, twice at most: each operation
// keeps a counter that a call and a success set to 0 and that each attempt
// lowers when it is not 0; after a first failure it is set to 2, and a retry
// is scheduled only while it is above 0 and below 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class VELKDeviceTokenUploadEngine {
 public:
  static VELKDeviceTokenUploadEngine& shareInstance();

  // Registers the token for these routers (ids in order, joined with ",").
  void uploadDeviceTokenWithRouter(const std::vector<std::string>& routerIds);
  // Asks the cloud to forget the token (nothing when there is none).
  void clearDeviceToken();

  void createRouterIds(const std::vector<std::string>& routerIds);
  // One attempt of each request; also what a retry runs.
  void doRegDeviceToken();
  void doClearDeviceToken();

  // The router ids of the last registration call, joined with ",".
  const std::string& routerIds() const { return router_ids; }
  // The quiet window sent with a registration: the current router's file, else "0000"/"0000".
  static std::pair<std::string, std::string> currentQuietWindow();

  std::string router_ids;
  std::int32_t retryRegCount = 0;
  std::int32_t retryClearCount = 0;
  static constexpr double kRetryDelay = 5;

 private:
  VELKDeviceTokenUploadEngine() = default;
  void scheduleRetry(bool registration);
  std::uint64_t regGeneration_ = 0, clearGeneration_ = 0;
  bool regRetrying_ = false, clearRetrying_ = false;
};
