// Push notifications against the simulated router and cloud: the cards one at
// a time, the naming query, the guest's request with its countdown and answer,
// the do-not-disturb screen and its file, the token registration, and event
// pushes of the simulated world reaching the phone over its push service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "api/touch_link_commands.h"
#include "cloud_query/cloud_query_config.h"
#include "cloud_query/identification_fixture.h"
#include "platform/net/push_service_link.h"
#include "session/security_data_persister.h"
#include "platform/remote_notifications.h"
#include "platform/view/text_input.h"
#include "push/push_cards.h"
#include "push/push_handlers.h"
#include "push/push_msg_screen.h"
#include "security/family_watch_screens.h"
#include "security/register_security_screens.h"
#include "session/device_token_engine.h"
#include "session/push_msg_file.h"
#include "settings/settings_fixture.h"
#include "sim/host_population.h"
#include "sim/live_world.h"
#include "sim/push_service.h"
#include "sim/security_world.h"
#include "storage/screens/storage_screens.h"
#include "support/pictures/contrast.h"
#include "uikit/popup_presenter.h"
#include "uikit/screen_busy.h"

namespace velk::push_test {
namespace {

using nlohmann::json;
using uikit::PopupPresenter;

// The queue of push records, the handlers and the identification library are process-wide, so they
// are reset around each test. Tests feed records to the dispatcher and then look at the pop-up on
// the home screen, the queue and the requests the simulated cloud has logged.
class PushFlowTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The identification library as at launch, whatever a test before left of it.
    velk::test::resetIdentificationLibrary();
    cloud_query::setUpAtLaunch();
    VELKPushInfoHolder::shareInstance().resetForTesting();
    push::resetForTesting();
    // The handlers are created after the resets, so each test starts with new ones on an empty
    // queue.
    push_handlers::createHandlers();
    // The do-not-disturb test expects this same token in the requests that register and clear it.
    VELKSecurityDataPersister::sharedInstance().saveDeviceToken("0a1b2c3d");
  }
  // The link to the push service is replaced first: callbacks set by a test may refer to its local
  // variables, which are gone by now. The base fixture comes down last.
  void TearDown() override {
    push::usePushService("", 0, "");
    push::resetForTesting();
    VELKPushInfoHolder::shareInstance().resetForTesting();
    SettingsTest::TearDown();
  }

  // Builds the envelope of a push. The ssid beside data is the router's own; an ssid inside data
  // takes its place on the card, as "Home-5G" does for the USB record.
  static json payload(int type, json data, const std::string& rid = "71860001") {
    return {{"zavo", {{"type", type}, {"rid", rid}, {"ssid", "Home"}, {"data", std::move(data)}}}};
  }
  // The card on the screen the user sees, once shown.
  template <typename Card = VELKPushCardViewController>
  std::shared_ptr<Card> cardShown(double seconds = 10) {
    // Polls until the pop-up on the home screen is a Card. The cast runs afresh on each turn, so a
    // pop-up of another kind counts as none, and after a timeout the result is null; callers must
    // assert on it.
    std::shared_ptr<Card> card;
    waitFor(
        [&] {
          card = std::dynamic_pointer_cast<Card>(PopupPresenter::popupViewController(*home));
          return card != nullptr;
        },
        seconds);
    driver.settle();
    return card;
  }
  // A tap on a card once a person has seen it come (a touch in its first
  // moment is taken as meant for the screen beneath).
  bool tapOnCard(const std::shared_ptr<ui::View>& control) {
    // Without this pause the card would step back and hand the tap to the screen beneath.
    pass(VELKPushHandlerBase::kArrivalGraceSeconds);
    return driver.tap(control);
  }
  // Whether a card (of any kind) is on the home screen.
  bool cardUp() const {
    // The cast to the record card matters: a test may have an ordinary pop-up on the screen, which
    // hasPopup would count as well.
    return std::dynamic_pointer_cast<VELKPushRecordCard>(PopupPresenter::popupViewController(*home)) != nullptr;
  }
  static std::string sentenceOf(const VELKPushCardViewController& card) {
    // A card may set its sentence as attributed or as plain text; the attributed one is taken when
    // there is one.
    auto a = card.deviceIntroduceLabel->attributedText();
    return a ? a->text : card.deviceIntroduceLabel->text();
  }
  // Uses the cards' own formatter, so the tests check where the time stands in a sentence and not
  // how clockTime writes it.
  static std::string hhmm(long long seconds) { return push_cards::clockTime(seconds); }
};

