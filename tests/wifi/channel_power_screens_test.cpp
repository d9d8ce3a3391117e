// The channel screens and the radio power screen against the simulated
// router: the scores of the networks it hears, its own rating of both bands,
// the channels and the power it is sent.
#include <gtest/gtest.h>

#include <map>

#include "platform/strings.h"
#include "session/security_data_persister.h"
#include "wifi/channel_cells.h"
#include "wifi/channel_screens.h"
#include "wifi/radio_power_screen.h"
#include "wifi/rules/legible_colors.h"
#include "wifi/rules/radio_power_rules.h"
#include "wifi/wifi_fixture.h"
#include "wifi/wifi_restart_wait.h"

namespace velk::wifi_test {
namespace {

using velk::localizedString;

// ---- the 2.4 GHz optimiser ---------------------------------------------------------

class ChannelOptimiserTest : public WiFiTest {
 protected:
  // The channel rows are in section 1. The result is null if the cell is missing or of another
  // type, and the callers use it unchecked, so r must be a row the table shows.
  std::shared_ptr<VELKWiFiChannelTableViewCell> row(VELKWiFiChannelSettingViewController& s, int r) {
    return std::dynamic_pointer_cast<VELKWiFiChannelTableViewCell>(s.tableView->cellForRow({1, r}));
  }
  // The level text of each channel row by its channel (the automatic row under 0).
  std::map<int, std::string> levels(VELKWiFiChannelSettingViewController& s) {
    // Reads the text from the cells and not from the model, so the tests compare what the user
    // sees.
    std::map<int, std::string> out;
    for (std::size_t r = 0; r < s.channelApsArray.size(); ++r)
      out[r == 0 ? 0 : s.channelApsArray[r].channelIndex] = row(s, static_cast<int>(r))->introduce->text();
    return out;
  }
  // Starts at 1 to pass over the automatic row, whose index is not a channel to look up; gives -1
  // for a channel that is not listed.
  int rowOfChannel(const VELKWiFiChannelSettingViewController& s, int channel) {
    for (std::size_t r = 1; r < s.channelApsArray.size(); ++r)
      if (s.channelApsArray[r].channelIndex == channel) return static_cast<int>(r);
    return -1;
  }
};

TEST_F(ChannelOptimiserTest, OneNeighbourOnChannelSixAndAMoveToEleven) {
  // The neighbour has to be in the air before the screen opens, since the screen scans on its own
  // as it appears.
  hear({{6, -50, "Next-Door"}});
  manageLocally();
  auto s = push<VELKWiFiChannelSettingViewController>();
  // Fourteen rows are the automatic one and channels 1 to 13. The channel in use is awaited as
  // well, since a full list does not tell that it has arrived; until then it is -1.
  ASSERT_TRUE(waitFor([&] { return s->channelApsArray.size() == 14 && s->currentChannel != -1; }));
  driver.settle();
  EXPECT_EQ(s->currentChannel, 6);
  auto first = row(*s, 0);
  EXPECT_EQ(first->title->text(), localizedString("i channel")) << "the automatic choice leads";
  auto shown = levels(*s);
  EXPECT_EQ(shown[0], localizedString("inteligent"));
  // The neighbour on 6 slows its own channel and one on either side; 4 and 8 already count as
  // fast.
  for (int slow : {5, 6, 7}) EXPECT_EQ(shown[slow], localizedString("slow channel")) << slow;
  for (int fast : {1, 2, 3, 4, 8, 9, 10, 11, 12, 13}) EXPECT_EQ(shown[fast], localizedString("fast channel")) << fast;
  EXPECT_FALSE(row(*s, rowOfChannel(*s, 6))->selectView->isHidden()) << "the channel in use is marked";
  EXPECT_TRUE(first->selectView->isHidden());

  // A tap on channel 11 asks first; "暂不重启" sends nothing.
  const int eleven = rowOfChannel(*s, 11);
  ASSERT_TRUE(driver.selectRow(s->tableView, 1, eleven));
  ASSERT_TRUE(answerAlert(localizedString("暂不重启")));
  EXPECT_TRUE(requests("/webOrb/setchannel.cgi").empty());
  ASSERT_TRUE(driver.selectRow(s->tableView, 1, eleven));
  ASSERT_TRUE(answerAlert(localizedString("继续重启")));
  ASSERT_TRUE(waitFor([&] { return s->currentChannel == 11; }));
  // The form carries the number as text. The empty default turns a missing field into a failed
  // comparison.
  EXPECT_EQ(lastForm("/webOrb/setchannel.cgi").value("chn", ""), "11");
  ASSERT_TRUE(waitingOn(*s)) << "on the router's Wi-Fi the restart wait follows";
  pass(velk::wifi_screens::kWiFiRestartSeconds + 1);
  EXPECT_EQ(driver.topViewController(), home);

  // The router rates its channels anew from where it now is.
  auto again = push<VELKWiFiChannelSettingViewController>();
  // A new screen knows nothing of the earlier tap, so the 11 here must come from the router.
  ASSERT_TRUE(waitFor([&] { return again->currentChannel == 11 && again->channelApsArray.size() == 14; }));
}

TEST_F(ChannelOptimiserTest, UnratedRowsWisprModeAndAFailedScan) {
  // Off the router's Wi-Fi: fourteen unrated rows; a tap only repeats the toast.
  {
    auto s = push<VELKWiFiChannelSettingViewController>();
    ASSERT_EQ(s->channelApsArray.size(), 14u);
    // The first, a middle and the last of the fourteen rows stand for the rest.
    for (int r : {0, 6, 13}) {
      EXPECT_EQ(row(*s, r)->introduce->text(), localizedString("未知")) << r;
      EXPECT_TRUE(row(*s, r)->realIndicator->isHidden()) << r;
    }
    EXPECT_EQ(row(*s, 13)->title->text(), "信道13");
    ASSERT_TRUE(driver.selectRow(s->tableView, 1, 3));
    EXPECT_EQ(toastOn(*s), localizedString("连上OrbCorvane器的无线网WiFi后，将可以进行信道优选"));
    EXPECT_FALSE(uikit::AlertView::currentAlertView());
    // Nothing at all was asked of the router, so the unrated rows come from the app alone.
    EXPECT_TRUE(sim.log().empty());
    driver.swipeBack();
  }
  manageLocally();
  // The uplink is on: no channel may change.
  sim.updateRouter([](velk::sim::RouterState& r) {
    r.groups["repeater"]["enable"] = "1";
    r.groups["repeater"]["status"] = "1";
  });
  {
    auto s = push<VELKWiFiChannelSettingViewController>();
    // The mode is awaited along with the rows, because the answer to the tap depends on it: a
    // toast here, a question otherwise.
    ASSERT_TRUE(waitFor([&] { return s->channelApsArray.size() == 14 && s->isWispMode; }));
    ASSERT_TRUE(driver.selectRow(s->tableView, 1, 3));
    EXPECT_EQ(toastOn(*s), "当前处于WISP模式，无法使用该功能");
    EXPECT_FALSE(uikit::AlertView::currentAlertView());
    driver.swipeBack();
  }
  // A scan that fails: the blank text, and nothing to tap.
  velk::sim::Fault down;
  down.path = "/app/igd_wisp/webs/wireless_sta_scan_show.cgi";
  sim.addFault(down);
  auto s = push<VELKWiFiChannelSettingViewController>();
  // The text is awaited first; an empty list alone could also mean that the scan has not ended
  // yet.
  ASSERT_TRUE(waitFor([&] { return shows(localizedString("WiFi channel scan failed")); }));
  EXPECT_TRUE(s->channelApsArray.empty());
}

// ---- the dual-band optimiser and the manual choice ---------------------------------------

class DualBandChannelTest : public WiFiTest {
 protected:
  // scanState is -1 before the first scan, 0 while one runs and 2 after a failed one. The wait
  // relies on the tap setting 0 at once; with the old value still there it would end before the
  // scan began.
  void scan(VELKWiFiChnnelSetting5GViewController& s) {
    ASSERT_TRUE(driver.tap(s.scanBtn));
    ASSERT_TRUE(waitFor([&] { return s.scanState != 0; }));
    driver.settle();
  }
  std::shared_ptr<VELKChannel5GCell> bandRow(VELKWiFiChnnelSetting5GViewController& s, int r) {
    // Row 0 is the 2.4 GHz band and row 1 the 5 GHz band.
    return std::dynamic_pointer_cast<VELKChannel5GCell>(s.channelTableView->cellForRow({0, r}));
  }
};

TEST_F(DualBandChannelTest, ASlowBandGivesTheOrangeHeaderAndMovesToTheBestChannels) {
  // The router hears a strong network on its 2.4 GHz channel 6, a weaker one on its 5 GHz channel 149.
  hear({{6, -48, ""}, {149, -70, ""}});
  manageLocally();
  auto s = push<VELKWiFiChnnelSetting5GViewController>();
  EXPECT_EQ(s->scanState, -1) << "no scan before the tap";
  // Holds the first rating back for a second, so that the running state can be checked before the
  // answer replaces it.
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "/router/wireless_best_ch.cgi")
      .lasting(1).hits(1);
  sim.addFault(slow);
  ASSERT_TRUE(driver.tap(s->scanBtn));
  EXPECT_EQ(s->scanState, 0);
  EXPECT_FALSE(s->scanBtn->isEnabled());
  EXPECT_FALSE(s->cicleView->isHidden()) << "the ring turns while the router rates its channels";
  ASSERT_TRUE(waitFor([&] { return s->scanState != 0; }));
  driver.settle();
  ASSERT_EQ(s->scanState, 1);
  // The grades rise with the speed: 1 reads as very slow and 2 as normal, and both bands reach 3
  // after the move below.
  EXPECT_EQ(s->state_24G, 1);
  EXPECT_EQ(s->state_5G, 2);
  const auto orange = velk::wifi_rules::headerColorsForResult(1);
  // The header does not show the rule's colour itself but one darkened against white, so the
  // expected value goes through the same two steps.
  EXPECT_EQ(s->headerView->colorBottomRight(), velk::wifi_rules::darkenedAgainst(orange.bottomRight, ui::Color::whiteColor()));
  // The button names the worse of the two bands, here 2.4G with grade 1 against 2 for 5 GHz.
  EXPECT_EQ(s->scanBtn->upLabel()->text(), "2.4G");
  EXPECT_EQ(s->scanBtn->downLabel()->text(), localizedString("很慢"));
  EXPECT_EQ(bandRow(*s, 0)->title->text(), "2.4G信道6的网速");
  EXPECT_EQ(bandRow(*s, 1)->introduce->text(), localizedString("normal channel"));
  // One button serves two purposes and its tag tells which: optimising after this result, a new
  // scan after a failure.
  ASSERT_EQ(s->adjustBtn->tag(), VELKWiFiChnnelSetting5GViewController::kTagOptimise);
  EXPECT_FALSE(s->adjustBtn->isHidden());

