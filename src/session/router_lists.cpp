// The router manager's account lists (routers and extenders from the cloud)
// and its extender finding on the home network.
#include <algorithm>
#include <cctype>

#include "api/cloud_account.h"
#include "api/wireless_uplink.h"
#include "core/common_utility.h"
#include "session/security_data_persister.h"
#include "core/service.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "session/current_router.h"
#include "session/router_data_hooks.h"

namespace {

// While the joined Wi-Fi is unrecognised, startRepeterFindProtocol calls itself again after this
// delay, until recognition gives a value or the generation changes.
constexpr double kRecognitionRetrySeconds = 2;
constexpr double kScanIntervalSeconds = 5;
constexpr double kScanStopSeconds = 30;
// A known extender's scan reply is written to the local list and uploaded to
// the cloud at most once in this long. Its address and Wi-Fi name change
// rarely, and a scan lasts 30 s: once a minute keeps every scan's first news,
// while replies repeated from many addresses (every report carries the whole
// table again) cost nothing more.
constexpr double kRepeaterReportSeconds = 60;

// Walks both strings from their last character, so the length test must come first: without it a
// text shorter than the suffix would be read past its beginning. An empty suffix matches
// everything.
bool endsWithIgnoringCase(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
    // The cast to unsigned char is required, because std::tolower is undefined for the negative
    // values that a plain char can hold.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool beginsWithIgnoringCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}


using velk::session::bssidOf;

// Missing keys, values that are not strings and devices that are not objects all come back as "",
// so callers can compare the result without checking the shape of the scan data.
std::string textOf(const nlohmann::json& device, const char* key) {
  const auto it = device.is_object() ? device.find(key) : device.end();
  return it != device.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// ---- the account's routers --------------------------------------------------------------------------

void VELKRouterManager::requestRoutersList(std::function<void()> answered) {
  // Without a login nothing is sent, and answered runs before this method returns. Callers must
  // therefore be ready for the callback to come either at once or later.
  auto& accounts = VELKAccountManager::shareInstance();
  if (!accounts.hasLogin()) {
    if (answered) answered();
    return;
  }
  // Captured by value and compared when the reply arrives. A reply from before a change of
  // generation_ must not touch the current router or the account lists.
  const auto generation = generation_;
  // The reply belongs to the account the request was sent for: the same
  // record, or one that replaced it with the same ticket (an automatic
  // sign-in that answers meanwhile makes a new record of the same account).
  const std::weak_ptr<VELKAccount> requestedFor = accounts.currentAccount();
  // With no ticket here, only the very same account object is accepted later. With one, a
  // different object carrying an equal ticket is accepted as well.
  const std::optional<std::string> requestedTicket = accounts.currentAccount()->qt();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbQueryRoutersListCmd>(), std::make_shared<VELKWebOrbRouterListParser>(),
      [this, generation, requestedFor, requestedTicket, answered](const VELKResult& result) {
        // The destructor reports completion on every way out of this callback, early returns
        // included. As the first local it is destroyed last, so after a full run answered sees the
        // current router and the account's list already updated.
        struct Done {
          std::function<void()> f;
          ~Done() {
            if (f) f();
          }
        } done{answered};
        if (generation != generation_) return;
        auto& accounts = VELKAccountManager::shareInstance();
        auto account = accounts.currentAccount();
        if (!account || (account != requestedFor.lock() && (!requestedTicket || account->qt() != requestedTicket)))
          return;
        const auto* listed = velkResultAs<std::vector<std::shared_ptr<VELKWebOrbRouter>>>(result);
        // An empty or unreadable list changes nothing: the current router, the saved choice and
        // the account's stored routers stay as they were.
        if (!listed || listed->empty()) return;
        auto& persister = VELKSecurityDataPersister::sharedInstance();
        const std::string qt = account->qt().value_or("");
        // The BSSID saved for this ticket at the end of an earlier run; "" when there is none. It
        // matters only if the current router is not in the new list.
        const std::string lastChosen = persister.getSelectRouterOfRouterList(qt).value_or("");

        VELKAccountManager::Routers routers;
        std::shared_ptr<VELKCorvane> sameAsCurrent;
        std::shared_ptr<VELKCorvane> chosenBefore;
        for (const auto& entry : *listed) {
          if (!entry) continue;
          auto router = std::make_shared<VELKCorvane>();
          auto& bind = *router->routerBindInfo;
          bind.mac = entry->mac;
          bind.ssid = entry->ssid;
          bind.bssid = entry->wifi_mac;
          bind.routerId = entry->rid;
          bind.hasBind = true;
          router->isLocalMode = false;
          // Passwords are stored on the phone under the router's BSSID and do not come with the
          // cloud list. An empty one is not copied, which leaves the bind record's password as it
          // was constructed.
          if (auto psw = persister.getRouterLoginPsw(entry->wifi_mac); psw && !psw->empty()) bind.psw = *psw;
          // The comparison goes by BSSID, so it still finds the current router when its MAC or
          // router id has not been filled in yet. Those two are taken over from the listed entry
          // below.
          if (currentRouter_ && currentRouter_->compareRouter(router.get())) sameAsCurrent = router;
          if (VELKCommonUtility::sameKnownMac(entry->wifi_mac, lastChosen)) chosenBefore = router;
          routers.push_back(router);
        }
        if (routers.empty()) return;

        if (sameAsCurrent) {
          // The current router object stays with its mode and data.
          auto& bind = *currentRouter_->routerBindInfo;
          bind.mac = sameAsCurrent->routerBindInfo->mac;
          bind.routerId = sameAsCurrent->routerBindInfo->routerId;
          bind.hasBind = sameAsCurrent->routerBindInfo->hasBind;
          updateCurrentRouterInfoProvider();
        } else {
          // The choice runs from the last chosen router to the first listed one. With A and B
          // listed and B saved, B becomes current; if the saved BSSID matches neither, A does. The
          // list cannot be empty here, so front() is valid.
          setCurrentRouter(chosenBefore ? chosenBefore : routers.front());
        }
        // Collected before routers is moved into the account below. Entries without a router id
        // are left out, since the token upload addresses routers by id.
        std::vector<std::string> routerIds;
        for (const auto& r : routers)
          if (!r->routerBindInfo->routerId.empty()) routerIds.push_back(r->routerBindInfo->routerId);
        // The upload runs in a later turn of the main loop, after this callback has stored the
        // account. The generation is tested again because it can change in between.
        velk::RunLoop::main().post([this, generation, routerIds] {
          if (generation == generation_) VELKDeviceTokenUploadEngine::shareInstance().uploadDeviceTokenWithRouter(routerIds);
        });
        // Must follow the choice above: it saves the BSSID of whichever router is current now, and
        // the next run reads it back as lastChosen.
        persister.saveSelectRouterOfRouterList(qt, bssidOf(currentRouter_));
        accounts.addAccount(account, std::move(routers));
      },
      [answered](const VELKErrorRef&) {
        // On failure no list is touched, but the caller is still told that the request is over.
        if (answered) answered();
      });
}

// ---- the account's extenders ------------------------------------------------------------------------

void VELKRouterManager::requestRepeaterList() {
  if (!VELKAccountManager::shareInstance().hasLogin()) return;
  const auto generation = generation_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbRepeaterGetRepeaterDataCommand>(),
      std::make_shared<VELKWebOrbRepeaterGetRepeaterDataParser>(),
      [this, generation](const VELKResult& result) {
        if (generation != generation_) return;
        const auto* listed = velkResultAs<std::vector<std::shared_ptr<VELKWebOrbRepeaterGetRepeaterDataInfo>>>(result);
        if (!listed) return;
        auto& local = VELKLocalRepeterDataManager::shareManager();
        // Filled only if the current extender appears in the cloud list, with the Wi-Fi name
        // already corrected from the local list.
        std::optional<VELKLocalRepeterInfo> matching;
        std::vector<VELKWebOrbRepeaterGetRepeaterDataInfo> entries;
        for (const auto& e : *listed) {
          if (!e) continue;
          // A copy, so that correcting the Wi-Fi name does not alter the shared object in the
          // parsed result.
          VELKWebOrbRepeaterGetRepeaterDataInfo entry = *e;
          if (auto known = local.localRepeaterInfoWithMAC(entry.mac)) {
            // The Wi-Fi name seen on the home network wins.
            if (known->ssid != entry.ssid) entry.ssid = known->ssid;
          } else {
            // An extender known only to the cloud joins the local list here. A later scan then
            // treats it as known and does not announce it as a new device.
            local.addLocalFoundRepeter({entry.mac, entry.ssid, entry.ip});
          }
          if (currentRepeter_ && VELKCommonUtility::sameKnownMac(entry.mac, bssidOf(currentRepeter_))) {
            matching = VELKLocalRepeterInfo{entry.mac, entry.ssid, entry.ip};
          }
          entries.push_back(std::move(entry));
        }
        // The local list has been brought up to date by now. The rest only concerns the current
        // extender, which is left alone while a current router exists.
        if (entries.empty() || currentRouter_) return;
        if (currentRepeter_) {
          // A current extender that the cloud does not list stays as it is; it is not replaced by
          // another entry.
          if (!matching) return;
          auto& bind = *currentRepeter_->routerBindInfo;
          // The cloud entry carries one MAC, and it fills both fields. The BSSID must be set
          // because bssidOf, and with it the lookups in this class, reads only that one.
          bind.mac = matching->mac;
          bind.bssid = matching->mac;
          currentRepeter_->wanIP = matching->ip;
          currentRepeter_->isLocalMode = false;
          // Compared before the name is overwritten, otherwise the two would always be equal.
          // setCurrentRepeter then runs only for a changed name, while address and mode are
          // updated in place.
          const bool sameName = bind.ssid == matching->ssid;
          bind.ssid = matching->ssid;
          if (!sameName) setCurrentRepeter(currentRepeter_);
          return;
        }
        // No router and no extender is current, so the first listed extender becomes current. A
        // new record starts in local mode, hence the explicit switch to remote below.
        auto repeter = std::make_shared<VELKCorvane>();
        auto& bind = *repeter->routerBindInfo;
        bind.mac = entries.front().mac;
        bind.bssid = entries.front().mac;
        bind.ssid = entries.front().ssid;
        repeter->wanIP = entries.front().ip;
        repeter->isLocalMode = false;
        setCurrentRepeter(repeter);
      },
      [](const VELKErrorRef&) {});
}

// ---- extender finding ---------------------------------------------------------------------------------

void VELKRouterManager::startRepeterFindProtocol() {
  // A manager kept from an earlier start may still be searching, so that search is stopped before
  // a new one begins.
  if (sdkManager_) {
    stopGustBindAndScan();
  } else {
    sdkManager_ = BNSDKManager::sharedManager();
  }
  // The deleter does nothing: the pointer lends out this object without owning it, so releasing
  // the last copy does not destroy the manager. It is made once and reused on later starts.
  if (!asKitDelegate_) asKitDelegate_ = std::shared_ptr<BNSDKManagerDelegate>(this, [](BNSDKManagerDelegate*) {});
  sdkManager_->setDelegate(asKitDelegate_);
  const auto generation = generation_;
  if (findRepeterWithOrbRouter == -1) {
    // The joined Wi-Fi is not recognised yet: try again a little later.
    velk::RunLoop::main().postAfter(kRecognitionRetrySeconds, [this, generation] {
      if (generation == generation_) startRepeterFindProtocol();
    });
    return;
  }
  // With this value the gustbind question is skipped and the plain scan starts directly. Clearing
  // the flag also keeps stopGustBindAndScan from stopping a gustbind that was not started.
  if (findRepeterWithOrbRouter == 2) {
    gustbindSupported_ = false;
    startScanRepeater();
    return;
  }
  auto kit = sdkManager_;
  // Three outcomes lead to the plain scan: the router is not ready, the question fails, or the
  // search for unconnected devices fails. Only a ready router gets that search, and its result
  // goes to handleUnconnectedDevices.
  kit->checkIfRouterReadyForGustbind(
      [this, generation, kit](bool ready) {
        if (generation != generation_) return;
        gustbindSupported_ = ready;
        if (!ready) return startScanRepeater();
        kit->scanUnConnectedSmartDevicesWithBeaconSupport(
            true,
            [this, generation](const nlohmann::json& devices) {
              if (generation == generation_) handleUnconnectedDevices(devices);
            },
            [this, generation](const VELKErrorRef&) {
              if (generation == generation_) startScanRepeater();
            });
      },
      [this, generation](const VELKErrorRef&) {
        if (generation != generation_) return;
        gustbindSupported_ = false;
        startScanRepeater();
      });
}

void VELKRouterManager::handleUnconnectedDevices(const nlohmann::json& devices) {
  nlohmann::json fresh = nlohmann::json::array();
  if (devices.is_array()) {
    for (const auto& device : devices) {
      const std::string model = textOf(device, "model");
      // Both suffixes are needed, as a name ending in "T4Q" does not end in "T4". Case is ignored,
      // so "orbt4q" passes too.
      if (!endsWithIgnoringCase(model, "T4") && !endsWithIgnoringCase(model, "T4Q")) continue;
      const std::string mac = textOf(device, "mac");
      const bool announced = std::any_of(announcedUnconnectedDevices_.begin(), announcedUnconnectedDevices_.end(),
                                         [&](const nlohmann::json& d) { return textOf(d, "mac") == mac; });
      if (announced) continue;
      // Recorded inside the loop, so a MAC repeated within one reply is dropped as well as one
      // announced earlier. Devices without a MAC share the key "", and only the first of them is
      // announced.
      announcedUnconnectedDevices_.push_back(device);
      fresh.push_back(device);
    }
  }
  // Only when nothing new was found does the search go on with the plain scan. Otherwise the new
  // devices are announced and no scan is started here.
  if (fresh.empty()) return startScanRepeater();
  velk::NotificationCenter::defaultCenter().post(
      kNotificationScanedUnconnectedDevice, std::make_shared<const nlohmann::json>(
                                                nlohmann::json{{"unconnectedDevices", std::move(fresh)}}));
}

void VELKRouterManager::startScanRepeater() {
  if (!sdkManager_) sdkManager_ = BNSDKManager::sharedManager();
  sdkManager_->startScanUnbindSmartDevicesWithTimIntelval(kScanIntervalSeconds);
  const auto generation = generation_;
  // The scan has no end of its own here; this timer stops it after 30 s, unless the generation has
  // changed by then.
  velk::RunLoop::main().postAfter(kScanStopSeconds, [this, generation] {
    if (generation == generation_) stopScanRepeater();
  });
}

void VELKRouterManager::sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) {
  // The map is captured by copy because the reference is only good during this call, while the
  // check runs later on the main loop, where the manager's lists are handled.
  velk::RunLoop::main().post([this, devices] { checkRepeaterWithScanDevices(devices); });
}

