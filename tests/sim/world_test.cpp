// Several simulated devices at once: two routers and an extender, each on its
// own port with its own identity, password, sessions and faults, behind one
// cloud that relays to a device by its router id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/sim_fixture.h"

namespace velk::sim::test {
namespace {

// Starts a set of simulated devices for each fixture test, talks to them over HTTP and compares
// the replies with the state read straight from the simulator. post makes a client for the named
// device, body turns its reply into JSON, and login uses both to get a session cookie that a test
// hands back to post. Tests also change one device, by C++ calls or over the /__sim control path,
// and check that the others stay as they were. The last test stands outside the fixture, because
// its simulators must fail to start.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
  }
  void TearDown() override { sim.stop(); }

  std::unique_ptr<httplib::Client> client(const std::string& device) {
    // A new client each time, so no connection or header carries over from one request to the
    // next.
    auto c = std::make_unique<httplib::Client>("http://" + sim.deviceHost(device));
    c->set_read_timeout(5);
    return c;
  }
  httplib::Result post(const std::string& device, const std::string& path,
                       const std::map<std::string, std::string>& form, const std::string& cookie = {}) {
    auto c = client(device);
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return c->Post(path.c_str(), headers, formText(form), "application/x-www-form-urlencoded; charset=utf-8");
  }
  // A failed request and a body that is not JSON both give null. Reading a field of null with
  // value() throws, so a test that expects an object fails there.
  static json body(const httplib::Result& r) { return r ? parseJson(r->body).value_or(json()) : json(); }

  // Logs in to one device as the application does; the cookie, "" when refused.
  std::string login(const std::string& device, const std::string& password) {
    json key = body(post(device, "/router/get_rand_key.cgi", {}));
    std::string randKey = key.value("rand_key", "");
    // The first 32 characters go back unchanged in front of the password, and the rest is the key
    // that encrypts it. With 32 or fewer there would be no key left, so the login counts as
    // refused.
    if (randKey.size() <= 32) return {};
    std::string pass = randKey.substr(0, 32) + clientCipher.encrypt(password, randKey.substr(32));
    auto r = post(device, "/router/web_login.cgi", {{"user", "bryxo"}, {"pass", pass}});
    if (!r || r->get_header_value("Set-Cookie").empty()) return {};
    std::string cookie = r->get_header_value("Set-Cookie");
    // Only the name=value part goes back to the server; attributes after the first ';' are cut.
    // Without a ';' find gives npos and the whole text is kept.
    return cookie.substr(0, cookie.find(';'));
  }

  // The test framework builds a new fixture for each test, so faults, sessions and patched states
  // do not reach the next one.
  Simulator sim{velk::sim::worldConfig()};
  FieldCipher clientCipher;
};

TEST_F(WorldTest, EachDeviceAnswersWithItsOwnIdentityOnItsOwnPort) {
  EXPECT_EQ(sim.deviceNames(), (std::vector<std::string>{"router-a", "router-b", "extender"}));
  // router-a is the device that routerPort() and routerState() speak of; the others are reached by
  // name.
  EXPECT_EQ(sim.devicePort("router-a"), sim.routerPort());
  EXPECT_NE(sim.devicePort("router-b"), sim.routerPort());
  // An unknown name gives port 0, not an error.
  EXPECT_EQ(sim.devicePort("nobody"), 0);

  struct Case {
    std::string device, model, bindBssid, deviceModelHeader;
  };
  // Only the extender reports the BSSID it is bound to and sends a Device-Model header; for the
  // routers both read as empty.
  for (const auto& c : {Case{"router-a", "HALO8_G7", "", ""}, Case{"router-b", "G8", "", ""},
                        Case{"extender", "OrbT4", "C8:EE:A6:30:40:51", "OrbT4"}}) {
    auto r = client(c.device)->Get("/webnoauth/model.cgi");
    ASSERT_TRUE(r) << c.device;
    json reply = body(r).value("data", json());
    ASSERT_TRUE(reply.is_array() && !reply.empty()) << r->body;
    EXPECT_EQ(reply[0].value("model", ""), c.model);
    EXPECT_EQ(reply[0].value("bind_bssid", ""), c.bindBssid);
    EXPECT_EQ(r->get_header_value("Device-Model"), c.deviceModelHeader);
    auto logged = sim.log("/webnoauth/model.cgi");
    ASSERT_FALSE(logged.empty());
    // The log is shared by the devices, so the newest entry for this path must be the request just
    // made, and its device field tells which one served it.
    EXPECT_EQ(logged.back().device, c.device);
    EXPECT_EQ(logged.back().server, "router");
  }
  // The lookup ignores letter case and takes dashes for colons: the device list gives this address
  // as C8:EE:A6:20:30:41.
  EXPECT_EQ(sim.deviceOfBssid("c8-ee-a6-20-30-41"), "router-b");
  EXPECT_EQ(sim.deviceOfBssid("00:11:22:33:44:55"), "");
}