  sim.clearLog();
  ASSERT_TRUE(driver.tap(s->adjustBtn));
  ASSERT_TRUE(answerAlert(localizedString("继续重启")));
  ASSERT_TRUE(waitFor([&] { return !requests("/router/wireless_all_config.cgi").empty(); }));
  const auto form = lastForm("/router/wireless_all_config.cgi");
  // The first digit in the field's name picks the band: channel_0_0 is for 2.4 GHz and channel_1_0
  // for 5 GHz. One request carries both.
  EXPECT_EQ(form.value("channel_0_0", ""), "1") << "the first channel of the best grade";
  EXPECT_EQ(form.value("channel_1_0", ""), "36");
  ASSERT_TRUE(waitingOn(*s));
  pass(1);
  EXPECT_EQ(s->state_24G, 3);
  EXPECT_EQ(s->state_5G, 3);
  EXPECT_EQ(bandRow(*s, 0)->title->text(), "2.4G信道1的网速");
  // The router's own state is read too, since the rows above show only what the screen believes.
  const auto r = sim.routerState();
  EXPECT_EQ(r.groups["wifi"]["bands"]["24G"].value("channel", ""), "1");
  EXPECT_EQ(r.groups["wifi"]["bands"]["5G"].value("channel", ""), "36");
  // With the second passed above, this goes one second beyond the restart wait, after which the
  // home screen is back on top.
  pass(velk::wifi_screens::kWiFiRestartSeconds);
  EXPECT_EQ(driver.topViewController(), home);
}

TEST_F(DualBandChannelTest, AManualChoiceThroughTheCloudMovesTheMarkAndTellsTheOptimiser) {
  hear({{6, -48, ""}});
  manageRemotely();
  auto s = push<VELKWiFiChnnelSetting5GViewController>();
  ASSERT_TRUE(driver.selectRow(s->channelTableView, 0, 0));
  EXPECT_EQ(driver.topViewController(), s) << "nothing to choose from before a scan";
  scan(*s);
  ASSERT_TRUE(driver.selectRow(s->channelTableView, 0, 0));
  auto detail = std::dynamic_pointer_cast<VELKWiFiChannelDetail5GViewController>(driver.topViewController());
  ASSERT_TRUE(detail);
  // This list has no automatic row, so a channel's row is its number less one: channel 6 is row 5
  // and channel 11 is row 10.
  EXPECT_EQ(detail->selectedIndexPath, (ui::IndexPath{1, 5})) << "channel 6 is marked";
  // The marked row again: nothing, not even the question.
  ASSERT_TRUE(driver.selectRow(detail->channelTableView, 1, 5));
  EXPECT_FALSE(uikit::AlertView::currentAlertView());

  sim.clearLog();
  ASSERT_TRUE(driver.selectRow(detail->channelTableView, 1, 10));
  ASSERT_TRUE(answerAlert(localizedString("继续重启")));
  ASSERT_TRUE(waitFor([&] { return detail->selectedIndexPath == ui::IndexPath{1, 10}; }));
  // Through the cloud the write goes to the relay's address instead of the router's own, with the
  // same field names in its form.
  const auto relayed = requests("/api/router/ucallcgi");
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed.front().form.value("channel_0_0", ""), "11");
  EXPECT_FALSE(relayed.front().form.contains("channel_1_0")) << "the other band is left alone";
  EXPECT_FALSE(waitingOn(*detail)) << "no wait through the cloud";
  // The optimiser below in the stack has taken over the new channel without a scan of its own.
  EXPECT_EQ(s->select24, 11);
  EXPECT_EQ(s->scanState, 1);
  EXPECT_EQ(sim.routerState().groups["wifi"]["bands"]["24G"].value("channel", ""), "11");
}

