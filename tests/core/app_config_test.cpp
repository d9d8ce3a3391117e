// The configuration: defaults, the file in the data folder, environment
// overrides and test overrides, in that order of strength.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "core/app_config.h"
#include "platform/wifi.h"

namespace velk::config {
namespace {

// The tests change the process environment and the configuration file itself, so every test has to
// leave both as it found them or the defaults checked first would no longer hold.
class AppConfigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("VELK_ROUTER_HOST");
    // This form of remove() reports a failure through ec instead of throwing, so the steps after
    // it still run.
    std::error_code ec;
    std::filesystem::remove(file(), ec);
    clearOverrides();
    // The file is gone and the overrides are cleared by now, so this last step drops what a test
    // had loaded from its file.
    reload();
  }
};

TEST_F(AppConfigTest, DefaultsFileEnvironmentAndOverridesInOrder) {
  EXPECT_EQ(value(kRouterHost), "127.0.0.1:18080");
  EXPECT_EQ(cloudApiBase(), "https://127.0.0.1:18443/api");
  EXPECT_EQ(value(kAdminUserName), "bryxo");
  EXPECT_EQ(value("no such key"), "");
  EXPECT_EQ(environmentName("json_api_cloud_base"), "VELK_JSON_API_CLOUD_BASE");

  std::ofstream(file()) << R"({"router_host": "192.0.2.1", "field_cipher_add1": 7, "junk": {"x": 1}})";
  reload();
  EXPECT_EQ(value(kRouterHost), "192.0.2.1");
  EXPECT_EQ(integer(kFieldCipherAdd1), 7);
  EXPECT_EQ(value("junk"), "") << "only texts and numbers are values";

  ::setenv("VELK_ROUTER_HOST", "198.51.100.2:81", 1);
  // No reload() stands between setenv() and this check: the environment counts at the time of the
  // lookup, while a changed file needs a reload().
  EXPECT_EQ(value(kRouterHost), "198.51.100.2:81");
  setOverride(kRouterHost, "127.0.0.1:1");
  EXPECT_EQ(value(kRouterHost), "127.0.0.1:1");
  clearOverride(kRouterHost);
  // Clearing the override uncovers the next strongest source, the environment's address, and not
  // the file's 192.0.2.1.
  EXPECT_EQ(value(kRouterHost), "198.51.100.2:81");
}

TEST_F(AppConfigTest, BrokenFileFallsBackToDefaultsAndKeysCanBeAdded) {
  std::ofstream(file()) << "{ not json";
  reload();
  EXPECT_EQ(value(kRouterHost), "127.0.0.1:18080");
  EXPECT_EQ(integer(kAdminUserName, -1), -1) << "a text that is no number gives the fallback";
  registerKey("road_test_key", "42", "a key added at run time");
  // The default was registered as the text "42", which integer() converts.
  EXPECT_EQ(integer("road_test_key"), 42);
  bool listed = false;
  for (const auto& k : keys()) listed = listed || k.key == "road_test_key";
  EXPECT_TRUE(listed);
}

// The router's local addresses follow the gateway of the joined Wi-Fi when
// one is known, else they are the configured ones.
TEST_F(AppConfigTest, RouterAddressesFollowTheGatewayOfTheJoinedWifi) {
  velk::config::setOverride(velk::config::kRouterHost, "192.168.0.1");
  velk::config::setOverride(velk::config::kJsonApiLocalUrl, "http://192.168.0.1/home1/");
  // The third field is the gateway, and a joined network that brings none gets it from the entry
  // here with the same BSSID.
  velk::wifi::setNetworksInRange({{"Home", "AA:BB:CC:00:00:01", "127.0.0.1:2001"},
                                  {"Attic", "AA:BB:CC:00:00:02", "127.0.0.1:2002"}});
  struct Case {
    // Every row must hold a network, if only an empty one, because the failure messages below
    // dereference it.
    std::optional<velk::wifi::Network> joined;
    std::string host, jsonApi;
  };
  // The first row matches although its BSSID is written in lower case with dashes. "Own" shares
  // Attic's BSSID but brings its own gateway, which wins. "Cafe" is not in range and the last
  // network is empty, so both give the configured addresses. In the JSON address only the host
  // changes, and /home1/ stays.
  for (const auto& c : std::vector<Case>{
           {velk::wifi::Network{"Home", "aa-bb-cc-00-00-01"}, "127.0.0.1:2001", "http://127.0.0.1:2001/home1/"},
           {velk::wifi::Network{"Attic", "AA:BB:CC:00:00:02"}, "127.0.0.1:2002", "http://127.0.0.1:2002/home1/"},
           {velk::wifi::Network{"Own", "AA:BB:CC:00:00:02", "10.0.0.1:81"}, "10.0.0.1:81", "http://10.0.0.1:81/home1/"},
           {velk::wifi::Network{"Cafe", "00:11:22:33:44:55"}, "192.168.0.1", "http://192.168.0.1/home1/"},
           {velk::wifi::Network{}, "192.168.0.1", "http://192.168.0.1/home1/"}}) {
    velk::wifi::setNetworkOverride(c.joined);
    EXPECT_EQ(velk::config::routerHost(), c.host) << c.joined->ssid;
    EXPECT_EQ(velk::config::jsonApiLocalUrl(), c.jsonApi) << c.joined->ssid;
  }
  // TearDown() does not touch the Wi-Fi state, so it is put back here.
  velk::wifi::setNetworksInRange({});
  velk::wifi::setNetworkOverride(std::nullopt);
}

}  // namespace
}  // namespace velk::config
