// The local device type detector: decides whether the joined Wi-Fi belongs to
// a device of the maker that the user should be told about (a router or
// extender that is not the one under management, or one just restarted),
// identifies it, asks whether its first setup is done, and posts
// "key notification of detection local device". Each Wi-Fi is examined once,
// with one retry 10 s after a first failed recognition.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/router_data_records.h"

inline constexpr const char* kNotificationDetectionLocalDevice = "key notification of detection local device";

// The object of the detection notification (its user info carries the same:
// {"hasInit": boolean, "modelInfo": {"model", "version", "mode", "bind_bssid"}}).
struct VELKLocalDeviceDetection {
  bool hasInit = false;
  std::shared_ptr<VELKWebOrbRecognizerInfo> modelInfo;
};

class VELKLocalRouterTypeDetector {
 public:
  static VELKLocalRouterTypeDetector& shareInstance();

  // Examines the joined Wi-Fi (BSSID b) for a router, or for an extender.
  void checkLocalRouter(const std::string& bssid);
  void checkLocalRepeter(const std::string& bssid);
  // The recognition query, then the set-up query.
  void checkIsOrbRouter(const std::string& bssid);
  void checkDeviceInitWithBSSID(const std::string& bssid, std::shared_ptr<VELKWebOrbRecognizerInfo> modelInfo);
  // The router on the joined Wi-Fi (BSSID b) did not take a login: asked
  // whether it is set up, one that is not was reset to its factory settings
  // and is met as a fresh router (no longer current; the next check examines
  // its Wi-Fi afresh, which offers its set-up). `done` says whether it was
  // met so; false when it is set up or does not answer.
  void checkRouterRefusingLogin(const std::string& bssid, std::function<void(bool reset)> done);
  // Posts the detection unless a router flow is on screen.
  void notifyUserWithInit(bool hasInit, const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo);

  // Examination is enabled (the home screen sets it once it has handled the current router).
  bool readyToCheck() const { return readyToCheck_; }
  void setReadyToCheck(bool on) { readyToCheck_ = on; }
  // A router or extender flow is on screen: nothing is announced.
  bool isLoading() const { return isLoading_; }
  void setIsLoading(bool on) { isLoading_ = on; }
  // The BSSID last examined; none lets the next check examine the Wi-Fi again.
  const std::optional<std::string>& lastLocalBSID() const { return lastLocalBSID_; }
  void setLastLocalBSID(std::optional<std::string> bssid) { lastLocalBSID_ = std::move(bssid); }
  // A router that is to come back reset (after a factory reset): its Wi-Fi is
  // examined although it is the current router's, at each check until the
  // router answers whether it is set up.
  const std::string& restartLocalBSSID() const { return restartLocalBSSID_; }
  void setRestartLocalBSSID(std::string bssid) { restartLocalBSSID_ = std::move(bssid); }
  std::int32_t retryCount() const { return retryCount_; }
  const std::string& retriedBssid() const { return retriedBssid_; }

  // For tests: every field back to its start, replies of earlier requests ignored.
  void resetForTesting();

  VELKLocalRouterTypeDetector(const VELKLocalRouterTypeDetector&) = delete;
  VELKLocalRouterTypeDetector& operator=(const VELKLocalRouterTypeDetector&) = delete;

 private:
  VELKLocalRouterTypeDetector() = default;
  // The common algorithm: `known` says whether b is a device of the signed-in
  // account (or of the extenders found), `currentBssid` the managed device's BSSID.
  void check(const std::string& bssid, bool known, bool hasCurrent, const std::string& currentBssid);
  bool isLast(const std::string& bssid) const;
  // The router of BSSID b answers as not set up: a restart's mark for it is
  // spent, and when it is the current router it is current no longer (true).
  bool meetResetRouter(const std::string& bssid);
  // The router of BSSID b has answered the examination: its restart mark goes.
  void spendRestartMark(const std::string& bssid);

  bool readyToCheck_ = false;
  bool isLoading_ = false;
  std::optional<std::string> lastLocalBSID_;
  std::string restartLocalBSSID_;
  std::int32_t retryCount_ = 0;
  std::string retriedBssid_;
  std::uint64_t generation_ = 0;
};