void VELKRouterManager::stopScanRepeater() {
  if (sdkManager_) sdkManager_->stopScanUnbindSmartDevices();
}

void VELKRouterManager::stopGustBindAndScan() {
  // Gustbind is stopped only if the router was found ready for it. The scan is stopped in either
  // case, and before the first start, with no kit manager, both steps do nothing.
  if (gustbindSupported_ && sdkManager_) sdkManager_->stopRouterGustbind(nullptr, nullptr);
  stopScanRepeater();
}

void VELKRouterManager::checkRepeaterWithScanDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) {
  auto& local = VELKLocalRepeterDataManager::shareManager();
  for (const auto& [mac, device] : devices) {
    // Other models in the report are passed over. Case is ignored and only the beginning counts,
    // so "orbt4q" passes.
    if (!beginsWithIgnoringCase(device.model, "OrbT4")) continue;
    if (!local.isRepeterInLocalFoundRepeterListByMac(device.mac)) {
      // The first unknown extender ends the whole search and the loop: scanning stops, then the
      // device is announced. Devices after it in the map are not looked at in this report.
      stopGustBindAndScan();
      velk::NotificationCenter::defaultCenter().post(
          kNotificationScanedNewLocalDevice,
          std::make_shared<const BNSmartDeviceInfo>(device));
      return;
    }
    // The turn is taken before any write or upload, so a repeated report of the same extender
    // costs only this check.
    if (!takeRepeaterReportTurn(mac)) continue;
    const std::string ssid = textOf(device.customInfo, "ssid");
    local.updateFoundRepeterInfoWithNewInfo({mac, ssid, device.ip});
    if (currentRepeter_ && VELKCommonUtility::sameKnownMac(bssidOf(currentRepeter_), mac) && currentRepeter_->routerBindInfo->ssid != ssid) {
      currentRepeter_->routerBindInfo->ssid = ssid;
      if (currentDeviceType == 2) velk::NotificationCenter::defaultCenter().post(kNotificationScanedDeviceUpdateSsid);
    }
    if (VELKAccountManager::shareInstance().hasLogin()) {
      // Sent without a parser and with empty callbacks: the result is not used. A failed upload is
      // not retried at once; a report after the extender's next turn sends the data again.
      auto upload = velk::api::newCommand<VELKWebOrbRepeaterUploadDataCommand>();
      upload->setParamsWithMac(mac, ssid, device.ip);
      VELKServiceDispacher::shareInstance().sendCommand(upload, nullptr, [](const VELKResult&) {},
                                                        [](const VELKErrorRef&) {});
    }
    // Must come after the local list was updated, because it copies the address from there.
    updateCurrentRepeaterIPWithLocalInfo();
  }
}

