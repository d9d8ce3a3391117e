// The home screen's prompts for newly detected routers and extenders, the
// silent extender logins, and what it does when one of its pop-ups closes.
#include <algorithm>

#include "core/app_config.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "session/security_data_persister.h"
#include "core/settings_keys.h"
#include "core/wifi_utility.h"
#include "home/home_view_controller.h"
#include "session_screens/account_screens.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "session/login_manager.h"
#include "devices/device_monitor.h"
#include "home/repeater_login_pop.h"
#include "session_screens/router_login_screens.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;

namespace {

// Observers are matched by this text, so whoever posts the notification must use exactly the same
// string.
constexpr const char* kRepeterLoginAuto = "key notification of requiring repeter login auto";

// Gives an empty string when there is no joined network or its BSSID is not a string; callers have
// to treat empty as unknown.
std::string promptJoinedBssid() {
  const auto info = VELKWiFiUtility::fetchSSIDInfo();
  const auto& bssid = velk::jsonv::member(info, "BSSID");
  return bssid.is_string() ? bssid.get<std::string>() : std::string();
}

// The address of the management host of the device on the joined Wi-Fi.
std::string localAdministrationUrl() { return "http://" + velk::config::routerHost(); }

// The BSSID a recognition result is about: its bind BSSID when longer than
// one character, else the joined Wi-Fi's.
std::string targetBssidOf(const VELKWebOrbRecognizerInfo* info) {
  if (info && info->bind_bssid.size() > 1) return info->bind_bssid;
  return promptJoinedBssid();
}

// The same key is used to read and to clear the first-login mark, so both must go through this
// function. A null recognition result is fine, as the joined Wi-Fi then supplies the BSSID.
std::string recognisedBssid() { return targetBssidOf(VELKRouterManager::manager().local_model_Info().get()); }

// The recognition result a detection carries, read from its details.
std::shared_ptr<VELKWebOrbRecognizerInfo> detectedModel(const nlohmann::json& userInfo) {
  const auto& m = velk::jsonv::member(userInfo, "modelInfo");
  // Without a modelInfo object there is no device to offer, and the null result makes
  // notifyUserNewRouter stop before it pauses the detection.
  if (!m.is_object()) return nullptr;
  auto info = std::make_shared<VELKWebOrbRecognizerInfo>();
  info->model_name = velk::jsonv::text(velk::jsonv::member(m, "model"));
  info->version = velk::jsonv::text(velk::jsonv::member(m, "version"));
  info->mode = velk::jsonv::text(velk::jsonv::member(m, "mode"));
  info->bind_bssid = velk::jsonv::text(velk::jsonv::member(m, "bind_bssid"));
  return info;
}

// A detail of a notification (its user information).
const nlohmann::json& noticeDetail(const velk::Notification& n, const char* key) {
  return velk::jsonv::member(n.userInfo, key);
}

// A pop-up's result as a whole number, 1.0 becoming 1. Anything that is not a number becomes -1,
// which matches none of the results 1, 2 and 3 and so is handled like a declined prompt.
std::int64_t resultNumber(const nlohmann::json& result) {
  return result.is_number() ? static_cast<std::int64_t>(result.get<double>()) : -1;
}

// Until this runs for a BSSID marked as a first login, the extender login prompt keeps showing its
// welcome.
void clearFirstLoginMark() {
  VELKSecurityDataPersister::sharedInstance().setIfFirstLoginRouter(recognisedBssid(), false);
}

}  // namespace

// ============================================================================
// Prompts for newly detected devices
// ============================================================================

