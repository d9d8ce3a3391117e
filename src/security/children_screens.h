// Children protection: the introduction (boy or girl), the list of protected
// devices (cards with their blocked periods) and of the other connected
// phones and computers, and the editor of one device's daily blocked period
// (with its name and head, and the deletion of the entry).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/device_commands.h"
#include "api/security_protection.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "security/family_widgets.h"
#include "uikit/base_view_controller.h"
#include "uikit/effects.h"

// Boy is 1 and girl is 0 in updateSex and currentSex. A new object already starts as boy, before
// any page is chosen, and its view pointers are still empty at that point.
class VELKChildrenModeViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKChildrenModeViewController"; }
  void viewDidLoad() override;

  // 1 boy, 0 girl: the label, the indicator and currentSex.
  void updateSex(std::int32_t sex);
  // The parameter has the same name as the pageControl member, so inside this method the plain
  // name means the control that was passed in. The member needs this-> in front.
  void selectPage(velk::ui::Control& pageControl);
  void goDetail();

  std::shared_ptr<velk::ui::Label> sexLabel;
  std::shared_ptr<velk::ui::ImageView> sexIndicator;
  std::shared_ptr<VELKPageFlowView> sexPageView;
  std::shared_ptr<velk::ui::PageControl> pageControl;
  std::shared_ptr<velk::ui::Button> detailButton;
  // The boy comes first, at index 0, although his sex value is 1, and the girl is at index 1 with
  // the value 0. A page index must therefore be turned into a sex value before it reaches
  // updateSex.
  std::vector<std::string> datas{"character_boy", "character_girl"};
  std::int32_t currentSex = 1;

 private:
  void layoutSexLine();
  std::shared_ptr<velk::ui::Label> prefixLabel_;
};

// A device of the home without an entry, with the button that protects it.
class VELKChildrenListTableViewCell : public velk::ui::TableViewCell {
 public:
  explicit VELKChildrenListTableViewCell(std::string reuseIdentifier);
  std::string className() const override { return "VELKChildrenListTableViewCell"; }
  // Takes the device by const reference, so filling a cell cannot change the record that the
  // screen's lists share.
  void bindModel(const VELKWebOrbDeviceInfo& device);
  void layoutSubviews() override;
  std::shared_ptr<velk::ui::Button> manageBtn;
  std::shared_ptr<velk::ui::View> container;
  std::shared_ptr<velk::ui::ImageView> icon;
  std::shared_ptr<velk::ui::Label> nameLabel;
};

// One children entry: head, name, blocked period and caption.
class VELKChildrenCardTableViewCell : public velk::ui::TableViewCell {
 public:
  explicit VELKChildrenCardTableViewCell(std::string reuseIdentifier);
  std::string className() const override { return "VELKChildrenCardTableViewCell"; }
  void bindModel(const VELKWebOrbChildrenInfo& entry);
  void layoutSubviews() override;
  std::shared_ptr<velk::ui::View> container;
  std::shared_ptr<VELKGradientView> gradientView;
  std::shared_ptr<velk::ui::ImageView> headView, badgeView, arrowView;
  std::shared_ptr<velk::ui::Label> nameLabel, periodLabel, captionLabel;
};

// The list screen acts as data source and delegate of its own table. It keeps protected entries
// and plain devices in separate lists of different types, with one ready flag for each of the two
// lists asked for.
class VELKChildrenListViewController : public VELKBaseViewController,
                                       public velk::ui::TableViewDataSource,
                                       public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKChildrenListViewController"; }
  void viewDidLoad() override;

  void loadData();
  void startCloudQuery();
  void reDefineDevices();
  void goToDeviceDetail(const std::shared_ptr<VELKWebOrbChildrenInfo>& entry);
  void selectDevice(velk::ui::Control& sender);
  // From the editor, after the router accepted a change: 1 saved, 0 deleted.
  void updateChildrenItem(const std::shared_ptr<VELKWebOrbChildrenInfo>& entry, int withAction);
  // The device is identified by its MAC, not by a row or a pointer, so the call does not depend on
  // the present order of the lists.
  void updateDeviceName(const std::string& mac, const std::string& withName);
  void showNotConnectTip(const std::string& text);

  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

  std::shared_ptr<velk::ui::TableView> deviceTableView;
  std::shared_ptr<velk::ui::ImageView> errorStatusView;
  std::shared_ptr<velk::ui::Label> needConnectWiFiTipLB;
  // The lists hold shared pointers. A record that stands both here and in deviceItems is one
  // object, and a change made through one list shows in the other.
  std::vector<std::shared_ptr<VELKWebOrbDeviceInfo>> allDeviceItems;
  std::vector<std::shared_ptr<VELKWebOrbChildrenInfo>> childrenItems;
  std::vector<std::shared_ptr<VELKWebOrbDeviceInfo>> deviceItems;
  bool deviceListReady = false;
  bool childrenListReady = false;
  // Starts as boy, the same value as currentSex on the introduction screen.
  std::int32_t sex = 1;

 private:
  // Returns an owning pointer, so a callback that stores it keeps the screen alive until the
  // callback itself is released.
  std::shared_ptr<VELKChildrenListViewController> self();
  // Worked out from childrenItems at each call, so it follows every added or deleted entry without
  // a flag to maintain.
  bool hasEntrySection() const { return !childrenItems.empty(); }
};

// The editor works on one shared entry and learns from that entry whether it is new: isExisting()
// is false when childrenInfo is null or its start_time is empty.
class VELKChildrenDetailInfoViewController : public VELKBaseViewController, public velk::ui::TextFieldDelegate {
 public:
  std::string className() const override { return "VELKChildrenDetailInfoViewController"; }
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  void loadDeviceDetailInfo();
  void refreshUI();
  void chooseSex();
  void selectBoy();
  void selectGirl();
  void beingRenameDevice();
  void blurTapped();
  void sexblurTapped();
  void okToChanged();
  void rename();
  void ok();
  void deleteChildren();
  void doDelete();
  void rightNavItemPressed() override;
  // Hour and minute of a time as four digits; "" for none.
  static std::string getDateString(int minutesAfterMidnight);
  // The entry is an existing one (it has a start time).
  bool isExisting() const { return childrenInfo && !childrenInfo->start_time.empty(); }

  bool textFieldShouldReturn(velk::ui::TextField& field) override;

  // Shared, not copied: whoever else holds this pointer sees the changes made here at once. A
  // non-empty start_time is what makes the entry count as existing.
  std::shared_ptr<VELKWebOrbChildrenInfo> childrenInfo;
  // Weak, so the editor does not keep the list screen alive. It must be locked before use, and the
  // result is null once the list is gone.
  std::weak_ptr<VELKChildrenListViewController> listVC;
  std::string hostName, macStr, ipStr;
  std::shared_ptr<VELKTimeSpanPicker> time_picker;
  std::shared_ptr<VELKGradientView> headerView;
  std::shared_ptr<velk::ui::ImageView> headerLogoImageView;
  std::shared_ptr<velk::ui::Label> headerNameLB;
  std::shared_ptr<velk::ui::Button> editNameBtn, headButton, okButton;
  std::shared_ptr<velk::ui::TextField> headerNameTF;
  std::shared_ptr<VELKDimmingOverlay> blurView, sexChooseBlurView;
  std::shared_ptr<velk::ui::Button> renameOkButton, boyButton, girlButton;

 private:
  std::shared_ptr<VELKChildrenDetailInfoViewController> self();
  double headerHeight_ = 0;
};
