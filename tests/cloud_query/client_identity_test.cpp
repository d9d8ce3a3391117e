// The client identity the MAC query sends as "mid", and the console's three
// identification commands run as a person runs them, against the simulated
// service.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "cloud_query/system_utils.h"
#include "core/settings_keys.h"
#include "core/string_additions.h"
#include "identification_fixture.h"
#include "platform/device.h"
#include "platform/settings.h"

namespace velk::test {
namespace {

class ClientIdentityTest : public IdentificationSimTest {
 protected:
  void SetUp() override {
    IdentificationSimTest::SetUp();
    settings().removeObject(settings_keys::kHandwardenUUID);
  }
  void TearDown() override {
    setCurrentDevice(deviceProfile("375x667"));
    IdentificationSimTest::TearDown();
  }
  static SettingsStore& settings() { return SettingsStore::standard(); }
  static std::string stored() { return settings().stringForKey(settings_keys::kHandwardenUUID); }
  static void useSystemVersion(const std::string& version) {
    DeviceProfile profile = deviceProfile("375x667");
    profile.systemVersion = version;
    setCurrentDevice(profile);
  }
};

const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}", std::regex::icase);
const std::regex kMd5("[0-9A-F]{32}");

TEST_F(ClientIdentityTest, NewerSystemsSendTheDigestOfTheInstallationsIdentifier) {
  useSystemVersion("9.0");
  const std::string id = SystemUtils::uniqueIdentifier();
  EXPECT_TRUE(std::regex_match(id, kMd5)) << id;
  // The identifier is made once and kept in the settings store's file.
  ASSERT_TRUE(std::regex_match(stored(), kUuid)) << stored();
  EXPECT_EQ(NSString_MD5::md5String(stored()), id);
  settings().reload();
  EXPECT_EQ(id, SystemUtils::uniqueIdentifier());
  EXPECT_EQ("N/A", SystemUtils::localMacAddress());

  // It travels as the request's "mid".
  KZCloudQuery::sharedInstance().syncQueryDevicesByMacs({"3c:22:fb:00:00:00"});
  ASSERT_EQ(1u, queries().size());
  EXPECT_EQ(id, queries()[0].decrypted["request"]["mid"]);

  // Another installation draws another identifier.
  settings().removeObject(settings_keys::kHandwardenUUID);
  const std::string other = SystemUtils::uniqueIdentifier();
  EXPECT_NE(id, other);
  EXPECT_EQ(NSString_MD5::md5String(stored()), other);
}

TEST_F(ClientIdentityTest, OlderSystemsSendTheDigestOfTheWiFiMacElseTheStoredIdentifier) {
  useSystemVersion("6.1");
  const auto mac = SystemUtils::localMacAddress();
  const std::string id = SystemUtils::uniqueIdentifier();
  if (mac) {
    // A machine with an "en0": its address in upper case, hashed.
    EXPECT_TRUE(std::regex_match(*mac, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << *mac;
    EXPECT_EQ(NSString_MD5::md5String(*mac), id);
  } else {
    // None: the stored identifier itself, unhashed, the same on every call.
    EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
    EXPECT_EQ(stored(), id);
    EXPECT_EQ(id, SystemUtils::uniqueIdentifier());
    settings().setString(settings_keys::kHandwardenUUID, "kept-from-an-earlier-run");
    EXPECT_EQ("kept-from-an-earlier-run", SystemUtils::uniqueIdentifier());
  }
}

// ---- the console's identification commands ----

class ConsoleCommandsTest : public IdentificationSimTest {
 protected:
  struct Run {
    int rc = -1;
    std::string out, err;
    nlohmann::json records() const { return nlohmann::json::parse(out, nullptr, false); }
  };

  // velk-console with the test's data folder and the simulated service.
  Run console(const std::string& args) const {
    const auto outFile = paths::dataRoot() / "console.out";
    const auto errFile = paths::dataRoot() / "console.err";
    const std::string command = "VELK_HOME='" + paths::dataRoot().string() + "' VELK_IDENTIFICATION_BASE='" +
                                sim.identificationBase() + "' " VELK_CONSOLE_BINARY " " + args + " >'" +
                                outFile.string() + "' 2>'" + errFile.string() + "'";
    Run r;
    const int status = std::system(command.c_str());
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto read = [](const std::filesystem::path& p) {
      std::ifstream in(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = read(outFile);
    r.err = read(errFile);
    return r;
  }
  static bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(ConsoleCommandsTest, IdentifyThenTheCacheAndTheServiceOnTheirOwn) {
  // identify: the service names the phone, the vendor table the PC's maker;
  // the unknown address is reported missing.
  Run r = console("identify 3C-22-FB-00-00-00 3c:22:fb:00:00:03 02:00:00:00:00:01");
  ASSERT_EQ(0, r.rc) << r.err;
  ASSERT_EQ(1u, queries().size());
  EXPECT_EQ(3u, queries()[0].decrypted["request"]["macs"].size());
  auto records = r.records();
  ASSERT_TRUE(records.is_array() && records.size() == 2) << r.out;
  EXPECT_EQ("3C:22:FB:00:00:00", records[0]["mac"]);
  EXPECT_EQ("iPhone 13", records[0]["product_name"]);
  EXPECT_EQ("iOS 16.1", records[0]["sytemVersion"]);
  EXPECT_EQ("3c:22:fb:00:00:03", records[1]["mac"]);
  EXPECT_EQ("Apple, Inc.", records[1]["brand"]);
  EXPECT_FALSE(records[1].contains("model"));
  EXPECT_TRUE(mentions(r.err, "not found: 02:00:00:00:00:01\n")) << r.err;
  EXPECT_FALSE(mentions(r.err, "not found: 3")) << r.err;

  // identify-cache: the row identify stored, then the vendor table; no request.
  r = console("identify-cache 3c-22-fb-00-00-00 3c:22:fb:00:00:03 02:00:00:00:00:01");
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ(1u, queries().size());
  records = r.records();
  ASSERT_TRUE(records.is_array() && records.size() == 2) << r.out;
  EXPECT_EQ("3c:22:fb:00:00:00", records[0]["mac"]);
  EXPECT_EQ("iPhone14,5", records[0]["model"]);
  EXPECT_FALSE(records[0].contains("sytemVersion"));  // the cache keeps brand, model and product name
  EXPECT_EQ("Apple, Inc.", records[1]["brand"]);
  EXPECT_TRUE(mentions(r.err, "not found: 02:00:00:00:00:01\n")) << r.err;

  // identify-service: the service alone, which does not know the PC, and
  // writes the MACs its own way here; the cache is left as it was.
  ASSERT_EQ(200, sim.identification().control("/settings", "POST", R"({"mac_spelling": "hyphens"})").first);
  r = console("identify-service 3c:22:fb:00:00:01 3c:22:fb:00:00:03");
  ASSERT_EQ(0, r.rc) << r.err;
  ASSERT_EQ(2u, queries().size());
  records = r.records();
  ASSERT_TRUE(records.is_array() && records.size() == 1) << r.out;
  EXPECT_EQ("3C-22-FB-00-00-01", records[0]["mac"]);
  EXPECT_EQ("MacBook Pro", records[0]["product_name"]);
  EXPECT_TRUE(mentions(r.err, "not found: 3c:22:fb:00:00:03\n")) << r.err;
  EXPECT_FALSE(mentions(r.err, "not found: 3c:22:fb:00:00:01")) << r.err;
  r = console("identify-cache 3c:22:fb:00:00:01");
  records = r.records();
  ASSERT_TRUE(records.is_array() && records.size() == 1) << r.out;
  EXPECT_EQ("Apple, Inc.", records[0]["brand"]);  // the vendor table's: nothing was cached
  EXPECT_FALSE(records[0].contains("model"));
  EXPECT_EQ(2u, queries().size());
}

TEST_F(ConsoleCommandsTest, AServiceThatIsDownLeavesTheVendorTableAndNoMacIsAnError) {
  sim::Fault down;
  down.server = "identification";
  down.kind = sim::FaultKind::Refuse;
  sim.addFault(down);
  Run r = console("identify 3c:22:fb:00:00:00");
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_TRUE(mentions(r.err, "cloud query failed.")) << r.err;
  auto records = r.records();
  ASSERT_TRUE(records.is_array() && records.size() == 1) << r.out;
  EXPECT_EQ("Apple, Inc.", records[0]["brand"]);
  EXPECT_FALSE(records[0].contains("product_name"));
  r = console("identify-service 3c:22:fb:00:00:00");
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ(nlohmann::json::array(), r.records());
  EXPECT_TRUE(mentions(r.err, "not found: 3c:22:fb:00:00:00")) << r.err;
  sim.clearFaults();

  for (const char* command : {"identify", "identify-service", "identify-cache"}) {
    r = console(command);
    EXPECT_EQ(2, r.rc) << command;
    EXPECT_TRUE(mentions(r.err, std::string(command) + " needs at least one MAC")) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_TRUE(queries().empty());
}

}  // namespace
}  // namespace velk::test
