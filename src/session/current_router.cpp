/*
 * Holds the router and extender under management and keeps the shared provider, the stored copy
 * and the observers in step with them. Setting a router fills the provider first and then sends
 * the data requests, whose replies write into the router's record. Replies can arrive after the
 * router has changed, so those meant for its record pass through stillCurrent, which drops them
 * once a different router has taken over. Replies and queued steps that touch the manager also
 * carry a copy of generation_, and a reset makes them stale by raising it. Commands see the result
 * through the road session, which reads the provider.
 */
#include "session/current_router.h"

#include "api/network_status.h"
#include "api/router_identity.h"
#include "api/wifi_commands.h"
#include "core/common_utility.h"
#include "core/data_persister.h"
#include "core/road_session.h"
#include "core/service.h"
#include "core/wifi_utility.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "session/local_device_detector.h"
#include "session/local_router_monitor.h"
#include "session/router_data_hooks.h"
#include "session/security_data_persister.h"
#include "session/security_info_getter.h"

namespace {

constexpr double kRouterPasswordDelaySeconds = 1;

bool sameMac(const std::string& a, const std::string& b) { return VELKCommonUtility::compareMac(a, b); }

using velk::session::bssidOf;

void announce(const char* name) { velk::NotificationCenter::defaultCenter().post(name); }

// Codes of a router without the function list.
bool functionListUnsupported(const VELKErrorRef& error) {
  // An error without a source error is not taken as a missing function list, so
  // funcListInfoErrCode then keeps its -1.
  if (!error || !error->sourceError) return false;
  const auto code = error->sourceError->code;
  return code == 53 || code == -4025 || code == -4042;
}

// The getter and the setter share this one slot, which is made on first use and starts with a
// lookup in the local extender list.
VELKRouterManager::FoundRepeterLookup& foundRepeters() {
  static VELKRouterManager::FoundRepeterLookup lookup = [](const std::string& bssid) {
    return VELKLocalRepeterDataManager::shareManager().isRepeterInLocalFoundRepeterListByMac(bssid);
  };
  return lookup;
}

// The provider as the road reads it: router, mode and bind BSSID, read afresh
// at every request; the signed-in account comes from the account manager's
// reader (core/road_session.h).
class SessionForRoad : public VELKRoadSession {
 public:
  std::optional<Router> currentRouter() const override {
    const auto& router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter;
    if (!router) return std::nullopt;
    Router out;
    // A router without a bind record still yields a Router, with its fields left at their
    // defaults; only the lack of a current router yields nullopt.
    if (const auto& bind = router->routerBindInfo) {
      out.routerId = bind->routerId;
      out.ticket = bind->ticket;
      out.bssid = bind->bssid;
    }
    return out;
  }

  bool isInLocalMode() const override { return VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode; }

  std::string bindBssid() const override { return VELKCurrentRouterInfoProvider::shareInstance().bind_bssid; }
};

}  // namespace

namespace velk::session {

void installRoadSession() {
  // The static's initialiser runs once, which makes later calls harmless to repeat. SessionForRoad
  // reaches the provider in its methods and not while it is being made; a constructor that called
  // shareInstance would re-enter this initialisation.
  static const bool installed = [] {
    VELKRoadSession::install(std::make_shared<SessionForRoad>());
    return true;
  }();
  (void)installed;
}

}  // namespace velk::session

VELKCurrentRouterInfoProvider& VELKCurrentRouterInfoProvider::shareInstance() {
  static VELKCurrentRouterInfoProvider instance;
  // The road reads the session's router from now on.
  velk::session::installRoadSession();
  return instance;
}

VELKRouterManager& VELKRouterManager::manager() {
  // Since the manager is never deleted, its callbacks can capture a bare this without checking
  // that it still exists.
  static VELKRouterManager* instance = new VELKRouterManager();  // lives as long as the process
  return *instance;
}

