// The weekly report page against the simulated cloud and its report web host:
// the page gets one setViewData call with the week's figures and is revealed
// a second later; the device id is asked once per router; a cloud error, a
// page that cannot load, a page outside the report host and a report that
// never comes each end in their error display; sharing hands a picture of
// the whole page to the share sheet.
#include <gtest/gtest.h>

#include "core/data_persister.h"
#include "devices/weekly_report_screen.h"
#include "devices_fixture.h"
#include "share/sheet/share_sheet.h"
#include "uikit/popup_presenter.h"

namespace velk::devices_test {
namespace {

class WeeklyReportTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    VELKDataPersister::sharedInstance().removeAllDevIDs();
  }

  std::shared_ptr<VELKWeeklyDataReportViewController> open() {
    return push(std::make_shared<VELKWeeklyDataReportViewController>());
  }

  void fault(const std::string& server, const std::string& path, velk::sim::FaultKind kind, int code = 0) {
    auto f = velk::sim::Fault::at(kind, path).on(server).withCode(code);
    sim.addFault(f);
  }

  std::string pageText(VELKWeeklyDataReportViewController& screen) { return screen.webView()->page().text(); }
  bool showsError(VELKWeeklyDataReportViewController& screen, const std::string& text) {
    return !screen.loadingTextLB()->isHidden() && screen.loadingTextLB()->text() == text && screen.webView()->isHidden();
  }
};

TEST_F(WeeklyReportTest, ThePageGetsOneDataCallAndIsRevealedASecondLater) {
  loginAsPhone();
  signInWithRouter(VELKRouterManager::manager().currentRouter());
  VELKDataPersister::sharedInstance().removeAllDevIDs();
  const auto idRequests = sim.log("/router/get_devid.cgi").size();
  auto screen = open();
  EXPECT_EQ(screen->webURLStr, sim.reportWebBase() + "/client_transcriptst.html");
  EXPECT_FALSE(screen->loadingTextLB()->isHidden());
  EXPECT_EQ(screen->loadingTextLB()->text(), VELKWeeklyDataReportViewController::kLoadingText);
  ASSERT_TRUE(waitFor([&] { return screen->dataCalls() > 0; }));
  EXPECT_FALSE(screen->revealed());
  EXPECT_TRUE(screen->shareBtn->isHidden());
  pass(1.1);
  ASSERT_TRUE(screen->revealed());
  EXPECT_EQ(screen->dataCalls(), 1);
  EXPECT_FALSE(screen->webView()->isHidden());
  EXPECT_FALSE(screen->shareBtn->isHidden());
  EXPECT_TRUE(screen->bgView->isHidden());
  auto* script = screen->webView()->scriptContext();
  ASSERT_TRUE(script);
  EXPECT_EQ(script->consoleLines(), (std::vector<std::string>{"setViewData 1"}));
  const std::string text = pageText(*screen);
  for (const char* figure : {"本周得分：92分", "打败了87%的用户", "运行时间：168小时", "最多同时在线：9台设备",
                             "安全防护：4次", "统计日期：2024-01-08", "tester的路由器"})
    EXPECT_NE(text.find(figure), std::string::npos) << figure << " in " << text;
  EXPECT_EQ(sim.log("/router/get_devid.cgi").size(), idRequests + 1);
  ASSERT_EQ(sim.log("/api/router/getscore").size(), 1u);
  EXPECT_EQ(sim.log("/api/router/getscore")[0].form.value("device_id", ""), sim.routerState().deviceId);

  // The device id is kept for the router: the next visit asks only for the report.
  driver.visibleNavigationController()->popViewController(false);
  driver.settle();
  auto again = open();
  ASSERT_TRUE(waitFor([&] { return again->dataCalls() > 0; }));
  EXPECT_EQ(sim.log("/router/get_devid.cgi").size(), idRequests + 1);
  EXPECT_EQ(sim.log("/api/router/getscore").size(), 2u);

  // Sharing hands a picture of the whole page, and its thumbnail, to the share sheet.
  pass(1.1);
  const double height = again->webView()->frame().height();
  ASSERT_TRUE(driver.tap(again->shareBtn));
  driver.settle();
  auto sheet = std::dynamic_pointer_cast<KZShareCommonViewController>(uikit::PopupPresenter::popupViewController(*again));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->titleStr, "快给小伙伴们分享一下");
  EXPECT_EQ(sheet->info.title, "我的路由器成绩单");
  EXPECT_EQ(sheet->info.desc, "My router beat 87% of users this week");
  ASSERT_GT(sheet->info.image.size(), 8u);
  EXPECT_EQ(sheet->info.image.substr(1, 3), "PNG");
  EXPECT_EQ(sheet->info.thumbnailImage.substr(1, 3), "PNG");
  EXPECT_EQ(again->sharedPicture().size().width, 200);
  EXPECT_EQ(again->webView()->frame().height(), height) << "the page's frame is put back";
  ASSERT_TRUE(driver.tap(sheet->cancelButton()));
  pass(1);
  EXPECT_FALSE(uikit::PopupPresenter::hasPopup(*again));
  // The back arrow leaves the page.
  ASSERT_TRUE(driver.tap(again->navigationBar()->leftBarButtonItem()));
  driver.settle();
  EXPECT_NE(driver.topViewController(), again);
}

