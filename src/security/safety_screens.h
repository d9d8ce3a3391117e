// The security centre (a shield over the router's protection state, its
// incoming packet count every 5 ticks, the one-step recovery and three entry
// boxes) and the protection switches screen (every item of the router's
// catalogue with its switch and explanatory lines).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/service.h"
#include "session/security_catalogue.h"
#include "uikit/base_view_controller.h"
#include "uikit/effects.h"
#include "uikit/page_box.h"
#include "uikit/progress_views.h"
#include "uikit/setting_cells.h"

class VELKSecurityInfoSetter;
class VELKSecuritySwitchInfo;
class VELKSecurityCategory;
class VELKSecurityItem;

namespace velk::security_screens {
// The catalogue the screens show: the current router's, else a fresh one.
std::shared_ptr<VELKSecuritySwitchInfo> currentSwitchInfo();
}  // namespace velk::security_screens

// An entry box of the security centre: white at 0.1 over the gradient, black
// at 0.1 while touched, a line along its right edge unless it is the last.
class VELKSecurityBoxViewCell : public VELKBoxViewCell {
 public:
  explicit VELKSecurityBoxViewCell(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKSecurityBoxViewCell"; }
  bool showLine() const { return showLine_; }
  void setShowLine(bool show);
  const std::shared_ptr<velk::ui::ImageView>& lineView() const { return lineView_; }
  void setHighlighted(bool h) override;
  void layoutSubviews() override;

 private:
  bool showLine_ = false;
  std::shared_ptr<velk::ui::ImageView> lineView_;
};

// A row of one protection category: its icon, its name and a line of the
// category's protections, each a dot (on: "safe_point", off:
// "home_menu_redpoint") with its title in grey or red, 115 points apart.
class VELKSecurityTableViewCell : public velk::ui::TableViewCell {
 public:
  class StatusIndicator : public velk::ui::View {
   public:
    explicit StatusIndicator(const velk::ui::Rect& frame);
    std::string className() const override { return "__StatusIndicator"; }
    std::shared_ptr<velk::ui::ImageView> dotView;
    std::shared_ptr<velk::ui::Label> titleLabel;
    // A status of 1 or more counts as on.
    void setItem(const VELKSecuritySwitchItem& item);
  };
  static constexpr double kIndicatorSpacing = 115;

  explicit VELKSecurityTableViewCell(std::string reuseIdentifier = "");
  std::string className() const override { return "VELKSecurityTableViewCell"; }
  std::shared_ptr<velk::ui::ImageView> iconImageView;
  std::shared_ptr<velk::ui::Label> categoryLabel;
  const std::vector<std::shared_ptr<StatusIndicator>>& indicators() const { return indicators_; }
  void setItems(const std::vector<VELKSecuritySwitchItem>& items);
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<StatusIndicator>> indicators_;
};

class VELKSafetyProtectionViewController : public VELKBaseViewController,
                                           public VELKBoxViewDataSource,
                                           public VELKBoxViewDelegate {
 public:
  std::string className() const override { return "VELKSafetyProtectionViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void handleForgroundEvent() override { updateShielfCount(false); }
  void banAllRequestToRouter() override { stopEventMonitor(); }
  void allowAllRequestToRouter() override { startEventMonitor(); }

  void setupDefaultsSubviews();
  void updateShielfCount(bool animated);
  void updateShielfCount() { updateShielfCount(true); }
  void animationHideViews(bool warning, bool animation);
  void updateErrorLabel(bool notConnected);
  void updateDataLabel(const std::optional<std::string>& count);
  void requestHostMonitorConnectSpeed();
  void startEventMonitor();
  void stopEventMonitor();
  void recoveryAll();
  void releaseSetter() { setter.reset(); }

  long numberOfItems() override { return 3; }
  std::shared_ptr<VELKBoxViewCell> boxViewCellAtIndex(VELKPageBoxView& boxView, long index) override;
  void boxViewDidSelectCellAtIndex(VELKPageBoxView& boxView, long index) override;

  // Whether the all-on state is shown (else the warning).
  bool showsAllOn() const { return allOnShown_; }

  std::shared_ptr<VELKGradientView> allTopView;
  std::shared_ptr<velk::ui::ImageView> highlightView;
  std::shared_ptr<VELKCircleView> cicleView, cicleView2;
  std::shared_ptr<velk::ui::ImageView> shieldImageView, shieldImageView2;
  std::shared_ptr<velk::ui::View> midView, warningView;
  std::shared_ptr<velk::ui::Label> safetyIntroduceLabel, prefixLabel, errLabel, warningLabel;
  std::shared_ptr<velk::ui::Button> recoveryButton;
  std::shared_ptr<VELKPageBoxView> boxView;
  std::shared_ptr<VELKSecurityInfoSetter> setter;
  VELKServiceHandlerRef connSpeedHander;

 private:
  std::shared_ptr<VELKSafetyProtectionViewController> self();
  bool allOnShown_ = true;
};

class VELKSecurityInfoSettingViewController : public VELKBaseViewController,
                                              public velk::ui::TableViewDataSource,
                                              public velk::ui::TableViewDelegate,
                                              public VELKSwitchCellDelegate {
 public:
  std::string className() const override { return "VELKSecurityInfoSettingViewController"; }

  void viewDidLoad() override;

  std::shared_ptr<VELKSecuritySwitchInfo> switchInfo() const;
  std::vector<std::shared_ptr<VELKSecurityCategory>> getCategories() const;
  std::shared_ptr<VELKSecurityItem> getItemBySection(int section) const;

  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;

  void onSwithChanged(velk::ui::Switch& switchControl, VELKSwitchCell& cell) override;
  void requestToSettingSecurityValue(const std::string& itemName, const std::shared_ptr<VELKSwitchCell>& cell);
  void updateSecurityItem(const std::shared_ptr<VELKSecurityItem>& item, std::int32_t value);

  std::shared_ptr<velk::ui::TableView> tableView;
  // Set by nobody in normal use; the table lists every category.
  std::shared_ptr<VELKSecurityCategory> category;

 private:
  std::shared_ptr<VELKSecurityInfoSettingViewController> self();
  // Switch rows by item name, for the spring-back of an answer that comes later.
  std::map<std::string, std::weak_ptr<VELKSwitchCell>> rows_;
};
