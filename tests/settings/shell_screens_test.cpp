// The app centre, feedback, About and the share sheet, on the view layer
// against the simulated router and cloud and the share kits' stand-ins.
#include <gtest/gtest.h>

#include "core/app_info_utility.h"
#include "core/module_config.h"
#include "platform/secure_store.h"
#include "platform/settings.h"
#include "settings/about_view_controller.h"
#include "settings/app_center.h"
#include "settings/feedback.h"
#include "platform/strings.h"
#include "settings/settings_fixture.h"
#include "share/sheet/share_sheet.h"
#include "support/pictures/contrast.h"
#include "uikit/popup_presenter.h"

namespace velk::settings_test {
namespace {

using velk::uikit::PopupPresenter;
using velk::localizedString;
using velk::session_test::NotificationLog;

// Pushes settings screens onto a simulated home, works them through the driver, and checks both
// what is drawn and what reached the simulator's log or the share kits. A test first shapes the
// router, cloud or kit state, then opens the screen, because the screen reads that state as it
// loads. ShellScreensTest covers the list, feedback and version screens, while ShareTest adds
// configured share targets and a message to send. The share objects are process-wide singletons,
// so state set on them outlives the statement that set it.
std::vector<std::string> funcs(const std::vector<VELKAppInfo>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.func);
  return out;
}

class ShellScreensTest : public SettingsTest {};

// The seven expected functions come from one storage feature and five plugin names. Both timer
// plugins are present, yet the list holds goNewWiFiTimer and no goWiFiTimer, so the new timer
// takes the place of the old one. The order matters too, since the vectors are compared element by
// element.
TEST_F(ShellScreensTest, AppCentreBuildsItsListFromTheFunctionList) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    r.feature = "local_storage";
    r.plugins = nlohmann::json::array({{{"name", "new_ap_timer"}}, {{"name", "ap_timer"}},
                                       {{"name", "igd_wisp"}, {"feature", "x"}}, {{"name", "touch_link"}},
                                       {{"name", "l2tp_client"}}});
  });
  // The router state has to be in place before this, because the screen builds its list from what
  // the router answers once it is managed locally.
  manageLocally();
  auto s = push<VELKAppCenterViewController>();
  EXPECT_TRUE(waitFor([&] { return !s->appItems.empty(); }));
  driver.settle();
  EXPECT_EQ(funcs(s->appItems), (std::vector<std::string>{"goSpeedTest", "goStorage", "goNewWiFiTimer",
                                                          "goRadioPowerAdjust", "goWiFiChannelSetting",
                                                          "goQuickLink", "goSSH"}));
  EXPECT_EQ(s->appTableView->numberOfRows(0), 7);
  EXPECT_TRUE(s->errorStatusView->isHidden());
  // The header text carries the row count, so it must agree with the 7 rows checked above.
  EXPECT_NE(driver.findFirst(ui::ViewQuery::withText("已安装7个插件工具")), nullptr);
  ASSERT_TRUE(driver.selectRow(s->appTableView, 0, 0));
  driver.settle();
  EXPECT_EQ(driver.topViewController()->className(), "VELKNewSpeedViewController");
}

TEST_F(ShellScreensTest, AppCentreRetriesFiveTimesThenShowsItsErrorView) {
  auto router = manageLocally();
  // Dropping the function list already held by the router object makes the screen ask for it
  // again. With the cached copy in place no request would be needed and the fault below would go
  // unnoticed.
  router->funcListInfo.reset();
  router->funcListInfoErrCode = 0;
  velk::sim::Fault down;
  down.path = "/webnoauth/router_function_list.cgi";
  sim.addFault(down);
  // The log is emptied after the connection is set up, so the counts below start from zero and
  // cover this screen's own requests.
  sim.clearLog();
  auto s = push<VELKAppCenterViewController>();
  EXPECT_TRUE(waitFor([&] { return !s->errorStatusView->isHidden(); }, 60));
  EXPECT_EQ(requests("/webnoauth/router_function_list.cgi").size(), 5u);
  EXPECT_TRUE(s->appTableView->isHidden());
  // The counter is back at zero once the error view shows, so a press on refresh starts from a
  // fresh count.
  EXPECT_EQ(s->retryCount, 0);
  pass(5);
  EXPECT_EQ(requests("/webnoauth/router_function_list.cgi").size(), 5u) << "no more without a press";
  ASSERT_TRUE(driver.tap(s->refreshButton));
  // The router is still failing here, so the sixth request shows that the button really asks
  // again. The fault is lifted only afterwards, and the next press then fills the list and hides
  // the error view.
  EXPECT_TRUE(waitFor([&] { return requests("/webnoauth/router_function_list.cgi").size() == 6u; }));
  sim.clearFaults();
  ASSERT_TRUE(driver.tap(s->refreshButton));
  EXPECT_TRUE(waitFor([&] { return !s->appItems.empty(); }));
  EXPECT_TRUE(s->errorStatusView->isHidden());
}

