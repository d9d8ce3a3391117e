// The connected-devices screen the home screen opens: the hosts on the
// current router in two sections, online and blocked, each host with its
// display name, icon, speed and tags, their number and the total speed. It
// keeps them fresh through the device monitor and opens the device detail for
// a tapped host. A refresh runs the chain device list, block list,
// identification, naming; the table shows only complete refreshes. The
// monitor polls from the first read on, good or failed, while the screen is
// shown, as the speed list's does: a list that could not be read (the phone
// offline, the router refusing) shows itself at the first good answer.
// While shown it follows the current router: once the phone can no longer
// reach it (off its Wi-Fi, offline in the cloud's eyes) the hosts go and the
// notice says so; once it can again, or another router or the other way of
// managing it is current, the list reads again by itself, another router's
// hosts never shown as this one's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/device_commands.h"
#include "devices/device_monitor.h"
#include "devices/router_follower.h"
#include "devices/router_mark.h"
#include "platform/view/scroll.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

// One row: icon, name with the "我的" mark, the speed and the tags.
class VELKDeviceTableViewCell : public velk::ui::TableViewCell {
 public:
  explicit VELKDeviceTableViewCell(std::string reuseIdentifier);
  std::string className() const override { return "VELKDeviceTableViewCell"; }

  std::shared_ptr<velk::ui::View> containerView;
  std::shared_ptr<velk::ui::ImageView> deviceLogoImageView;
  std::shared_ptr<velk::ui::Label> deviceNameLB;
  std::shared_ptr<velk::ui::Button> deviceAdminBtn;
  std::shared_ptr<velk::ui::Label> deviceSpeedLB;
  std::shared_ptr<velk::ui::Button> hasLimitSpeedBtn;
  std::shared_ptr<velk::ui::Button> hasInOtherSSid;
  std::shared_ptr<velk::ui::Button> hasInBlackBtn;

  void bindModel(const VELKWebOrbDeviceInfo& host);
  void layoutSubviews() override;

 private:
  void shareInit();
};

class VELKDeviceListNewViewController : public VELKBaseViewController,
                                        public velk::ui::TableViewDataSource,
                                        public velk::ui::TableViewDelegate {
 public:
  static constexpr const char* kNoticeOffRouterWifi = "请将手机连接到OrbCorvane器WiFi连接后可管理网速";
  static constexpr const char* kNoticeNoDevices = "家里还没有手机/电脑连上路由器连接后可管理网速";

  std::string className() const override { return "VELKDeviceListNewViewController"; }

  std::shared_ptr<velk::ui::TableView> deviceList;
  std::shared_ptr<velk::ui::ImageView> noticeView;
  std::shared_ptr<velk::ui::Label> noticeLabel;
  VELKWebOrbDeviceList normalListItems, banListItems;
  VELKWebOrbDeviceList finalNormalListItems, finalBanListItems;
  double totalSpeed = 0;
  std::shared_ptr<VELKDeviceMonitorObserver> deviceObserver;
  bool enableObserver = false;

  // ---- life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void leftNavItemPressed() override;

  // ---- steps
  void initData();
  void setupUI();
  void loadData();
  void startCloudQuery();
  void redefineDevices();
  void addDeviceListObserver();
  void removeDeviceListObserver();
  void startObserver();
  // Starts the polling once for a shown screen (its first read, good or
  // failed, has come back).
  void keepObserving();
  void stopObserver();
  // The notice's text in place of the list; the refresh chain ends.
  void placeNotice(const std::string& text);
  // A notice in place of the list (the phone off the router's Wi-Fi, no
  // hosts); the polling ends.
  void showNoticeText(const std::string& text);
  // The notice of a list that could not be read (failureNotice), while the
  // device monitor goes on polling: its first good answer shows the list.
  void showReadFailure(const VELKErrorRef& error);
  // The notice of a list that could not be read: the error's own text, else "请求失败".
  static std::string failureNotice(const VELKErrorRef& error);
  // The current router changed, or whether the phone reaches it (see RouterFollower).
  void followRouter();
  // The hosts read are dropped: they are another router's, or no longer live.
  void forgetHosts();
  void displayNoticeView();
  void changeNoticeTextTo(const std::string& text);
  void displayDeviceList();
  void jumpToDeviceDetailViewControllerWithDevice(const std::shared_ptr<VELKWebOrbDeviceInfo>& device);

  // ---- table
  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::vector<std::string> dumpFacts() const override;

  // The phone's own identity handed to the cloud when the phone's host is
  // found on a router of the signed-in account (installed by the application).
  static void setLocalDeviceUploader(std::function<void(const std::string& mac)> upload);
  static const std::function<void(const std::string& mac)>& localDeviceUploader();
  // Refreshes ended (complete chains), for tests and the benchmark.
  int refreshCount() const { return refreshCount_; }
  // Its registration is with the device monitor (a clearing of the monitor drops it).
  bool isObserving() const {
    return VELKDeviceMonitor::monitor().isRegistered(deviceObserver, kDeviceListObserverKey);
  }

 private:
  enum class Origin { Load, Monitor };
  void deviceListStep(VELKWebOrbDeviceList list);
  void askBlackList(Origin origin, std::uint64_t chain);
  void monitorAnswer(const VELKResult& result);
  bool chainIsCurrent(std::uint64_t chain) const;
  void endChain();

  std::uint64_t chain_ = 0;
  bool chainRunning_ = false;
  velk::devices::RouterMark chainRouter_;
  velk::devices::RouterFollower routerFollower_;
  int refreshCount_ = 0;
};
