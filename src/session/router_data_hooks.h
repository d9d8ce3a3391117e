// What the router manager asks of subsystems that are built later, in the
// place where their real classes go:
// - the security centre's getter, which reads the current router's security
//   switches (a request that sends nothing until the security centre is built);
// - the push subsystem's device-token engine, of which the manager uses only
//   the clearing: it asks the cloud to forget this phone's push token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VELKSecurityInfoGetter {
 public:
  virtual ~VELKSecurityInfoGetter() = default;
  // Reads the current router's security switches into its record (the
  // security centre supplies the requests).
  virtual void requestSecurityInfo() { ++requests; }
  int requests = 0;
};

class VELKDeviceTokenUploadEngine {
 public:
  static VELKDeviceTokenUploadEngine& shareInstance();
  // Registers the token for these routers (the router lists of the account
  // are fetched by the account's own subsystem; nothing calls this yet).
  void uploadDeviceTokenWithRouter(const std::vector<std::string>& routerIds);
  // Asks the cloud to forget this phone's token (nothing when there is no token).
  void clearDeviceToken();
  int clearRequests() const { return clearRequests_; }

 private:
  VELKDeviceTokenUploadEngine() = default;
  int clearRequests_ = 0;
};