TEST_F(DualBandChannelTest, AFailedScanARecordlessReplyAndABusyAlertLeaveItUsable) {
  manageLocally();
  auto s = push<VELKWiFiChnnelSetting5GViewController>();
  // Limited to one hit, so that the scans after it get past this fault.
  auto odd = velk::sim::Fault::at(velk::sim::FaultKind::WrongShape, "/router/wireless_best_ch.cgi").hits(1);
  sim.addFault(odd);
  scan(*s);
  EXPECT_EQ(s->scanState, 2) << "a reply without a rating ends as a failed scan";
  EXPECT_TRUE(s->scanBtn->isEnabled());
  EXPECT_EQ(s->scanBtn->downLabel()->text(), localizedString("失败"));
  EXPECT_EQ(s->adjustBtn->tag(), VELKWiFiChnnelSetting5GViewController::kTagRescan);

  velk::sim::Fault down;
  down.path = "/router/wireless_best_ch.cgi";
  // Used up by the second scan; the third one must succeed for the button to offer optimising.
  down.times = 1;
  sim.addFault(down);
  scan(*s);
  EXPECT_EQ(s->scanState, 2);

  // A strong neighbour on channel 6 gives the optimiser something to improve, which sets the
  // button's tag to optimise.
  hear({{6, -48, ""}});
  scan(*s);
  ASSERT_EQ(s->adjustBtn->tag(), VELKWiFiChnnelSetting5GViewController::kTagOptimise);
  // Another alert is up: no question is asked and the button works again.
  auto other = std::make_shared<uikit::AlertView>("other", "");
  other->addButtonWithTitle("OK", uikit::AlertView::ButtonTypeCancel,
                            [](uikit::AlertView&) -> std::optional<std::string> { return std::nullopt; });
  other->show();
  driver.settle();
  s->adjustButtonPressed();  // the alert covers the screen: the press as a tap makes it
  EXPECT_TRUE(s->adjustBtn->isEnabled());
  // The first alert is still the current one, so the press neither replaced it nor put a question
  // over it.
  EXPECT_EQ(uikit::AlertView::currentAlertView(), other);
}