TEST_F(ShellScreensTest, AppCentreLists) {
  auto s = push<VELKAppCenterViewController>();
  EXPECT_EQ(s->appItems.size(), 12u) << "no router: the full list";
  EXPECT_EQ(s->funcListRequests(), 0);
  EXPECT_EQ(s->appTableView->numberOfRows(0), 12);

  // This builds the list from a version string alone, without a screen or a router. The long
  // version gives nine functions and the short one seven, so the string's length decides whether
  // its number is compared at all.
  auto old = [](const std::string& v) { return funcs(VELKAppCenterViewController::defaultInitsForP1Old(v)); };
  EXPECT_EQ(old("Orb-R1-V1.0.12.30525"),
            (std::vector<std::string>{"goSpeedTest", "goWiFiTimer", "goChildrenMode", "goRadioPowerAdjust",
                                      "goWiFiChannelSetting", "goQuickLink", "goVisitMode", "goLedLightSetting",
                                      "goSSH"}));
  EXPECT_EQ(old("V1.0.14.312").size(), 7u) << "11 characters reach no threshold";

  // The header scrolls away with the list and comes back with it, by the
  // wheel and by a finger.
  driver.settle();
  auto table = s->appTableView;
  const ui::Point middle = table->frameInWindow().center();
  // The header's top is measured against the table's top in window coordinates: 0 means it sits at
  // the top, and a value of minus its own height or less means it is wholly above the visible
  // area.
  auto headerTop = [&] { return table->headerView(0)->frameInWindow().minY() - table->frameInWindow().minY(); };
  ASSERT_TRUE(table->headerView(0));
  EXPECT_EQ(headerTop(), 0);
  // Each pass ends with the list back at offset 0, which is what lets the finger pass start from
  // the same place as the wheel pass.
  for (const bool wheel : {true, false}) {
    SCOPED_TRACE(wheel ? "wheel" : "finger");
    auto move = [&](double dy) { return wheel ? driver.scrollAt(middle, {0, dy}) : driver.dragAt(middle, {0, dy}); };
    EXPECT_TRUE(move(400).moved);
    EXPECT_LE(headerTop(), -table->headerView(0)->frame().height()) << "scrolled away";
    EXPECT_TRUE(move(-400).moved);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(headerTop(), 0) << "back at the top of the list";
  }
}

TEST_F(ShellScreensTest, FeedbackRefusesAnOverlongCommentAndSendsItsBody) {
  auto s = push<VELKFeedbackViewController>();
  auto comment = s->feedbackInput->textView;
  ASSERT_TRUE(driver.focus(comment));
  // The return value is the number of characters accepted, so 240 of 241 means the last one was
  // turned away. The label then reads 0 because it counts what is left, not what was typed.
  EXPECT_EQ(driver.type(std::string(241, 'a')), 240) << "typing stops at 240";
  EXPECT_EQ(s->feedbackInput->countLabel->text(), "0");
  EXPECT_FALSE(driver.paste("b")) << "at the caret, full";
  // Setting the text from code bypasses the limit on typing, which is the way to get an overlong
  // comment into the field. The change handler is then called by hand so the label is worked out
  // again: 241 - 240 gives 1 over.
  comment->setText(std::string(241, 'a'));
  s->feedbackInput->textViewDidChange(*comment);
  EXPECT_EQ(s->feedbackInput->countLabel->text(), "超出1字");
  ASSERT_TRUE(driver.focus(s->textField));
  EXPECT_EQ(driver.type(std::string(51, '1')), 50);
  sim.clearLog();
  s->rightNavItemPressed();
  EXPECT_EQ(toastOn(*s), localizedString("feedback content tip length"));
  // Time is let through before the log is read, so a request sent late would still be caught.
  pass(1);
  EXPECT_TRUE(requests("/api/user/addfeedback").empty());

  comment->setText("路由器很好用");
  s->textField->setText("13800000000");
  s->rightNavItemPressed();
  s->rightNavItemPressed();  // ignored while the first is under way
  // A successful submission pops the screen, so home being on top again marks the end of the
  // request and the cloud's record can be read.
  EXPECT_TRUE(waitFor([&] { return driver.topViewController() == home; }));
  auto sent = sim.cloudState().feedback;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["feedback"], "路由器很好用");
  EXPECT_EQ(sent[0]["app_id"], "2");
  EXPECT_EQ(sent[0]["app_version"], VELKAppInfoUtility::currentBundleVersionString());
  EXPECT_EQ(sent[0]["contact_type"], "1");
  EXPECT_EQ(sent[0]["contact_content"], "13800000000");
  // The version must end six characters after its first dot. With "17.500000" the dot is at index
  // 2, and 2 + 7 = 9 is the string's size.
  EXPECT_EQ(sent[0]["os_version"].get<std::string>().find('.') + 7, sent[0]["os_version"].get<std::string>().size());
}