// Each device keeps its own administrator password and login sessions: a
// cookie of one router opens nothing on the other.
TEST_F(WorldTest, PasswordsAndSessionsArePerDevice) {
  // This refused login must leave no session behind: the count of router B's sessions at the end
  // is 1, from the accepted login alone.
  EXPECT_EQ(login("router-b", sim.config().adminPassword), "") << "router A's password on router B";
  std::string cookieB = login("router-b", "simadmin2");
  ASSERT_FALSE(cookieB.empty());
  std::string cookieA = login("router-a", "simadmin1");
  ASSERT_FALSE(cookieA.empty());

  json devB = body(post("router-b", "/router/get_devid.cgi", {{"noneed", "noneed"}}, cookieB));
  json devA = body(post("router-a", "/router/get_devid.cgi", {{"noneed", "noneed"}}, cookieA));
  EXPECT_EQ(devB.value("devid", ""), sim.deviceState("router-b")->deviceId);
  EXPECT_EQ(devA.value("devid", ""), sim.routerState().deviceId);
  EXPECT_NE(devA.value("devid", ""), devB.value("devid", ""));

  auto crossed = post("router-a", "/router/get_devid.cgi", {{"noneed", "noneed"}}, cookieB);
  ASSERT_TRUE(crossed);
  // The client does not follow redirects unless told to, so the 302 itself is seen here and not
  // the page it leads to.
  EXPECT_EQ(crossed->status, 302) << "router B's cookie is no session on router A";
  EXPECT_EQ(sim.deviceState("router-b")->sessions.size(), 1u);
  EXPECT_EQ(sim.routerState().sessions.size(), 1u);
}

TEST_F(WorldTest, FaultsHitTheNamedDeviceOnly) {
  // The fault is tied to both a path and a device; the same path on the other two must still
  // answer 200.
  auto f = Fault::at(FaultKind::Http500, "/webnoauth/model.cgi").onDevice("router-b");
  sim.addFault(f);
  EXPECT_EQ(client("router-b")->Get("/webnoauth/model.cgi")->status, 500);
  EXPECT_EQ(client("router-a")->Get("/webnoauth/model.cgi")->status, 200);
  EXPECT_EQ(client("extender")->Get("/webnoauth/model.cgi")->status, 200);
  sim.clearFaults();

  // A refused device closes its own listener; the others and their control path answer.
  Fault refuse;
  // No path is given, since this fault acts on the whole listener and not on one request.
  refuse.device = "router-b";
  refuse.kind = FaultKind::Refuse;
  sim.addFault(refuse);
  // The result is empty because no HTTP reply came at all, unlike the fault above, which answered
  // with status 500.
  EXPECT_FALSE(client("router-b")->Get("/webnoauth/model.cgi"));
  EXPECT_EQ(client("router-a")->Get("/webnoauth/model.cgi")->status, 200);
  sim.clearFaults();
  EXPECT_EQ(client("router-b")->Get("/webnoauth/model.cgi")->status, 200) << "the same port again";

  // Over the control path, by name.
  auto c = client("extender");
  c->set_default_headers({{"X-Velk", "1"}});
  // The request goes to the extender's port but names router-a: the control path works on the
  // whole simulator, whichever device's port it is reached through.
  auto r = c->Post("/__sim/fault", R"({"path": "/webnoauth/model.cgi", "device": "router-a", "kind": "html"})",
                   "application/json");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  EXPECT_EQ(body(c->Get("/__sim/fault"))[0].value("device", ""), "router-a");
  // The page does not parse as JSON, so body() gives null.
  EXPECT_TRUE(body(client("router-a")->Get("/webnoauth/model.cgi")).is_null()) << "an HTML page";
  EXPECT_TRUE(body(client("router-b")->Get("/webnoauth/model.cgi")).contains("data"));
}

