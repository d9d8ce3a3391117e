// The contents of the home screen's two pop-overs (the list of routers and
// extenders to switch to, and the menu), the honour roll and the help pop-up.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/scroll.h"
#include "platform/view/widgets.h"
#include "session/router_records.h"
#include "session/smart_link_hooks.h"
#include "uikit/base_view_controller.h"
#include "uikit/pop_containers.h"

// Declared ahead because the delegate below takes the controller by reference, while the
// controller in turn holds a pointer to that delegate.
class VELKRemoteRoutersListViewController;

// A pick is reported as the list itself plus a position, not as an entry. The receiver looks the
// entry up in routers(), so row order and vector order must stay the same.
class VELKRouterSelectorViewControllerDelegate {
 public:
  virtual ~VELKRouterSelectorViewControllerDelegate() = default;
  virtual void selectorSelectItemAtIndex(VELKRemoteRoutersListViewController& selector, long index) = 0;
};

// One entry of the router list: a router of the account or an extender found earlier.
struct VELKRouterListEntry {
  // The home screen fills exactly one of the two fields: a router entry has no repeater, and an
  // extender entry has a null router. It tests router first, so an entry with both would be
  // handled as a router.
  std::shared_ptr<VELKRouter> router;
  std::optional<VELKLocalRepeterInfo> repeater;
};

class VELKRouterListCell : public velk::ui::TableViewCell {
 public:
  VELKRouterListCell();
  std::string className() const override { return "VELKRouterListCell"; }
  std::shared_ptr<velk::ui::ImageView> iconImage, arrowView;
  std::shared_ptr<velk::ui::Label> settingTitle, statusLabel;
  std::int32_t left_space;
  void layoutSubviews() override;
};

class VELKRemoteRoutersListViewController : public VELKBaseViewController,
                                            public velk::ui::TableViewDataSource,
                                            public velk::ui::TableViewDelegate {
 public:
  VELKRemoteRoutersListViewController();
  std::string className() const override { return "VELKRemoteRoutersListViewController"; }
  // Weak because the home screen, as delegate, also holds this list while it is open; a strong
  // pointer would tie the two into a cycle.
  std::weak_ptr<VELKRouterSelectorViewControllerDelegate> delegate;
  // The home screen multiplies this by the number of entries to size the pop-over before it asks
  // for the list's view, so the value must be ready once construction ends, not first in
  // viewDidLoad.
  std::int32_t singleItemHeight;
  // The reference is valid only while the list lives. A caller that closes the pop-over first must
  // copy the vector.
  const std::vector<VELKRouterListEntry>& routers() const { return routers_; }
  void setRouters(std::vector<VELKRouterListEntry> routers);
  const std::shared_ptr<velk::ui::TableView>& tableView() const { return tableView_; }
  // Whether the entry is the device under management.
  static bool isCurrent(const VELKRouterListEntry& entry);

  void viewDidLoad() override;
  // Refuses whatever the kind, so code that asks before raising a pop-up raises none over the
  // list.
  bool shouldShowPopupViewController(int) override { return false; }
  int numberOfRows(velk::ui::TableView&, int) override { return static_cast<int>(routers_.size()); }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override { return singleItemHeight; }
  void willDisplayCell(velk::ui::TableView&, velk::ui::TableViewCell& cell, velk::ui::IndexPath ip) override;
  void didSelectRow(velk::ui::TableView&, velk::ui::IndexPath ip) override;

 private:
  std::vector<VELKRouterListEntry> routers_;
  std::shared_ptr<velk::ui::TableView> tableView_;
};

struct SelectorItem {
  std::string iconStr;
  std::string selectorName;
};

class SelectorCell : public velk::ui::TableViewCell {
 public:
  SelectorCell();
  std::string className() const override { return "SelectorCell"; }
  std::shared_ptr<velk::ui::View> containerView;
  std::shared_ptr<velk::ui::ImageView> iconImageView;
  std::shared_ptr<velk::ui::Label> nameLB;
  void bindModel(const SelectorItem& item);
  void layoutSubviews() override;
};

class VELKAboutSelectorViewController;
class VELKAboutSelectorViewControllerDelegate {
 public:
  virtual ~VELKAboutSelectorViewControllerDelegate() = default;
  // The home screen decides by the item text, which it compares with its localised captions, and
  // ignores atIndex. A text that matches none of them just closes the menu.
  virtual void selectorControllerSelectItem(VELKAboutSelectorViewController& controller, const std::string& item,
                                            long atIndex) = 0;
};

class VELKAboutSelectorViewController : public velk::ui::ViewController,
                                        public velk::ui::TableViewDataSource,
                                        public velk::ui::TableViewDelegate {
 public:
  VELKAboutSelectorViewController();
  std::string className() const override { return "VELKAboutSelectorViewController"; }
  // Must be filled by the end of construction: the home screen takes the pop-over's height from
  // items.size() before the view is loaded, and an empty list would give a height of 0.
  std::vector<SelectorItem> items;
  std::weak_ptr<VELKAboutSelectorViewControllerDelegate> delegate;
  const std::shared_ptr<velk::ui::TableView>& tableView() const { return tableView_; }

  void initData();
  void viewDidLoad() override;
  int numberOfRows(velk::ui::TableView&, int) override { return static_cast<int>(items.size()); }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  // Has to agree with the 45 points a row (51.75 on wide screens) by which the home screen sizes
  // the panel.
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override;
  void didSelectRow(velk::ui::TableView&, velk::ui::IndexPath ip) override;

 private:
  std::shared_ptr<velk::ui::TableView> tableView_;
};

// The honour roll: the maker's current honour picture over a placeholder.
class VELKHonorViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKHonorViewController"; }
  std::shared_ptr<velk::ui::ImageView> bgView, defaultView, errorImageView;
  std::shared_ptr<velk::ui::Label> loadingTextLB;
  std::shared_ptr<velk::ui::ActivityIndicator> activityIndicator;

  void viewDidLoad() override;
  // Not an override: the base class's hook is spelled setUpUI, so this method runs only where it
  // is called by name.
  void setupUIs();
  void loadHonorData();
  void showLoading();
  void hideLoading();
  void showError();
};

// How to put the phone on the router's Wi-Fi.
class VELKHelpPopViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKHelpPopViewController"; }
  std::shared_ptr<velk::ui::View> bgView1;
  std::shared_ptr<velk::ui::Label> routerDetectorLabel, ssidLabel;
  std::shared_ptr<velk::ui::ImageView> logoImage;
  void setUpUI() override;
};

namespace velk::home {
void registerHomeMenuScreens();
}
using velk::home::registerHomeMenuScreens;