VELKRouterManager::VELKRouterManager() {
  // The Wi-Fi change monitor and the local device detector reach the manager as the devices under management.
  VELKManagedDevices::install(this);
  // The empty deleter makes this a handle without ownership. With the default deleter, releasing
  // the last copy would delete the manager itself.
  asDelegate_ = std::shared_ptr<VELKRouterStateInfoMonitorDelegate>(this, [](VELKRouterStateInfoMonitorDelegate*) {});
  stateInfoMonitor_ = std::make_shared<VELKRouterStateInfoMonitor>();
  localRouterChangedMonitor_ = VELKLocalRouterChangedMonitor::create();
  logoutObservation_ = velk::NotificationCenter::defaultCenter().addObserver(
      kNotificationLogoutOrbAccount, nullptr, nullptr, [this](const velk::Notification&) { accountLogout(); });
  const auto generation = generation_;
  // Queued instead of called here, because the static in manager() is still being initialised: a
  // step that called manager() from inside the constructor would re-enter it.
  velk::RunLoop::main().post([this, generation] {
    if (generation == generation_) startupRecognition();
  });
}

void VELKRouterManager::startupRecognition() {
  // A recognition result that was set before this queued step ran is kept, and only the Wi-Fi
  // monitor is started.
  if (local_model_Info_) {
    startMonitorLocalRouterChanged();
    return;
  }
  const auto generation = generation_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
      [this, generation](const VELKResult& result) {
        if (generation != generation_) return;
        const auto* info = velkResultAs<std::shared_ptr<VELKWebOrbRecognizerInfo>>(result);
        // 1 records that the recognition answered, 2 that it failed, and -1 is the value after a
        // reset. Both outcomes go on to start the Wi-Fi monitor, so a failed recognition does not
        // leave the Wi-Fi unwatched.
        findRepeterWithOrbRouter = 1;
        local_model_Info_ = info ? *info : nullptr;
        startMonitorLocalRouterChanged();
      },
      [this, generation](const VELKErrorRef&) {
        if (generation != generation_) return;
        findRepeterWithOrbRouter = 2;
        local_model_Info_.reset();
        startMonitorLocalRouterChanged();
      });
}

void VELKRouterManager::resetForTesting() {
  // Callbacks already under way hold the old number and drop out. This is also why the request
  // count can go straight to 0: a late reply no longer lowers it, which would take it to -1.
  ++generation_;
  pendingDataRequests_ = 0;
  if (localRouterChangedMonitor_) localRouterChangedMonitor_->stopMornitorWifi();
  if (stateInfoMonitor_) stateInfoMonitor_->endLisener();
  stateInfoMonitor_ = std::make_shared<VELKRouterStateInfoMonitor>();
  securityGetter_.reset();
  // The members are cleared directly because setCurrentRouter(nullptr) would post notifications
  // and queue the clearing of the device token.
  currentRouter_.reset();
  currentRepeter_.reset();
  local_model_Info_.reset();
  currentDeviceType = 4;
  ignoredDeviceType = 4;
  findRepeterWithOrbRouter = -1;
  if (sdkManager_) sdkManager_->stopScanUnbindSmartDevices();
  sdkManager_.reset();
  gustbindSupported_ = false;
  announcedUnconnectedDevices_.clear();
  repeaterReports_.clear();
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  provider.currentRouter.reset();
  provider.isInLocalMode = true;
  provider.bind_bssid.clear();
  VELKLocalRouterTypeDetector::shareInstance().resetForTesting();
}

std::string VELKRouterManager::getLocalRouterMac() {
  return VELKWiFiUtility::fetchBSSID();
}

std::string VELKRouterManager::routerBSSID() {
  if (auto info = manager().local_model_Info(); info && info->bind_bssid.size() > 1) return info->bind_bssid;
  return getLocalRouterMac();
}

bool VELKRouterManager::isProcessDevice() const { return VELKLocalRouterTypeDetector::shareInstance().isLoading(); }