// The cloud reaches each router by its id and lists every bound router.
TEST_F(WorldTest, TheCloudRelaysToTheDeviceOfTheRouterId) {
  const std::string ridA = sim.routerState().rid, ridB = sim.deviceState("router-b")->rid;
  // Both routers are bound to the first account; the list further down is expected in this same
  // order.
  sim.updateCloud([&](CloudState& c) { c.accounts.at(0).rids = {ridA, ridB}; });
  httplib::Client cloud(sim.cloudBase());
  // The simulated cloud's certificate is not checked against the machine's known authorities.
  cloud.enable_server_certificate_verification(false);
  auto ask = [&](const std::string& path, const std::string& rid) {
    return body(cloud.Post(path.c_str(), formText({{"rid", rid}, {"qt", "simq;simt"}, {"noneed", "noneed"}}),
                           "application/x-www-form-urlencoded"));
  };
  EXPECT_EQ(ask("/api/router/ugetdevid", ridB)["vdata"].value("devid", ""), sim.deviceState("router-b")->deviceId);
  EXPECT_EQ(sim.log("/api/router/ugetdevid").back().device, "router-b");
  EXPECT_EQ(ask("/api/router/ugetdevid", ridA)["vdata"].value("devid", ""), sim.routerState().deviceId);
  EXPECT_EQ(sim.log("/api/router/ugetdevid").back().device, "router-a");

  sim.updateDevice("router-b", [](RouterState& r) { r.online = false; });
  // An offline router is reported by an error code inside a normal JSON reply. It also stays in
  // the router list below, with is_online "0".
  EXPECT_EQ(ask("/api/router/ugetdevid", ridB).value("errcode", 0), sim.config().cloudCodes.routerNotOnline);

  // The list belongs to the account, so no router id is sent.
  json list = ask("/api/user/getrouterlist", "")["vdata"]["list"];
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0].value("ssid", ""), "Sim-WiFi");
  EXPECT_EQ(list[1].value("ssid", ""), "Sim-WiFi-B");
  EXPECT_EQ(list[1].value("is_online", ""), "0");
}

TEST_F(WorldTest, ControlPathListsAndSetsDevices) {
  auto c = client("router-b");
  c->set_default_headers({{"X-Velk", "1"}});
  json devices = body(c->Get("/__sim/devices"));
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1].value("name", ""), "router-b");
  EXPECT_EQ(devices[1].value("bssid", ""), "C8:EE:A6:20:30:41");
  EXPECT_EQ(devices[1].value("port", 0), sim.devicePort("router-b"));
  EXPECT_TRUE(devices[2].value("extender", false));

  // One patch can set several devices, and the reply carries their new state.
  auto r = c->Post("/__sim/state", R"({"devices": {"router-b": {"ssid": "Attic"}, "router-a": {"ssid": "Hall"}}})",
                   "application/json");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  EXPECT_EQ(sim.deviceState("router-b")->ssid, "Attic");
  EXPECT_EQ(sim.routerState().ssid, "Hall");
  EXPECT_EQ(body(r)["devices"]["router-b"].value("ssid", ""), "Attic");

  // The unknown router-c refuses the whole patch, so the "router" part, valid on its own, is not
  // applied either: router A's name stays "Hall".
  r = c->Post("/__sim/state", R"({"devices": {"router-c": {"ssid": "x"}}, "router": {"ssid": "Lost"}})",
              "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(sim.routerState().ssid, "Hall") << "a refused patch changes nothing";

  ASSERT_TRUE(c->Post("/__sim/factory_reset?device=router-b", "", "application/json"));
  EXPECT_FALSE(sim.deviceState("router-b")->initialised);
  EXPECT_TRUE(sim.routerState().initialised);
}

// Where no device is, a connection is refused at once.
TEST_F(WorldTest, NoDeviceHostRefusesConnections) {
  const std::string host = sim.noDeviceHost();
  ASSERT_FALSE(host.empty());
  httplib::Client c("http://" + host);
  c.set_connection_timeout(2);
  auto r = c.Get("/webnoauth/model.cgi");
  EXPECT_FALSE(r);
  // The error kind matters: a host that accepted and then stayed silent would also give an empty
  // result, but as a read error.
  EXPECT_EQ(r.error(), httplib::Error::Connection);
}

// One spec has a state key that does not exist, the other takes the name router-a, which the main
// router already bears. Both must make start return false with a reason, not run with the bad
// device left out.
TEST(WorldConfigTest, ABadDeviceSpecStopsTheStart) {
  for (const auto& devices : {std::vector<DeviceSpec>{{"router-b", 0, {{"no_such_key", 1}}}},
                              std::vector<DeviceSpec>{{"router-a", 0, json::object()}}}) {
    SimConfig c;
    c.devices = devices;
    Simulator sim(c);
    std::string error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace velk::sim::test
