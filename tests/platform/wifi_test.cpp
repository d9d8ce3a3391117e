/*
 * Checks the order in which the current Wi-Fi network is looked up: an injected network, then the
 * environment, then the settings store.
 */
#include "platform/wifi.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/settings.h"

namespace {

// The running application learns the joined network from the environment or
// the settings store; an injected network wins over both.
TEST(WifiFacts, InjectedThenEnvironmentThenSettingsStore) {
  // This is the process-wide store, so both keys and both variables are cleared before the test
  // and the ones it set are cleared after it.
  auto& store = velk::SettingsStore::standard();
  ::unsetenv("VELK_WIFI_SSID");
  ::unsetenv("VELK_WIFI_BSSID");
  store.removeObject(velk::wifi::kSSIDSettingsKey);
  store.removeObject(velk::wifi::kBSSIDSettingsKey);
  EXPECT_TRUE(velk::wifi::currentNetworkInfo("en0").empty());

  store.setString(velk::wifi::kSSIDSettingsKey, "Stored");
  store.setString(velk::wifi::kBSSIDSettingsKey, "00:11:22:33:44:55");
  EXPECT_EQ(velk::wifi::currentNetworkInfo("en0"),
            (nlohmann::json{{"SSID", "Stored"}, {"BSSID", "00:11:22:33:44:55"}}));
  EXPECT_TRUE(velk::wifi::currentNetworkInfo("pdp_ip0").empty()) << "not a Wi-Fi interface";

  ::setenv("VELK_WIFI_SSID", "FromEnv", 1);
  EXPECT_EQ(velk::wifi::currentNetworkInfo("en0")["SSID"], "FromEnv");

  // An empty Network is still an override and means no Wi-Fi at all; nullopt lifts the override,
  // and the environment answers again.
  velk::wifi::setNetworkOverride(velk::wifi::Network{});
  EXPECT_TRUE(velk::wifi::currentNetworkInfo("en0").empty()) << "injected: not on Wi-Fi";
  velk::wifi::setNetworkOverride(std::nullopt);
  EXPECT_EQ(velk::wifi::currentNetworkInfo("en0")["SSID"], "FromEnv");

  ::unsetenv("VELK_WIFI_SSID");
  store.removeObject(velk::wifi::kSSIDSettingsKey);
  store.removeObject(velk::wifi::kBSSIDSettingsKey);
}

}  // namespace
