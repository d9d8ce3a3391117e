// The simulated router over real HTTP: recognition, login and sessions,
// refusal, random keys and the first setup.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

using RouterTest = SimTest;

TEST_F(RouterTest, ModelQueryAnswersTheRecognitionRecord) {
  auto c = routerClient();
  auto r = c->Get("/webnoauth/model.cgi");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  json reply = body(r);
  EXPECT_EQ(reply["err_no"], 0);
  ASSERT_TRUE(reply["data"].is_array());
  EXPECT_EQ(reply["data"][0]["model"], "HALO8_G7");
  EXPECT_FALSE(reply["data"][0].contains("bind_bssid"));
  // Both checks are for absence, because a plain router must not look like an extender. The second
  // half of the test switches the same simulator over and expects both marks to appear.
  EXPECT_FALSE(r->has_header("Device-Model"));

  // An extender reports the router it belongs to and names itself in a header.
  sim.updateRouter([](RouterState& s) {
    // The flag and the model are set together. For the model "OrbT4_X" the header is expected to
    // say "OrbT4", the part before the underscore, so the two strings must not be compared as
    // equal.
    s.extender = true;
    s.model = "OrbT4_X";
    s.bindBssid = "AA:BB:CC:DD:EE:FF";
  });
  r = c->Get("/webnoauth/model.cgi");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["data"][0]["bind_bssid"], "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(r->get_header_value("Device-Model"), "OrbT4");
}

TEST_F(RouterTest, LoginSetsACookieThatOpensAuthenticatedPaths) {
  auto c = routerClient();
  // encryptForRouter fetches its key through a client of its own, so this login also shows that a
  // key is found by its index and not by the connection it was issued on.
  auto r = post(*c, "/router/web_login.cgi", {{"user", "bryxo"}, {"pass", encryptForRouter("simadmin1")}});
  ASSERT_TRUE(r);
  std::string setCookie = r->get_header_value("Set-Cookie");
  // The suffix ";path=/" is 7 characters long. Without this guard a shorter or missing header
  // would make size() - 7 wrap around and substr throw, and a header of exactly 7 characters would
  // hold no cookie at all.
  ASSERT_GT(setCookie.size(), 7u);
  EXPECT_EQ(setCookie.substr(setCookie.size() - 7), ";path=/");
  EXPECT_EQ(body(r)["err_no"], 0);
  EXPECT_EQ(body(r)["token_id"], sim.routerState().tokenId);
  EXPECT_FALSE(sim.routerState().tokenId.empty());

  std::string cookie = setCookie.substr(0, setCookie.size() - 7);
  r = post(*c, "/router/get_devid.cgi", {{"noneed", "noneed"}}, cookie);
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["devid"], sim.routerState().deviceId);

  // The log keeps what the application sent.
  auto entries = sim.log("/router/get_devid.cgi");
  // The log is asked for one path only, so the key request and the login made above do not count.
  // The exact size also guards the entries[0] accesses below.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].header("Cookie"), cookie);
  EXPECT_EQ(entries[0].body, "noneed=noneed");
}