TEST_F(PushFlowTest, CardsComeOneAtATimeAndClosingOneOffersTheNextASecondLater) {
  const long long t = 1700000000;
  // The time is a text here and a number in the next record; both forms must be read.
  VELKPushDispatcher::dispatcher().dispatchPush(
      payload(1, {{"endmac", "5C:11:22:33:44:21"}, {"name", "Pad"}, {"time", std::to_string(t)}}));
  VELKPushDispatcher::dispatcher().dispatchPush(
      payload(16, {{"alias", "Tom"}, {"access_time", t}, {"url_type", 3}, {"ssid", ""}}));
  // Both records are queued by now, yet only the first may have a card.
  auto first = cardShown<VELKNewDeviceJoinViewController>();
  ASSERT_TRUE(first);
  EXPECT_EQ(sentenceOf(*first), "新设备 Pad 于 " + hhmm(t) + " 分上线");
  EXPECT_EQ(first->titleLabel->text(), "新设备上线提醒");
  EXPECT_EQ(first->ssidLabel->text(), "Home") << "the router's Wi-Fi when the event names none";
  // The flag is stored as true while a card is up and goes back to false when it closes.
  EXPECT_TRUE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  EXPECT_TRUE(test::readableTexts(*first->view()));
  EXPECT_TRUE(PopupPresenter::removeBackgroundEvent(*home)) << "backdrop taps do nothing";
  // A record stays in the queue while its card is shown and leaves only after the close, so both
  // still count.
  EXPECT_EQ(VELKPushInfoHolder::shareInstance().queue().size(), 2u);

  ASSERT_TRUE(tapOnCard(first->knownBtn));
  driver.settle();
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  // 0.8 seconds is short of the one-second gap; the wait of one more second below then reaches to
  // 1.8 and must find the second card.
  pass(0.8);
  EXPECT_FALSE(PopupPresenter::hasPopup(*home)) << "the next one a second after the close";
  auto second = cardShown<VELKChildProtectionPushViewController>(1);
  ASSERT_TRUE(second);
  // The url_type 3 of the record gives the words in brackets, and alias gives the name.
  EXPECT_EQ(sentenceOf(*second), " Tom 在 " + hhmm(t) + " 尝试访问儿童黑网(钓鱼、欺诈网站), 已被拦截");
  EXPECT_TRUE(test::readableTexts(*second->view()));
  ASSERT_TRUE(tapOnCard(second->closeClickButton()));
  EXPECT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
}

TEST_F(PushFlowTest, TheNamingQueryAnswersAnEmptyListOnceWithNothing) {
  int answers = 0;
  // 99 is a start value that an empty answer cannot leave behind, so a 0 later proves that the
  // callback ran with an empty list.
  std::size_t named = 99;
  VELKCloudCheckAdapter::doCloudCheck({}, [&](std::vector<__VELKCloudResultItem> items) {
    ++answers;
    named = items.size();
  });
  // The answer must never come from inside the call itself, even when there is nothing to ask the
  // cloud.
  EXPECT_EQ(answers, 0) << "not before the loop turns";
  pass(1);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(named, 0u);
}

TEST_F(PushFlowTest, SentencesOfTheFamily) {
  const json none = json::object();
  // Records without any fields must still give a whole sentence, with general words in place of
  // the name and the time.
  EXPECT_EQ(push_cards::newDeviceSentence(VELKNewDevicePushInfo(none)).text, "有新设备已上线");
  EXPECT_EQ(push_cards::attackSentence(VELKAttackBlockInfo(none)).text,
            "有人刚刚尝试多次连接您的网络，已将其拦截并拉入黑名单.");
  // With neither alias nor name, dev_label names the device; with no time, the sentence says "刚刚"
  // instead of a clock time.
  VELKChildProtectionInfo child(json{{"data", {{"dev_label", "Pad-1"}}}});
  EXPECT_EQ(push_cards::childSentence(child).text, " Pad-1 刚刚尝试访问儿童黑网, 已被拦截");
  for (auto [kind, text] : std::vector<std::pair<int, const char*>>{
           {1, "挂马网站"}, {2, "篡改首页地址"}, {4, "恶意软件下载网址"}, {5, "木马,下载者网址"}, {9, "儿童黑网"}})
    EXPECT_EQ(push_cards::getURLTypeDesc(kind), text);
}

TEST_F(PushFlowTest, ARecordNamingNothingIsNamedByItsMacOrLeavesTheQueueWithoutACard) {
  // Only a MAC is given, and nothing can be found out about it. The record must still leave the
  // queue, or those behind it would wait for ever.
  VELKPushDispatcher::dispatcher().dispatchPush(payload(5, {{"mac", "de:ad:be:ef:00:01"}}));
  ASSERT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }, 15))
      << "an unknown device gets no card and does not block the queue";
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));

  VELKPushDispatcher::dispatcher().dispatchPush(payload(1, {{"endmac", "3C:22:FB:00:00:00"}}));
  auto card = cardShown<VELKNewDeviceJoinViewController>(15);
  ASSERT_TRUE(card);
  // The name comes from the identification, so the test asks only that there is one and then
  // expects that same name in the sentence. The record has no time, so the part with the clock
  // time is left out.
  EXPECT_FALSE(card->deviceInfo->device_name.empty());
  EXPECT_EQ(sentenceOf(*card), "新设备 " + card->deviceInfo->device_name + " 已上线");
}

