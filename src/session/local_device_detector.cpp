#include "session/local_device_detector.h"

#include "api/record_fill.h"
#include "api/router_identity.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/service.h"
#include "core/settings_keys.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "session/account.h"
#include "session/managed_devices.h"
#include "session/router_records.h"

namespace {

constexpr double kRetryDelaySeconds = 10;

bool sameBssid(const std::string& a, const std::string& b) { return VELKCommonUtility::compareMac(a, b); }

using velk::session::bssidOf;

nlohmann::json modelInfoJson(const std::shared_ptr<VELKWebOrbRecognizerInfo>& info) {
  if (!info) return nullptr;
  return {{"model", info->model_name}, {"version", info->version}, {"mode", info->mode}, {"bind_bssid", info->bind_bssid}};
}

// The set-up query's answer: none when it is no answer (not an object),
// else whether the router says it is not set up ("no_param").
std::optional<bool> notSetUpIn(const VELKResult& result) {
  const auto* reply = velkResultAs<nlohmann::json>(result);
  if (!reply || !reply->is_object()) return std::nullopt;
  return velk::api::boolOf(velk::jsonv::member(*reply, "no_param"));
}

}  // namespace

VELKLocalRouterTypeDetector& VELKLocalRouterTypeDetector::shareInstance() {
  static VELKLocalRouterTypeDetector detector;
  return detector;
}

void VELKLocalRouterTypeDetector::resetForTesting() {
  readyToCheck_ = false;
  isLoading_ = false;
  lastLocalBSID_.reset();
  restartLocalBSSID_.clear();
  retryCount_ = 0;
  retriedBssid_.clear();
  ++generation_;
}

bool VELKLocalRouterTypeDetector::isLast(const std::string& bssid) const {
  return lastLocalBSID_ && sameBssid(*lastLocalBSID_, bssid);
}

void VELKLocalRouterTypeDetector::checkLocalRouter(const std::string& bssid) {
  auto current = VELKManagedDevices::shared().currentRouter();
  bool known = VELKAccountManager::shareInstance().isRouterInCurrentRemoteAccountByMac(bssid);
  check(bssid, known, current != nullptr, bssidOf(current));
}

void VELKLocalRouterTypeDetector::checkLocalRepeter(const std::string& bssid) {
  auto& devices = VELKManagedDevices::shared();
  auto current = devices.currentRepeter();
  bool known = devices.isFoundRepeter(bssid);
  check(bssid, known, current != nullptr, bssidOf(current));
}

void VELKLocalRouterTypeDetector::check(const std::string& b, bool known, bool hasCurrent,
                                        const std::string& currentBssid) {
  if (!readyToCheck_) return;
  // Whether b is new is judged against the BSSID examined before this check.
  const bool wasLast = isLast(b);
  // A router restarting after a reset is examined at every check until it has
  // answered the set-up query (checkDeviceInitWithBSSID spends the mark): a
  // check made while it is still away must not use the mark up, or nothing
  // would look at the router when it comes back, reset.
  const bool restarting = !restartLocalBSSID_.empty() && sameBssid(restartLocalBSSID_, b);
  bool forced = false;
  if (known) {
    lastLocalBSID_ = b;
    if (hasCurrent && !restarting) return;
    forced = hasCurrent;
  }

  bool examine = false;
  if (hasCurrent && sameBssid(currentBssid, b)) {
    lastLocalBSID_ = b;
    examine = forced || restarting;
  } else if (wasLast) {
    examine = forced;
  } else {
    lastLocalBSID_ = b;
    examine = true;
  }
  if (!examine || b.empty()) return;

  if (retriedBssid_.empty() || !sameBssid(retriedBssid_, b)) {
    retryCount_ = 0;
    retriedBssid_ = b;
  }
  checkIsOrbRouter(b);
}

