// Nothing is encrypted under a key the router cannot know: random keys that
// give no key bytes, and password fields of a router whose device id is not
// known, fail the request instead.
#include <gtest/gtest.h>

#include "api/api_fixture.h"
#include "api/command_factory.h"
#include "support/http_test_server.h"

// A command of the password-field table, declared the way the command set
// declares its own.
VELK_API_COMMAND(VELKTestWirelessSecSetCommand, VELKCGICommand, .local = "router/wireless_sec_set.cgi",
                 .presets = {{"ap_id", "0"}}) {
 public:
  std::string wpa_key;

 protected:
  void addBody(nlohmann::json& body) const override { body["wpa_key"] = wpa_key; }
};

namespace velk::test {
namespace {

using Strings = std::vector<std::string>;

class RandKeyReplyTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    resetSession();
    registerServices();
    server.post("/router/get_rand_key.cgi", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(nlohmann::json{{"err_no", 0}, {"rand_key", randKey}}.dump(), "application/json");
    });
    ASSERT_TRUE(server.start());
    config::setOverride(config::kRouterHost, "127.0.0.1:" + std::to_string(server.port()));
  }
  void TearDown() override {
    VELKServiceDispacher::shareInstance().removeAllServices();
    config::clearOverrides();
    RealClockTest::TearDown();
  }

  HttpTestServer server;
  std::string randKey;
};

TEST_F(RandKeyReplyTest, RandomKeysWithoutKeyBytesAreRefused) {
  const std::string index(32, 'a');
  struct Case {
    std::string reply;
    bool usable;
  };
  const Case cases[] = {
      {"", false},                           // nothing
      {index.substr(0, 20), false},          // shorter than the index
      {index, false},                        // the index alone
      {index + "7", false},                  // one digit: no whole byte
      {index + "0000", false},               // only zero bytes
      {index + "00112233445566778899aabbccddeeff", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    randKey = c.reply;
    struct End {
      std::optional<Strings> value;
      VELKErrorRef error;
    };
    auto end = std::make_shared<End>();
    VELKSBEncryptAdapter::getForceLocalEncryptData(
        {"secret"}, [end](const Strings& v) { end->value = v; }, [end](const VELKErrorRef& e) { end->error = e; });
    ASSERT_TRUE(waitFor([&] { return end->value || end->error; }));
    if (c.usable) {
      ASSERT_TRUE(end->value);
      EXPECT_EQ(end->value->front().substr(0, 32), index);
      EXPECT_GT(end->value->front().size(), 32u);
    } else {
      ASSERT_TRUE(end->error);
      EXPECT_EQ(end->error->type, 1);
      EXPECT_EQ(end->error->errorCode, 110000);
    }
  }
}

class FieldCipherRefusalTest : public SimTest {};

TEST_F(FieldCipherRefusalTest, PasswordFieldsNeedTheRoutersDeviceId) {
  joinRouterWifi();
  auto r = sim.routerState();
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->bssid = r.bssid;
  VELKCurrentRouterInfoProvider::shareInstance().currentRouter = router;

  auto command = std::make_shared<VELKTestWirelessSecSetCommand>();
  EXPECT_EQ(command->className(), "VELKTestWirelessSecSetCommand");
  command->wpa_key = "wifi-password";
  auto refused = send(command, std::make_shared<VELKCGIParser>());
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->type, 1);
  EXPECT_EQ(refused->error->errorCode, 110000);
  EXPECT_TRUE(requests("/router/wireless_sec_set.cgi").empty());  // nothing left the phone

  // With the device id known, the router reads the field with it.
  VELKDataPersister::sharedInstance().addDevIDDic({{"bssid for dev id", r.bssid}, {"dev_id for dev id", r.deviceId}});
  auto again = std::make_shared<VELKTestWirelessSecSetCommand>();
  again->wpa_key = "wifi-password";
  send(again, std::make_shared<VELKCGIParser>());  // the simulated router has no such page
  auto logged = requests("/router/wireless_sec_set.cgi");
  ASSERT_EQ(logged.size(), 1u);
  auto plain = sim.cipher().decrypt(logged[0].form.value("wpa_key", ""), r.deviceId);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "wifi-password");
  EXPECT_EQ(logged[0].form.value("ap_id", ""), "0");
}

}  // namespace
}  // namespace velk::test
