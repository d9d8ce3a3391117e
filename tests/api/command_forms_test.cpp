// The wire form of the commands: class names, services, addresses, routing and
// bodies, in local and in cloud mode.
#include <gtest/gtest.h>

#include <functional>

#include "api/api_fixture.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;
using Make = std::function<std::shared_ptr<VELKBaseHttpCommand>()>;

// Wraps a command type in a factory, so that a table row holds a recipe and not a live object.
// Each call constructs a new C and then applies `set`, which the closure holds by value and which
// therefore outlives the row's temporary lambda. With no `set` the command keeps its defaults, and
// the row shows what an untouched command sends.
template <typename C>
Make make(std::function<void(C&)> set = {}) {
  return [set] {
    auto c = std::make_shared<C>();
    if (set) set(*c);
    return c;
  };
}

constexpr const char* kHost = "router.test:8080";
constexpr const char* kCloud = "https://cloud.test/api";

// Nothing is sent in these tests: no simulator is started and no service is registered. They build
// commands, read their fields and bodies, and depend only on the session singletons and the three
// configuration overrides, both of which outlive a test and so are put back at each end.
class CommandFormsTest : public VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    resetSession();
    config::setOverride(config::kRouterHost, kHost);
    config::setOverride(config::kCloudApiBase, kCloud);
    // Login bodies take the user from this setting and not from the command: the
    // VELKCGILoginCommand row sets username to "root" and still expects "user" to be "bryxo".
    config::setOverride(config::kAdminUserName, "bryxo");
  }
  void TearDown() override {
    resetSession();
    config::clearOverrides();
    VirtualClockTest::TearDown();
  }

  // Puts the session in cloud mode: a current router with an id, local mode off, and an account
  // with both cookies. The id becomes "rid" and the cookies become "qt" in the bodies of cloud
  // commands. The tests call it themselves, since SetUp leaves the session without router and
  // account.
  static void manageRemotely() {
    auto router = std::make_shared<VELKCorvane>();
    router->routerBindInfo->routerId = "71860001";
    router->routerBindInfo->bssid = "C8:EE:A6:10:20:31";
    auto& p = VELKCurrentRouterInfoProvider::shareInstance();
    p.currentRouter = router;
    p.isInLocalMode = false;
    auto account = std::make_shared<VELKAccount>();
    // The cookies hold %, &, = and +, which form encoding would change, so a body that escaped
    // them too early would differ from the expected text.
    account->q = "Q=u%3D1&x";
    account->t = "T=s+2/y";
    VELKAccountManager::shareInstance().setCurrentAccount(account);
  }
};

// One expected wire form. A name may occur in several rows, as with VELKCGIRandKeyCommand, to show
// how a field of the command changes its body.
struct Form {
  const char* name;
  Make make;
  const char* service;
  // A full address for the CGI and webOrb commands, but a dotted method name such as
  // "router.getWifiTimer" for the JSON API ones. Empty when the command has no local form.
  std::string local;  // cmd
  std::string cloud;  // url
  // In the rows below this is true exactly where `cloud` is empty: a command without a cloud
  // address stays on the router even in cloud mode. VELKRoutersListCommand, with both addresses
  // empty, counts as local too.
  bool local_route;   // where it goes while the router is managed remotely
  // Compared as JSON values, so the order of keys is free but types count: the password row needs
  // the number 1 for "action" and the string "0" for "id".
  Json body;          // commandBodys() with no router and no account
};

std::string at(const char* path) { return std::string("http://") + kHost + "/" + path; }
std::string api(const char* path) { return std::string(kCloud) + "/" + path; }

