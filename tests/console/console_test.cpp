// The command console against the simulated router and cloud: the fixed
// requests, any command by class name in both modes, errors, and the
// registries the console builds commands and parsers from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "console/all_commands.h"
#include "console/console.h"
#include "console/fixed_requests.h"
#include "console/record_json.h"
#include "core/data_persister.h"
#include "platform/secure_store.h"
#include "platform/settings.h"
#include "session/account.h"
#include "support/loop_fixture.h"

namespace velk::test {
namespace {

struct ConsoleRun {
  int rc = -1;
  std::string out;
  std::string err;
  std::unique_ptr<std::ostringstream> outStream = std::make_unique<std::ostringstream>();
  std::unique_ptr<std::ostringstream> errStream = std::make_unique<std::ostringstream>();
  std::unique_ptr<console::Console> console;

  sim::Simulator& sim() const { return *console->simulator(); }
  nlohmann::json json() const { return nlohmann::json::parse(out, nullptr, false); }
  // The paths the simulated peers received, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> p;
    for (const auto& e : sim().log()) p.push_back(e.path);
    return p;
  }
};

class ConsoleTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    for (const char* name : {"VELK_ADMIN_PASSWORD", "VELK_TEST_USER", "VELK_TEST_PASSWORD", "VELK_NEW_ADMIN_PASSWORD",
                             "VELK_ROUTER_ID", "VELK_ACCOUNT_Q", "VELK_ACCOUNT_T", "VELK_ACCOUNT_NAME",
                             "VELK_ACCOUNT_PASSWORD"}) {
      unsetenv(name);
    }
  }

  // Runs the console in this process; the console (and its simulator) stays
  // until the run is dropped.
  static ConsoleRun run(std::vector<std::string> args) {
    ConsoleRun r;
    r.console = std::make_unique<console::Console>(*r.outStream, *r.errStream);
    r.rc = r.console->run(args);
    r.out = r.outStream->str();
    r.err = r.errStream->str();
    return r;
  }
};

// Paths of the simulator's log that the login step sends: the recognition,
// the login, and the data the router manager asks for the new current router.
bool loginOnly(const std::vector<std::string>& paths) {
  static const std::set<std::string> kLogin = {
      "/webnoauth/model.cgi",     "/router/get_rand_key.cgi",           "/login.htm",
      "/router/web_login.cgi",    "/webnoauth/router_function_list.cgi", "/router/wireless_base_show.cgi",
      "/router/lan_show.cgi",     "/router/get_devid.cgi",
      // the new router's protections, read as it becomes current
      "/app/kz_Orb/webs/kzOrb_dump.cgi", "/app/arp_oversee/webs/arp_defence_show.cgi",
      "/app/anti_ddos/webs//attack_config_show.cgi", "/app/dns_tramper/webs/dns_get_switch.cgi"};
  for (const auto& p : paths) {
    if (!kLogin.count(p)) return false;
  }
  return true;
}

TEST_F(ConsoleTest, ListsTheTwentyEightFixedRequestsWithTheirTitles) {
  ConsoleRun r = run({"list"});
  ASSERT_EQ(r.rc, 0);
  std::istringstream lines(r.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 28u);
  for (int i = 0; i < 28; ++i) EXPECT_TRUE(rows[i].starts_with(std::to_string(i) + "\t")) << rows[i];
  EXPECT_EQ(rows[0], "0\t登录");
  EXPECT_EQ(rows[3], "3\t设置上网方式(待调试)");
  EXPECT_EQ(rows[15], "15\t获取所有设备列表(包括设备网速信息)");
  EXPECT_EQ(rows[23], "23\t获取防ARP状态信息(开启关闭情况 , 发送ARP包的频率)");
  EXPECT_EQ(rows[25], "25\t查看Mac过滤黑名单");
  EXPECT_EQ(rows[27], "27\t获取带宽控制信息列表(解析未做)");
}