void VELKHomeViewController::registerPromptObservers() {
  using Handler = void (VELKHomeViewController::*)(const velk::Notification&);
  // These handlers need the notification's contents and share one signature, so one loop can
  // register them. The handlers that take no notification are registered separately below.
  const std::pair<const char*, Handler> handlers[] = {
      {kNotificationDetectionLocalDevice, &VELKHomeViewController::notifyUserNewRouter},
      {kNotificationRequiringRepeterLogin, &VELKHomeViewController::gotoRepeterLoginVCWithIP},
      {kNotificationScanedNewLocalDevice, &VELKHomeViewController::notifyUserNewScanedRepeter},
      {kNotificationScanedUnconnectedDevice, &VELKHomeViewController::notifyUserNewScanedUnconnectedRepeter},
  };
  for (const auto& row : handlers) {
    auto handler = row.second;  // (a structured binding cannot be captured by every compiler we build with)
    // The callbacks hold a bare this, so the observers must be removed before the screen is
    // destroyed.
    addObserverForName(row.first, nullptr, nullptr, [this, handler](const velk::Notification& n) { (this->*handler)(n); });
  }
  addObserverForName(kNotificationScanedDeviceUpdateSsid, nullptr, nullptr,
                     [this](const velk::Notification&) { notifyUserScanedRepeterUpdateSSID(); });
  addObserverForName(kRepeterLoginAuto, nullptr, nullptr, [this](const velk::Notification&) { doAutologinRepeter(); });
  addObserverForName(kNotificationResetCurrentNewDeviceBssid, nullptr, nullptr,
                     [this](const velk::Notification&) { resetLastLocalBSIDAfterWebviewClose(); });
}

// Tells whether a detection may raise a prompt now: not while a login runs, nor while the
// detection is paused by an earlier prompt. It is more than a query: when prompts are switched
// off, it also clears the BSSID the detector remembers. closePopViewController switches them on
// again.
bool VELKHomeViewController::readyForNotify() {
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  if (velk::SettingsStore::standard().boolForKey(velk::settings_keys::kNotAllowPop)) {
    detector.setLastLocalBSID(std::nullopt);
    return false;
  }
  return !VELKLoginManager::shareInstance().isInLogining && !detector.isLoading();
}

// Shared last step of the prompts. Callers check for an open pop-up and set their pause or login
// flag beforehand. Without a dismissed callback, the pause is lifted only by
// closePopViewController, which the delegate set here makes possible.
void VELKHomeViewController::presentPrompt(const std::shared_ptr<ViewController>& popup,
                                           std::function<void()> dismissed) {
  if (auto pop = std::dynamic_pointer_cast<VELKBasePopViewController>(popup)) pop->delegate = self();
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, popup, 1, true, std::move(dismissed));
}

// Shows a ready-made extender prompt under the same rules as the detected ones. The open pop-up
// check comes first, because a prompt the presenter drops would leave the flags set below
// standing.
void VELKHomeViewController::presentExtenderPrompt(const std::shared_ptr<ViewController>& prompt) {
  if (!prompt || !shouldShowPopupViewController(0)) return;
  prepareForPopupViewController(0);
  // The password prompt blocks other prompts through isInLogining, cleared on dismissal. Other
  // prompts use the detector's loading flag, which closePopViewController clears.
  if (prompt->className() == "VELKLocalLoginRepeterViewController") {
    VELKLoginManager::shareInstance().isInLogining = true;
    presentPrompt(prompt, [] { VELKLoginManager::shareInstance().isInLogining = false; });
    return;
  }
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(true);
  presentPrompt(prompt);
}

// The order matters: readyForNotify refuses while loading is set, so it is asked before the pause,
// and the pause comes only after the details have proved readable, or a bad notification would
// stop the detection for good.
void VELKHomeViewController::notifyUserNewRouter(const velk::Notification& n) {
  if (!readyForNotify() || !shouldShowPopupViewController(0)) return;
  auto modelInfo = detectedModel(n.userInfo);
  if (!modelInfo) return;
  prepareForPopupViewController(0);
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(true);
  // The flag may arrive as a number or as a boolean. In JSON comparison 1 does not equal true, so
  // both forms are tested.
  const bool hasInit = velk::jsonv::integer(velk::jsonv::member(n.userInfo, "hasInit")) != 0 ||
                       velk::jsonv::member(n.userInfo, "hasInit") == true;
  // Model 21 is handled as an extender, every other model as a router.
  if (modelInfo->getDeviceModel() == 21) {
    processRepeterWithModelInfo(modelInfo, hasInit);
  } else {
    processRouterWithModelInfo(modelInfo, hasInit);
  }
}