void VELKLocalRouterTypeDetector::checkIsOrbRouter(const std::string& bssid) {
  const auto generation = generation_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
      [this, generation, bssid](const VELKResult& result) {
        if (generation != generation_) return;
        const auto* info = velkResultAs<std::shared_ptr<VELKWebOrbRecognizerInfo>>(result);
        auto modelInfo = info ? *info : nullptr;
        retryCount_ = 1;
        auto& manager = VELKManagedDevices::shared();
        manager.findRepeterWithOrbRouter = 1;
        manager.setLocal_model_Info(modelInfo);
        if (modelInfo && modelInfo->isMainSSID()) return checkDeviceInitWithBSSID(bssid, modelInfo);
        // No set-up query follows: what answered is all there is to see.
        spendRestartMark(bssid);
      },
      [this, generation, bssid](const VELKErrorRef&) {
        if (generation != generation_) return;
        auto& manager = VELKManagedDevices::shared();
        manager.setLocal_model_Info(nullptr);
        manager.findRepeterWithOrbRouter = 2;
        if (retryCount_ != 0) return;
        // The one retry of this BSSID: the next Wi-Fi check examines it again.
        retryCount_ = 1;
        velk::RunLoop::main().postAfter(kRetryDelaySeconds, [this, generation, bssid] {
          if (generation == generation_ && isLast(bssid)) lastLocalBSID_.reset();
        });
      });
}

void VELKLocalRouterTypeDetector::checkDeviceInitWithBSSID(const std::string& bssid,
                                                          std::shared_ptr<VELKWebOrbRecognizerInfo> modelInfo) {
  const auto generation = generation_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGICheckInitCommand>(), std::make_shared<VELKCGIParser>(),
      [this, generation, bssid, modelInfo](const VELKResult& result) {
        if (generation != generation_) return;
        const std::optional<bool> notSetUp = notSetUpIn(result);
        const bool answered = notSetUp.has_value();
        const bool noParam = notSetUp.value_or(false);
        // Met reset, the router is no longer current (the Wi-Fi counts as examined).
        if (noParam && meetResetRouter(bssid)) lastLocalBSID_ = bssid;
        if (velk::SettingsStore::standard().boolForKey(velk::settings_keys::kNotAllowPop)) {
          // A screen must not be interrupted: examine this Wi-Fi again later.
          lastLocalBSID_.reset();
          return;
        }
        // The router has answered as it is now: a restart's mark is spent.
        spendRestartMark(bssid);
        if (!answered) return;
        notifyUserWithInit(!noParam, modelInfo);
      },
      [this, generation, bssid](const VELKErrorRef&) {
        if (generation != generation_) return;
        velk::RunLoop::main().post([this, generation, bssid] {
          if (generation == generation_ && isLast(bssid)) lastLocalBSID_.reset();
        });
      });
}

void VELKLocalRouterTypeDetector::spendRestartMark(const std::string& bssid) {
  if (sameBssid(restartLocalBSSID_, bssid)) restartLocalBSSID_.clear();
}

bool VELKLocalRouterTypeDetector::meetResetRouter(const std::string& bssid) {
  // Seen reset, the router needs no mark to be examined.
  spendRestartMark(bssid);
  auto& devices = VELKManagedDevices::shared();
  if (!devices.currentRouter() || !sameBssid(bssidOf(devices.currentRouter()), bssid)) return false;
  // The router under management was reset to its factory settings, and what
  // it was managed by (its login, its settings) is gone. It is no longer
  // current, as a fresh router met at the start is not: its Wi-Fi is offered
  // for the setup again whenever the phone comes back to it, not only this
  // once. (Its saved record and password stay.)
  devices.setCurrentRouter(nullptr);
  return true;
}

void VELKLocalRouterTypeDetector::checkRouterRefusingLogin(const std::string& bssid, std::function<void(bool)> done) {
  const auto generation = generation_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGICheckInitCommand>(), std::make_shared<VELKCGIParser>(),
      [this, generation, bssid, done](const VELKResult& result) {
        if (generation != generation_) return done(false);
        if (!notSetUpIn(result).value_or(false)) return done(false);
        meetResetRouter(bssid);
        // The next check examines the Wi-Fi afresh and offers the set-up.
        lastLocalBSID_.reset();
        done(true);
      },
      [done](const VELKErrorRef&) { done(false); });
}

void VELKLocalRouterTypeDetector::notifyUserWithInit(bool hasInit,
                                                    const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo) {
  if (isLoading_) return;
  auto detection = std::make_shared<VELKLocalDeviceDetection>();
  detection->hasInit = hasInit;
  detection->modelInfo = modelInfo;
  velk::NotificationCenter::defaultCenter().post(kNotificationDetectionLocalDevice, detection,
                                                 {{"hasInit", hasInit}, {"modelInfo", modelInfoJson(modelInfo)}});
}