TEST_F(PushFlowTest, FamilyWatchAndUsbRecordsShowTheirOwnCardsAndAPlainOneWhereNoneIsRegistered) {
  // Registration in the screen factory lasts for the whole process. The plain card can therefore
  // be checked only while no earlier test has registered the real ones; otherwise this part is
  // passed over.
  const bool registered = ui::ScreenFactory::shared().isRegistered("VELKUSBWarningPushViewController");
  if (!registered) {
    VELKPushDispatcher::dispatcher().dispatchPush(payload(17, {{"endmac", "C8:EE:A6:10:20:30"}, {"ssid", "Home-5G"}}));
    auto card = cardShown<VELKPushNoticeViewController>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->titleLabel->text(), "移动磁盘异常提醒");
    EXPECT_EQ(card->ssidLabel->text(), "Home-5G");
    EXPECT_TRUE(test::readableTexts(*card->view()));
    ASSERT_TRUE(tapOnCard(card->knownBtn));
    ASSERT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
    // Registered only after the plain card is closed, so that the same record sent again below
    // shows the difference.
    storage_screens::registerStorageScreens();
    security_screens::registerSecurityScreens();
  }

  VELKPushDispatcher::dispatcher().dispatchPush(payload(17, {{"endmac", "C8:EE:A6:10:20:30"}, {"ssid", "Home-5G"}}));
  auto usb = cardShown<VELKUSBWarningPushViewController>();
  ASSERT_TRUE(usb) << "the storage area's own card";
  EXPECT_EQ(usb->end_ssid, "Home-5G");
  EXPECT_TRUE(test::readableTexts(*usb->view()));
  ASSERT_TRUE(tapOnCard(usb->knownBtn));
  ASSERT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
  // Waits out the one-second gap that follows a closed card before the next record is sent.
  pass(1.2);

  VELKPushDispatcher::dispatcher().dispatchPush(
      payload(15, {{"endmac", "5C:11:22:33:44:21"}, {"name", "Pad"}, {"action_type", 1}, {"time", "1700000000"}}));
  auto watch = cardShown<VELKFamilyWatchPushViewController>();
  ASSERT_TRUE(watch) << "the family watch's own card";
  EXPECT_EQ(watch->deviceInfo.name, "Pad");
  // The whole record must reach the card, not just the name that its sentence needs.
  EXPECT_EQ(watch->deviceInfo.action_type, 1);
  EXPECT_TRUE(test::readableTexts(*watch->view()));
  ASSERT_TRUE(tapOnCard(watch->knownBtn));
  EXPECT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
}

TEST_F(PushFlowTest, AGuestRequestIsReadThroughTheCloudCountedDownAndAnsweredOnce) {
  auto router = manageRemotely();
  std::string error;
  json raised = sim.raiseEvent("", "guest", "5C:11:22:33:44:77", &error);
  ASSERT_TRUE(raised.is_object()) << error;
  // The event carries its rid beside the zavo object, while the dispatcher is given it inside, as
  // payload also builds it.
  json z = raised["zavo"];
  z["rid"] = raised["rid"];
  // From here on the log holds only what the card causes, so the counts below can be exact.
  sim.clearLog();
  VELKPushDispatcher::dispatcher().dispatchPush({{"zavo", z}});
  auto card = cardShown<VELKQuickLinkPushViewController>(15);
  ASSERT_TRUE(card);
  ASSERT_EQ(requests("/api/addon/ugetqlanoulist").size(), 1u);
  // The query must name the router under management by its bound id.
  EXPECT_EQ(requests("/api/addon/ugetqlanoulist")[0].form.value("rid", ""), router->routerBindInfo->routerId);
  // The request starts with 120 seconds, shown as 2 minutes 0 seconds; one second later 119 must
  // read 1 minute 59.
  EXPECT_EQ(card->allowBtn->currentTitle(), "允许上网\n(2分0秒)");
  // knownBtn belongs to the expired state and stays hidden while the request can still be
  // answered.
  EXPECT_TRUE(card->knownBtn->isHidden());
  EXPECT_NE(sentenceOf(*card).find("Tesk了您的路由器，想要连接您的WiFi,是否允许？"), std::string::npos);
  EXPECT_TRUE(test::readableTexts(*card->view()));
  pass(1);
  EXPECT_EQ(card->allowBtn->currentTitle(), "允许上网\n(1分59秒)");

  // The router takes its time over the answer, so that the second tap meets
  // the first answer on its way however busy the machine is.
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "/api/addon/uaddqluser")
      .on("cloud").lasting(1).hits(1);
  sim.addFault(slow);
  ASSERT_TRUE(tapOnCard(card->allowBtn));
  // The tap itself lands, but it must not lead to a second request, since the first answer has not
  // come back yet.
  ASSERT_TRUE(driver.tap(card->notAllowBtn)) << "a second answer while the first is on its way";
  ASSERT_TRUE(waitFor([&] { return !PopupPresenter::hasPopup(*home); }, 15));
  auto answers = requests("/api/addon/uaddqluser");
  // Exactly one answer was sent, and mode 1 is that of allowBtn, the button tapped first.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].form.value("mode", ""), "1");
  EXPECT_EQ(answers[0].form.value("mac", ""), "5C:11:22:33:44:77");
  pass(1.2);
  EXPECT_TRUE(VELKPushInfoHolder::shareInstance().queue().empty());
}