// A router that is already set up gets a small prompt; one that is not goes into the setup wizard,
// wrapped in a pop-up container.
void VELKHomeViewController::processRouterWithModelInfo(const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo,
                                                        bool hasInit) {
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  if (hasInit) {
    // Remembered so that resetLastLocalBSIDAfterWebviewClose can tell later whether the phone is
    // still on this device's Wi-Fi.
    currentNewRouterBssid_ = targetBssidOf(modelInfo.get());
    auto screen = makeScreen("VELKNewRouterPopViewController");
    if (auto pop = std::dynamic_pointer_cast<VELKNewRouterPopViewController>(screen)) {
      pop->modelInfo = modelInfo;
      pop->hasInit = true;
    }
    presentPrompt(screen, [] { VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false); });
    return;
  }
  auto nav = std::make_shared<VELKNavigationController>(makeScreen("VELKRouterInitWelcomeViewController"));
  nav->setDisabelInteractivePopGestureRecognizer(true);
  auto pop = VELKPopViewController::initWithContentViewController(nav);
  detector.setIsLoading(true);
  presentPrompt(pop);
}

void VELKHomeViewController::processRepeterWithModelInfo(const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo,
                                                         bool hasInit) {
  currentNewRouterBssid_ = targetBssidOf(modelInfo.get());
  auto& store = VELKLocalRepeterDataManager::shareManager();
  const std::string mac = modelInfo ? modelInfo->bind_bssid : std::string();
  // An extender that is set up and already in the found list is not announced again but logged in
  // silently. An empty MAC cannot be looked up, so that device goes to the prompt.
  if (hasInit && !mac.empty() && store.isRepeterInLocalFoundRepeterListByMac(mac)) {
    // No pop-up on this path: detection resumes at once, so that a failed
    // silent login can still bring the password prompt and later devices are
    // offered.
    VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
    VELKLocalRepeterInfo record;
    record.mac = mac;
    record.ssid = VELKWiFiUtility::fetchSSIDName();
    // The stored address is carried over so that writing the record back refreshes the SSID
    // without handing over an empty address.
    if (auto stored = store.localRepeaterInfoWithMAC(mac)) record.ip = stored->ip;
    store.updateFoundRepeterInfoWithNewInfo(record);
    record.ip = localAdministrationUrl();
    auto current = VELKRouterManager::manager().currentRepeter();
    // Already the current extender at the local address: another login would gain nothing.
    if (current && current->routerBindInfo && current->routerBindInfo->mac == record.mac &&
        current->wanIP == localAdministrationUrl()) {
      return;
    }
    doAutologinRepeterWithRepeterInfo(record);
    return;
  }
  auto screen = makeScreen("VELKNewRepeterPopViewController");
  if (auto pop = std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(screen)) {
    pop->modelInfo = modelInfo;
    pop->hasInit = hasInit;
  }
  presentPrompt(screen);
}

namespace {

// Logs in to an extender with its saved password and makes it the current
// extender; otherwise asks for the password by hand.
void silentRepeterLogin(const std::string& mac, const std::string& ssid, const std::string& address,
                        const std::string& failureAddress) {
  // Passwords are kept by MAC. With none saved, no login is tried and the user is asked at once.
  const std::string password = VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw(mac).value_or("");
  if (password.empty()) {
    VELKLoginManager::shareInstance().requireManualLoginRepeterWithIP(failureAddress);
    return;
  }
  // The callbacks run later, so they hold copies of the strings and not the references this
  // function was given.
  VELKLoginManager::doLoginRepeter(
      password, address,
      [mac, ssid, address, password](const nlohmann::json& reply) {
        // The current extender is changed only here, after a successful login; a failed one leaves
        // it as it was.
        auto& manager = VELKRouterManager::manager();
        auto repeater = manager.currentRepeter();
        if (!repeater) repeater = std::make_shared<VELKCorvane>();
        repeater->routerBindInfo->mac = mac;
        repeater->routerBindInfo->bssid = mac;
        repeater->routerBindInfo->ticket = velk::jsonv::text(velk::jsonv::member(reply, "cookie"));
        repeater->routerBindInfo->ssid = ssid;
        repeater->wanIP = address;
        repeater->isLocalMode = true;
        manager.setCurrentRepeter(repeater);
        // Saved under the MAC used for the lookup above, so the next silent login finds it.
        VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw(password, mac);
      },
      [failureAddress](const VELKErrorRef&) {
        // Whatever the error, the password is asked for by hand, at the address meant for that
        // case.
        VELKLoginManager::shareInstance().requireManualLoginRepeterWithIP(failureAddress);
      });
}

}  // namespace

