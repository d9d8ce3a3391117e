// Touch-to-connect against the simulated router: the start page turns the
// feature on for a signed-in owner (the switch, then the link setting), hands
// over to the guest list, whose pager follows the friends coming and going;
// the menu turns it off again; the state kept per router decides what the
// app centre opens; failures keep the screens where they are.
#include <gtest/gtest.h>

#include "devices/touch_link/touch_link_screens.h"
#include "devices_fixture.h"
#include "session/security_data_persister.h"
#include "settings/app_center.h"
#include "sim/live_world.h"
#include "uikit/popup_presenter.h"

namespace velk::devices_test {
namespace {

// The prefix goes in front of a file name both when the request log is searched and when a fault
// is set, so both match the same router path.
const std::string kQl = "/app/touch_link/webs/";

// Each helper reads the app or the simulated router at the moment it is called. A log or stack
// taken before an action does not grow with it and has to be fetched again afterwards.
class TouchLinkTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    velk::devices::registerTouchLinkScreens();
  }

  // The on/off state is kept under this address. It belongs to the current router, so the tests
  // call loginAsPhone before they ask for it.
  std::string routerMac() const { return VELKQuickLinkBaseViewController::currentRouterMac(); }

  // Uses the current router, so loginAsPhone comes first. Tests that turn the feature on need this
  // step: without it the start button brings up the account sign-in instead.
  void signIn() { signInWithRouter(VELKRouterManager::manager().currentRouter()); }

  // Reads the simulated router's own switch, not what the app believes. The -1 differs from both
  // off (0) and on (1), so a callback that did not run cannot pass for either.
  int simSwitch() {
    int on = -1;
    sim.updateRouter([&](velk::sim::RouterState& r) { on = r.groups["devices"]["touch_link"]["switch"].get<int>(); });
    return on;
  }

  // The start page once its first read of the settings answered.
  std::shared_ptr<VELKQuickLinkStartViewController> showStart() {
    // Waiting for the first load matters because the tests go on to use what it brought, such as
    // config and the kept state. The check is an EXPECT because ASSERT macros cannot be used in a
    // function that returns a value.
    auto start = push(std::make_shared<VELKQuickLinkStartViewController>());
    EXPECT_TRUE(waitFor([&] { return start->loadCount() > 0; }));
    driver.settle();
    return start;
  }

  // Gives null while another screen is on top, so a wait can poll it until the hand-over has
  // happened.
  std::shared_ptr<VELKQuickLinkDeviceListViewController> topList() {
    return std::dynamic_pointer_cast<VELKQuickLinkDeviceListViewController>(driver.topViewController());
  }

  // The requests to a touch-to-connect file, in order, with their form.
  std::vector<velk::sim::LogEntry> requests(const std::string& file) { return sim.log(kQl + file); }
};

