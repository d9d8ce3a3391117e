// Touch-to-connect: a friend's phone held over the router and shaken twice
// joins the home Wi-Fi without the password. The router runs the feature;
// these screens switch it on and off, read its settings and show the friends
// online through it.
//
// The base of both screens polls the router's guest list every 5 ticks of the
// timer loop, runs the two-step switch (the switch, then the link setting,
// each only after the one before succeeded) and opens the help pop-up. The
// start page offers the switch (with a signed-in account that holds the
// router) and keeps the state per router MAC that the app centre reads; the
// guest list shows the friends as paged icons and turns the feature off from
// its menu.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/guest_network.h"
#include "api/touch_link_commands.h"
#include "home/home_menu.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"
#include "uikit/pop_containers.h"
#include "wifi/guest_bubbles.h"

class VELKQuickLinkBaseViewController : public VELKBaseViewController {
 public:
  static constexpr int kPollTicks = 5;
  static constexpr const char* kTurnOnFailed = "Tesk上网开启失败，请稍后重试!";
  static constexpr const char* kTurnOffFailed = "Tesk上网关闭失败，请稍后重试！";

  ~VELKQuickLinkBaseViewController() override;
  std::string className() const override { return "VELKQuickLinkBaseViewController"; }

  bool shouldCancelLoadDevices = false;
  std::shared_ptr<VELKWebOrbQLConfig> config;
  std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>> devices;
  void setDevices(std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>> list) { devices = std::move(list); }

  void startLoadQLDevices();
  void endLoadQLDevices();
  void loadQLDevices();
  void setQLSwitch(bool on);
  void showHelp();
  void closePopViewController(const std::shared_ptr<velk::ui::ViewController>& popup,
                              const nlohmann::json& result) override;

  // Hooks, empty here.
  virtual void deviceChanged() {}
  virtual void updateUI() {}
  virtual void setQLSwitchChanged() {}

  // The current router's MAC as its bind record holds it ("" without one).
  static std::string currentRouterMac();

 protected:
  template <typename T>
  std::weak_ptr<T> weakAs() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
};

// The help pop-up: three illustrated steps.
class VELKQuickLinkHelpViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKQuickLinkHelpViewController"; }
  std::shared_ptr<velk::ui::Label> titleLabel;
  std::vector<std::shared_ptr<velk::ui::View>> stepViews;
  void setUpUI() override;
};

class VELKQuickLinkStartViewController : public VELKQuickLinkBaseViewController {
 public:
  static constexpr const char* kReadFailed = "获取Tesk上网信息失败，请稍后重试！";
  static constexpr const char* kNeedAccount = "开启Tesk需要登录Orb帐号";

  std::string className() const override { return "VELKQuickLinkStartViewController"; }

  bool shouldHideLoading = false;
  void setShouldHideLoading(bool hide) { shouldHideLoading = hide; }
  std::shared_ptr<velk::ui::ImageView> bgView;
  std::shared_ptr<velk::ui::Label> desc_label;
  std::shared_ptr<velk::ui::ImageView> introduceView;
  std::shared_ptr<velk::ui::Button> start_btn;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void loadData(bool quiet);
  void loadData() { loadData(false); }
  void startup();
  void setQLSwitchChanged() override;
  void switchToListViewController(std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>> list = {});
  // Configuration reads that ended (for tests).
  int loadCount() const { return loadCount_; }

 private:
  int loadCount_ = 0;
};

// The ripple circles behind the guest list.
class VELKQuickLinkListBgView : public velk::ui::View {
 public:
  using View::View;
  std::string className() const override { return "__ListBgView"; }
  int radius = 0;
  velk::ui::Point center_radius{0, 0};
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
};

// The one-entry menu of the guest list: "关闭Tesk上网".
class VELKQuickLinkSelectController : public VELKAboutSelectorViewController {
 public:
  VELKQuickLinkSelectController();
  std::string className() const override { return "__VELKQuickLinkSelectController"; }
  void setItems();
  void viewDidLoad() override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override { return 45; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
};

class VELKQuickLinkDeviceListViewController : public VELKQuickLinkBaseViewController,
                                              public VELKAboutSelectorViewControllerDelegate {
 public:
  static constexpr const char* kStateReading = "获取Tesk上网状态";
  static constexpr const char* kMenuEntry = "关闭Tesk上网";

  ~VELKQuickLinkDeviceListViewController() override;
  std::string className() const override { return "VELKQuickLinkDeviceListViewController"; }

  bool shouldCheckState = false;
  void setShouldCheckState(bool check) { shouldCheckState = check; }
  std::shared_ptr<VELKQuickLinkBaseViewController> startController;
  void setStartController(std::shared_ptr<VELKQuickLinkBaseViewController> start) { startController = std::move(start); }

  std::shared_ptr<velk::ui::View> listView;
  std::shared_ptr<velk::ui::Label> countLabel, introduceLabel;
  std::shared_ptr<VELKDeviceLayoutView> layoutView;
  std::shared_ptr<velk::ui::View> introduceView;
  std::shared_ptr<velk::ui::Button> helpShowBtn;
  std::shared_ptr<VELKQuickLinkListBgView> bgRippleView;
  std::vector<std::shared_ptr<VELKCGIVisitorDevice>> visitorDevices;
  // The open menu: its backdrop on the window (absent while closed) and its content.
  std::shared_ptr<velk::ui::View> menuPopover;
  std::shared_ptr<VELKQuickLinkSelectController> menuContent;

  void viewDidLoad() override;
  void checkStateOfQuickLink();
  void deviceChanged() override;
  void setQLSwitchChanged() override;
  void switchIntroduce(bool empty);
  void switchToStartQLVC();
  void close();
  void rightNavItemPressed() override;
  void closeMenu();
  void selectorControllerSelectItem(VELKAboutSelectorViewController& controller, const std::string& item,
                                    long atIndex) override;
  void startCloudQuery();
  // Names the guests in `macs` (lower case) that have no name of their own
  // from the identification service, as the device list names them.
  void nameTheNameless(const std::vector<std::string>& macs);
  void viewWillDisappear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // The ripple centre in the view's coordinates.
  velk::ui::Point rippleCenter() const { return rippleCenter_; }

 private:
  velk::ui::Point rippleCenter_;
  bool helpOnAppear_ = false;
  // The guests of the last list with no name of their own, and the names
  // the identification gave such guests, by MAC key.
  std::set<std::string> namelessMacs_;
  std::map<std::string, std::string> identifiedNames_;
};

namespace velk::devices {
void registerTouchLinkScreens();
}  // namespace velk::devices