const VELKRouterManager::FoundRepeterLookup& VELKRouterManager::foundRepeterLookup() { return foundRepeters(); }

void VELKRouterManager::setFoundRepeterLookup(FoundRepeterLookup lookup) { foundRepeters() = std::move(lookup); }

bool VELKRouterManager::isFoundRepeter(const std::string& bssid) const {
  const auto& found = foundRepeterLookup();
  // An empty function can be set as the lookup, and calling one throws, so it is tested first and
  // counts as nothing found.
  return found && found(bssid);
}

// ---- the current router and extender ------------------------------------------------------------

void VELKRouterManager::setCurrentRouter(std::shared_ptr<VELKCorvane> router) {
  // A new router marks the device type as 1. Clearing goes on only when there was a router, so a
  // repeated clear neither posts a notification nor makes the joined Wi-Fi be examined again.
  if (router) {
    currentDeviceType = 1;
  } else if (!currentRouter_) {
    return;
  } else {
    // The joined Wi-Fi is examined again.
    VELKLocalRouterTypeDetector::shareInstance().setLastLocalBSID(std::nullopt);
  }
  // Has to be worked out before the move below, which replaces the old router and leaves the
  // parameter empty.
  const bool sameRouter = currentRouter_ && currentRouter_->compareRouter(router.get());
  currentRouter_ = std::move(router);
  if (currentRouter_ && currentRouter_->routerBindInfo) {
    // The account's id for this BSSID wins over the one in the record; when the account knows
    // none, the record keeps its own.
    std::string routerId = VELKAccountManager::shareInstance().getRouterIDByMac(currentRouter_->routerBindInfo->bssid);
    if (!routerId.empty()) currentRouter_->routerBindInfo->routerId = routerId;
  }
  // The provider first: every command reads it when it is made.
  updateCurrentRouterInfoProvider();
  requestFuncListInfo();
  // Setting the same router again refreshes the provider and the function list but does not fetch
  // this data a second time.
  if (!sameRouter && currentRouter_) {
    requestWirelessBaseInfo();
    requestCurrentRouterSecurityInfo();
    requestCurretnRouterLanInfo();
    const auto generation = generation_;
    // The timer asks for whichever router is current when it fires, since requestRouterPWD reads
    // currentRouter_ at that moment.
    velk::RunLoop::main().postAfter(kRouterPasswordDelaySeconds, [this, generation] {
      if (generation == generation_) requestRouterPWD();
    });
  }
  announce(kNotificationCurrentRouterChanged);
  updateDevID();
  if (!currentRouter_) {
    const auto generation = generation_;
    velk::RunLoop::main().post([this, generation] {
      // The router is tested again when the step runs, so the token is kept if a new router was
      // set in the meantime.
      if (generation == generation_ && !currentRouter_) VELKDeviceTokenUploadEngine::shareInstance().clearDeviceToken();
    });
  }
}

// Unlike a router, an extender triggers no data requests. It posts the same notification as a
// router change, so an observer cannot tell from the name which of the two changed.
void VELKRouterManager::setCurrentRepeter(std::shared_ptr<VELKCorvane> repeter) {
  if (repeter) {
    currentDeviceType = 2;
  } else if (!currentRepeter_) {
    return;
  } else {
    VELKLocalRouterTypeDetector::shareInstance().setLastLocalBSID(std::nullopt);
  }
  currentRepeter_ = std::move(repeter);
  announce(kNotificationCurrentRouterChanged);
}

