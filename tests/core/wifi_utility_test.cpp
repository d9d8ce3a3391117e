/*
 * Checks what VELKWiFiUtility reports about the joined network, the interface addresses and the
 * host name. Most tests replace the platform's answer through the overrides in velk::wifi and
 * velk::netif, then compare what the utility derives from it. Those overrides outlive a single
 * test, so the fixture removes both after each one. The last test sets no override and reads the
 * machine it runs on.
 */
#include "core/wifi_utility.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/netif.h"
#include "platform/wifi.h"

namespace {

using velk::netif::Address;
using velk::netif::Family;

class WiFiUtilityTest : public ::testing::Test {
 protected:
  // Runs even after a failed assertion, so a fake network or address list cannot leak into
  // RealInterfacesAndHostName, which needs the system's own list.
  void TearDown() override {
    velk::wifi::setNetworkOverride(std::nullopt);
    velk::netif::setAddressesOverride(std::nullopt);
  }
  // The defaults describe a live interface that is not loopback, so a case spells out flags only
  // when one of them matters. They are positional: marking loopback means passing up and running
  // first.
  static Address addr(std::string name, Family f, std::string a, bool up = true, bool running = true,
                      bool loopback = false) {
    return Address{std::move(name), f, std::move(a), up, running, loopback};
  }
};

TEST_F(WiFiUtilityTest, SSIDInfoFollowsTheJoinedNetwork) {
  // An empty Network still counts as an override, whereas std::nullopt would remove it.
  velk::wifi::setNetworkOverride(velk::wifi::Network{});  // not on Wi-Fi
  EXPECT_TRUE(VELKWiFiUtility::fetchSSIDInfo().is_object());
  EXPECT_TRUE(VELKWiFiUtility::fetchSSIDInfo().empty());
  EXPECT_EQ(VELKWiFiUtility::fetchSSIDName(), "");
  EXPECT_EQ(VELKWiFiUtility::fetchBSSID(), "");
  velk::wifi::setNetworkOverride(velk::wifi::Network{"", "aa:bb:cc:dd:ee:ff"});  // no name: not joined
  EXPECT_EQ(VELKWiFiUtility::fetchBSSID(), "");

  velk::wifi::setNetworkOverride(velk::wifi::Network{"Home-5G", "aa:bb:cc:dd:ee:ff"});
  EXPECT_EQ(VELKWiFiUtility::fetchBSSID(), "aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(VELKWiFiUtility::fetchSSIDInfo(),
            (nlohmann::json{{"SSID", "Home-5G"}, {"BSSID", "aa:bb:cc:dd:ee:ff"}}));
  EXPECT_EQ(VELKWiFiUtility::fetchSSIDName(), "Home-5G");
}

TEST_F(WiFiUtilityTest, GetIPAddressPicksByKeyOrderAndPreference) {
  struct Case {
    const char* what;
    std::vector<Address> list;
    std::string v4First, v6First;
  };
  // The flag passed to getIPAddress only sets which family is tried first: with cellular IPv4
  // alone, both calls return 10.64.1.2.
  const std::vector<Case> cases = {
      {"nothing", {}, "0.0.0.0", "0.0.0.0"},
      {"cellular IPv4 only", {addr("pdp_ip0", Family::IPv4, "10.64.1.2")}, "10.64.1.2", "10.64.1.2"},
      {"Wi-Fi and cellular, both families",
       {addr("pdp_ip0", Family::IPv4, "10.64.1.2"), addr("en0", Family::IPv6, "fe80::1"),
        addr("en0", Family::IPv4, "192.168.1.20")},
       "192.168.1.20", "fe80::1"},
      {"Wi-Fi down, loopback ignored",
       {addr("en0", Family::IPv4, "192.168.1.20", false), addr("lo0", Family::IPv4, "127.0.0.1", true, true, true),
        addr("pdp_ip0", Family::IPv6, "2001:db8::7")},
       "2001:db8::7", "2001:db8::7"},
      {"later interface with the same key wins",
       {addr("en0", Family::IPv4, "192.168.1.20"), addr("en0", Family::IPv4, "192.168.1.21")},
       "192.168.1.21", "192.168.1.21"},
  };
  for (const auto& c : cases) {
    velk::netif::setAddressesOverride(c.list);
    EXPECT_EQ(VELKWiFiUtility::getIPAddress(true), c.v4First) << c.what;
    EXPECT_EQ(VELKWiFiUtility::getIPAddress(false), c.v6First) << c.what;
  }
  // Picks the Wi-Fi and cellular case by position, so a row inserted before it changes what is
  // checked here.
  velk::netif::setAddressesOverride(cases[2].list);
  EXPECT_EQ(VELKWiFiUtility::getIPAddresses(),
            (std::map<std::string, std::string>{
                {"pdp_ip0/ipv4", "10.64.1.2"}, {"en0/ipv6", "fe80::1"}, {"en0/ipv4", "192.168.1.20"}}));
}

TEST_F(WiFiUtilityTest, LocalIPAddressWantsAHomeAddressOfALiveInterface) {
  struct Case {
    const char* what;
    std::vector<Address> list;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"10.0.0.5 only", {addr("en0", Family::IPv4, "10.0.0.5")}, ""},
      {"home address", {addr("en0", Family::IPv4, "10.0.0.5"), addr("en1", Family::IPv4, "192.168.0.7")},
       "192.168.0.7"},
      {"not running", {addr("en0", Family::IPv4, "192.168.0.7", true, false)}, ""},
      {"loopback", {addr("lo", Family::IPv4, "192.168.0.7", true, true, true)}, ""},
  };
  for (const auto& c : cases) {
    velk::netif::setAddressesOverride(c.list);
    EXPECT_EQ(VELKWiFiUtility::localIPAddress(), c.expected) << c.what;
  }
}

TEST_F(WiFiUtilityTest, RealInterfacesAndHostName) {
  // The operating system's own list: at least a loopback, which is never reported.
  auto all = velk::netif::addresses();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Address& a) { return a.loopback; }));
  for (const auto& [key, value] : VELKWiFiUtility::getIPAddresses()) EXPECT_NE(value, "127.0.0.1") << key;

  // Zero-filled and passed one byte short, so the name stays terminated even if gethostname
  // truncates it.
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(VELKWiFiUtility::hostname(), std::string(name) + ".local");
}

}  // namespace