TEST_F(PushFlowTest, AGuestCardCountsDownToItsExpiryAndMakesUpForTimeInTheBackground) {
  auto device = std::make_shared<VELKWebOrbQuickLinkDevice>();
  device->mac = "5C:11:22:33:44:31";
  // One second is left, so the card runs out within the test.
  device->left_time = 1;
  auto card = std::make_shared<VELKQuickLinkPushViewController>();
  // The device is set before the card is presented, so that its first picture already shows the
  // countdown.
  card->setDevice(device);
  card->delegate = home;
  PopupPresenter::presentPopupViewController(*home, card, 1, true);
  driver.settle();
  // Below a minute the minutes are left out, not written as 0.
  EXPECT_EQ(card->allowBtn->currentTitle(), "允许上网\n(1秒)");
  EXPECT_EQ(sentenceOf(*card), "有一台设备Tesk了您的路由器，想要连接您的WiFi,是否允许？");
  // Long enough for the one second to run out and the card to change over to its expired state.
  pass(2.1);
  EXPECT_TRUE(card->hasExpired);
  EXPECT_FALSE(card->knownBtn->isHidden());
  EXPECT_TRUE(card->allowBtn->isHidden());
  EXPECT_EQ(sentenceOf(*card), "有一台设备刚刚想要连接您的WiFi,授权已过期,请重新Tesk连接.");
  // The countdown must stop by itself on expiry; the card is still on the screen at this point.
  EXPECT_FALSE(card->timer()->isValid());

  // 75 is 60 + 15, so 1 minute 15 seconds. 60 is the first value that shows minutes and 59 the
  // last one that does not.
  EXPECT_EQ(VELKWebOrbQuickLinkDevice::formatedLeftTime(75), "1分15秒");
  EXPECT_EQ(VELKWebOrbQuickLinkDevice::formatedLeftTime(60), "1分0秒");
  EXPECT_EQ(VELKWebOrbQuickLinkDevice::formatedLeftTime(59), "59秒");
}

TEST_F(PushFlowTest, AGuestRequestWithoutASignedInAccountIsDropped) {
  manageLocally();
  // The record carries the simulated router's own rid, so a foreign router cannot be the reason
  // why it is dropped.
  VELKPushDispatcher::dispatcher().dispatchPush(
      payload(4, {{"endmac", "5C:11:22:33:44:77"}, {"left_time", 60}}, sim.routerState().rid));
  loop().drain();
  EXPECT_TRUE(VELKPushInfoHolder::shareInstance().queue().empty());
  // The record has to go before anything is asked of the cloud, not after a failed query.
  EXPECT_TRUE(requests("/api/addon/ugetqlanoulist").empty());
}

TEST_F(PushFlowTest, DoNotDisturbIsRegisteredKeptPerRouterAndSentWithTheToken) {
  push::registerForRemoteNotifications(7);
  auto router = manageRemotely();
  const std::string rid = router->routerBindInfo->routerId;
  // The file lies in the data folder and may be left from another test; the screen must start
  // without one.
  std::filesystem::remove(*push_msg::fileFor(rid));
  auto screen = push<VELKPushMsgManageViewController>();
  pass(1);  // the loading toast goes after 0.5 s
  ASSERT_EQ(screen->cardsView.size(), 3u);
  // The three cards stand for modes 1 to 3, so index 2 is the mode without a quiet time.
  EXPECT_TRUE(screen->cardsView[2]->isSelect()) << "no file: never quiet";
  EXPECT_TRUE(test::readableTexts(*screen->view()));
  sim.clearLog();

  // Index 1 is the mode stored as type "2", with a window from 2200 to 0800 that runs over
  // midnight. The mark moves only after a while, so the test waits for it.
  ASSERT_TRUE(driver.tap(screen->cardsView[1]));
  ASSERT_TRUE(waitFor([&] { return screen->cardsView[1]->isSelect(); }));
  auto sent = requests("/api/push/updateapnstoken");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form.value("router_ids", ""), rid);
  EXPECT_EQ(sent[0].form.value("silence_start", ""), "2200");
  EXPECT_EQ(sent[0].form.value("silence_end", ""), "0800");
  auto file = push_msg::read(rid);
  ASSERT_TRUE(file);
  // The file holds texts throughout, the type included, and has the same window that was sent to
  // the cloud.
  EXPECT_EQ(*file, (json{{"type", "2"}, {"silence_start", "2200"}, {"silence_end", "0800"}}));
  ASSERT_TRUE(driver.tap(screen->cardsView[1]));
  driver.settle();
  EXPECT_EQ(requests("/api/push/updateapnstoken").size(), 1u) << "the marked mode sends nothing";

  // The registration carries the window of the router under management for all routers.
  VELKDeviceTokenUploadEngine::shareInstance().uploadDeviceTokenWithRouter({rid, "b2"});
  ASSERT_TRUE(waitFor([&] { return !requests("/api/push/registerapnstoken").empty(); }));
  // The latest request is taken, as the token may have been registered more than once. The router
  // ids are joined with a comma, and the window comes from the file written above.
  auto reg = requests("/api/push/registerapnstoken").back().form;
  EXPECT_EQ(reg.value("router_ids", ""), rid + ",b2");
  EXPECT_EQ(reg.value("device_token", ""), "0a1b2c3d");
  EXPECT_EQ(reg.value("silence_start", ""), "2200");
  EXPECT_EQ(reg.value("silence_end", ""), "0800");
  EXPECT_FALSE(reg.value("app_id", "").empty());
  EXPECT_FALSE(reg.value("version", "").empty());
  VELKDeviceTokenUploadEngine::shareInstance().clearDeviceToken();
  ASSERT_TRUE(waitFor([&] { return !requests("/api/push/clearapnstoken").empty(); }));
  EXPECT_EQ(requests("/api/push/clearapnstoken").back().form.value("device_token", ""), "0a1b2c3d");
}

