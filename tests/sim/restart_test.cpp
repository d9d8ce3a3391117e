// The simulated router restarts for real: it goes away for a while (refusing
// connections, forgetting its logins, offline for the cloud) and then answers;
// a factory restore also puts its state back to how it left the factory.
#include <chrono>
#include <thread>

#include "sim/live_world.h"
#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

using RestartTest = SimTest;

TEST_F(RestartTest, RebootTakesTheRouterAwayThenItAnswersAgain) {
  sim.updateRouter([](RouterState& r) { r.restartSeconds = 0.6; });
  bindRouterToDefaultAccount();
  const std::string cookie = login(sim.config().adminPassword);
  ASSERT_FALSE(cookie.empty());
  auto c = routerClient();
  auto r = post(*c, "/router/reboot.cgi", {{"noneed", "noneed"}}, cookie);
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["err_no"], 0);
  ASSERT_TRUE(within(2, [&] { return !c->Get("/webnoauth/model.cgi"); })) << "the router goes away";
  EXPECT_FALSE(sim.routerState().online) << "offline for the cloud";
  EXPECT_TRUE(sim.routerState().sessions.empty());
  ASSERT_TRUE(within(5, [&] { return static_cast<bool>(c->Get("/webnoauth/model.cgi")); })) << "and comes back";
  EXPECT_TRUE(within(2, [&] { return sim.routerState().online; }));
  // The old login is gone: a session path sends the login page.
  auto after = post(*c, "/router/ajax_show_system_status.cgi", {{"noneed", "noneed"}}, cookie);
  ASSERT_TRUE(after);
  const json reply = body(after);
  EXPECT_FALSE(reply.is_object() && reply.value("err_no", -1) == 0) << after->status << " " << after->body;
}

// A scripted application moves the simulator's clock on with its own: a
// 30 s restart is over after 31 s of that clock, at once in real time, and
// the living world has moved on as far.
TEST_F(RestartTest, AnAdvancedClockBringsTheRouterBackAtOnce) {
  sim.updateRouter([](RouterState& r) { r.restartSeconds = 30; });
  const std::string cookie = login(sim.config().adminPassword);
  auto c = routerClient();
  ASSERT_TRUE(post(*c, "/router/reboot.cgi", {{"noneed", "noneed"}}, cookie));
  const auto start = std::chrono::steady_clock::now();
  sim.advanceClock(1);
  EXPECT_FALSE(c->Get("/webnoauth/model.cgi")) << "the router has gone away";
  EXPECT_FALSE(sim.routerState().online);
  sim.advanceClock(28);
  EXPECT_FALSE(c->Get("/webnoauth/model.cgi")) << "still away after 29 s";
  sim.advanceClock(2);
  EXPECT_TRUE(c->Get("/webnoauth/model.cgi")) << "back after 31 s";
  EXPECT_TRUE(sim.routerState().online);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  double worldClock = 0;
  sim.updateRouter([&](RouterState& r) {
    live::setEnabled(r, true, live::realNow());
    worldClock = live::describe(r)["clock"].get<double>();
  });
  sim.advanceClock(45);
  sim.updateRouter([&](RouterState& r) { EXPECT_GE(live::describe(r)["clock"].get<double>(), worldClock + 45); });
}

// The living world takes the clock's seconds however finely they come (a
// scripted application moves the clock in its animations' frames), and has
// taken all of them whenever it is looked at.
TEST_F(RestartTest, TheWorldTakesEveryFrameOfAnAdvancedClock) {
  double start = 0;
  sim.updateRouter([&](RouterState& r) {
    live::setEnabled(r, true, live::realNow());
    start = live::clockOf(r);
  });
  auto worldClock = [&] {
    auto state = sim.deviceState(sim.deviceNames().front());
    return state ? live::clockOf(*state) : -1.0;
  };
  for (int i = 0; i < 30; ++i) sim.advanceClock(1.0 / 60);
  EXPECT_NEAR(worldClock(), start + 0.5, 1e-6) << "the half second it owed is taken when it is looked at";
  for (int i = 0; i < 600; ++i) sim.advanceClock(1.0 / 60);
  EXPECT_NEAR(worldClock(), start + 10.5, 1e-6);
  double viaUpdate = -1;
  sim.advanceClock(0.25);
  sim.updateRouter([&](RouterState& r) { viaUpdate = live::clockOf(r); });
  EXPECT_NEAR(viaUpdate, start + 10.75, 1e-6);
}

TEST_F(RestartTest, FactoryRestoreResetsTheRouter) {
  bindRouterToDefaultAccount();
  sim.updateRouter([](RouterState& r) {
    r.ssid = "Changed";
    r.groups["wireless"] = {{"x", 1}};
  });
  const std::string cookie = login(sim.config().adminPassword);
  auto c = routerClient();
  ASSERT_TRUE(post(*c, "/router/RestoreDefault.cgi", {{"noneed", "noneed"}}, cookie));
  auto s = sim.routerState();
  EXPECT_FALSE(s.initialised);
  EXPECT_EQ(s.adminPassword, sim.config().factoryPassword);
  EXPECT_EQ(s.ssid, RouterState{}.ssid);
  EXPECT_FALSE(s.groups.contains("wireless"));
  EXPECT_EQ(s.groups["system"]["restores"], 1);
  EXPECT_TRUE(sim.cloudState().accounts.at(0).rids.empty()) << "bound to no account";
}

}  // namespace
}  // namespace velk::sim::test
