// The router's wireless uplink (the router takes its Internet from another
// Wi-Fi as a client): the one manager that reads and writes its mode, scans
// the upstream networks into an ordered list, joins and forgets saved ones,
// writes the two switches and reads the mode every 10 s for one observer.
// Every request goes to the router on the home network; passwords travel
// under the router's random key. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/wireless_uplink.h"
#include "platform/runloop.h"

// One upstream network as the screens show it.
struct VELKWISPWiFiInfo {
  std::string ssid;  // "隐藏网络" for a network that hides its name
  std::string bssid;
  std::string channel;
  std::string bandwidth;
  bool is5G = false;
  bool isHideNetwork = false;
  bool isSecure = false;
  bool isSaved = false;
  std::uint64_t powerLevel = 0;  // 0 weak, 1 medium, 2 strong
  std::uint64_t secureType = 0;  // 0..10
  std::string secureDesc;
  std::string internet;  // "0": normal
  std::string ip;
  std::string key;  // plain
  std::string runTime;
  std::string mask;
  std::string gateway;
  std::string dns0;
  std::string dns1;
};

class VELKWISPManager {
 public:
  using ModeSuccess = std::function<void(const std::shared_ptr<VELKCGIWISPModeInfo>& record)>;
  using ListSuccess = std::function<void(const std::vector<std::shared_ptr<VELKWISPWiFiInfo>>& list)>;
  using Done = std::function<void()>;
  // The observer's action: the status text of a read, or nothing when it failed.
  using StatusAction = std::function<void(const std::optional<std::string>& status)>;

  static VELKWISPManager& shareInstance();
  // A test's fresh start: forgets every record and stops the timer.
  void resetForTesting();

  // ---- state
  std::uint64_t connectStatus = 0;
  bool hasWISPRecord = false;
  std::shared_ptr<VELKWISPWiFiInfo> currentWISPWiFi = std::make_shared<VELKWISPWiFiInfo>();
  bool isModing = false;
  bool isScaning = false;
  bool isConnecting = false;
  bool isAdvanceSetting = false;
  std::optional<double> lastScanTime;  // the main clock's time of the last scan reply
  bool isTimerWorking = false;
  std::shared_ptr<VELKCGIWISPModeInfo> currentWISPStatus;
  std::vector<std::shared_ptr<VELKWISPWiFiInfo>> arrWiFi;

  bool isSwitchOpen() const;
  bool isAutoOpen() const;
  bool canScan() const;
  bool isWorking() const { return isModing || isScaning || isConnecting || isAdvanceSetting; }
  std::shared_ptr<VELKWISPWiFiInfo> getRecordWifiInfo();
  bool hasWiFi(const std::string& ssid) const;
  std::shared_ptr<VELKWISPWiFiInfo> getWifiBySSID(const std::string& ssid) const;
  std::shared_ptr<VELKWISPWiFiInfo> getWifiByBSSID(const std::string& bssid) const;
  void delWiFiByBSSID(const std::string& bssid);
  void delWiFiBySSID(const std::string& ssid, const std::string& andBSSID);
  void delRecordWiFiFromWiFiList();

  // ---- status timer (10 s)
  void addWISPStatusObserver(const std::shared_ptr<void>& observer, StatusAction action);
  bool startWISPStatusCheck();
  void stopWISPStatusCheck();
  void timerFiredForWISPStatus();
  bool timerRunning() const { return timer_ != nullptr; }

  // ---- mode record
  void modeActionGet(ModeSuccess success, Done failed);
  void modeActionSetAndEnable(bool enable, const std::string& ssid, const std::string& key,
                              const std::optional<std::string>& bssid, ModeSuccess success, Done failed);
  void modeActionSetSwitchToOpen(bool open, ModeSuccess success, Done failed);
  void modeActionSetAutoToOpen(bool isAuto, ModeSuccess success, Done failed);
  void modeAction(const std::string& action, bool enable, const std::string& ssid, const std::string& key,
                  const std::optional<std::string>& bssid, bool isAuto, bool appEnable, ModeSuccess success,
                  Done failed);

  // ---- scan
  void scanWithSuccessBlock(ListSuccess success, Done failed);
  void scanDealWithData(const std::vector<std::shared_ptr<VELKCGIWISPScanInfo>>& data);
  void scanFilterTheCurrentWiFi();
  void scanSortWifiArray();
  static bool isStringStartWithChinese(std::string_view text);

  // ---- saved networks
  void connectActionCon(const std::string& ssid, const std::string& bssid, Done success, Done failed);
  void connectActionMod(const std::string& ssid, const std::string& bssid, const std::string& key, Done success,
                        Done failed);
  void connectActionDel(const std::string& ssid, const std::string& bssid, Done success, Done failed);
  void connectAction(const std::string& action, const std::string& ssid, const std::string& bssid,
                     const std::string& key, Done success, Done failed);

  // ---- switches
  void advanceSetActionWithAppEnable(bool enable, Done success, Done failed);
  void advanceSetActionWithAutoSwitch(bool isAuto, Done success, Done failed);
  void advanceSetAction(const std::optional<std::string>& appEnable, const std::optional<std::string>& autoSwitch,
                        Done success, Done failed);

 private:
  VELKWISPManager() = default;
  std::weak_ptr<void> observer_;
  StatusAction observerAction_;
  velk::TimerRef timer_;
  // The scanned entry of the saved network, kept out of the list while that
  // network stays the saved one; it goes back when another one is saved.
  std::shared_ptr<VELKWISPWiFiInfo> savedEntry_;
  // Bumped by a reset: replies of requests sent before it are dropped.
  unsigned generation_ = 0;
};

namespace velk::wisp {
// The integer value of a text: its leading decimal integer (sign allowed,
// leading blanks skipped), 0 when it has none.
long long integerValue(std::string_view text);
// The security type of an "auth" text, clamped to 0..10.
std::uint64_t clampedSecureType(const std::string& auth);
// The order of the scanned list: the "other" group, digits, letters, Chinese
// (each by the platform's localised comparison), then the hidden group in
// reply order.
void sortNetworks(std::vector<std::shared_ptr<VELKWISPWiFiInfo>>& list);
}  // namespace velk::wisp