TEST_F(PushFlowTest, ARouterIdThatIsNoPlainNameNamesNoFile) {
  // Dots, dashes and underscores are fine within a name; only a name that is nothing but "." or
  // ".." is refused for its dots.
  for (const char* id : {"12345", "a1-b_2.c"}) EXPECT_TRUE(push_msg::isPlainRouterId(id)) << id;
  for (const char* id : {"", ".", "..", "../x", "a/b", "a b", "a\\b"}) {
    EXPECT_FALSE(push_msg::isPlainRouterId(id)) << id;
    // All three calls must agree on a bad id: it is not plain, it has no path, and a write reports
    // failure.
    EXPECT_FALSE(push_msg::fileFor(id));
    EXPECT_FALSE(push_msg::write(id, 2, "2200", "0800"));
  }
  EXPECT_EQ(push_msg::fileFor("12345")->filename().string(), "rid_12345_push_msg.plist");
}

TEST_F(PushFlowTest, TheWorldsEventsReachThePhoneThroughItsPushServiceOutsideTheQuietWindow) {
  // The token arrives as raw bytes and is kept as hex: the high four bits of a byte give the first
  // digit and the low four the second, so 0x2c becomes "2c".
  push::setCallbacks({[](const std::string& bytes) {
                        std::string hex;
                        static const char* const kHex = "0123456789abcdef";
                        for (unsigned char c : bytes) hex += std::string{kHex[c >> 4], kHex[c & 15]};
                        VELKSecurityDataPersister::sharedInstance().saveDeviceToken(hex);
                      },
                      {},
                      [](const json& p) { VELKPushDispatcher::dispatcher().dispatchPush(p); }});
  push::usePushService(sim.config().host, static_cast<std::uint16_t>(sim.pushPort()), "velk-test");
  // Registration is asked for last, once the callbacks and the service's address are in place to
  // receive the token.
  VELKPushDispatcher::dispatcher().regAPNS();
  // While the push service works on its own threads the loop's clock holds;
  // a card's closing runs on the loop's clock, so the hold is let go for it.
  std::optional<RunLoop::ExternalWork> waiting;
  waiting.emplace(loop());
  ASSERT_TRUE(waitFor([] { return push::pushServiceRegistered(); }, 10));
  const std::string token = VELKSecurityDataPersister::sharedInstance().deviceToken();
  // 32 bytes at two hex digits each.
  ASSERT_EQ(token.size(), 64u);

  auto router = manageRemotely();
  const std::string rid = router->routerBindInfo->routerId;
  // With a quiet window left from another test, the events below might not be delivered.
  std::filesystem::remove(*push_msg::fileFor(rid));
  VELKDeviceTokenUploadEngine::shareInstance().uploadDeviceTokenWithRouter({rid});
  // An event raised before the cloud knows the token would have no phone to go to.
  ASSERT_TRUE(waitFor([&] { return sim.cloudState().pushTokens.contains(token); }));

  // The cards of the application: the storage area's and the family watch's own.
  if (!ui::ScreenFactory::shared().isRegistered("VELKUSBWarningPushViewController")) {
    storage_screens::registerStorageScreens();
    security_screens::registerSecurityScreens();
  }
  std::string error;
  // The answer counts the phones reached. The default of -1 keeps a missing count apart from a
  // true 0.
  ASSERT_EQ(sim.raiseEvent("", "usb", "", &error).value("phones", -1), 1) << error;
  auto card = cardShown<VELKUSBWarningPushViewController>(10);
  ASSERT_TRUE(card);
  waiting.reset();
  ASSERT_TRUE(tapOnCard(card->knownBtn));
  ASSERT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
  pass(uikit::kTouchSettleSeconds);  // the next card waits for the person's touch to settle
  waiting.emplace(loop());

  // A watched device of the living world comes or goes: the cloud pushes it.
  const std::string watched = velk::sim::hosts::macOf(9);
  // The world is switched on only if it was not running yet, and host 9 joins the family-watch
  // list under the alias that the card must show.
  sim.updateRouter([&](velk::sim::RouterState& r) {
    if (!velk::sim::live::isEnabled(r)) velk::sim::live::setEnabled(r, true, velk::sim::live::realNow());
    velk::sim::securityGroup(r)["family"].push_back({{"mac", watched}, {"name", ""}, {"alias", "Tablet"},
                                                     {"dev_label", ""}, {"last_action_type", "0"}, {"last_time", "0"}});
  });
  const std::size_t before = sim.pushService().delivered().size();
  // Moves the world's clock on in steps of 45 until something new is delivered, 40 steps at most,
  // which makes 1800 in all. Stopping at the first delivery keeps further cards from piling up
  // behind it.
  for (int i = 0; i < 40 && sim.pushService().delivered().size() == before; ++i) sim.advanceClock(45);
  ASSERT_GT(sim.pushService().delivered().size(), before) << "host 9 comes and goes with the world's clock";
  auto watchCard = cardShown<VELKFamilyWatchPushViewController>(10);
  ASSERT_TRUE(watchCard);
  EXPECT_EQ(watchCard->deviceInfo.alias, "Tablet");
  waiting.reset();
  ASSERT_TRUE(tapOnCard(watchCard->knownBtn));
  ASSERT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
  waiting.emplace(loop());
  // Counted again after the watch card, so that the comparison at the end covers the quiet time
  // alone.
  const std::size_t delivered = sim.pushService().delivered().size();

  // Quiet all day: nothing arrives.
  ASSERT_TRUE(push_msg::write(rid, 1, "0000", "2359"));
  VELKDeviceTokenUploadEngine::shareInstance().uploadDeviceTokenWithRouter({rid});
  // The new window must have reached the cloud before the event is raised, or the event would
  // still be judged by the old one.
  ASSERT_TRUE(waitFor([&] { return sim.cloudState().pushTokens[token].value("silence_end", "") == "2359"; }));
  // Compared with 0 and not merely with "not 1": the event must have been raised and have reached
  // no phone.
  EXPECT_EQ(sim.raiseEvent("", "attack", "", &error).value("phones", -1), 0);
  EXPECT_EQ(sim.pushService().delivered().size(), delivered);
}

