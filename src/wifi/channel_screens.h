// The channel screens: the 2.4 GHz optimiser (scores the channels from the
// access points the router hears and sets the one chosen), the dual-band
// optimiser (the router's own rating of both bands, the move to the best
// channels) and the manual choice of one band's channel. Each opens by its
// class name; a channel change is followed by the Wi-Fi restart wait when the
// router is managed on its own Wi-Fi.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/radio_commands.h"
#include "api/wireless_uplink.h"
#include "platform/runloop.h"
#include "platform/view/scroll.h"
#include "uikit/base_view_controller.h"
#include "uikit/buttons.h"
#include "uikit/effects.h"
#include "uikit/progress_views.h"
#include "uikit/waiting.h"
#include "wifi/rules/channel_rules.h"

// Told by the manual choice once the router took a channel.
class ChannelDetail5GDelegate {
 public:
  virtual ~ChannelDetail5GDelegate() = default;
  virtual void wifiChannelDidSelectedChannel(std::int64_t channel, int state, int type) = 0;
};

// The manual choice of one band's channel: the automatic choice and the
// band's channels with the router's grades; the current one is marked.
class VELKWiFiChannelDetail5GViewController : public VELKBaseViewController,
                                              public velk::ui::TableViewDataSource,
                                              public velk::ui::TableViewDelegate,
                                              public VELKWaitingExitDelegate {
 public:
  static constexpr int kType24 = 3;
  static constexpr int kType5 = 4;

  std::string className() const override { return "VELKWiFiChannelDetail5GViewController"; }

  int type = 0;
  bool isWISP = false;
  std::shared_ptr<WirelessChannelInfoNormal> channelInfo;
  std::weak_ptr<ChannelDetail5GDelegate> delegate;
  std::shared_ptr<velk::ui::TableView> channelTableView;
  std::optional<velk::ui::IndexPath> selectedIndexPath;

  void viewDidLoad() override;
  void setupUIs();
  void setChannelTo(std::int64_t channel, velk::ui::IndexPath withIndexPath);
  void handleWiFiChanged();
  void waitingExit(VELKWaitingViewController& waiting) override;
  void showHomeView();
  static int getRightLevelForQuality(std::int64_t quality) { return velk::wifi_rules::levelForQuality(quality); }
  static int getRightResultForQuality(std::int64_t quality) { return velk::wifi_rules::stateForQuality(quality); }

  int numberOfSections(velk::ui::TableView& tv) override { return 2; }
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  // The entry of a channel row (an object with "channel" and "quality").
  nlohmann::json entryAt(int row) const;
};

// The 2.4 GHz optimiser of single-band routers.
class VELKWiFiChannelSettingViewController : public VELKBaseViewController,
                                             public velk::ui::TableViewDataSource,
                                             public velk::ui::TableViewDelegate,
                                             public VELKWaitingExitDelegate {
 public:
  std::string className() const override { return "VELKWiFiChannelSettingViewController"; }

  std::shared_ptr<velk::ui::TableView> tableView;
  // The last scan; none until a scan gave a list.
  std::optional<std::vector<std::shared_ptr<VELKCGIScanedAp>>> channelDatas;
  velk::wifi_rules::ChannelScores sortChannelQuality{};
  // The rows of the channel section (none until there is something to show).
  std::vector<velk::wifi_rules::ChannelRow> channelApsArray;
  double channelQualityOfAVG = 0;
  double channerMinValue = 0;
  // -1 until read; 0 automatic.
  int currentChannel = -1;
  bool isWispMode = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void loadData();
  void requestScanAps();
  void completeLoadData();
  void getCurrentChannel();
  void sortIssrOfChannelTWO();
  void sortChannelDatas();
  void setChannel(int channel);
  void handleWiFiChanged();
  void waitingExit(VELKWaitingViewController& waiting) override;
  void showHomeView();

  int numberOfSections(velk::ui::TableView& tv) override { return channelApsArray.empty() ? 1 : 2; }
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void willDisplayCell(velk::ui::TableView& tv, velk::ui::TableViewCell& cell, velk::ui::IndexPath ip) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
};

// The optimiser of dual-band routers.
class VELKWiFiChnnelSetting5GViewController : public VELKBaseViewController,
                                              public velk::ui::TableViewDataSource,
                                              public velk::ui::TableViewDelegate,
                                              public ChannelDetail5GDelegate,
                                              public VELKWaitingExitDelegate {
 public:
  static constexpr int kTagRescan = 12;
  static constexpr int kTagOptimise = 11;

  std::string className() const override { return "VELKWiFiChnnelSetting5GViewController"; }

  std::shared_ptr<VELKGradientView> headerView;
  std::shared_ptr<VELKZQCircleButton> scanBtn;
  std::shared_ptr<VELKCircleView> cicleView;
  std::shared_ptr<velk::ui::Button> adjustBtn;
  std::shared_ptr<velk::ui::Label> descLabelFail;
  std::shared_ptr<velk::ui::Label> introLabel;
  std::shared_ptr<velk::ui::TableView> channelTableView;
  velk::TimerRef channelChangeTimer;
  // -1 idle, 0 scanning, 1 result, 2 failed.
  int scanState = -1;
  // -1 not known, 0 off, 1 slow, 2 normal, 3 fast.
  int state_24G = -1;
  int state_5G = -1;
  std::int64_t select24 = 0;
  std::int64_t select5 = 0;
  bool isWispMode24 = false;
  bool isWispMode5 = false;
  std::shared_ptr<VELKAllChannelInfo> allChannelInfoT;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void handleForgroundEvent() override;
  void setupUIs();
  void updateUIForState();
  void startUpdateChannel();
  void stopUpdateChannel();
  void changeChannelDisplay();
  void scanBtnPressed();
  void adjustButtonPressed();
  void showWiFiChangeAlert();
  void requestAdjustWiFiChannel();
  void adjustUIForScanResult();
  int getProperScanResult() const { return velk::wifi_rules::getProperScanResult(state_24G, state_5G); }
  static std::string getProperStringForChannel(std::int64_t channel) {
    return velk::wifi_rules::channelSpeedTitle(channel);
  }
  static int getRightResultForQuality(std::int64_t quality) { return velk::wifi_rules::stateForQuality(quality); }
  void setAdjustBtnAndCircleImageForOptimize(bool optimize);
  void goChannelSetting24G();
  void goChannelSetting5G();
  void wifiChannelDidSelectedChannel(std::int64_t channel, int state, int type) override;
  void handleWiFiChanged();
  void waitingExit(VELKWaitingViewController& waiting) override;
  void showHomeView();

  int numberOfRows(velk::ui::TableView& tv, int section) override { return 2; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void willDisplayCell(velk::ui::TableView& tv, velk::ui::TableViewCell& cell, velk::ui::IndexPath ip) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void resetRing(bool shown, bool rotating);
  void setScanLabels(const std::string& upper, double upperSize, const std::string& lower, double lowerSize,
                     const std::string& title);
  void setHeaderColors(const velk::wifi_rules::HeaderColors& colors);
  void goChannelSetting(int type);
  void scanFailed();
  std::vector<std::shared_ptr<velk::ui::TableViewCell>> rows_;
};