// ---- radio power ----------------------------------------------------------------------

class RadioPowerTest : public WiFiTest {
 protected:
  // Taps the slider's track where stop n rests.
  bool tapStop(VELKRadioPowerAdjustViewController& s, int stop) {
    // stopPlace gives the stop's distance from the left end of a track of this width; adding the
    // track's own x makes it a point in the window.
    const auto& track = s.signalAdjustControl->bgView();
    const ui::Rect t = track->frameInWindow();
    const double x = velk::wifi_rules::stopPlace(stop, t.width());
    return driver.tapAt({t.x() + x, t.midY()});
  }
  // Changes the router behind the app's back: no request is made, and a screen learns of it only
  // by reading the power again.
  void setPower(int power) {
    sim.updateRouter([power](velk::sim::RouterState& r) { r.groups["wifi"]["power"] = power; });
  }
};

TEST_F(RadioPowerTest, StopOneSendsFiftyAndTheNextOpeningStartsThere) {
  manageLocally();
  setPower(30);
  // The delay leaves a second in which the screen has no answer, so the position it starts from
  // can be seen.
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "/webOrb/getradiopower.cgi")
      .lasting(1).hits(1);
  sim.addFault(slow);
  auto s = push<VELKRadioPowerAdjustViewController>();
  EXPECT_EQ(s->signalAdjustControl->position(), 2) << "never saved: full power until the router answers";
  ASSERT_TRUE(waitFor([&] { return s->currentRadioPower == 30; }));
  pass(1);
  // 30 is not a value that a stop sends, yet it has to rest somewhere: it shows at stop 1, the one
  // that sends 50.
  EXPECT_EQ(s->signalAdjustControl->position(), 1);

  ASSERT_TRUE(tapStop(*s, 0));
  ASSERT_TRUE(waitFor([&] { return s->currentRadioPower == 2; }));
  EXPECT_EQ(lastForm("/webOrb/updateradiopower.cgi").value("power", ""), "2");
  ASSERT_TRUE(tapStop(*s, 1));
  ASSERT_TRUE(waitFor([&] { return s->currentRadioPower == 50; }));
  EXPECT_EQ(lastForm("/webOrb/updateradiopower.cgi").value("power", ""), "50");
  ASSERT_TRUE(tapStop(*s, 1));
  // The value stays at 50, so only the number of writes can tell that the second tap on the stop
  // was sent: 2, 50 and 50 make three.
  ASSERT_TRUE(waitFor([&] { return requests("/webOrb/updateradiopower.cgi").size() == 3; }))
      << "the same stop again is sent again";
  // The form carried "50" as text, while the router keeps it as a number.
  EXPECT_EQ(sim.routerState().groups["wifi"].value("power", nlohmann::json()), 50);

  ASSERT_TRUE(driver.tap(s->navigationBar()->leftBarButtonItem()));
  // Checked after the back button, as the level has to be saved by the time the screen is left.
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().getRadioPower(), 50);
  // The next opening shows the saved stop while the router has not answered yet.
  setPower(100);
  slow.path = "/webOrb/getradiopower.cgi";
  slow.kind = velk::sim::FaultKind::Delay;
  // The router now holds 100 and answers after two seconds, so stop 1 in between can only come
  // from the saved 50.
  slow.seconds = 2;
  slow.times = 1;
  sim.addFault(slow);
  auto again = push<VELKRadioPowerAdjustViewController>();
  EXPECT_EQ(again->signalAdjustControl->position(), 1);
  EXPECT_EQ(again->headerView->strength(), 1);
  ASSERT_TRUE(waitFor([&] { return again->currentRadioPower == 100; }));
}

