// Fault injection on both peers.
#include <chrono>
#include <future>
#include <thread>

#include "sim/spoil.h"
#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

using FaultTest = SimTest;

Fault fault(FaultKind kind, std::string path, std::string server = "router") {
  auto f = Fault::at(kind, std::move(path)).on(std::move(server));
  return f;
}

TEST_F(FaultTest, ReplyFaultsPerPath) {
  struct Case {
    const char* name;
    Fault fault;
    std::function<void(const httplib::Result&)> check;
  };
  Fault code = fault(FaultKind::ErrorCode, "/webnoauth/model.cgi");
  code.code = 7;
  Fault spoiled = fault(FaultKind::Spoil, "/webnoauth/model.cgi");
  spoiled.mode = "strings";
  std::vector<Case> cases = {
      {"http 500", fault(FaultKind::Http500, "/webnoauth/model.cgi"),
       [](const httplib::Result& r) { EXPECT_EQ(r->status, 500); }},
      {"html", fault(FaultKind::Html, "/webnoauth/model.cgi"),
       [](const httplib::Result& r) {
         EXPECT_EQ(r->status, 200);
         EXPECT_EQ(r->get_header_value("Content-Type"), "text/html");
       }},
      {"content type", fault(FaultKind::WrongContentType, "/webnoauth/model.cgi"),
       [](const httplib::Result& r) {
         EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
         EXPECT_EQ(body(r)["err_no"], 0);
       }},
      {"error code", code, [](const httplib::Result& r) { EXPECT_EQ(body(r)["err_no"], 7); }},
      {"wrong shape", fault(FaultKind::WrongShape, "/webnoauth/model.cgi"),
       [](const httplib::Result& r) { EXPECT_TRUE(body(r)["data"].is_object()); }},
      {"spoiled, written as it is made", spoiled,
       [](const httplib::Result& r) {
         EXPECT_GT(r->body.size(), spoil::kStringBytes);
         EXPECT_EQ(body(r)["err_no"], 0);
       }},
      {"other path untouched", fault(FaultKind::Http500, "/router/get_devid.cgi"),
       [](const httplib::Result& r) { EXPECT_EQ(r->status, 200); }},
      {"cloud fault leaves the router alone", fault(FaultKind::Http500, "", "cloud"),
       [](const httplib::Result& r) { EXPECT_EQ(r->status, 200); }},
      {"prefix", fault(FaultKind::Http500, "/webnoauth/*"),
       [](const httplib::Result& r) { EXPECT_EQ(r->status, 500); }},
  };
  auto c = routerClient();
  for (const auto& cs : cases) {
    sim.clearFaults();
    sim.addFault(cs.fault);
    auto r = c->Get("/webnoauth/model.cgi");
    ASSERT_TRUE(r) << cs.name;
    SCOPED_TRACE(cs.name);
    cs.check(r);
  }
}

// The simulated router answers uncompressed whatever the reader accepts, as a
// router does: compressing a spoiled megabyte that does not compress (the
// JSON API's sealed replies) cost the server seconds before its first byte.
TEST_F(FaultTest, RepliesAreNotCompressedEvenWhenTheReaderAcceptsIt) {
  auto c = routerClient();
  c->set_decompress(false);
  const httplib::Headers accepting = {{"Accept-Encoding", "br, gzip, deflate"}};
  auto plain = c->Get("/webnoauth/model.cgi", accepting);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(body(plain)["err_no"], 0);
  Fault spoiled = fault(FaultKind::Spoil, "/webnoauth/model.cgi");
  spoiled.mode = "strings";
  sim.addFault(spoiled);
  auto r = c->Get("/webnoauth/model.cgi", accepting);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Encoding"), "");
  EXPECT_GT(r->body.size(), spoil::kStringBytes);
}

TEST(FaultJsonTest, ASpoilFaultNamesAKnownMode) {
  Fault f;
  std::string error;
  EXPECT_FALSE(faultFromJson({{"kind", "spoil"}, {"mode", "sideways"}}, &f, &error));
  EXPECT_NE(error.find("arrays"), std::string::npos) << error;
  EXPECT_FALSE(faultFromJson({{"kind", "spoil"}}, &f, &error));
  ASSERT_TRUE(faultFromJson({{"kind", "spoil"}, {"mode", "deep"}, {"server", "any"}}, &f, &error)) << error;
  EXPECT_EQ(f.kind, FaultKind::Spoil);
  EXPECT_EQ(toJson(f)["mode"], "deep");
}

