// The device monitor on the timer loop's ticks (driven by hand), and the
// device adapter's requests as the simulated router receives them.
#include <gtest/gtest.h>

#include "devices/device_adapter.h"
#include "devices/device_monitor.h"
#include "devices_fixture.h"

namespace velk::devices_test {
namespace {

using Json = nlohmann::json;

// The next list request, held by the router until the test lets go of it
// (by clearing the delays).
velk::sim::Fault heldList() {
  return velk::sim::Fault::delay("/app/devices/webs/getdeviceslist.cgi", 600, 1);
}

TEST_F(DevicesTest, TheMonitorSendsOneListRequestPerThreeTicksAndNoneWhileOneIsInFlight) {
  loginAsPhone();
  auto& monitor = VELKDeviceMonitor::monitor();
  std::vector<std::string> calls;
  auto a = monitor.observeDeviceListSuccess([&](const VELKResult&) { calls.push_back("a"); }, {});
  auto b = monitor.observeDeviceListSuccess([&](const VELKResult&) { calls.push_back("b"); }, {});
  sim.clearLog();
  const std::size_t holders = VELKTimerLoop::shareInstance().observerCount();
  monitor.startMonitor();
  monitor.startMonitor();  // running: registered once
  EXPECT_EQ(VELKTimerLoop::shareInstance().observerCount(), holders + 1);

  // The start counts one tick at once: the first request goes out two ticks
  // later. The router holds each answer until the test has seen it in flight
  // (answered at once, it could already be in when a tick's work is done).
  sim.addFault(heldList());
  tick();
  EXPECT_FALSE(monitor.inFlight(kDeviceListObserverKey));
  tick();
  EXPECT_TRUE(monitor.inFlight(kDeviceListObserverKey));
  sim.clearFaults(velk::sim::FaultKind::Delay);
  ASSERT_TRUE(waitFor([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"})) << "one answer, each observer in the order it came";
  EXPECT_EQ(listRequests(), 1u);

  // A slow answer: the ticks meanwhile send nothing; the first tick after it sends again.
  sim.addFault(heldList());
  tick(3);
  ASSERT_TRUE(monitor.inFlight(kDeviceListObserverKey));
  tick(6);
  sim.clearFaults(velk::sim::FaultKind::Delay);
  ASSERT_TRUE(waitFor([&] { return calls.size() == 4; }));
  EXPECT_EQ(listRequests(), 2u) << "no second request while one was in flight";
  tick(3);
  ASSERT_TRUE(waitFor([&] { return calls.size() == 6; }));
  EXPECT_EQ(listRequests(), 3u);

  // An observer added while a request is in flight lets the next tick send another.
  sim.addFault(heldList());
  tick(3);
  ASSERT_TRUE(monitor.inFlight(kDeviceListObserverKey));
  auto c = monitor.observeDeviceListSuccess([&](const VELKResult&) { calls.push_back("c"); }, {});
  tick(3);
  sim.clearFaults(velk::sim::FaultKind::Delay);
  ASSERT_TRUE(waitFor([&] { return listRequests() == 5u && !monitor.inFlight(kDeviceListObserverKey); }));

  // Without observers and with nothing in flight, the key falls silent.
  for (const auto& o : {a, b, c}) monitor.removeDeviceListObserver(o);
  tick(9);
  pass(0.1);
  EXPECT_EQ(listRequests(), 5u);
  EXPECT_EQ(monitor.observerCount(kDeviceListObserverKey), 0u);

  // Stopped and started again: the count starts from zero.
  monitor.stopMonitor();
  EXPECT_EQ(VELKTimerLoop::shareInstance().observerCount(), holders);
  monitor.observeDeviceListSuccess([&](const VELKResult&) { calls.push_back("d"); }, {});
  monitor.startMonitor();
  tick();
  EXPECT_EQ(listRequests(), 5u);
  tick();
  ASSERT_TRUE(waitFor([&] { return calls.back() == "d"; }));
}

TEST_F(DevicesTest, FailuresReachTheObserversThatTakeThemAndAnswersForAnotherRouterAreDropped) {
  loginAsPhone();
  auto& monitor = VELKDeviceMonitor::monitor();
  int failures = 0, answers = 0;
  monitor.observeBlackListSuccess([&](const VELKResult&) { ++answers; }, {});  // takes no failures
  monitor.observeBlackListSuccess([&](const VELKResult&) { ++answers; }, [&](const VELKErrorRef&) { ++failures; });
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/app/devices/webs/getblacklist.cgi")
      .withCode(4020).hits(1);
  sim.addFault(refused);
  monitor.startMonitor();
  tick(2);
  ASSERT_TRUE(waitFor([&] { return failures == 1; }));
  EXPECT_EQ(answers, 0);
  tick(3);
  ASSERT_TRUE(waitFor([&] { return answers == 2; })) << "the key polls again after a failure";

  // The current router changes while a list request is on its way: nobody gets its answer.
  int lists = 0;
  monitor.observeDeviceListSuccess([&](const VELKResult&) { ++lists; }, {});
  sim.addFault(heldList());
  tick(3);
  ASSERT_TRUE(monitor.inFlight(kDeviceListObserverKey));
  auto router = VELKRouterManager::manager().currentRouter();
  router->isLocalMode = false;  // managed through the cloud from now on
  sim.clearFaults(velk::sim::FaultKind::Delay);
  ASSERT_TRUE(waitFor([&] { return !monitor.inFlight(kDeviceListObserverKey); }));
  EXPECT_EQ(lists, 0);
  router->isLocalMode = true;
  tick(3);
  ASSERT_TRUE(waitFor([&] { return lists == 1; })) << "the key goes on polling for the router now current";
}

// What the router receives from each adapter operation (MACs, names and
// speeds are texts; an empty one goes as the empty text, an empty speed not at all).
TEST_F(DevicesTest, TheAdapterSendsTheFormsOfItsOperations) {
  loginAsPhone();
  auto& adapter = VELKDeviceAdapter::adapter();
  const std::string mac = velk::sim::hosts::macOf(1);
  struct Case {
    const char* name;
    std::function<VELKServiceHandlerRef(VELKSuccessBlock, VELKFailureBlock)> send;
    std::string path;
    Json form;          // keys that must be there with these values
    std::vector<std::string> absent;
  };
  const std::string devs = "/app/devices/webs/";
  const std::vector<Case> cases = {
      {"rename", [&](auto ok, auto ko) { return adapter.renameDeviceWithName("书房电脑", mac, ok, ko); },
       devs + "setdevicealias.cgi", {{"mac", mac}, {"name", "书房电脑"}}, {}},
      {"rename with nothing", [&](auto ok, auto ko) { return adapter.renameDeviceWithName("", "", ok, ko); },
       devs + "setdevicealias.cgi", {{"mac", ""}, {"name", ""}}, {}},
      {"limit download 7", [&](auto ok, auto ko) { return adapter.limitDeviceOfMac(mac, "7", "0", ok, ko); },
       devs + "setspeedlimit.cgi", {{"mac", mac}, {"download", "7"}, {"upload", "0"}}, {}},
      {"limit without upload", [&](auto ok, auto ko) { return adapter.limitDeviceOfMac(mac, "20", "", ok, ko); },
       devs + "setspeedlimit.cgi", {{"mac", mac}, {"download", "20"}}, {"upload"}},
      {"limit with nothing", [&](auto ok, auto ko) { return adapter.limitDeviceOfMac("", "", "", ok, ko); },
       devs + "setspeedlimit.cgi", Json::object(), {"mac", "upload", "download"}},
      {"block", [&](auto ok, auto ko) { return adapter.addDeviceToBlackListByMac(mac, ok, ko); },
       devs + "setblacklist.cgi", {{"mac", mac}}, {}},
      {"block nothing", [&](auto ok, auto ko) { return adapter.addDeviceToBlackListByMac("", ok, ko); },
       devs + "setblacklist.cgi", {{"mac", ""}}, {}},
      {"unblock", [&](auto ok, auto ko) { return adapter.removeDeviceFromBlackListByMac(mac, ok, ko); },
       devs + "cancelblacklist.cgi", {{"mac", mac}}, {}},
      {"WAN speed", [&](auto ok, auto ko) { return adapter.getRouterSpeedSuccess(ok, ko); },
       "/app/host_monitor/webs/interface_conn_speed_show.cgi", {{"action", "get"}, {"uiname", "WAN1"}}, {}},
      {"limit rules", [&](auto ok, auto ko) { return adapter.getLimitSpeedListSuccess(ok, ko); },
       "/app/qos_limit/webs/qos_xianz_show.cgi", {{"noneed", "noneed"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.clearLog();
    int done = 0;
    auto handle = c.send([&](const VELKResult&) { ++done; }, [&](const VELKErrorRef&) { ++done; });
    EXPECT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    auto logged = sim.log(c.path);
    ASSERT_EQ(logged.size(), 1u);
    for (const auto& [key, value] : c.form.items()) EXPECT_EQ(logged[0].form.value(key, Json()), value) << key;
    for (const auto& key : c.absent) EXPECT_FALSE(logged[0].form.contains(key)) << key;
  }
  // What a write changed, the next read shows.
  std::shared_ptr<VELKWebOrbDeviceInfo> host;
  adapter.getDeviceListSuccess(
      [&](const VELKResult& r) {
        for (const auto& h : *velkResultAs<VELKWebOrbDeviceList>(r))
          if (h->mac == mac) host = h;
      },
      {});
  ASSERT_TRUE(waitFor([&] { return host != nullptr; }));
  EXPECT_EQ(host->alias, "书房电脑");
  EXPECT_EQ(host->limit_down_speed, "20");
  EXPECT_EQ(host->limit_up_speed, "0");
}

TEST_F(DevicesTest, AListThatIsNoArrayIsAnEmptyResultAndTheSetupCheckStaysLocal) {
  loginAsPhone();
  // Data that is no array: an empty result, not a failure.
  auto shape = velk::sim::Fault::at(velk::sim::FaultKind::WrongShape, "/app/devices/webs/getdeviceslist.cgi")
      .hits(1);
  sim.addFault(shape);
  int successes = 0;
  bool empty = false;
  VELKDeviceAdapter::adapter().getDeviceListSuccess(
      [&](const VELKResult& r) {
        ++successes;
        empty = !velkResultAs<VELKWebOrbDeviceList>(r);
      },
      {});
  ASSERT_TRUE(waitFor([&] { return successes == 1; }));
  EXPECT_TRUE(empty);

  // Managed through the cloud, the first-setup check still asks the router directly.
  auto router = VELKRouterManager::manager().currentRouter();
  signInWithRouter(router);
  router->isLocalMode = false;
  sim.clearLog();
  std::optional<Json> reply;
  VELKDeviceAdapter::adapter().checkRouterInitSuccess([&](const VELKResult& r) { reply = *velkResultAs<Json>(r); },
                                                      {});
  ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
  EXPECT_EQ(sim.log("/router/igd_param_status.cgi").size(), 1u);
  EXPECT_EQ(reply->value("err_no", -1), 0);
}

}  // namespace
}  // namespace velk::devices_test