TEST_F(ShellScreensTest, FeedbackGuards) {
  auto s = push<VELKFeedbackViewController>();
  s->rightNavItemPressed();
  EXPECT_EQ(toastOn(*s), localizedString("feedback content tip"));
  s->feedbackInput->textView->setText("x");
  // A contact field holding just its own prompt text counts as not filled in, so the contact tip
  // appears although the field is not empty. The comment is set first because the empty comment is
  // reported ahead of the contact.
  s->textField->setText(localizedString("contact ways"));
  s->rightNavItemPressed();
  EXPECT_EQ(toastOn(*s), localizedString("feedback telephone tip"));
  auto body = VELKFeedbackViewController::submissionBody("c", "d");
  // Six is the number of fields read back from the cloud in the test above; a field added to the
  // body has to be counted here.
  EXPECT_EQ(body.size(), 6u);
}

TEST_F(ShellScreensTest, AboutShowsTheVersionLineAndOpensTheStatements) {
  auto s = push<VELKAboutViewController>();
  const std::string line = "v" + VELKAppInfoUtility::currentBundleVersionWithBuildNumString();
  EXPECT_NE(line.find(" build"), std::string::npos);
  EXPECT_NE(driver.findFirst(ui::ViewQuery::withText(line)), nullptr) << line;
  ASSERT_TRUE(driver.selectRow(s->tableView, 0, 1));
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), VELKAboutViewController::kOfficialMicroblogURL);
  s->openAgreement();
  driver.settle();
  auto page = std::dynamic_pointer_cast<VELKLicenseAgreementsViewController>(driver.topViewController());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->statementsTextView->text().find("许可协议"), std::string::npos);
  // The text keeps 15 points from both sides and reads.
  auto& textView = *page->statementsTextView;
  // Painting is forced so that the display list holds the current drawing operations. In a view
  // 375 points wide, each one must run from 15 to 360.
  textView.setNeedsDisplay();
  textView.displayIfNeeded();
  ASSERT_FALSE(textView.displayList().empty());
  for (const auto& op : textView.displayList().ops) {
    EXPECT_EQ(op.rect.minX(), 15);
    EXPECT_EQ(op.rect.maxX(), textView.bounds().width() - 15);
  }
  EXPECT_TRUE(velk::test::readableTexts(*page->view()));
}

class ShareTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Each entry gives a label, two images, the target's id and its app id. The sheet's cells
    // follow this order while the executor goes by id, so cell 0 is id 3, cell 1 is id 1 and cell
    // 2 is id 2.
    KZShare::shareInstance().doConfig({{"新浪微博", "share_weibo", "share_weibo_press", 3, "1726305182"},
                                       {"微信朋友", "share_wechat", "share_wechat_press", 1, "wx2c1b5a03d7e4f9c6"},
                                       {"微信朋友圈", "share_wechatfriend", "share_wechatfriend_press", 2, "wx2c1b5a03d7e4f9c6"}});
    sharekit::setOpenURLEntry([](const std::string& url) { return KZShare::shareInstance().handler().handleOpenURL(url); });
    installShareReplyNotices();
    info.title = "周报";
    info.desc = "本周12台设备";
    info.url = "https://127.0.0.1/client_transcriptst.html";
  }
  std::shared_ptr<KZShareCommonViewController> open() {
    auto sheet = ShareCategory::shareMessage(*home, "分享到", info);
    driver.advance(1);
    return sheet;
  }
  // The assertion here ends only this helper when it fails, and the calling test carries on. The
  // half second lets the sheet close or show its refusal before the caller looks.
  void tapTarget(KZShareCommonViewController& sheet, int index) {
    ASSERT_TRUE(driver.tap(sheet.pageBoxView()->allCells().at(static_cast<std::size_t>(index))));
    driver.advance(0.5);
  }
  KZShareInfo info;
};