void VELKRouterManager::updateCurrentRouterInfoProvider() {
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  if (!currentRouter_) {
    // Only the pointer is cleared; the mode and the bound BSSID keep the values of the last
    // router.
    provider.currentRouter = nullptr;
    return;
  }
  const std::string bssid = bssidOf(currentRouter_);
  const std::string bindBssid = local_model_Info_ ? local_model_Info_->bind_bssid : std::string();
  // Being on the router's own BSSID settles the mode as local. Otherwise the recognised device
  // decides: its bind BSSID has to match and the phone has to be on its main Wi-Fi, or the router
  // is remote.
  if (VELKCommonUtility::compareMac(bssid, getLocalRouterMac())) {
    currentRouter_->isLocalMode = true;
  } else {
    // On the main Wi-Fi of a device that reports this router as its own.
    currentRouter_->isLocalMode = VELKCommonUtility::compareMac(bssid, bindBssid) && local_model_Info_->isMainSSID();
  }
  // The provider shares the record and does not copy it, so a password or function list written
  // later shows through without another refresh.
  provider.currentRouter = currentRouter_;
  provider.isInLocalMode = currentRouter_->isLocalMode;
  provider.bind_bssid = bindBssid;
  VELKSecurityDataPersister::sharedInstance().saveRouter(currentRouter_.get());
  const auto generation = generation_;
  // Queued so that the notification follows the caller's remaining work. It is posted after every
  // refresh with a router, whether or not the mode has changed.
  velk::RunLoop::main().post([this, generation] {
    if (generation == generation_) announce(kNotificationCurrentRouterRemoteStateChanged);
  });
}

void VELKRouterManager::currentRouterOnlineStateChanged() { announce(kNotificationRouterOnlineStateChanged); }

void VELKRouterManager::currentRouterSafeSwitchChanged() {
  // The object is the current router's security catalogue.
  if (!currentRouter_) return;
  velk::NotificationCenter::defaultCenter().post(kNotificationRouterSecurityInfoChanged, currentRouter_->safeSwitch());
}

void VELKRouterManager::accountLogout() {
  // A router already in local mode does not depend on the account and stays as it is; only a
  // remote one has to be switched to local or given up.
  if (currentRouter_ && !currentRouter_->isLocalMode) {
    const std::string bssid = bssidOf(currentRouter_);
    const bool onItsWifi = sameMac(bssid, getLocalRouterMac());
    const bool onBoundDevice =
        local_model_Info_ && sameMac(bssid, local_model_Info_->bind_bssid) && local_model_Info_->isMainSSID();
    if (onItsWifi || onBoundDevice) {
      currentRouter_->isLocalMode = true;
      // The refresh works out the mode again from the same two conditions, then saves the router
      // and announces the change.
      updateCurrentRouterInfoProvider();
    } else {
      setCurrentRouter(nullptr);
    }
  }
  const auto generation = generation_;
  velk::RunLoop::main().post([this, generation] {
    // Runs after every sign-out, even when a local router stays current, whereas the clearing in
    // setCurrentRouter needs the router to be gone.
    if (generation == generation_) VELKDeviceTokenUploadEngine::shareInstance().clearDeviceToken();
  });
}

// ---- data requests --------------------------------------------------------------------------------

// Sends one data request, counting it until it answers.
void VELKRouterManager::sendDataRequest(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                                        VELKSuccessBlock success, VELKFailureBlock failure) {
  // Counted before sending, so that a reply delivered from within sendCommand would still find its
  // own request counted. Both callbacks are called without a test, so a caller with nothing to do
  // on failure has to pass an empty lambda, not null.
  ++pendingDataRequests_;
  const auto generation = generation_;
  auto done = [this, generation] {
    if (generation == generation_) --pendingDataRequests_;
  };
  auto handler = VELKServiceDispacher::shareInstance().sendCommand(
      std::move(command), std::move(parser),
      [done, success](const VELKResult& result) {
        // The count drops before the callback runs, so code that reacts to the last reply already
        // sees 0 pending requests.
        done();
        success(result);
      },
      [done, failure](const VELKErrorRef& error) {
        done();
        failure(error);
      });
  if (!handler) --pendingDataRequests_;  // no service: nothing was sent
}

VELKRouterManager::Requested VELKRouterManager::requestedFor() const {
  // The router is held weakly, so a slow request does not keep a replaced one alive. The BSSID is
  // noted as well, to recognise a new record of the same router.
  return {currentRouter_, bssidOf(currentRouter_)};
}