// A token belongs to the connection that registered it: another local
// process naming the application's id gets a token of its own and never the
// application's pushes.
TEST_F(PushFlowTest, AnotherRegistrantGetsItsOwnTokenAndNoneOfTheApplicationsPushes) {
  std::string appToken;
  std::vector<json> received;
  // The pushes are collected here instead of going to the dispatcher, so no card comes up and the
  // test can count them.
  push::setCallbacks({[&](const std::string& bytes) {
                        static const char* const kHex = "0123456789abcdef";
                        // A token that arrives again replaces the earlier one instead of being
                        // added to it.
                        appToken.clear();
                        for (unsigned char c : bytes) appToken += std::string{kHex[c >> 4], kHex[c & 15]};
                      },
                      {},
                      [&](const json& p) { received.push_back(p); }});
  push::usePushService(sim.config().host, static_cast<std::uint16_t>(sim.pushPort()), "velk-test");
  VELKPushDispatcher::dispatcher().regAPNS();
  RunLoop::ExternalWork waiting(loop());  // the service works on its own thread
  ASSERT_TRUE(waitFor([] { return push::pushServiceRegistered(); }, 10));
  ASSERT_EQ(appToken.size(), 64u);

  // Another process registers with the same id over a plain socket.
  const int intruder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(intruder, 0);
  // A service that stays silent makes the read end after ten seconds, so the test fails instead of
  // hanging.
  timeval bound{10, 0};
  ::setsockopt(intruder, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in service{};
  service.sin_family = AF_INET;
  service.sin_port = htons(static_cast<std::uint16_t>(sim.pushPort()));
  ASSERT_EQ(::inet_pton(AF_INET, sim.config().host.c_str(), &service.sin_addr), 1);
  ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr*>(&service), sizeof service), 0);
  const std::string hello = push::pushFrame(json{{"register", "velk-test"}}.dump());
  // With MSG_NOSIGNAL a closed connection shows up as a failed send and does not end the test
  // program with SIGPIPE.
  ASSERT_EQ(::send(intruder, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  // Reads one frame: four length bytes, highest first, then that many bytes of JSON. Length bytes
  // 0, 0, 1, 2 mean 1 * 256 + 2 = 258. The buffer lives for one call only, so each call expects a
  // single frame on its way.
  const auto readFrame = [intruder](int flags) {
    std::string got;
    char buf[4096];
    for (;;) {
      if (got.size() >= 4) {
        std::size_t n = 0;
        for (int i = 0; i < 4; ++i) n = n * 256 + static_cast<unsigned char>(got[static_cast<std::size_t>(i)]);
        // A frame may come in pieces, so it is parsed only once all 4 + n bytes are there. Bad
        // JSON gives a discarded value rather than an exception.
        if (got.size() >= 4 + n) return json::parse(got.substr(4, n), nullptr, false);
      }
      const ssize_t n = ::recv(intruder, buf, sizeof buf, flags);
      // A closed connection, a timeout and, with MSG_DONTWAIT, nothing waiting all end here as a
      // null value.
      if (n <= 0) return json();
      got.append(buf, static_cast<std::size_t>(n));
    }
  };
  const json answer = readFrame(0);
  ASSERT_TRUE(answer.is_object() && answer.contains("token")) << answer;
  const std::string intruderToken = answer["token"];
  EXPECT_EQ(intruderToken.size(), 64u);
  EXPECT_NE(intruderToken, appToken);

  // The application's push reaches the application only (the service has
  // sent it when deliver returns: nothing is on its way to the other).
  ASSERT_TRUE(sim.pushService().deliver(appToken, payload(17, json::object())));
  // Once the application has its push, an empty read on the other socket shows that the push was
  // not sent to both.
  ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
  EXPECT_TRUE(readFrame(MSG_DONTWAIT).is_null()) << "the other registrant received a push";
  // And the other's own push goes to it alone.
  ASSERT_TRUE(sim.pushService().deliver(intruderToken, payload(2, json::object())));
  // This read may block: it also proves that the socket still works, so the empty read before it
  // was no dead connection.
  EXPECT_TRUE(readFrame(0).contains("payload"));
  // Still one: the other registrant's push did not reach the application.
  EXPECT_EQ(received.size(), 1u);
  ::close(intruder);
}

// A card waits while the person is in the middle of something (a request
// they wait for, a pop-up, an alert, a field being edited, a touch a moment
// ago), however long that takes, and comes once they are done.
TEST_F(PushFlowTest, ACardWaitsWhileThePersonIsBusyAndComesOnceTheyAreDone) {
  const long long t = 1700000000;
  auto field = ui::make<ui::TextField>(ui::Rect{20, 100, 200, 30});
  home->view()->addSubview(field);
  driver.settle();
  double touchedAt = 0;
  // One way of being busy. begin starts the state and end finishes it; a state that passes by
  // itself has an empty end.
  struct Busy {
    const char* name;
    std::function<void()> begin, end;
  };
  // An ASSERT inside one of these functions leaves only that function, so the loop goes on after
  // the failure is recorded.
  const Busy states[] = {
      {"a request under way", [&] { home->setLoading(true); }, [&] { home->setLoading(false); }},
      {"a pop-up",
       [&] { PopupPresenter::presentPopupViewController(*home, std::make_shared<session_test::PlainScreen>(), 1); },
       [&] { PopupPresenter::dismissPopupViewController(*home, 4); }},
      {"an alert", [] { VELKCommonAlertView::showNormalAlertWithTitle("提示", "确定修改吗？", "确定", "取消", {}, {}); },
       [&] { ASSERT_TRUE(answerAlert("取消")); }},
      {"a field being edited", [&] { ASSERT_TRUE(driver.focus(field)); }, [&] { ASSERT_TRUE(driver.resign()); }},
      {"a touch a moment ago",
       [&] {
         driver.tapAt({5, 400});  // on the bare screen: a touch all the same
         touchedAt = loop().now();
       },
       [] {}},
  };
  for (const auto& busy : states) {
    SCOPED_TRACE(busy.name);
    busy.begin();
    VELKPushDispatcher::dispatcher().dispatchPush(
        payload(1, {{"endmac", "5C:11:22:33:44:21"}, {"name", "Pad"}, {"time", std::to_string(t)}}));
    // This state ends by the clock alone, so it is checked halfway through the settling time, and
    // then the card must not have come before the full time since the touch.
    if (std::string(busy.name) == "a touch a moment ago") {
      pass(uikit::kTouchSettleSeconds / 2);
      EXPECT_FALSE(cardUp()) << "the card waits";
      auto card = cardShown<VELKNewDeviceJoinViewController>(5);
      ASSERT_TRUE(card);
      EXPECT_GE(loop().now() - touchedAt, uikit::kTouchSettleSeconds);
      ASSERT_TRUE(tapOnCard(card->knownBtn));
    } else {
      // 30 seconds is far beyond the other delays in these tests, so only the busy state can be
      // what holds the card back.
      pass(30);
      EXPECT_FALSE(cardUp()) << "the card waits";
      // The waiting record must be neither dropped nor queued twice.
      EXPECT_EQ(VELKPushInfoHolder::shareInstance().queue().size(), 1u) << "and its record with it";
      busy.end();
      auto card = cardShown<VELKNewDeviceJoinViewController>(5);
      ASSERT_TRUE(card) << "the card comes once the person is done";
      ASSERT_TRUE(tapOnCard(card->knownBtn));
    }
    ASSERT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
    // Closing the card was a touch as well; unless it settles first, it would hold back the card
    // of the next state.
    pass(uikit::kTouchSettleSeconds);
  }
}

// A touch in a card's first moment on screen was meant for the screen beneath:
// the card steps back, the screen gets the tap, and the card comes again.
TEST_F(PushFlowTest, ATapMeantForTheScreenBeneathAnArrivingCardReachesTheScreen) {
  // The button spans x 20 to 355 and y 200 to 500, so the taps at (187, 350) below fall on it
  // whenever no card takes them.
  auto save = ui::make<ui::Button>(ui::Rect{20, 200, 335, 300});
  int saves = 0;
  save->addTarget(nullptr, [&](ui::Control&) { ++saves; }, ui::TouchUpInside);
  home->view()->addSubview(save);
  driver.settle();
  VELKPushDispatcher::dispatcher().dispatchPush(
      payload(1, {{"endmac", "5C:11:22:33:44:21"}, {"name", "Pad"}, {"time", "1700000000"}}));
  auto card = cardShown<VELKNewDeviceJoinViewController>();
  ASSERT_TRUE(card);
  // Half of the grace time: the card is up, but a touch still counts as meant for the screen
  // beneath.
  pass(VELKPushHandlerBase::kArrivalGraceSeconds / 2);
  ASSERT_TRUE(driver.tapAt({187, 350}));
  EXPECT_EQ(saves, 1) << "the screen beneath got the tap";
  EXPECT_FALSE(cardUp());
  ASSERT_EQ(VELKPushInfoHolder::shareInstance().queue().size(), 1u) << "the record waits at the head";
  const double tapped = loop().now();
  auto again = cardShown<VELKNewDeviceJoinViewController>(5);
  ASSERT_TRUE(again);
  // The same card object comes back; it was set aside and not built anew from the record.
  EXPECT_EQ(again, card);
  // The tap that sent the card away is a touch like others, so the card waits until it has
  // settled.
  EXPECT_GE(loop().now() - tapped, uikit::kTouchSettleSeconds);
  // Seen now: a tap goes to the card, which closes, and not to the screen.
  pass(VELKPushHandlerBase::kArrivalGraceSeconds);
  driver.tapAt({187, 350});  // on the card's sentence: nothing there takes it
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(cardUp()) << "backdrop taps do nothing";
  // Tapped without tapOnCard, because the grace time has already passed above.
  ASSERT_TRUE(driver.tap(again->knownBtn));
  EXPECT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
}

// Family-watch and child-protection cards name the device as the device list
// does: the user's alias, then what the identification knows, then the host
// name the router reports.
TEST_F(PushFlowTest, WatchedAndChildDevicesAreNamedAsTheDeviceListNamesThem) {
  // The registration may have been done by an earlier test in this process, so it is done only
  // when needed.
  if (!ui::ScreenFactory::shared().isRegistered("VELKFamilyWatchPushViewController"))
    security_screens::registerSecurityScreens();
  velk::test::resetIdentificationLibrary();
  const std::string redmi = velk::sim::hosts::macOf(2);  // "android-5f2c-3", a Redmi Note 11
  // A record's type and data, with the name its card must show.
  struct Case {
    int type;
    json data;
    std::string shown;
  };
  // The first record has no alias, so the identified model wins over both the host name and
  // dev_label. In the second the alias wins over the model. The third has only the host name
  // "android", which gives the general name for an Android phone. The last puts the first device
  // on the other kind of card.
  const Case cases[] = {
      {15, {{"endmac", redmi}, {"name", "android-5f2c-3"}, {"dev_label", "phone"}, {"action_type", 1}, {"time", "0"}},
       "Redmi Note 11"},
      {15, {{"endmac", redmi}, {"name", "android-5f2c-3"}, {"alias", "奶奶的手机"}, {"action_type", 1}}, "奶奶的手机"},
      {15, {{"endmac", "5C:11:22:33:44:21"}, {"name", "android"}, {"action_type", 0}}, "安卓手机"},
      {16, {{"endmac", redmi}, {"name", "android-5f2c-3"}, {"url_type", 3}}, "Redmi Note 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    VELKPushDispatcher::dispatcher().dispatchPush(payload(c.type, c.data));
    // The two kinds of card are handled as different types, so the button is kept as a plain view
    // for the tap they share.
    std::shared_ptr<ui::View> known;
    std::string sentence;
    if (c.type == 15) {
      auto watch = cardShown<VELKFamilyWatchPushViewController>(10);
      ASSERT_TRUE(watch);
      // The family-watch card is not passed to sentenceOf; its label is read here in the same way,
      // with attributed text first.
      sentence = watch->deviceIntroduceLabel->text();
      if (auto a = watch->deviceIntroduceLabel->attributedText()) sentence = a->text;
      known = watch->knownBtn;
    } else {
      auto child = cardShown<VELKChildProtectionPushViewController>(10);
      ASSERT_TRUE(child);
      sentence = sentenceOf(*child);
      known = child->knownBtn;
    }
    // The spaces on both sides make sure that the whole name matches and not just a part of a
    // longer one.
    EXPECT_NE(sentence.find(" " + c.shown + " "), std::string::npos) << sentence;
    ASSERT_TRUE(tapOnCard(known));
    ASSERT_TRUE(waitFor([] { return VELKPushInfoHolder::shareInstance().queue().empty(); }));
    pass(uikit::kTouchSettleSeconds);
  }
}

}  // namespace
}  // namespace velk::push_test