TEST_F(ShareTest, SheetHandsAWebPageToTheServiceAndKeepsRefusals) {
  EXPECT_EQ(sharekit::ShareKit::messaging().registrations(), 2) << "once per messaging target";
  auto sheet = open();
  EXPECT_EQ(sheet->pageBoxView()->rowInPerPage(), 1);
  tapTarget(*sheet, 2);  // moments feed
  auto& chat = sharekit::ShareKit::messaging();
  ASSERT_TRUE(chat.pending());
  EXPECT_EQ(chat.pending()->kind, "webpage");
  EXPECT_EQ(chat.pending()->url, info.url);
  EXPECT_EQ(chat.pending()->scene, 1);
  EXPECT_EQ(chat.pending()->title, info.desc) << "the moments feed titles the page with the description";
  EXPECT_FALSE(PopupPresenter::hasPopup(*home)) << "handed over: the sheet closes";

  // The service's app answers with a failure: the notice on the key window.
  EXPECT_TRUE(sharekit::answer(sharekit::Service::Messaging, -1));
  EXPECT_NE(driver.findFirst(ui::ViewQuery::withText("微信分享失败")), nullptr);

  chat.setInstalled(false);
  sheet = open();
  tapTarget(*sheet, 1);
  EXPECT_TRUE(PopupPresenter::hasPopup(*home)) << "the sheet stays open";
  // The search is confined to the sheet's content, which proves that the refusal is shown on the
  // open sheet and not on the window, where the failure notice above went.
  EXPECT_NE(driver.findFirst(ui::ViewQuery::withText("您未安装微信或微信版本过低，不支持微信分享！"), sheet->contentView()), nullptr);
  ASSERT_TRUE(driver.tap(sheet->cancelButton()));
  driver.advance(1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
}

// The executor returns nullopt when a kit has taken the request and the message to show when it
// was refused. Calling it directly checks these answers without a sheet.
TEST_F(ShareTest, ExecutorRules) {
  auto& ex = KZShare::shareInstance().executor();
  auto& blog = sharekit::ShareKit::microblog();
  blog.setInstalled(false);
  EXPECT_EQ(ex.shareMessage(3, info), "您未安装新浪微博或微博版本过低，不支持微博分享！");
  EXPECT_FALSE(blog.pending());
  KZShareInfo post = info;
  post.url.clear();
  blog.setInstalled(true);
  // The count is taken after the link share, which did need the check, so only a query made by the
  // plain post could change it.
  const int asked = blog.installQueries();
  EXPECT_EQ(ex.shareMessage(3, post), std::nullopt);
  EXPECT_EQ(blog.installQueries(), asked) << "a plain post needs no installation check";
  EXPECT_EQ(blog.pending()->kind, "post");
  for (int id : {0, 4}) EXPECT_EQ(ex.shareMessage(id, info), "当前不支持分享到此平台！");
  KZShareInfo bare;
  bare.title = "t";
  EXPECT_EQ(ex.shareMessage(1, bare), std::nullopt);
  // With neither link nor picture, the message goes out as text, and the title serves as that
  // text.
  EXPECT_TRUE(sharekit::ShareKit::messaging().pending()->textOnly);
  EXPECT_EQ(sharekit::ShareKit::messaging().pending()->text, "t");
  sharekit::ShareKit::messaging().setRefuseRequests(true);
  EXPECT_EQ(ex.shareMessage(1, bare), "微信分享失败！");
}

TEST_F(ShareTest, MicroblogTokenIsKeptInTheSecureStore) {
  auto& share = KZShare::shareInstance();
  sharekit::ShareKit::microblog().setInstalled(true);
  // A request is made before each answer, as the reply belongs to a share under way. The first
  // reply brings the token and user id, and the next request must carry that token.
  ASSERT_EQ(share.executor().shareMessage(3, KZShareInfo{"t", "d", "", "", {}, "", false}), std::nullopt);
  ASSERT_TRUE(sharekit::answer(sharekit::Service::Microblog, 0, "tok123", "u77"));
  EXPECT_EQ(share.weibo_access_key(), "tok123");
  EXPECT_EQ(share.weibo_user_id(), "u77");
  EXPECT_FALSE(SettingsStore::standard().object(KZShare::kAccessKeyKey)) << "not in the settings store";
  ASSERT_EQ(share.executor().shareMessage(3, info), std::nullopt);
  EXPECT_EQ(sharekit::ShareKit::microblog().pending()->accessToken, "tok123");
  ASSERT_TRUE(sharekit::answer(sharekit::Service::Microblog, 0, "", ""));
  EXPECT_EQ(share.weibo_access_key(), "") << "an empty token clears the stored one";

  // At start-up the core puts them in its encrypted items.
  VELKModueConfig::shareInstance().doConfig();
  share.setWeibo_access_key("secret-token-42");
  EXPECT_EQ(share.weibo_access_key(), "secret-token-42");
  auto raw = SecureItemStore::standard().get(std::string("share ") + KZShare::kAccessKeyKey);
  // The item must exist before its content is searched; otherwise a token that was not stored at
  // all would pass as one not kept in clear.
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("secret-token-42"), std::string::npos) << "not kept in clear";
  // The share object is a singleton, so the token and configuration are cleared for the tests that
  // follow.
  share.resetForTesting();
}

}  // namespace
}  // namespace velk::settings_test