// One visit from start to end: each part begins from the state the part before it left, so the
// blocks cannot be reordered.
TEST_F(TouchLinkTest, TurningOnSendsSwitchThenLinkAndTheGuestListPagesTheFriendsFourToAPage) {
  // The friend the router gives no name is one the identification service knows.
  sim.identification().update([](velk::sim::IdentificationState& s) {
    // The record is in place before the list opens, so the lookup can find it. Of its three
    // fields, product_name is the one expected on the label further down.
    s.records["5C:11:22:0B:00:04"] = {{"brand", "Xiaomi"}, {"model", "M2012K11AC"}, {"product_name", "Redmi K40"}};
  });
  loginAsPhone();
  signIn();
  auto start = showStart();
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().quickLinkState(routerMac()), 0) << "the router said off";
  ASSERT_TRUE(driver.tap(start->start_btn));
  ASSERT_TRUE(waitFor([&] { return topList() != nullptr; }));
  auto sw = requests("ql_set_switch.cgi");
  auto link = requests("ql_set_link.cgi");
  // The sizes are asserted before [0] is read. One request each also shows that a single tap did
  // not send anything twice.
  ASSERT_EQ(sw.size(), 1u);
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(sw[0].form.value("switch", ""), "1");
  EXPECT_EQ(link[0].form.value("def", ""), "1");
  EXPECT_LT(sw[0].seq, link[0].seq) << "the link setting only after the switch";
  EXPECT_EQ(simSwitch(), 1);
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().quickLinkState(routerMac()), 1);
  // What the next run reads: the settings file, as a new process reads it.
  SettingsStore::standard().reload();
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().quickLinkState(routerMac()), 1) << "kept for the next run";

  auto list = topList();
  pass(0.4);
  driver.settle();
  // The first visit shows the help once; its close button closes it.
  ASSERT_TRUE(uikit::PopupPresenter::hasPopup(*list));
  // The flag is read while the help is still open: showing it uses up the first visit, not closing
  // it.
  EXPECT_FALSE(VELKSecurityDataPersister::sharedInstance().isFirstUseTesk());
  auto help = std::dynamic_pointer_cast<VELKQuickLinkHelpViewController>(uikit::PopupPresenter::popupViewController(*list));
  ASSERT_TRUE(help);
  const bool tapped = driver.tap(help->closeClickButton());
  ASSERT_TRUE(tapped) << driver.dump();
  pass(1);
  EXPECT_FALSE(uikit::PopupPresenter::hasPopup(*list));

  // Half a second on, going back skips the start page.
  pass(0.5);
  auto stack = driver.visibleNavigationController()->viewControllers();
  EXPECT_EQ(std::count(stack.begin(), stack.end(), std::static_pointer_cast<ui::ViewController>(start)), 0);

  // Two friends at first (one kept by the router, one just come); later six.
  ASSERT_TRUE(waitFor([&] { return list->visitorDevices.size() == 2; }));
  EXPECT_EQ(list->countLabel->text(), "2位朋友");
  EXPECT_EQ(list->listView->alpha(), 1);
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::advance(r, 150); });
  // Counted after the friends changed but before the clock ticks, so the difference below is just
  // the poll those ticks cause.
  const auto polls = requests("ql_get_list.cgi").size();
  tick(VELKQuickLinkBaseViewController::kPollTicks);
  ASSERT_TRUE(waitFor([&] { return list->visitorDevices.size() == 6; }));
  EXPECT_EQ(requests("ql_get_list.cgi").size(), polls + 1) << "one poll per five ticks";
  EXPECT_EQ(list->countLabel->text(), "6位朋友");

  auto pager = list->layoutView;
  const auto& icons = pager->indicators();
  ASSERT_EQ(icons.size(), 6u);
  // Six friends at four to a page need two pages: one full, one with two icons.
  EXPECT_EQ(pager->allPageCount(), 2);
  const double W = pager->bounds().width(), H = pager->bounds().height();
  // Two columns 160 apart with icons 90 wide make the 250, and two rows of 90 make the 180. With W
  // = 375 the left margin is 62.5, cut to 62, so the columns start at 62 and 222. With H = 400, Y0
  // is 110 and the second row starts at 2 * 110 + 90 = 310. The last two icons are shifted by one
  // page width and, being a single row, are centred at (400 - 90) / 2 = 155.
  const double X0 = std::trunc((W - 250) / 2), Y0 = std::trunc((H - 180) / 2);
  const std::vector<ui::Point> expected = {{X0, Y0},          {X0 + 160, Y0},          {X0, 2 * Y0 + 90},
                                           {X0 + 160, 2 * Y0 + 90}, {W + X0, (H - 90) / 2}, {W + X0 + 160, (H - 90) / 2}};
  for (std::size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(icons[i]->frame().origin.x, expected[i].x) << i;
    EXPECT_EQ(icons[i]->frame().origin.y, expected[i].y) << i;
  }
  // Reads the label afresh on each call, because the identified name can arrive after the icon is
  // already shown. The full list of names is collected only once that wait is over.
  auto shownName = [&](std::size_t i) { return icons.at(i)->vistorNameLabel()->text(); };
  EXPECT_TRUE(waitFor([&] { return shownName(4) == "Redmi K40"; }))
      << "a friend the router gives no name is named as the device list names it: " << shownName(4);
  std::vector<std::string> shownNames;
  for (const auto& icon : icons) shownNames.push_back(icon->vistorNameLabel()->text());
  EXPECT_EQ(shownNames[0], "Visitor pad") << "alias before label and name";
  EXPECT_EQ(shownNames[2], "phone") << "the label when there is no alias";
  EXPECT_EQ(shownNames[3], "Lin's laptop");

  // The menu's one entry turns the feature off and goes back to the start page.
  ASSERT_TRUE(driver.tap(list->navigationBar()->rightBarButtonItem()));
  ASSERT_TRUE(list->menuPopover);
  ASSERT_TRUE(driver.selectRow(list->menuContent->tableView(), 0, 0));
  // This compares with the very object that had been taken off the stack, so the list must bring
  // back the same start page, whose config is checked next.
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == start; }));
  EXPECT_EQ(requests("ql_set_switch.cgi").back().form.value("switch", ""), "0");
  EXPECT_EQ(requests("ql_set_link.cgi").back().form.value("def", ""), "0");
  EXPECT_EQ(simSwitch(), 0);
  ASSERT_TRUE(start->config);
  EXPECT_EQ(start->config->switch_set, 0);
  // Counted once the start page is back. Two whole poll periods, ten ticks, then pass without the
  // count moving; a single period could miss a poll by a tick.
  const auto pollsOff = requests("ql_get_list.cgi").size();
  tick(2 * VELKQuickLinkBaseViewController::kPollTicks);
  EXPECT_EQ(requests("ql_get_list.cgi").size(), pollsOff) << "the poll stopped with the feature";
  ASSERT_TRUE(waitFor([&] { return VELKSecurityDataPersister::sharedInstance().quickLinkState(routerMac()) == 0; }));
}