TEST_F(WeeklyReportTest, SignedOutTheReportComesWithAnEmptyUserInfo) {
  // The report is asked by the router's device id alone: a phone logged in
  // on the router's Wi-Fi with no account gets it too.
  loginAsPhone();
  ASSERT_FALSE(VELKAccountManager::shareInstance().hasLogin());
  auto screen = open();
  ASSERT_TRUE(waitFor([&] { return screen->dataCalls() > 0; }));
  pass(1.1);
  EXPECT_TRUE(screen->revealed());
  EXPECT_FALSE(showsError(*screen, VELKWeeklyDataReportViewController::kNetworkText));
  const std::string text = pageText(*screen);
  EXPECT_NE(text.find("本周得分：92分"), std::string::npos) << text;
  ASSERT_EQ(sim.log("/api/router/getscore").size(), 1u);
  EXPECT_EQ(sim.log("/api/router/getscore")[0].status, 200);
}

TEST_F(WeeklyReportTest, FailuresEndInTheirErrorDisplay) {
  loginAsPhone();
  signInWithRouter(VELKRouterManager::manager().currentRouter());
  {
    SCOPED_TRACE("a cloud error");
    fault("cloud", "/api/router/getscore", velk::sim::FaultKind::ErrorCode, 3001);
    auto screen = open();
    ASSERT_TRUE(waitFor([&] { return showsError(*screen, VELKWeeklyDataReportViewController::kNetworkText); }));
    EXPECT_EQ(screen->loadingImageView()->image().name(), "data_sumary_err_timeout");
    EXPECT_EQ(screen->dataCalls(), 0);
    sim.clearFaults();
    driver.visibleNavigationController()->popViewController(false);
  }
  {
    SCOPED_TRACE("a page that cannot load");
    fault("cloud", "/client_transcriptst.html", velk::sim::FaultKind::Refuse);
    auto screen = open();
    ASSERT_TRUE(waitFor([&] { return showsError(*screen, VELKWeeklyDataReportViewController::kNetworkText); }));
    sim.clearFaults();
    driver.visibleNavigationController()->popViewController(false);
  }
  {
    SCOPED_TRACE("a report without figures");
    sim.updateRouter([](velk::sim::RouterState& r) {
      r.groups["devices"]["weekly_report"]["router"] = {{"score", 1}};
    });
    auto screen = open();
    ASSERT_TRUE(waitFor([&] { return showsError(*screen, VELKWeeklyDataReportViewController::kNoDataText); }));
    EXPECT_EQ(screen->loadingImageView()->image().name(), "data_sumary_nodata");
    driver.visibleNavigationController()->popViewController(false);
  }
  {
    SCOPED_TRACE("a page elsewhere");
    auto screen = open();
    ASSERT_TRUE(waitFor([&] { return !screen->webView()->isLoading(); }));
    screen->webView()->loadRequest({"http://evil.example/?h=" + sim.reportWebBase(), 1, 30});
    EXPECT_TRUE(showsError(*screen, VELKWeeklyDataReportViewController::kNetworkText));
    EXPECT_EQ(screen->webView()->pageUrl().rfind(sim.reportWebBase(), 0), 0u) << "the report page stays";
    driver.visibleNavigationController()->popViewController(false);
  }
}

TEST_F(WeeklyReportTest, AReportThatNeverComesEndsInTheNetworkErrorAfterFortySeconds) {
  loginAsPhone();
  // The router answers an empty device id: nothing more is asked.
  sim.updateRouter([](velk::sim::RouterState& r) { r.deviceId.clear(); });
  VELKDataPersister::sharedInstance().removeAllDevIDs();
  const auto idRequests = sim.log("/router/get_devid.cgi").size();
  auto screen = open();
  ASSERT_TRUE(waitFor([&] {
    return sim.log("/router/get_devid.cgi").size() > idRequests && !screen->webView()->isLoading();
  }));
  pass(30);
  EXPECT_TRUE(screen->isAnimating());
  EXPECT_FALSE(screen->loadingTextLB()->isHidden());
  pass(11);
  EXPECT_TRUE(showsError(*screen, VELKWeeklyDataReportViewController::kNetworkText));
  EXPECT_FALSE(screen->isAnimating());
  EXPECT_TRUE(sim.log("/api/router/getscore").empty());
}

TEST_F(WeeklyReportTest, WithoutARouterBssidTheNoDataErrorShowsAtOnce) {
  auto screen = open();
  EXPECT_TRUE(showsError(*screen, VELKWeeklyDataReportViewController::kNoDataText));
  EXPECT_TRUE(sim.log("/router/get_devid.cgi").empty());
}

}  // namespace
}  // namespace velk::devices_test
