// The signed-in account's automatic sign-in with the saved login cookies, and
// the fetch of the account's router list from the cloud: the parts of the
// account side that the home screen's start flow needs.
//
// autoLogin asks the account service who the cookies belong to and posts one
// outcome on the main thread:
//   "dru auto login ok notification"  object: the VELKAccount (with the Q and T
//                                     cookies); user info {"data": its record}
//   "dru auto login ng notification"  user info {"msg": a text, "refused": bool}
// "refused" is true only when the service answered and turned the cookies
// down; a failure to reach it (no network, no usable reply) is not a refusal,
// and the saved account must then be kept.
#pragma once

#include <memory>
#include <string>

class VELKAccount;

inline constexpr const char* kNotificationDruAutoLoginOk = "dru auto login ok notification";
inline constexpr const char* kNotificationDruAutoLoginNg = "dru auto login ng notification";

class VELKAccountAdapter {
 public:
  // Signs in with the two cookies; one outcome is posted. A second call while
  // one is running adds nothing: the running one's outcome answers both.
  static void autoLogin(const std::string& q, const std::string& t);
  // Whether a sign-in is running.
  static bool isAutoLogining();

  // Fetches the signed-in account's routers from the cloud and files them under
  // the account (which posts "key_notification_routerlist_changed"); when no
  // router is under management the first listed one becomes current. Nothing
  // without a signed-in account; failures are dropped (the next start tries again).
  static void requestRoutersList();

  // For tests: no sign-in running; outcomes of earlier ones are dropped.
  static void resetForTesting();
};