TEST_F(TouchLinkTest, WithoutABoundAccountTheStartPageAsksForTheAccountAndLeavesTheRouterAlone) {
  loginAsPhone();
  auto start = showStart();
  ASSERT_TRUE(driver.tap(start->start_btn));
  driver.settle();
  auto presented = start->presentedViewController();
  ASSERT_TRUE(presented) << "the account sign-in comes up";
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(presented);
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->topViewController()->className(), "VELKRemoteAccountLoginViewController");
  // Checked after the sign-in is up, when the tap has been handled, so an empty log means the tap
  // sent no switch request.
  EXPECT_TRUE(requests("ql_set_switch.cgi").empty());
}

TEST_F(TouchLinkTest, TheAppCentreOpensTheStartPageOrTheListByTheStateKeptForThisRouter) {
  loginAsPhone();
  push(std::make_shared<velk::session_test::PlainScreen>());
  auto centre = std::make_shared<VELKAppCenterViewController>();
  push(centre);
  ASSERT_TRUE(centre->performEntry("goQuickLink"));
  driver.settle();
  EXPECT_EQ(driver.topViewController()->className(), "VELKQuickLinkStartViewController");
  // Popping returns to the app centre, which stays on the stack so that the same entry can be
  // performed again under another kept state.
  driver.visibleNavigationController()->popViewController(false);
  driver.settle();

  // On for this router: the list, which first reads the state; the router says
  // on, so the poll starts.
  sim.updateRouter([](velk::sim::RouterState& r) { r.groups["devices"]["touch_link"]["switch"] = 1; });
  // The kept state picks the screen, while the router's switch decides whether polling starts, so
  // the test sets both.
  VELKSecurityDataPersister::sharedInstance().setQuickLinkState(1, routerMac());
  // Otherwise the first-visit help would come up over the list.
  VELKSecurityDataPersister::sharedInstance().setFirstUseTesk(false);
  ASSERT_TRUE(centre->performEntry("goQuickLink"));
  driver.settle();
  auto list = topList();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->shouldCheckState);
  ASSERT_TRUE(waitFor([&] { return !requests("ql_get_list.cgi").empty(); }));
  driver.visibleNavigationController()->popViewController(false);
  driver.settle();

  // Kept for another router only: the start page.
  VELKSecurityDataPersister::sharedInstance().setQuickLinkState(1, "00:00:00:00:00:01");
  // The current router's state was set to 1 above, yet the start page is expected: the state
  // written for another address has taken its place.
  ASSERT_TRUE(centre->performEntry("goQuickLink"));
  driver.settle();
  EXPECT_EQ(driver.topViewController()->className(), "VELKQuickLinkStartViewController");
}

