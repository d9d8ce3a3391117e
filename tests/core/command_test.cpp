// Command bases and the two router families: identity capture, local or cloud
// address, bodies, cloud paths by class name, password fields and envelopes.
#include <gtest/gtest.h>

#include "core/command_family.h"
#include "core/field_cipher.h"
#include "platform/strings.h"
#include "road_fixture.h"

namespace velk::test {
namespace {

using nlohmann::json;

class CommandTest : public RoadTest {};

// The class name given to the constructor later selects the cloud path, and the second argument is
// the local address.
TEST_F(CommandTest, WithoutRouterTheCommandIsLocalAndCarriesNoIdentity) {
  CGICommand c("VELKCGISystemStatusCommand", "http://h/router/system_status_show.cgi");
  EXPECT_EQ(c.routerId, "");
  EXPECT_EQ(c.ticket, "");
  EXPECT_EQ(c.router_mac, "");
  EXPECT_EQ(c.requestMode, 0);
  EXPECT_EQ(c.serviceTypeId, "vx10-cgi-http");
  EXPECT_TRUE(c.isLocalManageRouter());
  EXPECT_EQ(c.commonBody(), json::object());
}

TEST_F(CommandTest, IdentityIsCapturedAtConstructionAndKeptAfterARouterSwitch) {
  manageRouter(false);
  signIn("q1", "t1");
  CGICommand before("VELKCGISystemStatusCommand", "http://h/x.cgi");
  // The second router differs in mode, BSSID, ticket and id, so a field read late instead of at
  // construction would show up in one of the checks below.
  manageRouter(true, kOtherBssid, "sid=new", "999");
  EXPECT_EQ(before.router_mac, kRouterBssid);
  EXPECT_EQ(before.ticket, "sid=abc123");
  EXPECT_EQ(before.routerId, "71860001");
  EXPECT_EQ(before.qt, "q1;t1");
  EXPECT_FALSE(before.isLocalManageRouter());
  EXPECT_EQ(before.url(), config::cloudApiBase() + "/router/ugetsystemstatus");
}

TEST_F(CommandTest, CommonBodyAndMerge) {
  manageRouter(false);
  // Cloud mode, nobody signed in: "rid" but no "qt".
  CGICommand c1("VELKCGIRebootCommand", "http://h/router/reboot.cgi");
  EXPECT_EQ(c1.commonBody(), (json{{"rid", "71860001"}}));
  // Empty router id: no "rid". The ticket goes as it is (the client escapes it on the wire).
  signIn("Q=a&b", "T=c+d");
  // Both the sign-in and the router must be set before c2 is constructed, because a command takes
  // its identity at that moment.
  manageRouter(false, kRouterBssid, "sid", "");
  CGICommand c2("VELKCGIRebootCommand", "http://h/router/reboot.cgi");
  c2.body = {{"qt", "mine"}, {"noneed", "noneed"}};
  EXPECT_EQ(c2.commonBody(), (json{{"qt", "Q=a&b;T=c+d"}}));
  EXPECT_EQ(c2.commandBodys(), (json{{"qt", "mine"}, {"noneed", "noneed"}})) << "a body key wins over the common one";
  // Local: nothing common.
  manageRouter(true);
  CGICommand c3("VELKCGIRebootCommand", "http://h/router/reboot.cgi");
  // The account is still signed in here, so it is the local mode that leaves out "qt" and "rid".
  EXPECT_EQ(c3.commonBody(), json::object());
}

TEST_F(CommandTest, ACommandWithoutCloudPathIsAlwaysLocal) {
  manageRouter(false);
  CGICommand c("VELKCGILoginCommand", "http://h/router/web_login.cgi");
  // The command was made under a cloud-managed router and is told again to use the cloud. With no
  // cloud path for its class name it still reports itself as local, and url() is empty instead of
  // falling back to the constructor's address.
  c.setIsLocalManageRouter(false);
  EXPECT_EQ(c.url(), "");
  EXPECT_TRUE(c.isLocalManageRouter());
  JsonApiCommand j("VELKInitCheckCommand", "init.check");
  j.setIsLocalManageRouter(false);
  EXPECT_TRUE(j.isLocalManageRouter());
}

TEST_F(CommandTest, CloudPathTablesByClassName) {
  // The exact sizes guard both tables: a row added or removed there needs its count changed here.
  EXPECT_EQ(family::cgiCloudPaths().size(), 45u);
  EXPECT_EQ(family::webOrbCloudPaths().size(), 67u);
  // The flag picks the family whose table is searched, and an empty path means that the family has
  // no row for the name.
  struct Row {
    bool cgi;
    const char* name;
    const char* path;
  } rows[] = {
      {true, "VELKCGISetDDOSStatusCommand", "router/usetddossw"},
      {true, "VELKDNSOptimizeCommand", "router/ucallcgi"},
      {true, "VELKGetRouterPWDNewCommand", "router/ugetuserpass"},
      {true, "VELKWebOrbDeviceListCommand", ""},  // another family's class
      {false, "VELKWebOrbBlackListSetCommand", "device/usetblacklist"},
      {false, "VELKCGIQueryQLConfCommand", "addon/ugetqlconf"},
      {false, "VELKWebOrbDeleteChildrenCommand", "addon/udelchildlist"},
      {false, "VELKWebOrbRepeaterGetRepeaterDataCommand", "repeater/uGetRepeaterData"},
      {false, "velkwebordevicelistcommand", ""},  // names compare exactly
  };
  for (const auto& r : rows) {
    std::string url;
    if (r.cgi) {
      url = CGICommand(r.name, "http://h/x").findRemoteURLPath();
    } else {
      url = WebOrbCommand(r.name, "http://h/x").findRemoteURLPath();
    }
    EXPECT_EQ(url, r.path) << r.name;
  }
}

TEST_F(CommandTest, PasswordFieldsAreEncryptedWithTheRoutersDeviceId) {
  const std::string devId = "00112233445566778899aabbccddeeff";
  // The device id is stored under the router's BSSID, and this has to happen before commandBodys()
  // looks for the key.
  VELKDataPersister::sharedInstance().addDevIDDic({{"bssid for dev id", kRouterBssid}, {"dev_id for dev id", devId}});
  manageRouter(true);
  CGICommand c("VELKCGISetWirelessSec", "http://h/router/wireless_sec_set.cgi");
  c.body = {{"wep_key", "wep-secret"}, {"wpa_key", ""}, {"password", "untouched"}};
  json body = c.commandBodys();
  // Comparing with a second encryption works because the same text and device id give the same
  // result each time.
  EXPECT_EQ(body["wep_key"], *VELKFieldCipher::encryptString("wep-secret", devId));
  EXPECT_EQ(body["wpa_key"], "") << "an empty value stays empty";
  EXPECT_EQ(body["password"], "untouched") << "only the keys of the first matching row";
  EXPECT_FALSE(c.bodyRefused());

  // Cloud: the address in use is the cloud one, and the key is the bound router's.
  manageRouter(false);
  CGICommand guest("VELKCGIVisitorModeStatusCommand", "http://h/router/visitor.cgi");
  guest.body = {{"wpa_key", "guest-pass"}};
  // Without this check the next one could pass for a command that is still local, as the key is
  // the same in both modes.
  ASSERT_NE(guest.url().find("device/ugetapbase"), std::string::npos);
  EXPECT_EQ(guest.commandBodys()["wpa_key"], *VELKFieldCipher::encryptString("guest-pass", devId));
}

TEST_F(CommandTest, APasswordFieldWithoutDeviceIdRefusesTheCommand) {
  // No device id was stored for this BSSID, so there is no key to encrypt the password with.
  manageRouter(true, "C8:EE:A6:77:77:77");
  CGICommand c("VELKCGIDdns", "http://h/app/oray_ddns/webs/igd_ddns.cgi");
  c.body = {{"password", "ddns-secret"}};
  json body = c.commandBodys();
  EXPECT_TRUE(c.bodyRefused());
  EXPECT_NE(body["password"], "ddns-secret") << "the password never stays in clear";
}

// ---- envelopes -------------------------------------------------------------------

struct EnvelopeCase {
  const char* name;
  // True runs the case through VELKCGIParser and expects a VELKCGIHttpError on failure, false
  // stands for the WebOrb pair.
  bool cgi;
  // False means that the reply comes in the cloud's outer envelope, "errcode" and "vdata", with
  // the router's own reply inside "vdata".
  bool local;
  json reply;
  bool ok;
  // nullptr stands for a JSON null. On success the parser must still hold a json value, even a
  // null one.
  json result;           // expected payload on success
  std::int64_t code;     // expected errorCode on failure
  std::int64_t source;   // expected source code
  // An empty text means that the domain is not checked.
  const char* domain;
};

TEST_F(CommandTest, FamilyEnvelopes) {
  // On success the CGI family hands on the router's whole reply, "err_no" included, while WebOrb
  // hands on only its "data". On failure errorCode is the mapped code and the source keeps the one
  // received: the router's 10001 becomes 36 and the cloud's -1101 becomes 100002. Codes without a
  // mapping become 110000 for a CGI router reply and 100000 for its cloud envelope. With "errcode"
  // "0" and an inner "err_no" of 3 the outer check passes and the inner one fails, giving 110000
  // with source 3.
  const EnvelopeCase cases[] = {
      {"cgi local ok", true, true, {{"err_no", 0}, {"x", 1}}, true, {{"err_no", 0}, {"x", 1}}, 0, 0, ""},
      {"cgi local err unmapped", true, true, {{"err_no", 7}, {"err_msg", "bad"}}, false, nullptr, 110000, 7, "bad"},
      {"cgi local err mapped", true, true, {{"err_no", "10001"}}, false, nullptr, 36, 10001,
       "parseLocalCGIResponse-server error"},
      {"cgi local array passes", true, true, json::array({1, 2}), true, json::array({1, 2}), 0, 0, ""},
      {"cgi cloud ok", true, false, {{"errcode", 0}, {"vdata", {{"err_no", 0}, {"y", 2}}}}, true,
       {{"err_no", 0}, {"y", 2}}, 0, 0, ""},
      {"cgi cloud errcode", true, false, {{"errcode", -1101}}, false, nullptr, 100002, -1101,
       "parseRemoteCGIResponse-server error"},
      {"cgi cloud unmapped errcode", true, false, {{"errcode", -77}}, false, nullptr, 100000, -77, ""},
      {"cgi cloud inner err uses router map", true, false, {{"errcode", "0"}, {"vdata", {{"err_no", 3}}}}, false,
       nullptr, 110000, 3, ""},
      {"orb local ok", false, true, {{"err_no", 0}, {"data", {{"z", 3}}}}, true, {{"z", 3}}, 0, 0, ""},
      {"orb local err", false, true, {{"err_no", 53}, {"err_des", "nope"}}, false, nullptr, 53, 53, "nope"},
      {"orb local non-object gives nil", false, true, json::array(), true, nullptr, 0, 0, ""},
      {"orb cloud ok", false, false, {{"errcode", 0}, {"vdata", {{"err_no", 0}, {"data", {{"w", 4}}}}}}, true,
       {{"w", 4}}, 0, 0, ""},
      {"orb cloud errcode", false, false, {{"errcode", -1100}}, false, nullptr, 100001, -1100,
       "parseRemoteWebOrbReponse-server error"},
      {"orb cloud reply not an object", false, false, "junk", true, nullptr, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::shared_ptr<VELKBaseHttpParser> parser;
    if (c.cgi) {
      parser = std::make_shared<VELKCGIParser>();
    } else {
      parser = std::make_shared<VELKWebOrbParser>();
    }
    // The flag decides which envelope parseResponse() expects, so it must be set before the call.
    parser->isLocalRouterRequest = c.local;
    EXPECT_EQ(parser->parseResponse(c.reply), c.ok) << c.name;
    if (c.ok) {
      ASSERT_EQ(parser->error, nullptr) << c.name;
      const auto* r = velkResultAs<json>(parser->result);
      // These pointer checks are ASSERTs because the lines after them dereference the pointer, so
      // a failure ends the whole test and the remaining cases do not run.
      ASSERT_NE(r, nullptr) << c.name;
      EXPECT_EQ(*r, c.result) << c.name;
    } else {
      ASSERT_NE(parser->error, nullptr) << c.name;
      EXPECT_EQ(parser->error->type, 1) << c.name;
      EXPECT_EQ(parser->error->errorCode, c.code) << c.name;
      ASSERT_NE(parser->error->sourceError, nullptr) << c.name;
      EXPECT_EQ(parser->error->sourceError->code, c.source) << c.name;
      if (*c.domain) {
        EXPECT_EQ(parser->error->sourceError->domain, c.domain) << c.name;
      }
      EXPECT_EQ(parser->error->className(), c.cgi ? "VELKCGIHttpError" : "VELKWebOrbHttpError") << c.name;
    }
  }
}

TEST_F(CommandTest, JsonApiEnvelope) {
  VELKHttpParser ok;
  // The code may arrive as text: "0" counts as success just like the number.
  EXPECT_TRUE(ok.parseResponse({{"errcode", "0"}, {"vdata", {{"a", 1}}}}));
  EXPECT_FALSE(ok.result.has_value()) << "the family parser builds no record";

  VELKHttpParser wrong;
  EXPECT_FALSE(wrong.parseResponse({{"errcode", -1010}, {"errdesc", "bad pass"}, {"vdata", {{"count", 2}}}}));
  ASSERT_NE(wrong.error, nullptr);
  EXPECT_EQ(wrong.error->errorCode, 100009);
  // The number of tries shown is one more than "count" in the reply, so 2 gives 3.
  EXPECT_EQ(wrong.error->errorMsg, velk::localizedString("psw is wrong") + ", 还可以尝试3次");
  EXPECT_EQ(wrong.error->sourceError->domain, "bad pass");
  // The whole "vdata" of a failed reply is kept with the source error under "attachInfo".
  EXPECT_EQ(wrong.error->sourceError->userInfo, (json{{"attachInfo", {{"count", 2}}}}));

  VELKHttpParser bare;
  // A reply with nothing but an unmapped code gets the general 110000, the stock text "server
  // error" as its domain and a null userInfo, since there is no "vdata" to attach.
  EXPECT_FALSE(bare.parseResponse({{"errcode", 5}}));
  EXPECT_EQ(bare.error->errorCode, 110000);
  EXPECT_EQ(bare.error->sourceError->domain, "server error");
  EXPECT_TRUE(bare.error->sourceError->userInfo.is_null());
}

}  // namespace
}  // namespace velk::test
