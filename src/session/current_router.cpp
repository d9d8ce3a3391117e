#include "session/current_router.h"

#include "core/common_utility.h"
#include "core/security_data_persister.h"
#include "core/json_value.h"
#include "core/wifi_utility.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"

VELKCurrentRouterInfoProvider& VELKCurrentRouterInfoProvider::shareInstance() {
  static VELKCurrentRouterInfoProvider instance;
  return instance;
}

VELKRouterManager& VELKRouterManager::manager() {
  static VELKRouterManager instance;
  return instance;
}

std::string VELKRouterManager::getLocalRouterMac() {
  return velk::jsonv::text(velk::jsonv::member(VELKWiFiUtility::fetchSSIDInfo(), "BSSID"));
}

void VELKRouterManager::setCurrentRouter(std::shared_ptr<VELKCorvane> router) {
  if (router) {
    currentDeviceType = 1;
  } else if (!currentRouter_) {
    return;
  }
  currentRouter_ = std::move(router);
  // The provider first: every command reads it when it is made.
  updateCurrentRouterInfoProvider();
  // The function list, the wireless, security and LAN data, the cloud password
  // and the device id are asked for here once the command set is in place.
  velk::NotificationCenter::defaultCenter().post(kNotificationCurrentRouterChanged);
}

void VELKRouterManager::setCurrentRepeter(std::shared_ptr<VELKCorvane> repeter) {
  if (repeter) {
    currentDeviceType = 2;
  } else if (!currentRepeter_) {
    return;
  }
  currentRepeter_ = std::move(repeter);
  velk::NotificationCenter::defaultCenter().post(kNotificationCurrentRouterChanged);
}

void VELKRouterManager::updateCurrentRouterInfoProvider() {
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  if (!currentRouter_) {
    provider.currentRouter = nullptr;
    return;
  }
  const std::string bssid = currentRouter_->routerBindInfo ? currentRouter_->routerBindInfo->bssid : std::string();
  const std::string bindBssid = local_model_Info_ ? local_model_Info_->bind_bssid : std::string();
  if (VELKCommonUtility::compareMac(bssid, getLocalRouterMac())) {
    currentRouter_->isLocalMode = true;
  } else {
    // On the main Wi-Fi of a device that reports this router as its own.
    currentRouter_->isLocalMode = VELKCommonUtility::compareMac(bssid, bindBssid) && local_model_Info_->isMainSSID();
  }
  provider.currentRouter = currentRouter_;
  provider.isInLocalMode = currentRouter_->isLocalMode;
  provider.bind_bssid = bindBssid;
  VELKSecurityDataPersister::sharedInstance().saveRouter(currentRouter_.get());
  velk::RunLoop::main().post(
      [] { velk::NotificationCenter::defaultCenter().post(kNotificationCurrentRouterRemoteStateChanged); });
}

void VELKRouterManager::currentRouterOnlineStateChanged() {
  velk::NotificationCenter::defaultCenter().post(kNotificationRouterOnlineStateChanged);
}
