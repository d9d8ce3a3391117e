// Family watch: the list of watched devices (cards with each one's last
// coming or going; a card swiped open offers "取消关注"), the screen that
// adds connected devices to it, and the card a family-watch push shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/device_commands.h"
#include "api/security_protection.h"
#include "platform/view/scroll.h"
#include "push/records/push_info.h"
#include "security/family_widgets.h"
#include "security/rules/security_rules.h"
#include "uikit/base_view_controller.h"
#include "uikit/effects.h"
#include "uikit/pop_containers.h"
#include "uikit/refresh_header.h"

// What the add screen tells the list: the devices chosen (records with a MAC)
// and the action (1 add them, 0 remove them).
class VELKFamilyMemberAddDelegate {
 public:
  virtual ~VELKFamilyMemberAddDelegate() = default;
  virtual void updateFamilyItems(const std::vector<std::string>& macs, int withAction) = 0;
};

class VELKFamilyWatchCardCell : public velk::ui::TableViewCell, public velk::ui::ScrollViewDelegate {
 public:
  static constexpr double kButtonWidth = 86;
  explicit VELKFamilyWatchCardCell(std::string reuseIdentifier);
  std::string className() const override { return "VELKFamilyWatchCardCell"; }
  void setUp();
  void bindModel(const VELKFamilyMemberInfo& member);
  void layoutSubviews() override;
  // The swipe: open shows the "取消关注" button.
  bool isOpen() const;
  void setOpen(bool open, bool animated);
  void setSwipeEnabled(bool enabled);
  void scrollViewDidEndDragging(velk::ui::ScrollView& sv, bool decelerate) override;

  std::shared_ptr<velk::ui::ScrollView> swipeArea;
  std::shared_ptr<velk::ui::View> containerView;
  std::shared_ptr<VELKGradientView> gradientView;
  std::shared_ptr<velk::ui::ImageView> headView, bgIntroduceView, arrowView;
  std::shared_ptr<velk::ui::Label> nameLabel, banNetworkTimeLabel, introduceLabel;
  std::shared_ptr<velk::ui::Button> deleteButton;
};

class VELKFamilyWatchListViewController : public VELKBaseViewController,
                                          public velk::ui::TableViewDataSource,
                                          public velk::ui::TableViewDelegate,
                                          public VELKFamilyMemberAddDelegate {
 public:
  std::string className() const override { return "VELKFamilyWatchListViewController"; }
  void viewDidLoad() override;

  void initData();
  void loadData();
  void startCloudQuery();
  void reDefineDevices();
  void showNotConnectTip(const std::string& text);
  std::vector<std::string> getFamilyMemberMacs() const;
  void updateFamilyItems(const std::vector<std::string>& macs, int withAction) override;
  void updateFamilyMemberItems(const std::vector<std::string>& macs, int withAction);
  void doAddMacs(const std::vector<std::string>& macs);
  void doDelMacs(const std::vector<std::string>& macs);
  // Removing the card's member (its "取消关注" button).
  void commitDelete(int row);
  void leftNavItemPressed() override;
  void rightNavItemPressed() override;

  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;

  std::vector<std::shared_ptr<VELKWebOrbDeviceInfo>> tempDeviceItems, allDeviceItems;
  std::vector<std::shared_ptr<VELKFamilyMemberInfo>> tempFamilyItems, familyItems;
  bool deviceListReady = false;
  bool familyListReady = false;
  bool isDeleting = false;
  std::shared_ptr<velk::ui::TableView> deviceTableView;
  std::shared_ptr<velk::ui::ImageView> errorStatusView;
  std::shared_ptr<velk::ui::Label> needConnectWiFiTipLB;

 private:
  std::shared_ptr<VELKFamilyWatchListViewController> self();
  // Closes an open card; true when one was open.
  bool endEditing();
};

class VELKFamilyMemberListCell : public velk::ui::TableViewCell {
 public:
  explicit VELKFamilyMemberListCell(std::string reuseIdentifier);
  std::string className() const override { return "VELKFamilyMemberListCell"; }
  void bindModel(const VELKWebOrbDeviceInfo& device);
  void layoutSubviews() override;
  std::shared_ptr<velk::ui::View> containerView;
  std::shared_ptr<velk::ui::ImageView> deviceLogoImageView;
  std::shared_ptr<velk::ui::Label> deviceNameLB;
  std::shared_ptr<velk::ui::Button> deviceAdminBtn, manageBtn;
};