// Every row that sends a request without inputs: one request to its path, and
// the parsed record printed as JSON.
TEST_F(ConsoleTest, EachFixedRowSendsItsRequestAndPrintsItsRecord) {
  using Check = std::function<void(const nlohmann::json& record, const sim::LogEntry& request)>;
  const auto success = [](const nlohmann::json& j, const sim::LogEntry&) { EXPECT_EQ(j, (nlohmann::json{{"success", true}})); };
  const auto list = [](const nlohmann::json& j, const sim::LogEntry&) { EXPECT_TRUE(j.is_array()) << j; };
  const auto object = [](const nlohmann::json& j, const sim::LogEntry&) { EXPECT_TRUE(j.is_object()) << j; };
  // Row 22 sets no address or MAC: the router refuses, and the console prints the error.
  const auto refused = [](const nlohmann::json& j, const sim::LogEntry&) {
    EXPECT_EQ(j.value("type", 0), 1) << j;  // the router's answer to a binding without address and MAC
  };
  struct Case {
    int row;
    const char* path;
    Check check;
  };
  const std::vector<Case> cases = {
      {1, "/router/system_application_config.cgi",
       [](const auto& j, const auto& q) {
         ASSERT_TRUE(j.is_array() && !j.empty()) << j;
         EXPECT_TRUE(j[0].contains("mountPoint"));
         EXPECT_EQ(q.form.value("action", ""), "get_storeinfo");
       }},
      {2, "/router/wan_config_show.cgi",
       [](const auto& j, const auto& q) {
         EXPECT_EQ(j.value("uiname", ""), "WAN1");
         EXPECT_EQ(q.form.value("uiname", ""), "WAN1");
       }},
      {4, "/router/lan_show.cgi", [](const auto& j, const auto&) { EXPECT_FALSE(j.value("lanIp", "").empty()) << j; }},
      {7, "/router/WebPortSet_show.cgi", [](const auto& j, const auto&) { EXPECT_TRUE(j.contains("port")) << j; }},
      {8, "/router/WebPortSet.cgi",
       [=](const auto& j, const auto& q) {
         success(j, q);
         EXPECT_EQ(q.form.value("webport", ""), "8080");
       }},
      {9, "/router/WebRemotePortShow.cgi", object},
      {10, "/router/WebRemotePortSet.cgi",
       [=](const auto& j, const auto& q) {
         success(j, q);
         EXPECT_EQ(q.form.value("remotemE", ""), "1");
       }},
      {11, "/router/RestoreDefault.cgi", success},
      {12, "/router/reboot.cgi", success},
      {13, "/router/ajax_show_system_status.cgi",
       [](const auto& j, const auto&) {
         EXPECT_FALSE(j.value("model", "").empty()) << j;
         EXPECT_TRUE(j["upTime"].is_object());
       }},
      {14, "/router/wireless_host_dump.cgi",
       [=](const auto& j, const auto& q) {
         list(j, q);
         EXPECT_EQ(q.form.value("ap_id", ""), "1");
         EXPECT_EQ(q.form.value("port_id", ""), "WIFI1");
       }},
      {15, "/app/host_monitor/webs/filter_hosts_dump.cgi", list},
      {16, "/app/host_monitor/webs/get_max_num.cgi",
       [](const auto&, const auto& q) { EXPECT_EQ(q.form.value("current_html", ""), "lan_netviewinfo"); }},
      {17, "/app/host_monitor/webs/interface_conn_speed_show.cgi",
       [](const auto& j, const auto&) { EXPECT_TRUE(j.contains("all_in_byte_speed")) << j; }},
      {18, "/app/host_monitor/webs/igd_host_set_hostname.cgi", object},
      {19, "/app/kz_Orb/webs/kzOrb_dump.cgi", [](const auto& j, const auto&) { EXPECT_TRUE(j.contains("enable")) << j; }},
      {20, "/app/kz_Orb/webs/kzOrb_set.cgi", success},
      {21, "/app/arp_oversee/webs/arp_bind_list_show.cgi", list},
      {22, "/app/arp_oversee/webs/arp_bind_settings.cgi", refused},
      {23, "/app/arp_oversee/webs/arp_defence_show.cgi",
       [](const auto& j, const auto&) { EXPECT_TRUE(j.contains("arp_mode")) << j; }},
      {24, "/app/wifi_mac_filter/web/wireless_mac_filter_show.cgi",
       [](const auto&, const auto& q) { EXPECT_EQ(q.form.value("type", ""), "2"); }},
      {25, "/app/wifi_mac_filter/web/wireless_mac_filter_show.cgi",
       [](const auto&, const auto& q) { EXPECT_EQ(q.form.value("type", ""), "1"); }},
      {26, "/app/qos_limit/webs/qos_xianz_ok_show.cgi",
       [](const auto& j, const auto&) { EXPECT_TRUE(j.contains("max_count")) << j; }},
      {27, "/app/qos_limit/webs/qos_xianz_show.cgi", [](const auto& j, const auto&) { EXPECT_FALSE(j.is_discarded()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    ConsoleRun r = run({"--sim", "fixed", std::to_string(c.row)});
    EXPECT_EQ(r.rc, c.row == 22 ? 1 : 0) << r.out << r.err;
    nlohmann::json record = r.json();
    ASSERT_FALSE(record.is_discarded()) << r.out;
    EXPECT_FALSE(record.is_object() && record.contains("printable")) << r.out;  // every row's record has a JSON form
    // The last request of the path is the row's (the login's router data may
    // have asked for the same page before it).
    auto requests = r.sim().log(c.path);
    ASSERT_FALSE(requests.empty()) << r.err;
    c.check(record, requests.back());
  }
}

TEST_F(ConsoleTest, RowThreeSendsNothing) {
  ConsoleRun r = run({"--sim", "fixed", "3"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("sends nothing"), std::string::npos);
  EXPECT_TRUE(loginOnly(r.paths())) << testing::PrintToString(r.paths());
}

TEST_F(ConsoleTest, RowFiveRefusesWithoutALanRecord) {
  ConsoleRun r = run({"--sim", "fixed", "5"});
  EXPECT_EQ(r.rc, 1);
  auto error = r.json();
  EXPECT_EQ(error.value("type", 0), 2);
  EXPECT_EQ(error.value("code", 0), -1000);
  EXPECT_NE(error.value("message", "").find("lanInfo"), std::string::npos);
  EXPECT_TRUE(r.sim().log("/router/lan_set.cgi").empty());
}

TEST_F(ConsoleTest, RowsZeroAndSixTakeTheirPasswordsFromInput) {
  for (const char* row : {"0", "6"}) {
    ConsoleRun refused = run({"--sim", "fixed", row});
    EXPECT_EQ(refused.rc, 2) << row;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--"), std::string::npos) << refused.err;  // names the option to give
  }
  EXPECT_TRUE(run({"--sim", "fixed", "6"}).sim().log("/router/new_user_pass_set.cgi").empty());

  // The test login, with the simulated router's own password; the value goes
  // encrypted with a random key of the router.
  ConsoleRun login = run({"--sim", "--test-user", "tuser", "--test-password", "simadmin1", "fixed", "0"});
  EXPECT_EQ(login.rc, 0) << login.out << login.err;
  auto logins = login.sim().log("/router/web_login.cgi");
  ASSERT_EQ(logins.size(), 2u);  // the console's own login, then row 0
  EXPECT_NE(logins.back().form.value("pass", ""), "simadmin1");
  EXPECT_GT(logins.back().form.value("pass", "").size(), 32u);

  setenv("VELK_NEW_ADMIN_PASSWORD", "570864219", 1);
  ConsoleRun change = run({"--sim", "fixed", "6"});
  unsetenv("VELK_NEW_ADMIN_PASSWORD");
  EXPECT_EQ(change.rc, 0) << change.out << change.err;
  EXPECT_EQ(change.json(), (nlohmann::json{{"success", true}}));
  EXPECT_EQ(change.sim().routerState().adminPassword, "570864219");
}

TEST_F(ConsoleTest, SendBuildsAnyCommandByClassNameInBothModes) {
  struct Case {
    std::vector<std::string> args;
    const char* server;  // where the request went
    const char* path;
    std::function<void(const ConsoleRun&)> check;
  };
  const std::vector<Case> cases = {
      {{"send", "VELKCGIGetDevIDCommand"}, "router", "/router/get_devid.cgi",
       [](const ConsoleRun& r) { EXPECT_EQ(r.json(), nlohmann::json(r.sim().routerState().deviceId)); }},
      {{"--cloud", "send", "VELKCGIGetDevIDCommand"}, "cloud", nullptr,
       [](const ConsoleRun& r) { EXPECT_EQ(r.json(), nlohmann::json(r.sim().routerState().deviceId)); }},
      {{"--cloud", "send", "VELKCGISystemStatusCommand"}, "cloud", nullptr,
       [](const ConsoleRun& r) { EXPECT_EQ(r.json().value("model", ""), r.sim().routerState().model); }},
      // Parameters lie over the command's own body.
      {{"send", "VELKCGIGetWirelessDeviceCommand", "ap_id=1", "port_id=WIFI1"}, "router", "/router/wireless_host_dump.cgi",
       [](const ConsoleRun& r) {
         EXPECT_TRUE(r.json().is_array()) << r.out;
         auto q = r.sim().log("/router/wireless_host_dump.cgi").at(0);
         EXPECT_EQ(q.form.value("ap_id", ""), "1");
         EXPECT_EQ(q.form.value("port_id", ""), "WIFI1");
       }},
      {{"send", "VELKCGIGetLanCommand", "--parser", "VELKCGIParser"}, "router", "/router/lan_show.cgi",
       [](const ConsoleRun& r) { EXPECT_TRUE(r.json().contains("lan_ip")) << r.out; }},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--sim"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    ConsoleRun r = run(args);
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    bool reached = false;
    int loginPages = 0;  // pages the login step asks once (the router's data) and the command again
    for (const auto& e : r.sim().log()) {
      if (e.server != c.server || (c.path && e.path != c.path)) continue;
      if (!loginOnly({e.path})) {
        reached = true;
      } else if (++loginPages == 2) {
        reached = true;
      }
    }
    EXPECT_TRUE(reached) << r.err;
    c.check(r);
  }
}

TEST_F(ConsoleTest, AFailurePrintsItsTypeCodeAndMessage) {
  ConsoleRun r = run({"--sim", "send", "VELKCGIRandKeyCommand", "key_index=nope"});
  EXPECT_EQ(r.rc, 1);
  auto error = r.json();
  ASSERT_TRUE(error.is_object()) << r.out;
  EXPECT_EQ(error.size(), 3u);
  EXPECT_EQ(error.value("type", 0), 1);
  EXPECT_NE(error.value("code", 0), 0);
  EXPECT_FALSE(error.value("message", "").empty());

  // Usage errors name what is wrong and send nothing.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"send", "VELKNoSuchCommand"},
           {"send", "VELKCGIGetLanCommand", "--parser", "VELKNoSuchParser"},
           {"send", "VELKCGIGetLanCommand", "novalue"},
           {"fixed", "28"},
           {"--bogus", "list"}}) {
    ConsoleRun bad = run(args);
    EXPECT_EQ(bad.rc, 2) << args.back();
    EXPECT_EQ(bad.out, "");
    EXPECT_FALSE(bad.err.empty());
  }
}

TEST_F(ConsoleTest, SignsInToTheAccountListsItsRoutersAndManagesOneThroughTheCloud) {
  // The demo account: the router logged in to is bound to it, then listed.
  ConsoleRun r = run({"--sim", "--account-password", "simpass1", "routers"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  auto list = r.json();
  ASSERT_TRUE(list.is_array() && list.size() == 1u) << r.out;
  EXPECT_EQ(list[0]["rid"], r.sim().routerState().rid);
  EXPECT_EQ(list[0]["bssid"], r.sim().routerState().bssid);
  EXPECT_EQ(list[0]["current"], true);
  EXPECT_EQ(r.sim().log("/webOrb/bind.cgi").size(), 1u);
  EXPECT_EQ(r.sim().log("/request.php").at(0).decrypted["method"], "UserIntf.login");

  // A command in cloud mode goes through the cloud with the account's ticket
  // and the router id of its list; the password comes from the environment.
  setenv("VELK_ACCOUNT_NAME", "simuser", 1);
  setenv("VELK_ACCOUNT_PASSWORD", "simpass1", 1);
  ConsoleRun cloud = run({"--sim", "--cloud", "send", "VELKCGIGetDevIDCommand"});
  ASSERT_EQ(cloud.rc, 0) << cloud.out << cloud.err;
  EXPECT_EQ(cloud.json(), nlohmann::json(cloud.sim().routerState().deviceId));
  auto relayed = cloud.sim().log("/api/router/ugetdevid");
  ASSERT_FALSE(relayed.empty());
  EXPECT_EQ(relayed.back().form["qt"], "simq;simt");
  EXPECT_EQ(relayed.back().form["rid"], cloud.sim().routerState().rid);
  for (const ConsoleRun* run : {&r, &cloud}) {
    EXPECT_EQ(run->out.find("simpass1"), std::string::npos);
    EXPECT_EQ(run->err.find("simpass1"), std::string::npos);
    EXPECT_EQ(run->out.find("simq"), std::string::npos);
    EXPECT_EQ(run->err.find("simq"), std::string::npos);
  }

  // A refused sign-in ends with the service's reason, and nothing is sent to the router through the cloud.
  setenv("VELK_ACCOUNT_PASSWORD", "not-the-password", 1);
  ConsoleRun refused = run({"--sim", "--cloud", "send", "VELKCGIGetDevIDCommand"});
  EXPECT_EQ(refused.rc, 1);
  EXPECT_NE(refused.err.find("did not sign in"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("not-the-password"), std::string::npos);
  EXPECT_TRUE(refused.sim().log("/api/router/ugetdevid").empty());
  unsetenv("VELK_ACCOUNT_NAME");
  unsetenv("VELK_ACCOUNT_PASSWORD");
}

// The account record of a sign-in that the disk does not take: a failure,
// and nothing is done with the account. The record saved before stays.
TEST_F(ConsoleTest, ASignInThatCannotBeKeptIsAFailureAndKeepsTheLastGoodRecord) {
  const std::filesystem::path keychain = SecureItemStore::standard().folder();
  for (const bool savedBefore : {false, true}) {
    SCOPED_TRACE(savedBefore ? "the store's lock file is a folder that cannot be set aside" : "the secure store's folder is a file");
    if (savedBefore) {
      VELKAccount before;
      before.username = "owner";
      before.q = "u=old";
      before.t = "s=old";
      ASSERT_TRUE(VELKDataPersister::sharedInstance().saveAccountInfo(&before));
      // No writer can take the lock (a folder in the lock file's place that
      // cannot be set aside: every aside name is taken): no item can be
      // written, the ones there are read.
      std::filesystem::remove(keychain / ".lock");
      std::filesystem::create_directory(keychain / ".lock");
      for (int n = 1; n <= 999; ++n)
        std::ofstream(keychain / (n == 1 ? std::string(".lock.aside") : ".lock.aside." + std::to_string(n)));
    } else {
      std::filesystem::remove_all(keychain);
      std::ofstream(keychain) << "not a folder";
    }
    ConsoleRun r = run({"--sim", "--account-password", "simpass1", "routers"});
    if (savedBefore) {
      std::filesystem::remove(keychain / ".lock");
      for (int n = 1; n <= 999; ++n)
        std::filesystem::remove(keychain / (n == 1 ? std::string(".lock.aside") : ".lock.aside." + std::to_string(n)));
    } else {
      std::filesystem::remove(keychain);
    }
    EXPECT_EQ(r.rc, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("could not be saved"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("simpass1"), std::string::npos);
    EXPECT_TRUE(r.sim().log("/webOrb/bind.cgi").empty());
    EXPECT_TRUE(r.sim().log("/api/user/getrouterlist").empty());
    // What the next start reads.
    auto saved = VELKDataPersister(SettingsStore::standard(), SecureItemStore::standard()).getAccountInfo();
    EXPECT_EQ(saved ? saved->value("username", "") : "", savedBefore ? "owner" : "");
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
  }
}

// Every command class and parser class declared in the command set's headers
// can be built by name.
TEST_F(ConsoleTest, RegistriesHoldEveryClassOfTheCommandSet) {
  const std::filesystem::path api = std::filesystem::path(VELK_SOURCE_DIR) / "src" / "api";
  const std::regex commandRow(R"(^\s*VELK_API_COMMAND\((\w+),)");
  const std::regex parserRow(R"(^\s*VELK_API_PARSER\((\w+),|^class (\w+Pa(?:r)?ser) : public)");
  std::set<std::string> commands, parsers;
  for (const auto& file : std::filesystem::directory_iterator(api)) {
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, commandRow)) commands.insert(m[1]);
      if (std::regex_search(line, m, parserRow)) parsers.insert(m[1].matched ? m[1] : m[2]);
    }
  }
  ASSERT_GT(commands.size(), 150u);
  EXPECT_EQ(console::registeredCommandCount(), commands.size());
  for (const auto& name : commands) {
    const auto* entry = velk::api::findCommand(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->make(nullptr)->className(), name);
    // Its row names the parser that goes with it, and the console has that
    // parser (and each one it takes for a body value).
    ASSERT_NE(entry->row->parser, nullptr) << name;
    auto pick = console::defaultParser(name);
    EXPECT_TRUE(pick.known);
    EXPECT_EQ(pick.name, entry->row->parser);
    if (!pick.name.empty()) {
      EXPECT_NE(pick.parser, nullptr) << pick.name;
    }
    for (const auto& choice : entry->row->parserWhen) {
      EXPECT_NE(console::makeParser(choice.parser), nullptr) << choice.parser;
    }
  }
  ASSERT_GT(parsers.size(), 60u);
  for (const auto& name : parsers) {
    auto parser = console::makeParser(name);
    ASSERT_NE(parser, nullptr) << name;
    EXPECT_EQ(parser->className(), name);
  }
  // Every fixed request names registered classes.
  for (const auto& row : console::fixedRequests()) {
    if (!*row.command) continue;
    EXPECT_NE(velk::api::findCommand(row.command), nullptr) << row.command;
    EXPECT_NE(console::makeParser(row.parser), nullptr) << row.parser;
  }
}

TEST_F(ConsoleTest, TheRegistryLaysParametersOverTheCommandsOwnBody) {
  const auto* entry = velk::api::findCommand("VELKCGIHostMonitorGetMaxNumCommand");
  ASSERT_NE(entry, nullptr);
  auto body = entry->make(nlohmann::json{{"current_html", "x"}, {"extra", "1"}})->bodys();
  EXPECT_EQ(body.value("current_html", ""), "x");  // over the typed input
  EXPECT_EQ(body.value("action", ""), "get");       // the row's preset stays
  EXPECT_EQ(body.value("extra", ""), "1");
}

struct NoTable {
  int x = 0;
};

TEST_F(ConsoleTest, AResultWithoutAJsonFormIsNamedByItsType) {
  auto printed = console::resultJson(VELKResult(std::make_shared<NoTable>()));
  EXPECT_FALSE(printed.printable);
  EXPECT_NE(printed.typeName.find("NoTable"), std::string::npos) << printed.typeName;
  EXPECT_TRUE(console::resultJson(VELKResult{}).value.is_null());
  EXPECT_EQ(console::resultJson(VELKResult(std::string("t"))).value, nlohmann::json("t"));
}

}  // namespace
}  // namespace velk::test