// Ignores the record's ip: on this path the extender is the device on the joined Wi-Fi, so both
// the login and the manual fallback use the management host.
void VELKHomeViewController::doAutologinRepeterWithRepeterInfo(const VELKLocalRepeterInfo& info) {
  silentRepeterLogin(info.mac, info.ssid, localAdministrationUrl(), localAdministrationUrl());
}

// Logs in again to the current extender, at its known address or, when that is empty, at the
// management host. Without a current extender nothing happens.
void VELKHomeViewController::doAutologinRepeter() {
  auto repeater = VELKRouterManager::manager().currentRepeter();
  if (!repeater || !repeater->routerBindInfo) return;
  const std::string address = repeater->wanIP.empty() ? localAdministrationUrl() : repeater->wanIP;
  silentRepeterLogin(repeater->routerBindInfo->mac, repeater->routerBindInfo->ssid, address, address);
}

void VELKHomeViewController::gotoRepeterLoginVCWithIP(const velk::Notification& n) {
  // Done before the checks, so a toast disappears even when no prompt follows.
  ShowToast::dismissToast(*this);
  if (!readyForNotify() || !shouldShowPopupViewController(0) || PopupPresenter::hasPopup(*this)) return;
  prepareForPopupViewController(0);
  auto screen = makeScreen("VELKLocalLoginRepeterViewController");
  if (auto login = std::dynamic_pointer_cast<VELKLocalLoginRepeterViewController>(screen)) {
    login->ipAddress = velk::jsonv::text(noticeDetail(n, "ip"));
    // The welcome appears only while the device still carries its first-login mark, which a login
    // closing with result 1 removes.
    if (VELKSecurityDataPersister::sharedInstance().isFirstLoginRouter(recognisedBssid()))
      login->setShouldShowWelcome(true);
  }
  // Keeps readyForNotify from letting other prompts in while the user types; the dismissal
  // callback clears it however the prompt ends.
  VELKLoginManager::shareInstance().isInLogining = true;
  presentPrompt(screen, [] { VELKLoginManager::shareInstance().isInLogining = false; });
}

void VELKHomeViewController::notifyUserNewScanedRepeter(const velk::Notification& n) {
  if (!readyForNotify() || !shouldShowPopupViewController(0)) return;
  prepareForPopupViewController(0);
  // The scanned record is the notice's object, as the extender search posts it.
  BNSmartDeviceInfo record;
  // The cast is unchecked, so the poster must send a BNSmartDeviceInfo here. Without an object the
  // record keeps its default values.
  if (n.object) record = *std::static_pointer_cast<const BNSmartDeviceInfo>(n.object);
  const std::string mac = record.mac;
  // Each MAC gets past this point once in this screen's life, so repeated scans do not offer the
  // same extender again.
  if (std::find(scanedRepeaterArr_.begin(), scanedRepeaterArr_.end(), mac) != scanedRepeaterArr_.end()) return;
  scanedRepeaterArr_.push_back(mac);
  // Paused now and not in the posted task, so that a second notification arriving in between is
  // turned away by readyForNotify.
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(true);
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  // The prompt is built on a later turn of the main loop, hence the weak screen and the copied
  // record.
  velk::RunLoop::main().post([weak, record] {
    auto s = weak.lock();
    if (!s) return;
    // A pop-up that came meanwhile would make the presenter drop this one:
    // the detection must not stay paused for a prompt never shown.
    if (PopupPresenter::hasPopup(*s)) {
      VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
      return;
    }
    auto screen = makeScreen("VELKNewRepeterPopViewController");
    if (auto pop = std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(screen)) {
      pop->scanedRepeterInfo = record;
      pop->hasInit = true;
    }
    s->presentPrompt(screen);
  });
}