TEST_F(RadioPowerTest, OffTheWiFiAndAFailedWriteSpringBack) {
  {
    auto s = push<VELKRadioPowerAdjustViewController>();
    EXPECT_EQ(s->headerView->errMsg(), VELKRadioPowerAdjustViewController::unreachableText());
    EXPECT_FALSE(s->headerView->errorLabel->isHidden());
    EXPECT_TRUE(s->headerView->introduceLabel->isHidden());
    ASSERT_TRUE(tapStop(*s, 0));
    // The tap itself lands and moves the control; the second gives it time to return to stop 2.
    pass(1);
    EXPECT_EQ(s->signalAdjustControl->position(), 2) << "back where it was";
    EXPECT_TRUE(sim.log("/webOrb/updateradiopower.cgi").empty());
    driver.swipeBack();
  }
  manageLocally();
  auto s = push<VELKRadioPowerAdjustViewController>();
  // The wait ends once the read has been asked for; the second after it lets the answer reach the
  // screen before the error label is checked.
  ASSERT_TRUE(waitFor([&] { return !requests("/webOrb/getradiopower.cgi").empty(); }));
  pass(1);
  EXPECT_TRUE(s->headerView->errorLabel->isHidden());
  auto refuse = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/webOrb/updateradiopower.cgi")
      .withCode(3);
  sim.addFault(refuse);
  // The refusal takes a second to come, so that what the tap shows at once
  // is seen before it, however quickly the machine answers.
  sim.addFault(velk::sim::Fault::delay(refuse.path, 1));
  ASSERT_TRUE(tapStop(*s, 0));
  EXPECT_EQ(s->signalAdjustControl->position(), 0) << "shown at once";
  ASSERT_TRUE(waitFor([&] { return s->signalAdjustControl->position() == 2; }));
  // The control moves ahead of the answer, but the stored power does not: after the refusal it
  // still holds 100, the value to return to.
  EXPECT_EQ(s->currentRadioPower, 100);
  EXPECT_FALSE(toastOn(*s).empty());

  // A power above the strongest level shows as the strongest.
  sim.clearFaults();
  setPower(150);
  auto high = push<VELKRadioPowerAdjustViewController>();
  // The stored power keeps the 150 as it was read; only the position is held to the last stop.
  ASSERT_TRUE(waitFor([&] { return high->currentRadioPower == 150; }));
  driver.settle();
  EXPECT_EQ(high->signalAdjustControl->position(), 2);
}

}  // namespace
}  // namespace velk::wifi_test
