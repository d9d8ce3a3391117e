// What the router manager asks of subsystems that are built later, in the
// place where their real classes go:
// - the push subsystem's device-token engine, of which the manager uses only
//   registration for the account's routers and the clearing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VELKDeviceTokenUploadEngine {
 public:
  static VELKDeviceTokenUploadEngine& shareInstance();
  // Registers the token for these routers: keeps their ids joined with ","
  // and, when a token is stored, asks the cloud to send those routers' events
  // to this phone.
  void uploadDeviceTokenWithRouter(const std::vector<std::string>& routerIds);
  // The router ids of the last registration, joined with ",".
  const std::string& routerIds() const { return routerIds_; }
  // Asks the cloud to forget this phone's token (nothing when there is no token).
  void clearDeviceToken();
  int clearRequests() const { return clearRequests_; }

 private:
  VELKDeviceTokenUploadEngine() = default;
  int clearRequests_ = 0;
  std::string routerIds_;
};