void VELKHomeViewController::notifyUserNewScanedUnconnectedRepeter(const velk::Notification& n) {
  if (!readyForNotify() || !shouldShowPopupViewController(0)) return;
  prepareForPopupViewController(0);
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(true);
  // Starts as an empty array, so the prompt receives an array even when the notification has no
  // object or its list is of another type.
  nlohmann::json devices = nlohmann::json::array();
  if (n.object) {
    // Here the notification's object is a JSON document, unlike the device record of the
    // scanned-extender notification. The cast relies on the poster keeping to that.
    const auto& details = *std::static_pointer_cast<const nlohmann::json>(n.object);
    const auto& list = velk::jsonv::member(details, "unconnectedDevices");
    if (list.is_array()) devices = list;
  }
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  velk::RunLoop::main().post([weak, devices] {
    auto s = weak.lock();
    if (!s) return;
    if (PopupPresenter::hasPopup(*s)) {
      VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
      return;
    }
    auto screen = makeScreen("VELKUnconnectedRepeterViewController");
    if (auto pop = std::dynamic_pointer_cast<VELKUnconnectedRepeterViewController>(screen))
      pop->setUnconnectedDevices(devices);
    s->presentPrompt(screen);
  });
}

void VELKHomeViewController::notifyUserScanedRepeterUpdateSSID() {
  auto repeater = VELKRouterManager::manager().currentRepeter();
  // Passes an empty name when there is no current extender or it has no binding information.
  updateSSID(repeater && repeater->routerBindInfo ? repeater->routerBindInfo->ssid : std::string());
}

void VELKHomeViewController::resetLastLocalBSIDAfterWebviewClose() {
  // Goes on only if the recognised device is still the one last prompted about; after a change of
  // network the answer would concern another device.
  if (!VELKCommonUtility::compareMac(recognisedBssid(), currentNewRouterBssid_)) return;
  VELKDeviceAdapter::adapter().checkRouterInitSuccess(
      [](const VELKResult& result) {
        const auto* reply = velkResultAs<nlohmann::json>(result);
        if (!reply || !reply->is_object()) return;
        const auto& noParam = velk::jsonv::member(*reply, "no_param");
        // Only a no_param that is present and not 0 clears the remembered BSSID: 1 clears it,
        // while 0 or a missing member leaves it alone.
        if (noParam.is_null() || velk::jsonv::integer(noParam) != 0) return;
        if (VELKRouterManager::manager().currentRouter())
          VELKLocalRouterTypeDetector::shareInstance().setLastLocalBSID(std::nullopt);
      },
      [](const VELKErrorRef&) {
        // A failed check is treated like a non-zero no_param, again only if there is a current
        // router.
        if (VELKRouterManager::manager().currentRouter())
          VELKLocalRouterTypeDetector::shareInstance().setLastLocalBSID(std::nullopt);
      });
}

// ============================================================================
// Pop-up results
// ============================================================================

bool VELKHomeViewController::shouldShowPopupViewController(int) { return !PopupPresenter::hasPopup(*this); }

void VELKHomeViewController::prepareForPopupViewController(int kind) {
  VELKBaseViewController::prepareForPopupViewController(kind);
  // The pop-over hangs on the window and not in this screen's view, so it has to be taken down
  // explicitly before a prompt appears.
  closePopover(true);
}

void VELKHomeViewController::dismissMenu() {
  closePopover(false);
  VELKBaseViewController::dismissMenu();
}