TEST_F(RouterTest, WrongPasswordsAndUnknownKeyIndexesAreRefused) {
  auto c = routerClient();
  // The forms are built before the loop starts, so the keys they use are issued before the first
  // login is posted. The third case puts 32 characters 'f' where an issued index belongs, and the
  // login must answer it with the same code as a wrong password, so a caller cannot tell the two
  // apart.
  struct Case {
    const char* name;
    std::map<std::string, std::string> form;
  } cases[] = {
      {"wrong password", {{"user", "bryxo"}, {"pass", encryptForRouter("nope")}}},
      {"plain password to a router", {{"user", "bryxo"}, {"pass", "simadmin1"}}},
      {"unknown key index", {{"user", "bryxo"}, {"pass", std::string(32, 'f') + clientCipher.encrypt("simadmin1", "00")}}},
      {"other user", {{"user", "admin"}, {"pass", encryptForRouter("simadmin1")}}},
  };
  for (const auto& cs : cases) {
    auto r = post(*c, "/router/web_login.cgi", cs.form);
    ASSERT_TRUE(r) << cs.name;
    EXPECT_EQ(body(r)["err_no"], sim.config().routerCodes.wrongPassword) << cs.name;
    // A refusal that still set a cookie would hand out a session, so the error code alone is not
    // enough.
    EXPECT_FALSE(r->has_header("Set-Cookie")) << cs.name;
  }
  // An extender takes the password as typed.
  sim.updateRouter([](RouterState& s) { s.extender = true; });
  // This is the same form as the second case above, which was refused. Only the extender flag
  // differs, so it has to be set after the loop.
  auto r = post(*c, "/router/web_login.cgi", {{"user", "bryxo"}, {"pass", "simadmin1"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["err_no"], 0);
}

TEST_F(RouterTest, StaleSessionAndRefusalRedirectToTheirPages) {
  struct Case {
    const char* name;
    bool forbid;
    std::string cookie;
    const char* location;
  } cases[] = {
      {"no cookie", false, "", "/login_pc.htm"},
      {"stale cookie", false, "sid=0123456789abcdef", "/login_pc.htm"},
      {"forbidden", true, "", "/pop_html/forbid.htm"},
  };
  for (const auto& cs : cases) {
    // The flag is written on each pass, false included. The last case leaves it true, and the
    // recognition check after the loop depends on that. That case sends no cookie either, yet
    // expects the forbid page, so refusal is decided before the missing session.
    sim.updateRouter([&](RouterState& s) { s.forbid = cs.forbid; });
    // Each case needs a new client, because following redirects is switched on further down and
    // stays on for that client. A reused one would hide the 302 of the next case.
    auto c = routerClient();
    auto r = post(*c, "/router/get_devid.cgi", {{"noneed", "noneed"}}, cs.cookie);
    ASSERT_TRUE(r) << cs.name;
    EXPECT_EQ(r->status, 302) << cs.name;
    EXPECT_EQ(r->get_header_value("Location"), cs.location) << cs.name;
    // A client that follows the redirect ends on an HTML page.
    c->set_follow_location(true);
    r = post(*c, "/router/get_devid.cgi", {{"noneed", "noneed"}}, cs.cookie);
    ASSERT_TRUE(r) << cs.name;
    EXPECT_EQ(r->status, 200) << cs.name;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html") << cs.name;
  }
  // The unauthenticated recognition still answers while management is refused.
  auto c = routerClient();
  auto r = c->Get("/webnoauth/model.cgi");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(RouterTest, RandomKeysAreIssuedAndFoundAgainByIndex) {
  auto c = routerClient();
  std::string randKey = body(post(*c, "/router/get_rand_key.cgi", {}))["rand_key"];
  // The answer is two halves of 32 characters: the index, which travels in clear in front of a
  // ciphertext, and the key itself. The substr calls below rely on this length.
  ASSERT_EQ(randKey.size(), 64u);
  auto again = body(post(*c, "/router/get_rand_key.cgi", {{"key_index", randKey.substr(0, 32)}}));
  EXPECT_EQ(again["rand_key"], randKey);
  auto unknown = body(post(*c, "/router/get_rand_key.cgi", {{"key_index", std::string(32, '0')}}));
  EXPECT_EQ(unknown["err_no"], sim.config().routerCodes.badParameter);
  // A value the router enciphered for the application decrypts with the key of its index.
  std::string value = randKey.substr(0, 32) + clientCipher.encrypt("wifi-key-1", randKey.substr(32));
  auto key = body(post(*c, "/router/get_rand_key.cgi", {{"key_index", value.substr(0, 32)}}))["rand_key"];
  // The lookup returns index and key together, so the first 32 characters are dropped from both
  // the value and the key before deciphering. The conversion to std::string is needed because key
  // is still a JSON value.
  EXPECT_EQ(clientCipher.decrypt(value.substr(32), std::string(key).substr(32)), "wifi-key-1");
}

TEST_F(RouterTest, FirstSetupRunsWithoutALoginUntilTheWifiIsSet) {
  // The reset brings back the state before setup, in which the requests below are accepted without
  // a cookie. It also changes the administrator password, which is why old_password is not the one
  // the other tests use.
  sim.factoryReset();
  auto c = routerClient();
  EXPECT_EQ(body(post(*c, "/router/igd_param_status.cgi", {{"noneed", "noneed"}}))["no_param"], 1);

  std::string fresh = encryptForRouter("newpass88");
  auto r = post(*c, "/router/new_user_pass_set.cgi",
                {{"pwd1", fresh}, {"pwd2", fresh}, {"old_password", encryptForRouter("bryxo")}, {"action", "1"},
                 {"id", "0"}, {"type", "1"}, {"user", "bryxo"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["err_no"], 0);
  EXPECT_EQ(sim.routerState().adminPassword, "newpass88");

  // A no_param of 0 does not end the setup: the Wi-Fi request that follows is still sent without a
  // cookie and must succeed.
  EXPECT_EQ(body(post(*c, "/router/igd_param_status.cgi", {{"noneed", "noneed"}, {"action", "mod"}}))["no_param"], 0);

  // The network name holds a space and an ampersand on purpose. formText sends it as Home%205%266;
  // a bare ampersand would end the field, and the name would arrive as "Home 5".
  r = post(*c, "/router/wireless_base_sec_ap_op.cgi",
           {{"ap_id", "0"}, {"port_id", "WIFI1"}, {"op", "add"}, {"AP_SSID", "Home 5&6"}, {"wire_enable", "1"},
            {"ap_mode", "4"}, {"wpa_key", encryptForRouter("wifipass9")}, {"wpa_mode", "0"},
            {"wpa_tkaes_flag", "0"}, {"wpa_keytime", "3600"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["err_no"], 0);
  RouterState s = sim.routerState();
  EXPECT_EQ(s.ssid, "Home 5&6");
  EXPECT_EQ(s.wpaKey, "wifipass9");
  EXPECT_TRUE(s.initialised);

  // Setup is over: the same request now needs a session.
  r = post(*c, "/router/wireless_base_sec_ap_op.cgi", {{"op", "dump"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  // Logging in with the new password proves that the change made during setup is the one the login
  // checks. The dump then reads the name back through the router instead of from the simulator's
  // state.
  r = post(*c, "/router/wireless_base_sec_ap_op.cgi", {{"op", "dump"}}, login("newpass88"));
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["AP_SSID"], "Home 5&6");
}

TEST_F(RouterTest, PasswordChangeNeedsTheOldPasswordAndMatchingNewOnes) {
  std::string cookie = login("simadmin1");
  auto c = routerClient();
  // Each field makes its own key request, so equal passwords need not arrive as equal text. The
  // router has to decipher both before it compares them.
  auto change = [&](const std::string& p1, const std::string& p2, const std::string& old) {
    return body(post(*c, "/router/new_user_pass_set.cgi",
                     {{"pwd1", encryptForRouter(p1)}, {"pwd2", encryptForRouter(p2)},
                      {"old_password", encryptForRouter(old)}, {"action", "1"}, {"id", "0"}, {"type", "1"},
                      {"user", "bryxo"}},
                     cookie))["err_no"];
  };
  // The order matters. Both refused changes must leave "simadmin1" in force, or the last change,
  // which gives it as the old password, would fail. Each refusal has a single cause, so the two
  // error codes cannot be mixed up.
  EXPECT_EQ(change("a1234567", "a1234567", "wrong"), sim.config().routerCodes.wrongPassword);
  EXPECT_EQ(change("a1234567", "b1234567", "simadmin1"), sim.config().routerCodes.badParameter);
  EXPECT_EQ(sim.routerState().adminPassword, "simadmin1");
  EXPECT_EQ(change("a1234567", "a1234567", "simadmin1"), 0);
  EXPECT_EQ(sim.routerState().adminPassword, "a1234567");
}

TEST_F(RouterTest, FunctionListAndRouterInformation) {
  auto c = routerClient();
  json list = body(post(*c, "/webnoauth/router_function_list.cgi", {}));
  EXPECT_EQ(list["err_no"], 0);
  EXPECT_EQ(list["router"]["model"], "HALO8_G7");
  EXPECT_EQ(list["router"]["fw_ver"], "HALO8_G7R-V1.0.16.32120");
  ASSERT_TRUE(list["plugins"].is_array());
  EXPECT_EQ(list["plugins"][0]["name"], "new_ap_timer");

  // Lack of support is reported as an error number inside a normal JSON reply, so a caller has to
  // read err_no to notice it.
  sim.updateRouter([](RouterState& s) { s.functionListSupported = false; });
  EXPECT_EQ(body(post(*c, "/webnoauth/router_function_list.cgi", {}))["err_no"], 53);

  json info = body(post(*c, "/webOrb/getrouterinfo.cgi", {}, login("simadmin1")));
  EXPECT_EQ(info["data"][0]["model"], "HALO8_G7");
}

TEST_F(RouterTest, ControlPathReadsAndSetsStateAndFaults) {
  auto c = controlClient();
  auto r = c->Post("/__sim/state", R"({"router": {"forbid": true, "ssid": "Lab"}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(sim.routerState().forbid);
  EXPECT_EQ(sim.routerState().ssid, "Lab");
  // A known key with a value of the wrong type and an unknown key are both refused, so a misspelt
  // patch in a test fails loudly instead of doing nothing.
  r = c->Post("/__sim/state", R"({"router": {"forbid": "yes"}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  r = c->Post("/__sim/state", R"({"router": {"no_such_key": 1}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);

  r = c->Post("/__sim/fault", R"({"path": "/webnoauth/model.cgi", "kind": "http500", "times": 1})",
              "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(c->Get("/webnoauth/model.cgi")->status, 500);
  EXPECT_EQ(c->Get("/webnoauth/model.cgi")->status, 200);  // hit once only

  r = c->Get("/__sim/log?path=/webnoauth/model.cgi");
  ASSERT_TRUE(r);
  json log = body(r);
  // Both requests are logged, the one hit by the fault included, and the older comes first: entry
  // 0 holds the 500 and entry 1 the 200.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["status"], 500);
  EXPECT_EQ(c->Post("/__sim/fault", R"({"kind": "sideways"})", "application/json")->status, 400);
}

// One request written by hand on the router port; the whole answer.
std::string rawExchange(int port, const std::string& request) {
  // A plain socket is used because the HTTP client fills in headers such as Host and
  // Content-Length itself, while the callers need requests with two Host lines, with none, or
  // without a length.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  // Any failure here leaves the answer empty, which the callers' status line checks then report. A
  // partly sent request counts as a failure too. MSG_NOSIGNAL keeps a closed connection from
  // ending the test process with SIGPIPE.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // The limit holds for each recv, not for the whole exchange. When it runs out, recv returns
    // -1, the loop ends and whatever has arrived so far is returned.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[4096];
    // Reading stops when the server closes the connection, so requests should carry "Connection:
    // close". Otherwise the call waits until the receive limit runs out.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  return answer;
}

// The control path changes the router at will: no web page may use it.
TEST_F(RouterTest, ControlPathRefusesWebPagesAndTakesBodilessActions) {
  const std::string patch = R"({"router": {"ssid": "Pwned"}})";
  struct Case {
    const char* what;
    httplib::Headers headers;
  } refused[] = {
      {"no X-Velk header (a form or simple request of a page)", {}},
      {"another origin", {{"X-Velk", "1"}, {"Origin", "http://evil.example"}}},
      {"an opaque origin", {{"X-Velk", "1"}, {"Origin", "null"}}},
      {"a rebound host name", {{"X-Velk", "1"}, {"Host", "evil.example:" + std::to_string(sim.routerPort())}}},
  };
  // controlClient would add X-Velk to every request and so spoil the first case, which must be
  // refused for lacking it.
  auto c = routerClient();
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    auto res = c->Post("/__sim/state", r.headers, patch, "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_NE(res->body.find("error"), std::string::npos);
  }
  EXPECT_NE(sim.routerState().ssid, "Pwned");
  EXPECT_EQ(c->Get("/__sim/state", {{"Origin", "http://evil.example"}})->status, 403);
  EXPECT_EQ(c->Get("/__sim/state")->status, 200) << "reads need no header";
  EXPECT_EQ(c->Get("/__sim/state", {{"Host", "localhost:" + std::to_string(sim.routerPort())}})->status, 200);
  EXPECT_EQ(c->Get("/webnoauth/model.cgi", {{"Origin", "http://evil.example"}})->status, 200)
      << "the router's own paths are not concerned";

  // Actions without a body, not even a length: answered, not refused.
  Fault fault;
  fault.path = "/webnoauth/model.cgi";
  sim.addFault(fault);
  // There must be a fault to remove, or the check for an empty list after the clear action would
  // prove nothing.
  ASSERT_EQ(sim.faults().size(), 1u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(sim.routerPort()) + "\r\n";
  for (const char* path : {"/__sim/fault/clear", "/__sim/log/clear"}) {
    SCOPED_TRACE(path);
    std::string answer = rawExchange(sim.routerPort(), std::string("POST ") + path + " HTTP/1.1\r\n" + host +
                                                          "X-Velk: 1\r\nConnection: close\r\n\r\n");
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the whole answer.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  }
  EXPECT_TRUE(sim.faults().empty());
  std::string answer = rawExchange(sim.routerPort(), "DELETE /__sim/fault HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
  EXPECT_EQ(controlClient()->Post("/__sim/fault/clear")->status, 200);
}

// A second Host could name another host to whatever reads the last one.
TEST_F(RouterTest, TheControlPathTakesOneLoopbackHostOnly) {
  const std::string mine = "Host: 127.0.0.1:" + std::to_string(sim.routerPort()) + "\r\n";
  const std::string other = "Host: evil.example\r\n";
  // The foreign host comes second, then first, and the third case has no Host line. Together they
  // catch a check that looks at only the first or only the last value, or that lets a missing one
  // pass.
  for (const std::string& hosts : {mine + other, other + mine, std::string()}) {
    SCOPED_TRACE(hosts);
    std::string answer = rawExchange(sim.routerPort(), "GET /__sim/state HTTP/1.1\r\n" + hosts + "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer.substr(0, 200);
  }
  // The same request with one loopback host succeeds, which shows that the refusals above come
  // from the Host lines alone.
  std::string answer = rawExchange(sim.routerPort(), "GET /__sim/state HTTP/1.1\r\n" + mine + "Connection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);

  // The identification service's listener holds its control path to the same rules.
  const std::string patch = R"({"router": {"ssid": "Pwned"}})";
  answer = rawExchange(sim.identificationPort(),
                       "POST /__sim/state HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\nX-Velk: 1\r\n"
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(patch.size()) +
                           "\r\nConnection: close\r\n\r\n" + patch);
  EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer.substr(0, 200);
  // The request before had the header but two hosts; this one has a single good host but no
  // X-Velk. Each breaks one rule, so both rules are shown to hold on this listener.
  answer = rawExchange(sim.identificationPort(), "POST /__sim/state HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 "Content-Type: application/json\r\nContent-Length: " +
                                                     std::to_string(patch.size()) + "\r\nConnection: close\r\n\r\n" +
                                                     patch);
  EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(sim.routerState().ssid, "Pwned");
}

// Numbers the control path takes are checked: out of range is a 400 and
// changes nothing.
TEST_F(RouterTest, ControlNumbersOutOfRangeAreRefused) {
  // 1e308 is still a finite double, so it parses and only a range check can stop it. 4294967296 is
  // 2^32, which would become 0 if cut to 32 bits. The case with "enabled" pairs a valid value with
  // a bad one: the whole request must be refused, not applied halfway.
  struct Case {
    const char* path;
    const char* body;
  } refused[] = {
      {"/__sim/world", R"({"advance": 1e308})"},
      {"/__sim/world", R"({"advance": -1})"},
      {"/__sim/world", R"({"enabled": true, "fault": "cable", "for": 1e308})"},
      {"/__sim/world", R"({"fault": "cable", "for": "soon"})"},
      {"/__sim/state", R"({"router": {"uptime": 1e308}})"},
      {"/__sim/state", R"({"router": {"uptime": -86400}})"},
      {"/__sim/state", R"({"router": {"restart_seconds": 1e300}})"},
      {"/__sim/state", R"({"router": {"json_login_failures": 1e10}})"},
      {"/__sim/state", R"({"router": {"ios_fu": 0.5}})"},
      {"/__sim/fault", R"({"kind": "delay", "seconds": 1e308})"},
      {"/__sim/fault", R"({"kind": "error_code", "code": 4294967296})"},
      {"/__sim/fault", R"({"kind": "html", "times": 1e10})"},
      {"/__sim/account/settings", R"({"captcha_after_failures": 1e12})"},
  };
  auto c = controlClient();
  // The snapshots can be compared for equality after the loop because the living world is off by
  // default, so its clock does not move in between. If a refused request had switched it on, the
  // comparison would fail.
  const json worldBefore = body(c->Get("/__sim/world"));
  const json before = body(c->Get("/__sim/state"));
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.path) + " " + r.body);
    auto res = c->Post(r.path, r.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
  }
  EXPECT_EQ(body(c->Get("/__sim/state")), before);
  EXPECT_EQ(body(c->Get("/__sim/world")), worldBefore);
  EXPECT_TRUE(sim.faults().empty());
  EXPECT_EQ(sim.account().state().captchaAfterFailures, 3);

  // A clock left huge in the state itself still gives a router run time of
  // whole, positive days.
  ASSERT_EQ(c->Post("/__sim/state", R"({"router": {"groups": {"live": {"clock": 1e308, "base_uptime": 1e308}}}})",
                    "application/json")
                ->status,
            200);
  // Advancing by 0 makes the world work from the stored values without adding time. Unlimited,
  // 1e308 + 1e308 overflows a double to infinity, which has no valid conversion to a whole number
  // of days.
  ASSERT_EQ(c->Post("/__sim/world", R"({"advance": 0})", "application/json")->status, 200);
  const json status = body(post(*routerClient(), "/router/ajax_show_system_status.cgi", {},
                                login(sim.config().adminPassword)));
  ASSERT_TRUE(status.contains("up_time")) << status.dump();
  EXPECT_GE(status["up_time"]["day"].get<long long>(), 0);
  // Twice the limit leaves room for the two stored parts, clock and base_uptime, at
  // kMaxControlSeconds each.
  EXPECT_LE(sim.routerState().uptime, 2 * kMaxControlSeconds);
}

}  // namespace
}  // namespace velk::sim::test

namespace velk::sim::test {
namespace {

TEST_F(RouterTest, MalformedInputGetsClearAnswers) {
  auto c = controlClient();
  // The body packs several defects into one form: escapes that decode to bytes that are not UTF-8,
  // a percent sign without digits, an empty pair, a pair without a name and a lone percent sign.
  // The router must still answer with its own error code.
  auto r = c->Post("/router/get_rand_key.cgi", "key_index=%FF%FE%&&=&%", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["err_no"], sim.config().routerCodes.badParameter);
  r = c->Post("/home1/", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  // The client sends X-Velk, so this 400 is about the body; without the header the answer would be
  // 403 before the text mattered.
  r = c->Post("/__sim/state", "not json", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  // The log still reads as JSON although a request held bytes that are not UTF-8.
  r = c->Get("/__sim/log");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(parseJson(r->body).has_value());
  EXPECT_EQ(c->Get("/no/such.cgi")->status, 404);
}

}  // namespace
}  // namespace velk::sim::test