TEST_F(FaultTest, CloudErrorCodeAndWrongShape) {
  bindRouterToDefaultAccount();
  const std::string rid = sim.routerState().rid;
  auto c = cloudClient();
  Fault code = fault(FaultKind::ErrorCode, "/api/router/ugetrandkey", "cloud");
  code.code = -1010;
  code.data = {{"count", 2}};
  code.times = 1;
  sim.addFault(code);
  json reply = body(post(*c, "/api/router/ugetrandkey", {{"rid", rid}, {"qt", kQt}}));
  EXPECT_EQ(reply["errcode"], -1010);
  EXPECT_EQ(reply["vdata"]["count"], 2);
  EXPECT_EQ(body(post(*c, "/api/router/ugetrandkey", {{"rid", rid}, {"qt", kQt}}))["errcode"], 0);

  sim.addFault(fault(FaultKind::WrongShape, "/api/user/getrouterlist", "cloud"));
  EXPECT_TRUE(body(post(*c, "/api/user/getrouterlist", {{"qt", kQt}}))["vdata"].is_array());
}

TEST_F(FaultTest, DelayOutlastsAShortTimeout) {
  Fault slow = fault(FaultKind::Delay, "/webnoauth/model.cgi");
  slow.seconds = 30;
  sim.addFault(slow);
  auto c = routerClient();
  c->set_read_timeout(std::chrono::milliseconds(300));
  auto started = std::chrono::steady_clock::now();
  auto r = c->Get("/webnoauth/model.cgi");
  EXPECT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Stopping wakes the delayed request at once (TearDown would otherwise wait 30 s).
}

// A tool holds an answer with a long delay while it looks at the client, then
// lets it go by clearing the faults (over the control path, or all delays).
TEST_F(FaultTest, ClearingTheDelaysLetsGoOfHeldRequests) {
  for (bool overControlPath : {true, false}) {
    SCOPED_TRACE(overControlPath ? "control path" : "delays cleared");
    Fault hold = fault(FaultKind::Delay, "/webnoauth/model.cgi");
    hold.seconds = 600;
    hold.times = 1;
    sim.addFault(hold);
    auto c = routerClient();
    c->set_read_timeout(std::chrono::seconds(60));
    auto answer = std::async(std::launch::async, [&] { return c->Get("/webnoauth/model.cgi"); });
    // The fault is used up once the request is held.
    ASSERT_TRUE(within(30, [&] { return sim.faults().empty(); }));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "held";
    if (overControlPath) {
      ASSERT_EQ(controlClient()->Post("/__sim/fault/clear")->status, 200);
    } else {
      sim.clearFaults(FaultKind::Delay);
    }
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto r = answer.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
}

// A clearing that comes after a request took its delay but before it began to
// wait lets it go too: the test clears the delays the moment it sees the fault
// used up, which lands in between now and then; many times over.
TEST_F(FaultTest, ClearingTheDelaysAsARequestTakesOneLetsItGo) {
  auto c = routerClient();
  c->set_read_timeout(std::chrono::seconds(25));
  for (int attempt = 0; attempt < 200; ++attempt) {
    Fault hold = fault(FaultKind::Delay, "/webnoauth/model.cgi");
    hold.seconds = 600;
    hold.times = 1;
    sim.addFault(hold);
    auto answer = std::async(std::launch::async, [&] { return c->Get("/webnoauth/model.cgi"); });
    // Watched without a pause between looks.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!sim.faults().empty() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    sim.clearFaults(FaultKind::Delay);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "still held, attempt " << attempt;
    ASSERT_TRUE(answer.get());
  }
}

TEST_F(FaultTest, RefusePerPathResetsAndRefuseAllClosesTheListener) {
  auto c = routerClient();
  sim.addFault(fault(FaultKind::Refuse, "/router/get_rand_key.cgi"));
  auto r = post(*c, "/router/get_rand_key.cgi", {});
  EXPECT_FALSE(r);
  ASSERT_TRUE(c->Get("/webnoauth/model.cgi"));
  sim.clearFaults();

  sim.addFault(fault(FaultKind::Refuse, ""));
  r = c->Get("/webnoauth/model.cgi");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), httplib::Error::Connection);
  // The cloud still answers, and so does its copy of the control path.
  auto cloud = cloudClient();
  ASSERT_TRUE(cloud->Get("/__sim/info"));
  sim.clearFaults();
  r = c->Get("/webnoauth/model.cgi");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

}  // namespace
}  // namespace velk::sim::test

namespace velk::sim::test {
namespace {

// A second simulator asked for the ports of a running one does not start
// (two listeners on one port would split the requests between them).
TEST_F(FaultTest, FixedPortsInUseAreRefused) {
  for (bool cloudSide : {false, true}) {
    SimConfig config;
    (cloudSide ? config.cloudPort : config.routerPort) = cloudSide ? sim.cloudPort() : sim.routerPort();
    Simulator second(config);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("already in use"), std::string::npos) << error;
  }
  EXPECT_EQ(routerClient()->Get("/__sim/info")->status, 200);
}

}  // namespace
}  // namespace velk::sim::test
