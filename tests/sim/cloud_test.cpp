// The simulated cloud over HTTPS with the exported CA: ticket and router id
// checks, binding, relays to the router, and the account's own paths.
#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

using CloudTest = SimTest;

// The two requests differ only in the flag given to cloudClient, so the flag alone decides whether
// a reply arrives.
TEST_F(CloudTest, OnlyTheExportedCaIsTrusted) {
  auto trusted = cloudClient(true);
  auto r = post(*trusted, "/api/user/getrouterlist", {{"qt", kQt}});
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  // An httplib result is false when no HTTP reply came back at all, so this expects a failed
  // connection and not an error status.
  auto untrusted = cloudClient(false);
  EXPECT_FALSE(post(*untrusted, "/api/user/getrouterlist", {{"qt", kQt}}));
  // Read in binary so that no byte is translated: the exported file must equal the certificate in
  // memory byte for byte.
  std::ifstream der(sim.caDerPath(), std::ios::binary);
  std::string onDisk((std::istreambuf_iterator<char>(der)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, sim.caDer());
}

TEST_F(CloudTest, TicketAndRouterIdAreChecked) {
  auto c = cloudClient();
  const CloudCodes& codes = sim.config().cloudCodes;
  // The first two cases also name a router that is not bound yet, and still expect loginExpired: a
  // bad ticket is reported ahead of a missing binding.
  const std::string rid = sim.routerState().rid;
  struct Case {
    const char* name;
    std::map<std::string, std::string> form;
    int errcode;
  } cases[] = {
      {"no ticket", {{"rid", rid}}, codes.loginExpired},
      {"wrong ticket", {{"rid", rid}, {"qt", "q;x"}}, codes.loginExpired},
      {"router not bound", {{"rid", rid}, {"qt", kQt}}, codes.routerNotBound},
      {"no router id", {{"qt", kQt}}, codes.routerNotBound},
  };
  // These cases have to run before the binding below; after it, the form of "router not bound" is
  // answered with 0.
  for (const auto& cs : cases) {
    EXPECT_EQ(body(post(*c, "/api/router/ugetrandkey", cs.form))["errcode"], cs.errcode) << cs.name;
  }
  bindRouterToDefaultAccount();
  EXPECT_EQ(body(post(*c, "/api/router/ugetrandkey", {{"rid", rid}, {"qt", kQt}}))["errcode"], 0);
  // The router is bound by now, so the online flag is all that changed since the reply with 0.
  sim.updateRouter([](RouterState& s) { s.online = false; });
  EXPECT_EQ(body(post(*c, "/api/router/ugetrandkey", {{"rid", rid}, {"qt", kQt}}))["errcode"], codes.routerNotOnline);
  // An unknown path fails in the HTTP status, while the refusals above are read from errcode in a
  // JSON body.
  EXPECT_EQ(post(*c, "/api/no/such", {{"qt", kQt}})->status, 404);
}

TEST_F(CloudTest, BindingOnTheRouterThenRelaysThroughTheCloud) {
  auto router = routerClient();
  std::string cookie = login("simadmin1");
  json bound = body(post(*router, "/webOrb/bind.cgi", {{"qt", kQt}}, cookie));
  ASSERT_EQ(bound["err_no"], 0);
  // The ASSERT above comes first because this conversion throws when the reply holds no string
  // here.
  const std::string rid = bound["data"][0]["rid"];
  EXPECT_EQ(rid, sim.routerState().rid);
  EXPECT_EQ(bound["data"][0]["mac"], sim.routerState().mac);
  // A ticket that belongs to no account is refused, and the list of one router read below shows
  // that the earlier binding stands.
  EXPECT_EQ(body(post(*router, "/webOrb/bind.cgi", {{"qt", "x;y"}}, cookie))["err_no"],
            sim.config().routerCodes.bindFailed);

  auto c = cloudClient();
  json list = body(post(*c, "/api/user/getrouterlist", {{"qt", kQt}}));
  ASSERT_EQ(list["vdata"]["list"].size(), 1u);
  EXPECT_EQ(list["vdata"]["list"][0]["rid"], rid);
  // The flag is the string "1", not a number or a boolean.
  EXPECT_EQ(list["vdata"]["list"][0]["is_online"], "1");

  // A relayed command gets the router's own reply inside "vdata".
  json key = body(post(*c, "/api/router/ugetrandkey", {{"rid", rid}, {"qt", kQt}}));
  // Two codes are checked: the outer errcode is the cloud's, the inner err_no the router's.
  EXPECT_EQ(key["errcode"], 0);
  EXPECT_EQ(key["vdata"]["err_no"], 0);
  EXPECT_EQ(std::string(key["vdata"]["rand_key"]).size(), 64u);
  json devid = body(post(*c, "/api/router/ugetdevid", {{"rid", rid}, {"qt", kQt}, {"noneed", "noneed"}}));
  EXPECT_EQ(devid["vdata"]["devid"], sim.routerState().deviceId);
  // Here the form itself names the router's path, in cgi_path. The password that comes back is the
  // one the test logged in with.
  json account = body(post(*c, "/api/router/ucallcgi",
                           {{"rid", rid}, {"qt", kQt}, {"cgi_path", "/private/get_login_account.cgi"}}));
  EXPECT_EQ(account["vdata"]["password"], "simadmin1");
  json pwd = body(post(*c, "/api/router/ugetuserpass", {{"rid", rid}, {"qt", kQt}}));
  EXPECT_EQ(pwd["vdata"]["username"], "bryxo");
  json funcs = body(post(*c, "/api/webnoauth/ugetrouterfunctionlist", {{"rid", rid}, {"qt", kQt}}));
  EXPECT_EQ(funcs["vdata"]["router"]["model"], "HALO8_G7");
  // A cgi_path that is not supported is refused in the cloud's own errcode.
  EXPECT_EQ(body(post(*c, "/api/router/ucallcgi", {{"rid", rid}, {"qt", kQt}, {"cgi_path", "/no/such.cgi"}}))["errcode"],
            sim.config().cloudCodes.notSupported);
  auto relays = sim.log("/api/router/ucallcgi");
  ASSERT_FALSE(relays.empty());
  // Two ucallcgi requests were sent, and entry 0 is the first of them, so the log runs from oldest
  // to newest.
  EXPECT_EQ(relays[0].decrypted["relay"], "/private/get_login_account.cgi");

  json unbound = body(post(*c, "/api/user/unbind", {{"rid", rid}, {"qt", kQt}}));
  EXPECT_EQ(unbound["errcode"], 0);
  EXPECT_EQ(unbound["vdata"]["err_no"], 0);
  // Account 0 is the one that kQt opens; its list of routers held one id until the unbind.
  EXPECT_TRUE(sim.cloudState().accounts[0].rids.empty());
}

TEST_F(CloudTest, PushRegistrationFeedbackAndHonourPage) {
  auto c = cloudClient();
  json reg = body(post(*c, "/api/push/registerapnstoken",
                       {{"qt", kQt}, {"app_id", "velk"}, {"version", "1"}, {"router_ids", "1,2"},
                        {"device_token", "tok1"}, {"silence_start", "0000"}, {"silence_end", "0000"}}));
  EXPECT_EQ(reg["errcode"], 0);
  EXPECT_EQ(reg["vdata"]["err_no"], 0);
  // Registrations are stored under the device token, with the router ids kept as the one string
  // that was sent.
  EXPECT_EQ(sim.cloudState().pushTokens["tok1"]["router_ids"], "1,2");
  EXPECT_EQ(body(post(*c, "/api/push/updateapnstoken",
                      {{"qt", kQt}, {"router_ids", "1"}, {"device_token", "tok1"}, {"silence_start", "2200"},
                       {"silence_end", "0800"}}))["errcode"],
            0);
  // The silence times are looked up by router id "1", not by the device token.
  EXPECT_EQ(sim.cloudState().pushSettings["1"]["silence_start"], "2200");
  EXPECT_EQ(body(post(*c, "/api/push/clearapnstoken", {{"qt", kQt}, {"device_token", "tok1"}}))["errcode"], 0);
  EXPECT_TRUE(sim.cloudState().pushTokens.empty());

  // The text contains both form separators: without escaping, it would arrive as feedback "a" and
  // a second field b. No ticket is sent, and the feedback is still accepted.
  json fb = body(post(*c, "/api/user/addfeedback", {{"feedback", "a&b=c"}, {"app_id", "2"}}));
  EXPECT_EQ(fb["errcode"], 0);
  EXPECT_TRUE(fb.contains("errdesc"));
  EXPECT_EQ(sim.cloudState().feedback[0]["feedback"], "a&b=c");

  json honour = body(c->Post("/honor.php", "", "application/x-www-form-urlencoded"));
  EXPECT_TRUE(honour.contains("img_url"));
  // This page answers with a bare object, without the errcode that the API paths carry.
  EXPECT_FALSE(honour.contains("errcode"));
}

}  // namespace
}  // namespace velk::sim::test
