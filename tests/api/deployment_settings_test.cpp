// Deployment values a person writes into config.json reach the wire: the
// field cipher's vector (seed and byte steps) and the administrator's user
// name, against a simulated router set to the same, non-default values.
#include <fstream>

#include "api_fixture.h"
#include "api/network_status.h"
#include "core/field_cipher.h"

namespace velk::test {
namespace {

using nlohmann::json;

velk::sim::SimConfig otherRouter() {
  velk::sim::SimConfig c;
  c.cipher = {"Vw3nP0sQ6yE1uJ5k", 0x07, 0x5A, 0xC9};
  c.adminUser = "keeper";
  return c;
}

class DeploymentSettingsTest : public SimTest {
 protected:
  DeploymentSettingsTest() : SimTest(otherRouter()) {}

  void SetUp() override {
    SimTest::SetUp();
    // The simulator's values come from the file here, as a person sets them.
    for (const char* key : kFileKeys) config::clearOverride(key);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(config::file(), ec);
    config::reload();
    SimTest::TearDown();
  }

  void writeConfig(const json& values) {
    std::ofstream(config::file(), std::ios::trunc) << values.dump();
    config::reload();
  }

  bool logsIn() {
    auto ended = run<json>([&](auto ok, auto ko) { VELKLoginManager::doLogin(sim.config().adminPassword, ok, ko); });
    return ended.value.has_value();
  }

  std::string lastUser() const {
    auto logins = requests("/router/web_login.cgi");
    return logins.empty() ? "(no login)" : logins.back().form.value("user", "");
  }

  static constexpr const char* kFileKeys[] = {config::kFieldCipherIvSeed, config::kFieldCipherAdd1,
                                              config::kFieldCipherMix, config::kFieldCipherAdd2,
                                              config::kAdminUserName};
};

TEST_F(DeploymentSettingsTest, CipherStepsSeedAndUserNameFromTheFileReachTheRouter) {
  joinRouterWifi();
  EXPECT_FALSE(logsIn()) << "with the program's defaults the router reads neither password nor user";

  const json cipher = {{"field_cipher_iv_seed", "Vw3nP0sQ6yE1uJ5k"},
                       {"field_cipher_add1", 7},
                       {"field_cipher_mix", "0x5A"},
                       {"field_cipher_add2", "201"}};
  writeConfig(cipher);
  EXPECT_FALSE(logsIn()) << "the user name is still the default one";
  EXPECT_EQ(lastUser(), "bryxo");

  json all = cipher;
  all["admin_user_name"] = "keeper";
  writeConfig(all);
  EXPECT_TRUE(logsIn());
  EXPECT_EQ(lastUser(), "keeper");

  // A field the application encrypts with the router's device id reads on the
  // router's side, and each value on its own matters.
  const std::string devId = sim.routerState().deviceId;
  auto routerReads = [&] {
    auto sealed = VELKFieldCipher::encryptString("wifi-密码", devId);
    return sealed && sim.cipher().decrypt(*sealed, devId) == std::optional<std::string>("wifi-密码");
  };
  EXPECT_TRUE(routerReads());

  // The hosts the router probes the internet with.
  all["wan_probe_host_0"] = "probe-a.example";
  all["wan_probe_host_1"] = "probe-b.example";
  writeConfig(all);
  send(velk::api::newCommand<VELKCGIWanHttpDetectSetCommand>(), std::make_shared<VELKCGIParser>());
  auto probes = requests("/router/set_wan_http_detect.cgi");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].form.value("url_0", ""), "probe-a.example");
  EXPECT_EQ(probes[0].form.value("url_1", ""), "probe-b.example");

  for (const char* key : {config::kFieldCipherIvSeed, config::kFieldCipherAdd1, config::kFieldCipherMix,
                          config::kFieldCipherAdd2}) {
    json one = all;
    one.erase(key);
    writeConfig(one);
    EXPECT_FALSE(routerReads()) << key << " left at its default";
  }
}

}  // namespace
}  // namespace velk::test