TEST_F(CommandFormsTest, RowsGiveNamesAddressesAndBodies) {
  const char* cgi = "vx10-cgi-http";
  const char* orb = "vx10-webOrb-http";
  const char* jsn = "vx10-customized-http-service";
  const Json noneed = {{"noneed", "noneed"}};
  // Must be an explicit empty object: a default Json is null, and null does not equal the {} that
  // a command without parameters returns.
  const Json none = Json::object();
  const Form forms[] = {
      // identity, login, function list
      {"VELKWebOrbRecognizerCommand", make<VELKWebOrbRecognizerCommand>(), orb, at("webnoauth/model.cgi"), "", true, none},
      {"VELKWebOrbGetFuncListInfoCMD", make<VELKWebOrbGetFuncListInfoCMD>(), orb,
       at("webnoauth/router_function_list.cgi"), api("webnoauth/ugetrouterfunctionlist"), false, none},
      {"VELKCGIPreLoginCommand", make<VELKCGIPreLoginCommand>(), cgi, at("login.htm"), "", true, none},
      {"VELKCGILoginCommand", make<VELKCGILoginCommand>([](auto& c) { c.username = "root"; }), cgi,
       at("router/web_login.cgi"), "", true, {{"user", "bryxo"}, {"pass", ""}}},
      {"VELKLoginRepeterCMD", make<VELKLoginRepeterCMD>([](auto& c) { c.password = "pw"; }), cgi,
       at("router/web_login.cgi"), "", true, {{"user", "bryxo"}, {"pass", "pw"}}},
      {"VELKCGIRandKeyCommand", make<VELKCGIRandKeyCommand>(), cgi, at("router/get_rand_key.cgi"),
       api("router/ugetrandkey"), false, none},
      {"VELKCGIRandKeyCommand", make<VELKCGIRandKeyCommand>([](auto& c) { c.key_index = "idx"; }), cgi,
       at("router/get_rand_key.cgi"), api("router/ugetrandkey"), false, {{"key_index", "idx"}}},
      {"VELKCGIGetDevIDCommand", make<VELKCGIGetDevIDCommand>(), cgi, at("router/get_devid.cgi"), api("router/ugetdevid"),
       false, noneed},
      {"VELKCGICheckInitCommand", make<VELKCGICheckInitCommand>(), cgi, at("router/igd_param_status.cgi"), "", true,
       noneed},
      {"VELKCGICheckInitCommand", make<VELKCGICheckInitCommand>([](auto& c) { c.complete = 1; }), cgi,
       at("router/igd_param_status.cgi"), "", true, {{"noneed", "noneed"}, {"action", "mod"}}},
      {"VELKGetRouterPWDCommand", make<VELKGetRouterPWDCommand>(), cgi, "", api("router/ucallcgi"), false,
       {{"cgi_path", "/private/get_login_account.cgi"}}},
      {"VELKGetRouterPWDNewCommand", make<VELKGetRouterPWDNewCommand>(), cgi, "", api("router/ugetuserpass"), false,
       none},
      {"VELKCGISetPasswordCommand", make<VELKCGISetPasswordCommand>(), cgi, at("router/new_user_pass_set.cgi"),
       api("router/usetuserpass"), false,
       {{"pwd1", ""}, {"pwd2", ""}, {"old_password", ""}, {"action", 1}, {"id", "0"}, {"type", 1}, {"user", "bryxo"}}},
      {"VELKCGIRouterInitWiFiSettingCommand", make<VELKCGIRouterInitWiFiSettingCommand>(), cgi,
       at("router/wireless_base_sec_ap_op.cgi"), "", true, {{"ap_id", "0"}, {"port_id", "WIFI1"}, {"op", "dump"}}},
      {"VELKCGIRouterInitWiFiSettingCommand", make<VELKCGIRouterInitWiFiSettingCommand>([](auto& c) {
         // Switches the command from reading to writing: "op" goes from "dump" to "add" and the
         // fields of `info` join the body. Fields left unset, such as wpa_mode, are still sent, as
         // empty strings.
         c.isSetting = true;
         c.info = std::make_shared<VELKCGIRouterInitWiFiInfo>();
         c.info->app_ssid = "Home";
         c.info->wpa_key = "enc";
         c.info->wire_enable = "1";
       }),
       cgi, at("router/wireless_base_sec_ap_op.cgi"), "", true,
       {{"ap_id", "0"}, {"port_id", "WIFI1"}, {"op", "add"}, {"AP_SSID", "Home"}, {"wpa_key", "enc"},
        {"wire_enable", "1"}, {"ap_mode", ""}, {"wpa_mode", ""}, {"wpa_tkaes_flag", ""}, {"wpa_keytime", ""}}},
      // account, binding, push
      {"VELKWebOrbRemoteBindCommand", make<VELKWebOrbRemoteBindCommand>(), orb, at("webOrb/bind.cgi"), "", true, none},
      {"VELKWebOrbQueryRoutersListCmd", make<VELKWebOrbQueryRoutersListCmd>(), orb, "", api("user/getrouterlist"), false,
       none},
      {"VELKWebOrbUnbindRouterCmd", make<VELKWebOrbUnbindRouterCmd>(), orb, "", api("user/unbind"), false, {{"rid", ""}}},
      {"VELKWebOrbRouterInfoCommand", make<VELKWebOrbRouterInfoCommand>(), orb, at("webOrb/getrouterinfo.cgi"), "", true,
       none},
      {"VELKWebOrbPushRegDeviceTokenCommand",
       make<VELKWebOrbPushRegDeviceTokenCommand>([](auto& c) { c.dic = {{"device_token", "tok"}, {"router_ids", "1,2"}}; }),
       orb, "", api("push/registerapnstoken"), false, {{"device_token", "tok"}, {"router_ids", "1,2"}}},
      {"VELKWebOrbPushClearDeviceTokenCommand",
       make<VELKWebOrbPushClearDeviceTokenCommand>([](auto& c) { c.dic = {{"device_token", "tok"}}; }), orb, "",
       api("push/clearapnstoken"), false, {{"device_token", "tok"}}},
      {"VELKWebOrbSetPushMsgCommand", make<VELKWebOrbSetPushMsgCommand>([](auto& c) { c.router_id = std::string("7"); }),
       orb, "", api("push/updateapnstoken"), false,
       {{"router_ids", "7"}, {"device_token", ""}, {"silence_start", ""}, {"silence_end", ""}}},
      {"VELKWebOrbSetPushMsgCommand", make<VELKWebOrbSetPushMsgCommand>([](auto& c) {
         // A set info_type selects another body altogether. The router_id given here does not
         // appear in it, while the row above, without info_type, sends it as "router_ids".
         c.info_type = 1;
         c.vendor = "apple";
         c.router_id = std::string("7");
       }),
       orb, "", api("push/updateapnstoken"), false,
       {{"info_type", 1}, {"mac", ""}, {"hostname", ""}, {"vendor", "apple"}, {"brand", ""}, {"osversion", ""},
        {"model", ""}, {"type", ""}}},
      {"VELKWebOrbFeedBackCommand", make<VELKWebOrbFeedBackCommand>([](auto& c) { c.dic = {{"feedback", "a&b"}}; }), orb,
       "", api("user/addfeedback"), false, {{"feedback", "a&b"}}},
      {"VELKWebOrbHonorInfoGetterCommand", make<VELKWebOrbHonorInfoGetterCommand>(), orb, "",
       velk::api::routerWebSite() + "/honor.php", false, none},
      {"VELKGetNewYearModeCommand", make<VELKGetNewYearModeCommand>(), orb, "", api("festiva/getvalidtype"), false, none},
      // JSON API
      {"VELKVirusLibraryCommand", make<VELKVirusLibraryCommand>(), jsn, "security.getVirusLibraryInfo",
       "security/getVirusLibraryInfo", false, none},
      {"VELKGetWIFITimeCommand", make<VELKGetWIFITimeCommand>(), jsn, "router.getWifiTimer", "router/getwifitimer", false,
       none},
      {"VELKUpdateAdminPswCmd", make<VELKUpdateAdminPswCmd>(), jsn, "security.updateAdminPwdWithOld",
       "security/updateAdminPwdWithOld", false, {{"curpass", ""}, {"newpass", ""}}},
      {"VELKSecuritySwitchSettingCmd", make<VELKSecuritySwitchSettingCmd>([](auto& c) { c.swValue = 1, c.swType = 3; }),
       jsn, "router.setCommonSW", "router/setCommonSW", false, {{"sw", 1}, {"type", 3}}},
      {"VELKWiFiCloseCommand", make<VELKWiFiCloseCommand>([](auto& c) { c.close = true; }), jsn, "router.wifiControl",
       "router/wifiControl", false, {{"sw", 0}, {"type", 0}, {"sw_2g", 0}, {"sw_5g", 0}}},
      {"VELKWiFiCloseCommand", make<VELKWiFiCloseCommand>(), jsn, "router.wifiControl", "router/wifiControl", false,
       {{"sw", 1}, {"type", 0}, {"sw_2g", 0}, {"sw_5g", 0}}},
      {"VELKUpdateWiFiPswCmd", make<VELKUpdateWiFiPswCmd>(), jsn, "wifi.set", "wifi/updateWifiPwd", false,
       {{"pwd", ""}, {"ssid", ""}}},
      {"VELKWiFiPasswordCommand", make<VELKWiFiPasswordCommand>([](auto& c) { c.wifi2gSSID = "", c.wifi5gPWD = "p"; }),
       jsn, "wifi.set", "wifi/updateWifiPwd", false, {{"ssid", ""}, {"pwd_5g", "p"}}},
      {"VELKRouterQueryDeviceListCommand", make<VELKRouterQueryDeviceListCommand>(), jsn, "device.getDeviceList",
       "device/getDeviceList", false, {{"need_check", 1}}},
      {"VELKBindRouterCommand", make<VELKBindRouterCommand>(), jsn, "login.login", "login/login", false, none},
      {"VELKTicketCheckCommand", make<VELKTicketCheckCommand>(), jsn, "system.checkticket", "", true, none},
      {"VELKAppFeedbackCmd", make<VELKAppFeedbackCmd>([](auto& c) { c.dic = {{"text", "hi"}}; }), jsn, "",
       "system/addFeedback", false, {{"text", "hi"}}},
      {"VELKInitCheckCommand", make<VELKInitCheckCommand>(), jsn, "init.check", "", true, none},
      {"VELKRoutersListCommand", make<VELKRoutersListCommand>(), jsn, "", "", true, none},
      {"VELKGetFileListCommand", make<VELKGetFileListCommand>(), jsn, "usb.getFileList", "", true, none},
      {"VELKDeleteFileCommand", make<VELKDeleteFileCommand>([](auto& c) { c.fileNames = {"a.jpg", "b c.png"}; }), jsn,
       "usb.deleteFile", "", true, {{"filenames", "a.jpg;b c.png"}}},
      {"VELKDeleteFileCommand", make<VELKDeleteFileCommand>([](auto& c) { c.fileNames = {"a.jpg"}; }), jsn,
       "usb.deleteFile", "", true, {{"filenames", "a.jpg"}}},
      {"VELKDownloadFileCommand", make<VELKDownloadFileCommand>([](auto& c) {
         // The range is not part of the body, which holds only "file"; the command has a "Range"
         // entry in its headers() instead.
         c.fileName = std::string("f"), c.range = std::string("bytes=0-9");
       }),
       jsn, "usb.downloadFile", "", true, {{"file", "f"}}},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    // Undoes the manageRemotely() of the previous turn. Without it, from the second row on, cloud
    // commands would add "rid" and "qt" to their bodies and no longer match the table.
    resetSession();
    auto command = f.make();
    EXPECT_EQ(command->className(), f.name);
    EXPECT_EQ(command->serviceTypeId, f.service);
    EXPECT_EQ(command->cmd, f.local);
    EXPECT_EQ(command->url(), f.cloud);
    // Only the recognizer row expects mode 1. The name is made a std::string so that == compares
    // the text and not two pointers.
    EXPECT_EQ(command->requestMode, std::string(f.name) == "VELKWebOrbRecognizerCommand" ? 1 : 0);
    EXPECT_EQ(command->commandBodys(), f.body);

    // The route is checked last because it needs a remote session, whereas the body above needs an
    // empty one. A second command is made, so it is both built and asked in cloud mode.
    manageRemotely();
    EXPECT_EQ(f.make()->isLocalManageRouter(), f.local_route);
  }
}