TEST_F(TouchLinkTest, AListOpenedWhileTheRouterSaysOffHandsOverToTheStartPageAfterTwoSeconds) {
  loginAsPhone();
  VELKSecurityDataPersister::sharedInstance().setFirstUseTesk(false);
  auto below = push(std::make_shared<velk::session_test::PlainScreen>());
  auto list = std::make_shared<VELKQuickLinkDeviceListViewController>();
  // Makes the list read the router's settings before it polls. The app centre sets the same flag
  // when it opens the list.
  list->setShouldCheckState(true);
  push(list);
  ASSERT_TRUE(waitFor([&] { return !requests("ql_get_conf.cgi").empty(); }));
  driver.settle();
  EXPECT_TRUE(showsText(VELKQuickLinkDeviceListViewController::kStateReading));
  // The two checks stand on either side of the limit: 1 s is within the two seconds, 1 + 1.5 = 2.5
  // s is past them.
  pass(1);
  EXPECT_EQ(driver.topViewController(), list) << "the reading stays for 2 s";
  pass(1.5);
  driver.settle();
  auto start = std::dynamic_pointer_cast<VELKQuickLinkStartViewController>(driver.topViewController());
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->shouldHideLoading);
  auto stack = driver.visibleNavigationController()->viewControllers();
  // The size is unsigned, so with fewer than two screens the index size() - 2 would wrap round to
  // a huge number.
  ASSERT_GE(stack.size(), 2u);
  EXPECT_EQ(stack[stack.size() - 2], below) << "the start page stands where the list stood";
  EXPECT_TRUE(requests("ql_get_list.cgi").empty()) << "no poll for a feature that is off";
}

TEST_F(TouchLinkTest, ALinkRequestThatFailsShowsTheMessageRunsNoHookAndKeepsTheNewSwitch) {
  loginAsPhone();
  signIn();
  auto start = showStart();
  ASSERT_TRUE(start->config);
  // Only the link request fails, and only once. The switch request before it succeeds, which
  // leaves the turn-on half done.
  auto fault = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, kQl + "ql_set_link.cgi")
      .withCode(1).hits(1);
  sim.addFault(fault);
  ASSERT_TRUE(driver.tap(start->start_btn));
  ASSERT_TRUE(waitFor([&] { return !requests("ql_set_link.cgi").empty(); }));
  EXPECT_TRUE(waitFor([&] {
    driver.settle();
    return showsText(VELKQuickLinkBaseViewController::kTurnOnFailed);
  }));
  EXPECT_EQ(driver.topViewController(), start) << "no hand-over to the list";
  // The config follows each request on its own: the switch is 1, the link still 0. The kept state
  // stays 0 because it needs both to succeed, so the app centre would still open the start page.
  EXPECT_EQ(start->config->switch_set, 1) << "the router's switch did change";
  EXPECT_EQ(start->config->def_link, 0);
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().quickLinkState(routerMac()), 0);
}

TEST_F(TouchLinkTest, TheHelpShowsItsThreeStepsAndTheBackdropDoesNotCloseIt) {
  loginAsPhone();
  auto start = showStart();
  // Opens the help directly, so the test does not depend on the first-visit flag.
  start->showHelp();
  driver.settle();
  auto help = std::dynamic_pointer_cast<VELKQuickLinkHelpViewController>(uikit::PopupPresenter::popupViewController(*start));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->stepViews.size(), 3u);
  EXPECT_TRUE(showsText("把手机放在路由器上方\n晃动Tesk两次"));
  driver.tapBackdrop(help->contentView());
  // The same second that the close button gets below: a popup still there after it has stayed open
  // and is not merely on its way out.
  pass(1);
  EXPECT_TRUE(uikit::PopupPresenter::hasPopup(*start));
  ASSERT_TRUE(driver.tap(help->closeClickButton()));
  pass(1);
  EXPECT_FALSE(uikit::PopupPresenter::hasPopup(*start));
}

}  // namespace
}  // namespace velk::devices_test