bool VELKRouterManager::takeRepeaterReportTurn(const std::string& mac) {
  const double now = velk::RunLoop::main().now();
  // Expired turns are removed first, so the list holds only extenders reported within the last 60
  // s. A turn taken at 100 s blocks a report at 130 s; at 160 s the age is exactly 60, the entry
  // goes and the report passes. Refused reports do not extend the wait.
  std::erase_if(repeaterReports_, [&](const auto& r) { return now - r.second >= kRepeaterReportSeconds; });
  const bool recent = std::any_of(repeaterReports_.begin(), repeaterReports_.end(),
                                  [&](const auto& r) { return VELKCommonUtility::sameKnownMac(r.first, mac); });
  if (recent) return false;
  repeaterReports_.emplace_back(mac, now);
  return true;
}

void VELKRouterManager::updateCurrentRepeaterIPWithLocalInfo() {
  if (!currentRepeter_) return;
  const std::string bssid = bssidOf(currentRepeter_);
  // Without a recognition result the value is "", which is then compared like any other BSSID.
  const std::string bindBssid = local_model_Info_ ? local_model_Info_->bind_bssid : std::string();
  if (VELKCommonUtility::sameKnownMac(bssid, bindBssid)) return;  // the phone is on the extender's own Wi-Fi
  // An extender missing from the local list keeps its previous address.
  if (auto found = VELKLocalRepeterDataManager::shareManager().localRepeaterInfoWithMAC(bssid)) {
    currentRepeter_->wanIP = found->ip;
  }
}