std::shared_ptr<VELKCorvane> VELKRouterManager::stillCurrent(const Requested& requested,
                                                             std::uint64_t generation) const {
  if (generation != generation_ || !currentRouter_) return nullptr;
  // If the router asked for is gone, lock() gives null, which cannot equal the current one, and
  // the BSSID decides. The current record is returned, not the one asked for, so the reply lands
  // in the record now in use.
  if (currentRouter_ == requested.router.lock()) return currentRouter_;
  // Another record of the same router (the same BSSID) counts as the same router.
  if (!requested.bssid.empty() && currentRouter_->compareRouterBSSID(requested.bssid)) return currentRouter_;
  return nullptr;
}

void VELKRouterManager::requestFuncListInfo() {
  if (!currentRouter_) return;
  currentRouter_->funcListInfo.reset();
  // Until a reply comes the list is null and the code -1. A refusal that means the list is
  // unsupported turns the code into 53; any other failure leaves -1.
  currentRouter_->funcListInfoErrCode = -1;
  const auto requested = requestedFor();
  const auto generation = generation_;
  sendDataRequest(
      velk::api::newCommand<VELKWebOrbGetFuncListInfoCMD>(), std::make_shared<VELKFuncListInfoParser>(),
      [this, requested, generation](const VELKResult& result) {
        auto router = stillCurrent(requested, generation);
        if (!router) return;
        const auto* info = velkResultAs<std::shared_ptr<VELKFuncListInfo>>(result);
        router->funcListInfo = info ? *info : nullptr;
        announce(kNotificationRouterFunctionListChanged);
      },
      [this, requested, generation](const VELKErrorRef& error) {
        auto router = stillCurrent(requested, generation);
        if (!router) return;
        if (functionListUnsupported(error)) router->funcListInfoErrCode = 53;
        // Failure is announced too, so observers learn that the request has ended and can read the
        // code.
        announce(kNotificationRouterFunctionListChanged);
      });
}

void VELKRouterManager::requestWirelessBaseInfo() {
  if (!currentRouter_) return;
  const auto requested = requestedFor();
  const auto generation = generation_;
  sendDataRequest(
      velk::api::newCommand<VELKCGIQueryWirelessBaseInfoCmd>(), std::make_shared<VELKCGIWirelessBaseInfoParser>(),
      [this, requested, generation](const VELKResult& result) {
        auto router = stillCurrent(requested, generation);
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIWirelessBaseInfo>>(result);
        if (!router || !info || !*info) return;
        router->setWirelessBaseInfo(*info);
        announce(kNotificationRouterWirelessInfoChanged);
      },
      [](const VELKErrorRef&) {});
}

void VELKRouterManager::requestCurrentRouterSecurityInfo() {
  if (!currentRouter_) return;
  // Made on demand because cancelling and resetting drop it. The request is sent by the getter and
  // not by sendDataRequest, so pendingDataRequests_ does not count it.
  if (!securityGetter_) securityGetter_ = std::make_shared<VELKSecurityInfoGetter>();
  securityGetter_->requestSecurityInfo();
}

void VELKRouterManager::requestCurretnRouterLanInfo() {
  if (!currentRouter_) return;
  const auto requested = requestedFor();
  const auto generation = generation_;
  sendDataRequest(
      velk::api::newCommand<VELKCGIGetLanCommand>(), std::make_shared<VELKCGIGetLanParser>(),
      [this, requested, generation](const VELKResult& result) {
        auto router = stillCurrent(requested, generation);
        const auto* info = velkResultAs<std::shared_ptr<VELKCGILanInfo>>(result);
        // A null record in the reply replaces the stored one, whereas the wireless reply is
        // ignored in that case. Nothing is announced here.
        if (router && info) router->routerLanInfo = *info;
      },
      [](const VELKErrorRef&) {});
}