void VELKHomeViewController::showBindStatusPop(const velk::Notification& n) {
  auto content = makeScreen("VELKRemoteLoginAndBindStatusViewController");
  if (auto page = std::dynamic_pointer_cast<VELKRemoteLoginAndBindStatusViewController>(content))
    page->success = bindStatusOf(n);
  // The container carries the delegate and is also the object compared with the presenter's
  // current pop-up below.
  auto pop = VELKPopViewController::initWithContentViewController(content);
  pop->delegate = self();
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(true);
  PopupPresenter::presentPopupViewController(*this, pop, 1, true,
                                             [] { VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false); });
  // A pop-up already on screen makes the presenter drop this one.
  if (PopupPresenter::popupViewController(*this) != pop) VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
}

void VELKHomeViewController::goAddRepeater() { pushScreen("VELKAddRepeaterViewController"); }

// Common end of the pop-ups: it resumes the detection, acts on the pop-up's class and result, then
// runs the base class's closing and the steps that follow every pop-up. The resume must come
// first, because two of the branches pause again.
void VELKHomeViewController::closePopViewController(const std::shared_ptr<ViewController>& popup,
                                                    const nlohmann::json& result) {
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  auto& manager = VELKRouterManager::manager();
  detector.setIsLoading(false);
  // A prompt of the start flow closed (a login declined, the wizard closed):
  // whatever is current now, the detector may examine the Wi-Fi from here on,
  // so that joining a network again offers what is on it.
  detector.setReadyToCheck(true);
  // A null pop-up gives an empty name, which matches no branch, so only the common steps run.
  const std::string cls = popup ? popup->className() : std::string();
  const std::int64_t r = resultNumber(result);
  if (cls == "VELKLocalLoginRepeterViewController") {
    if (r == 1) {
      clearFirstLoginMark();
    } else {
      // After a login that was not completed, the detector is given the joined network's BSSID; an
      // unknown one is passed as no value, not as an empty string.
      const std::string bssid = promptJoinedBssid();
      detector.setLastLocalBSID(bssid.empty() ? std::nullopt : std::optional<std::string>(bssid));
    }
    // Checked after a successful login as well as a declined one, whereas the new-extender prompt
    // restarts the search only when its result is neither 1 nor 2.
    if (manager.ignoredDeviceType == 2) manager.startRepeterFindProtocol();
  } else if (cls == "VELKNewRepeterPopViewController") {
    if (r == 1) {
      clearFirstLoginMark();
    } else if (r == 2) {
      // Result 2 continues in a further flow, so the pause lifted above is set again and noted in
      // pausedForFlow_.
      detector.setIsLoading(true);
      pausedForFlow_ = true;
    } else if (manager.ignoredDeviceType == 2) {
      manager.startRepeterFindProtocol();
    }
  } else if (cls == "VELKUnconnectedRepeterViewController") {
    if (r == 3) {
      detector.setIsLoading(true);
      pausedForFlow_ = true;
      std::weak_ptr<VELKHomeViewController> weak = weakSelf();
      // The delay lets the rest of this method, including the base class's closing, run before the
      // next screen is pushed. The weak pointer covers a screen that goes away in that half
      // second.
      velk::RunLoop::main().postAfter(0.5, [weak] {
        if (auto s = weak.lock()) s->goAddRepeater();
      });
    }
  } else if (cls == "VELKNewRouterPopViewController") {
    // A signed-out user who declines the new router is left with no current router; a signed-in
    // one keeps the current choice.
    if (r != 1 && !VELKAccountManager::shareInstance().hasLogin()) manager.setCurrentRouter(nullptr);
  }
  VELKBaseViewController::closePopViewController(popup, result);
  manager.startMonitorLocalRouterChanged();
  // Allows prompts again; until then readyForNotify refuses every one of them.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
  // Comes last, when this pop-up has been closed, and is skipped once the remote login hint has
  // been shown.
  if (!hasShowNeedRemoteLogin()) showNeedRemoteLoginPopover();
}
