/*
 * Runs the launch configuration in a fixed order, empties the shared cookie store, and reports the
 * phone's model facts to the cloud until one report succeeds. The model text of that report comes
 * from a static table that turns a hardware identifier into a product name. The manager object
 * holds no state of its own: the mark that stops further reports lives in the settings store, read
 * before a report is built and set by its success callback.
 */
#include "app/config_manager.h"

#include "cloud_query/cloud_query_config.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "account/dru_adapter.h"
#include "api/cloud_account.h"
#include "core/module_config.h"
#include "core/service.h"
#include "core/settings_keys.h"
#include "core/weborb_family.h"
#include "platform/cookie_storage.h"
#include "platform/device.h"
#include "platform/settings.h"
#include "session/current_router.h"
#include "uikit/app_jumper.h"
#include "uikit/appearance.h"
#include "uikit/placeholder_screen.h"

namespace {

struct DeviceName {
  // A row that lists fewer than five identifiers has null pointers in the remaining slots, which a
  // reader must skip. The iPod Touch row fills all five, so a sixth identifier there needs a
  // larger array.
  const char* identifiers[5];
  const char* name;
};

constexpr DeviceName kDeviceNames[] = {
    {{"iPhone1,1"}, "iPhone 1G"},
    {{"iPhone1,2"}, "iPhone 3G"},
    {{"iPhone2,1"}, "iPhone 3GS"},
    {{"iPhone3,1", "iPhone3,3"}, "iPhone 4"},
    {{"iPhone4,1"}, "iPhone 4S"},
    {{"iPhone5,1", "iPhone5,2"}, "iPhone 5"},
    {{"iPhone5,3", "iPhone5,4"}, "iPhone 5c"},
    {{"iPhone6,1", "iPhone6,2"}, "iPhone 5s"},
    {{"iPhone7,2"}, "iPhone 6"},
    {{"iPhone7,1"}, "iPhone 6 Plus"},
    {{"iPhone8,1"}, "iPhone 6s"},
    {{"iPhone8,2"}, "iPhone 6s Plus"},
    {{"iPod1,1", "iPod2,1", "iPod3,1", "iPod4,1", "iPod5,1"}, "iPod Touch"},
    {{"iPad1,1"}, "iPad"},
    {{"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}, "iPad 2"},
    {{"iPad2,5", "iPad2,6", "iPad2,7"}, "iPad Mini"},
    {{"iPad3,1", "iPad3,2", "iPad3,3"}, "iPad 3"},
    {{"iPad3,4", "iPad3,5", "iPad3,6"}, "iPad 4"},
    {{"iPad4,1", "iPad4,2", "iPad4,3"}, "iPad Air"},
    {{"iPad4,4", "iPad4,5", "iPad4,6"}, "iPad Mini 2"},
    {{"iPad4,7", "iPad4,8", "iPad4,9"}, "iPad Mini 3"},
    {{"iPad5,1", "iPad5,2"}, "iPad Mini 4"},
    {{"iPad5,3", "iPad5,4"}, "iPad Air 2"},
    {{"iPad6,7", "iPad6,8"}, "iPad Pro"},
    {{"AppleTV2,1"}, "Apple TV 2G"},
    {{"AppleTV3,1", "AppleTV3,2"}, "Apple TV 3G"},
    {{"AppleTV5,3"}, "Apple TV 4G"},
    {{"Watch1,1", "Watch1,2"}, "Apple Watch"},
    {{"i386", "x86_64"}, "Simulator"},
};

// The MAC without separators, in upper case.
std::string bareMac(const std::string& mac) {
  std::string out;
  for (char c : mac) {
    if (c == '-' || c == ':') continue;
    // For example, "a4-5e:60" becomes "A45E60". The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

VELKConfigManager& VELKConfigManager::shareInstance() {
  static VELKConfigManager manager;
  return manager;
}

void VELKConfigManager::doDefaultConfigs() {
  applyAppearanceDefaults();
  velk::uikit::installCoreHooks();
  velk::uikit::installPlaceholderScreens();
  velk::session::installRoadSession();
  // Handed over before doConfig() runs, so that the set-up function is already in place during the
  // wiring.
  VELKModueConfig::shareInstance().setCloudQuerySetUp(cloud_query::setUpAtLaunch);
  VELKModueConfig::shareInstance().doConfig();
  // The account manager reaches the account service through the application's adapter.
  if (!VELKAccountManager::shareInstance().druAdapter()) {
    // An adapter that is already set stays, so a repeated call does not replace it.
    VELKAccountManager::shareInstance().setDruAdapter(std::make_shared<VELKDRUAdapter>());
  }
}

void VELKConfigManager::clearHttpCookie() {
  auto& store = velk::HttpCookieStorage::shared();
  for (const auto& cookie : store.cookies()) store.deleteCookie(cookie.name, cookie.domain, cookie.path);
}

std::string VELKConfigManager::platformType(const std::string& identifier) {
  for (const auto& row : kDeviceNames) {
    for (const char* id : row.identifiers) {
      // The null test comes first because comparing a std::string with a null pointer is
      // undefined. "iPhone3,3" matches the second slot of its row and gives "iPhone 4".
      if (id && identifier == id) return row.name;
    }
  }
  return identifier;
}

std::string VELKConfigManager::deviceDetailPaltformType() { return platformType(velk::hardwareIdentifier()); }

void VELKConfigManager::uploadLocalDeviceInfo(const std::string& mac) {
  auto& settings = velk::SettingsStore::standard();
  // The mark is not kept per MAC: after one success, a call with a different MAC returns here too.
  if (settings.boolForKey(velk::settings_keys::kModelUpdate)) return;
  auto command = velk::api::newCommand<VELKWebOrbSetPushMsgCommand>();
  command->setIsLocalManageRouter(false);
  command->info_type = 1;
  command->mac = bareMac(mac);
  command->hostname = velk::deviceName();
  command->vendor = "apple";
  command->brand = "apple";
  command->osversion = "IOS-" + velk::currentDevice().systemVersion;
  command->model = deviceDetailPaltformType();
  command->type = velk::deviceModel();
  // A failure leaves the mark unset, so the next call sends again. Calls made before the first
  // reply arrives each send their own report.
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [](const VELKResult&) {
        auto& store = velk::SettingsStore::standard();
        store.setBool(velk::settings_keys::kModelUpdate, true);
        store.synchronize();
      },
      [](const VELKErrorRef&) {});
}