// In cloud mode the common keys join the body; a key of the command's own wins.
TEST_F(CommandFormsTest, CloudBodiesCarryRouterIdAndTicketUnescaped) {
  manageRemotely();
  // The account's q and t, joined by a semicolon in that order, with each character as it was
  // stored.
  const std::string qt = "Q=u%3D1&x;T=s+2/y";
  EXPECT_EQ(VELKCGIGetDevIDCommand().commandBodys(),
            (Json{{"rid", "71860001"}, {"qt", qt}, {"noneed", "noneed"}}));

  VELKWebOrbUnbindRouterCmd unbind;  // no rid given: an empty one replaces the router's
  EXPECT_EQ(unbind.commandBodys(), (Json{{"rid", ""}, {"qt", qt}}));

  // The bind command goes to the router on the LAN with the raw ticket: the
  // form encoding escapes it once.
  VELKWebOrbRemoteBindCommand bind;
  // Cloud mode is on here, yet the command stays local, and its body has the ticket but no "rid".
  EXPECT_TRUE(bind.isLocalManageRouter());
  EXPECT_EQ(bind.commandBodys(), (Json{{"qt", qt}}));

  // The honour page gets nothing at all.
  EXPECT_EQ(VELKWebOrbHonorInfoGetterCommand().commandBodys(), Json::object());

  // Without an account the "qt" key is left out altogether, not sent empty, even though the router
  // is still set.
  VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
  EXPECT_EQ(VELKWebOrbRemoteBindCommand().commandBodys(), Json::object());
}