class VELKFamilyWatchAddViewController : public VELKBaseViewController,
                                         public velk::ui::TableViewDataSource,
                                         public velk::ui::TableViewDelegate,
                                         public VELKRefreshTableHeaderDelegate {
 public:
  std::string className() const override { return "VELKFamilyWatchAddViewController"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void initData();
  void loadData();
  void startCloudQuery();
  void reDefineDevices();
  void showNotConnectTip(const std::string& text);
  void selectDevice(velk::ui::Control& sender);
  void removeItemFromSelectedItems(const VELKWebOrbDeviceInfo& device);
  bool selectedItemContainsDeviceInfo(const VELKWebOrbDeviceInfo& device) const;
  void reloadTableViewDataSource();
  void doneLoadingTableViewData();
  void rightNavItemPressed() override;
  void refreshTableHeaderDidTriggerRefresh(VELKRefreshTableHeaderView& header) override;
  bool refreshTableHeaderDataSourceIsLoading(VELKRefreshTableHeaderView& header) override;

  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  void scrollViewDidScroll(velk::ui::ScrollView& sv) override;
  void scrollViewDidEndDragging(velk::ui::ScrollView& sv, bool decelerate) override;
  // "lists=ready" once both lists and their devices' names have come.
  std::vector<std::string> dumpFacts() const override;

  std::vector<std::shared_ptr<VELKWebOrbDeviceInfo>> allDeviceItems, deviceItems, selectedItems;
  std::vector<std::shared_ptr<VELKFamilyMemberInfo>> familyItems;
  bool deviceListReady = false;
  bool familyListReady = false;
  bool reloading = false;
  // Device namings asked of the identification service and not yet answered.
  int namingsInFlight = 0;
  std::weak_ptr<VELKFamilyMemberAddDelegate> delegate;
  std::shared_ptr<velk::ui::TableView> deviceTableView;
  std::shared_ptr<VELKRefreshTableHeaderView> refreshHeaderView;
  std::shared_ptr<velk::ui::ImageView> errorStatusView;
  std::shared_ptr<velk::ui::Label> needConnectWiFiTipLB;

 private:
  std::shared_ptr<VELKFamilyWatchAddViewController> self();
};

// The card of a family-watch push: which watched device came on line or went
// off line, when, and on which Wi-Fi; "知道了" or the close mark closes it.
class VELKFamilyWatchPushViewController : public VELKBasePopViewController, public VELKPushRecordCard {
 public:
  std::string className() const override { return "VELKFamilyWatchPushViewController"; }
  // A family-watch push's record, as the push queue hands it over.
  void setPushRecord(const VELKPushInfoRef& record) override {
    if (auto watch = std::dynamic_pointer_cast<VELKFamilyWatchInfo>(record)) setDeviceInfoFrom(*watch);
  }

  // The record of the push (set before presentation). A record of the push
  // subsystem is taken field by field through the template.
  void setDeviceInfo(const velk::security_rules::FamilyWatchFields& info) { deviceInfo = info; }
  template <typename Record>
  void setDeviceInfoFrom(const Record& r) {
    velk::security_rules::FamilyWatchFields f;
    f.name = r.name;
    f.alias = r.alias;
    f.dev_label = r.dev_label;
    f.action_type = r.action_type;
    f.time = r.time;
    f.end_ssid = r.end_ssid;
    f.ssid = r.ssid;
    setDeviceInfo(f);
  }

  void setUpUI() override;
  void setupDefaultSubviews();
  void updateUI();
  void hasKnow();
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  velk::security_rules::FamilyWatchFields deviceInfo;
  std::shared_ptr<velk::ui::View> whiteView;
  std::shared_ptr<velk::ui::ImageView> pictureView, deviceIcon, routerImgView;
  std::shared_ptr<velk::ui::Label> titleLabel, ssidLabel, deviceIntroduceLabel;
  std::shared_ptr<velk::ui::Button> knownBtn;
};
