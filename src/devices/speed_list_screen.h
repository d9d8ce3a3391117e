// The speed-management device list: the hosts on the current router for
// managing their speed, the online ones with their number and total speed in
// the first section's header, the blocked ones in a second section; a tap
// opens the host's detail. It loads through the device adapter, follows the
// device monitor every 3 ticks, names the hosts through the identification
// service and keeps a copy of both lists in the settings store per router
// ("device_list_<router MAC>"), which it shows while the first answer is out.
// While shown it follows the current router: once the phone can no longer
// reach it the devices go and the notice says so; once it can again, or
// another router or the other way of managing it is current, the list loads
// again by itself, as on appearing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/device_commands.h"
#include "devices/device_monitor.h"
#include "devices/router_follower.h"
#include "platform/view/scroll.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

class VELKDevicesListViewController : public VELKBaseViewController,
                                      public velk::ui::TableViewDataSource,
                                      public velk::ui::TableViewDelegate {
 public:
  static constexpr const char* kNoticeOffRouterWifi = "请将手机连接到OrbCorvane器WiFi连接后可管理网速";
  static constexpr const char* kNoticeNoDevices = "家里还没有手机/电脑连上路由器连接后可管理网速";
  static constexpr const char* kLoadingText = "正在获取设备数据";
  static constexpr double kLoadingCheckSeconds = 8;

  std::string className() const override { return "VELKDevicesListViewController"; }

  std::shared_ptr<velk::ui::TableView> deviceTableView;
  std::shared_ptr<velk::ui::ImageView> errorStatusView;
  std::shared_ptr<velk::ui::Label> needConnectWiFiTipLB;
  VELKWebOrbDeviceList deviceItems, tempDeviceItems, tempBlackItems, blackDeviceItems;
  float totalSpeed = 0;
  bool deviceListOK = false;
  bool blackListOK = false;
  std::shared_ptr<VELKDeviceMonitorObserver> deviceListObserver;
  std::shared_ptr<VELKWebOrbDeviceInfo> selectedDeviceInfo;
  std::string end_mac_firstShow;

  void viewDidLoad() override;
  void initData();
  void setUpUI();
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void allowAllRequestToRouter() override;
  void banAllRequestToRouter() override;
  void leftNavItemPressed() override;
  void loadData();
  void startObserveData();
  void startCloudQuery();
  void reDefineDevices();
  void hideLoadingViewIfNeed();
  void showErrorTipView(const std::string& text);
  void showNotConnectTip(const std::string& text);
  void goToDeviceDetail(const std::shared_ptr<VELKWebOrbDeviceInfo>& device);
  void doReConnectWiFi() {}

  // The settings-store copy of both lists.
  void loadCacheDeviceList();
  void cacheDeviceList();
  void clearCacheDeviceList();
  static bool isFirstTimeUpdate();
  // "device_list_<the current router's MAC>".
  static std::string cacheKey();

  // ---- table
  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  void scrollViewDidScroll(velk::ui::ScrollView& sv) override;
  std::vector<std::string> dumpFacts() const override;

  // The current router changed, or whether the phone reaches it (see RouterFollower).
  void followRouter();
  // The devices read are dropped: they are another router's, or no longer live.
  void forgetDevices();

  // Lists published (reDefineDevices runs that reached the table), for tests.
  int publishCount() const { return publishCount_; }

 private:
  enum class Origin { Load, Monitor };
  void refreshFrom(VELKWebOrbDeviceList list, Origin origin);
  // One of the load's reads (the device list, its blocked list) has ended.
  void loadReadEnded();
  void removeObserver();
  // A new round of reads: answers of the rounds before are dropped.
  void newRound();
  bool roundIsCurrent(std::uint64_t round) const { return round == round_; }
  double headerHeight() const;
  int publishCount_ = 0;
  // The load's reads still out, and whether the 8-second check waits for them.
  int loadReadsOut_ = 0;
  bool loadingCheckWaits_ = false;
  std::uint64_t round_ = 0;
  velk::devices::RouterFollower routerFollower_;
};
