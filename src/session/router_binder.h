// Binds the router under management to a maker account: the router, on its
// own network, is handed the account's login ticket, registers with the cloud
// under that account and answers with its cloud router id. The router is then
// filed under the account and the account's router and extender lists are
// fetched again.
#pragma once

#include <functional>
#include <memory>

#include "core/error.h"
#include "session/account.h"

class VELKRouterRemoteBinder {
 public:
  using Success = std::function<void(std::nullptr_t)>;
  using Failure = std::function<void(const VELKErrorRef&)>;

  // A router that is not online is not sent anything: both lists are asked
  // for and success is reported at once. Otherwise exactly one callback
  // follows, on the main thread. The reply's router id goes into the router
  // the request was sent for, and only while that router (by BSSID) is still
  // the current one; when another router has become current meanwhile,
  // nothing is changed and the binding is reported as failed.
  void bindCurrentRouterWithRemoteAccount(const std::shared_ptr<VELKAccount>& account, Success success,
                                          Failure failure);

  // Asks the router's cloud-drive plug-in to add the signed-in account as its
  // cloud user (its Q, T, name and id, each field-encrypted). The account's
  // cookies go only to a router this phone manages on its own network, never
  // to whatever device answers at the local address; nothing is sent without
  // a complete account. The outcome is not reported.
  static void requestAddCloudUser();
};
