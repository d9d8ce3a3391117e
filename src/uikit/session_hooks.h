// The few facts of the router session that every screen consults before it
// prompts for the administrator password: whether a login or a device
// detection is in progress, and the last BSSID a detection was offered for.
// The session's login manager and device detector keep these flags; screens
// only read and set them.
#pragma once

#include <optional>
#include <string>

#include "session/login_manager.h"

inline constexpr const char* kNotificationLoginCookieUneffect = "key notification of loging cookie uneffect";
inline constexpr const char* kNotificationLoginCookieEffect = "key notification of loging cookie effect";
inline constexpr const char* kNotificationRequiringBind = "key notification of requiring bind";
inline constexpr const char* kNotificationResetCurrentNewDeviceBssid = "key notification of reset currentNewDevice.bssid";
inline constexpr const char* kSettingNotAllowPop = "kNotAllowPop";

class VELKLocalRouterTypeDetector {
 public:
  static VELKLocalRouterTypeDetector& shareInstance();
  // A detection or its prompt is in progress.
  bool isLoading() const { return isLoading_; }
  void setIsLoading(bool on) { isLoading_ = on; }
  // The last BSSID a detection was offered for; none makes the next check offer again.
  const std::optional<std::string>& lastLocalBSID() const { return lastLocalBSID_; }
  void setLastLocalBSID(std::optional<std::string> bssid) { lastLocalBSID_ = std::move(bssid); }
  // The router that resets itself (a factory reset under way), by its bind BSSID.
  const std::string& restartLocalBSSID() const { return restartLocalBSSID_; }
  void setRestartLocalBSSID(std::string bssid) { restartLocalBSSID_ = std::move(bssid); }

 private:
  VELKLocalRouterTypeDetector() = default;
  bool isLoading_ = false;
  std::optional<std::string> lastLocalBSID_;
  std::string restartLocalBSSID_;
};