TEST_F(CommandFormsTest, TransferCommandsHeadersAndCompleteness) {
  VELKUploadFileCommand upload;
  // The upload adds Content-Range only once contentRange is set; until then its headers are an
  // empty object, not null. The range never enters the body, which carries just the file name and
  // path.
  EXPECT_EQ(upload.headers(), Json::object());
  EXPECT_FALSE(upload.isComplete());
  upload.fileName = "a.jpg";
  upload.path = "/photos";
  upload.contentRange = "bytes 0-99/200";
  EXPECT_TRUE(upload.isComplete());
  EXPECT_EQ(upload.headers(), (Json{{"Content-Range", "bytes 0-99/200"}}));
  EXPECT_EQ(upload.bodys(), (Json{{"filename", "a.jpg"}, {"path", "/photos"}}));

  VELKDownloadFileCommand download;
  EXPECT_FALSE(download.isComplete());
  // Unlike the upload, a download has its range header even when no field was set. Only the
  // presence of the key is checked, not its value.
  EXPECT_TRUE(download.headers().contains("Range"));
}

TEST_F(CommandFormsTest, TicketCheckSendsTheCommandsOwnTicket) {
  // The ticket is read from the current router's bind info, so the router must be in place before
  // the command is asked for its body. In the table, where no router is set, the same command
  // expects an empty body.
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->ticket = "sid=1";
  VELKCurrentRouterInfoProvider::shareInstance().currentRouter = router;
  EXPECT_EQ(VELKTicketCheckCommand().bodys(), (Json{{"ticket", "sid=1"}}));
}

}  // namespace
}  // namespace velk::test