void VELKRouterManager::requestRouterPWD() {
  if (!currentRouter_ || !currentRouter_->routerBindInfo) return;
  auto& accounts = VELKAccountManager::shareInstance();
  // Both conditions are checked before sending: someone has to be signed in, and the router's id
  // has to belong to that account.
  if (!accounts.hasLogin() || !accounts.isRouterInCurrentRemoteAccount(currentRouter_->routerBindInfo->routerId)) return;
  const auto requested = requestedFor();
  const auto generation = generation_;
  sendDataRequest(
      velk::api::newCommand<VELKGetRouterPWDNewCommand>(), std::make_shared<VELKRouterPWDNewParser>(),
      [this, requested, generation](const VELKResult& result) {
        auto router = stillCurrent(requested, generation);
        const auto* info = velkResultAs<std::shared_ptr<VELKRouterPWDNewInfo>>(result);
        // The bind record is tested again because the reply may be applied to a newer record of
        // the router that has none.
        if (!router || !info || !*info || !router->routerBindInfo) return;
        router->routerBindInfo->psw = (*info)->password;
        auto& persister = VELKSecurityDataPersister::sharedInstance();
        // The password is also kept under the BSSID, where the automatic login looks when the bind
        // record holds none. The record is saved last, so that it includes the new password.
        persister.saveRouterLoginPsw((*info)->password, router->routerBindInfo->bssid);
        persister.saveRouter(router.get());
      },
      [](const VELKErrorRef&) {});
}

void VELKRouterManager::updateDevID() {
  const std::string bssid = bssidOf(currentRouter_);
  // An id already stored for this BSSID is not asked for again.
  if (bssid.empty() || !VELKDataPersister::sharedInstance().getDevIdByBSSID(bssid).empty()) return;
  sendDataRequest(
      velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>(),
      [bssid](const VELKResult& result) {
        const auto* devId = velkResultAs<std::string>(result);
        // An empty id is not stored, so the next call asks again. The reply is filed under the
        // BSSID noted when asking, so it needs no check that the router is still current.
        if (!devId || devId->empty()) return;
        VELKDataPersister::sharedInstance().addDevIDDic({{"bssid for dev id", bssid}, {"dev_id for dev id", *devId}});
      },
      [](const VELKErrorRef&) {});
}

// ---- monitors -----------------------------------------------------------------------------------------

void VELKRouterManager::startMonitorLocalRouterChanged() {
  if (localRouterChangedMonitor_) localRouterChangedMonitor_->startMornitorWifi();
}

void VELKRouterManager::stopMonitorLocalRouterChanged() {
  if (localRouterChangedMonitor_) localRouterChangedMonitor_->stopMornitorWifi();
}

void VELKRouterManager::startMonitorCurrentRouterStateInfo() {
  if (!currentRouter_) return;
  stateInfoMonitor_->startLisener(currentRouter_, nullptr, asDelegate_);
}

void VELKRouterManager::stopMonitorCurrentRouterStateInfo() {
  if (currentRouter_) stateInfoMonitor_->endLisener();
}

void VELKRouterManager::stateInfoOK(VELKRouterStateInfoMonitor& monitor,
                                    const std::shared_ptr<VELKRouterStatus>& routerStatus) {
  if (!routerStatus) return;
  // The record itself has to be the same here; a matching BSSID is not enough. A status from
  // another record is still posted below but not stored in the current router.
  if (monitor.router() && monitor.router() == currentRouter_) currentRouter_->routerStatus = routerStatus;
  velk::NotificationCenter::defaultCenter().post(kNotificationRouterStateInfoChanged, routerStatus);
}

bool VELKRouterManager::stateInfoNG(VELKRouterStateInfoMonitor&, const VELKErrorRef& error) {
  // The same notification carries either a status or an error as its object, so observers have to
  // tell the two apart.
  velk::NotificationCenter::defaultCenter().post(kNotificationRouterStateInfoChanged, error);
  return true;
}
