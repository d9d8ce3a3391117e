// The living router: its figures follow the world's clock, its failure modes
// show on the router's and the cloud's replies, and the control path drives it.
#include <gtest/gtest.h>

#include <set>

#include "sim/live_world.h"
#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

class LiveWorldTest : public SimTest {
 protected:
  json world(const json& patch) {
    auto c = controlClient();
    auto r = c->Post("/__sim/world", patch.dump(), "application/json");
    EXPECT_TRUE(r);
    if (r) last = r->status;
    return body(r);
  }
  json routerReply(const std::string& path, const std::map<std::string, std::string>& form = {}) {
    auto c = routerClient();
    return body(post(*c, path, form, cookie));
  }
  void SetUp() override {
    SimTest::SetUp();
    cookie = login(sim.config().adminPassword);
  }
  std::string cookie;
  int last = 0;
};

TEST_F(LiveWorldTest, FiguresFollowTheWorldClockAndStayPutWhileItIsOff) {
  // Off by default: the figures are those of the state.
  const json fixedSpeed = routerReply("/app/host_monitor/webs/interface_conn_speed_show.cgi", {{"uiname", "WAN1"}});
  EXPECT_EQ(world({{"advance", 0}}).value("enabled", true), false);

  json w = world({{"enabled", true}});
  EXPECT_EQ(last, 200);
  EXPECT_TRUE(w["enabled"].get<bool>());
  const double up = w["uptime"].get<double>();
  w = world({{"advance", 90}});
  EXPECT_GE(w["clock"].get<double>(), 90);
  EXPECT_GE(w["uptime"].get<double>(), up + 90);
  EXPECT_EQ(w["host_count"].get<long long>(), live::hostCountAt(w["clock"].get<double>()));

  // The router answers the figures of its clock.
  const json speed = routerReply("/app/host_monitor/webs/interface_conn_speed_show.cgi", {{"uiname", "WAN1"}});
  ASSERT_TRUE(speed.contains("all_in_byte_speed")) << speed.dump();
  EXPECT_NE(speed["all_in_byte_speed"], fixedSpeed["all_in_byte_speed"]);
  const json status = routerReply("/router/ajax_show_system_status.cgi");
  EXPECT_GE(status["up_time"]["day"].get<long long>(), 1);

  // Speed and hosts move over a minute and stay within their bounds.
  std::set<long long> hosts;
  for (double t = 0; t < 600; t += 3) {
    const double v = live::downloadSpeedAt(t);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 4.0 * 1024 * 1024);
    hosts.insert(live::hostCountAt(t));
  }
  EXPECT_GE(hosts.size(), 3u);
  EXPECT_NE(live::downloadSpeedAt(3), live::downloadSpeedAt(6));
}

TEST_F(LiveWorldTest, FailureModesShowOnTheRepliesAndEndAfterTheirTime) {
  world({{"enabled", true}});
  world({{"fault", "cable"}, {"for", 30}});
  json link = routerReply("/router/interface_status_show.cgi");
  ASSERT_TRUE(link.is_array());
  EXPECT_EQ(link[0]["WAN1"]["status"], "1");
  EXPECT_FALSE(link[0].contains("WISP"));
  json speed = routerReply("/app/host_monitor/webs/interface_conn_speed_show.cgi", {{"uiname", "WAN1"}});
  EXPECT_EQ(speed["all_in_byte_speed"], "0");
  world({{"advance", 31}});
  EXPECT_EQ(routerReply("/router/interface_status_show.cgi")[0]["WAN1"]["status"], "0");

  world({{"fault", "wan_down"}});
  EXPECT_EQ(routerReply("/router/interface_status_show.cgi")[0]["WAN1"]["status"], "2");

  // Offline for the cloud: the router's own pages still answer; the cloud says -1101.
  bindRouterToDefaultAccount();
  world({{"fault", "offline"}});
  EXPECT_FALSE(sim.routerState().online);
  auto c = cloudClient();
  json reply = body(post(*c, "/api/router/ugetifstatus", {{"rid", sim.routerState().rid}, {"qt", "simq;simt"}}));
  EXPECT_EQ(reply.value("errcode", 0), sim.config().cloudCodes.routerNotOnline) << reply.dump();
  world({{"fault", "none"}});
  EXPECT_TRUE(sim.routerState().online);

  // Refusals of bad requests.
  world({{"fault", "flood"}});
  EXPECT_EQ(last, 400);
  world({{"advance", -1}});
  EXPECT_EQ(last, 400);
  auto rc = controlClient();
  auto bad = rc->Post("/__sim/world", "[", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

}  // namespace
}  // namespace velk::sim::test
