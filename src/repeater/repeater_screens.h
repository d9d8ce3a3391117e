// Adding one of the maker's Wi-Fi extenders: the add screen (provisioning by
// the router's plug-in or from the phone, then a 50-second scan for the
// extender), the Wi-Fi password pop-up of phone-side provisioning, the
// failure screen, and the bind screen that takes a found extender under
// management and remembers it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop.h"
#include "platform/view/scroll.h"
#include "platform/view/widgets.h"
#include "session/smart_link_hooks.h"
#include "uikit/base_view_controller.h"
#include "uikit/common_text_field.h"
#include "uikit/pop_containers.h"

namespace velk::repeater {
// The flow's fixed figures.
inline constexpr long kRouterGustbindTimeout = 40;  // seconds, sent to the router
inline constexpr long kPhoneGustbindTimeout = 40;   // seconds
inline constexpr double kScanInterval = 5;          // seconds between scan requests
inline constexpr double kScanDuration = 50;         // seconds
inline constexpr int kRepeaterModelNumber = 21;     // the device on the joined Wi-Fi is an extender

void registerRepeaterScreens();
}  // namespace velk::repeater

// The password pop-up of phone-side provisioning: the joined Wi-Fi's name and
// its password; confirm hands the typed text to finishBlock and reports 1.
class VELKRepeaterInputPSWViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKRepeaterInputPSWViewController"; }
  std::function<void(const std::string& password)> finishBlock;
  std::shared_ptr<CommonTextFiled> wifiPswTextFiled;
  std::shared_ptr<velk::ui::View> bgView2;
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<velk::ui::Label> ssidLabel;

  void setUpUI() override;
  void onOKBtnClick();
  bool textFieldShouldReturn(velk::ui::TextField&) override {
    onOKBtnClick();
    return true;
  }
};

// The screen shown while an extender is put on the home Wi-Fi and looked for.
class VELKAddRepeaterViewController : public VELKBaseViewController, public BNSDKManagerDelegate {
 public:
  VELKAddRepeaterViewController();
  ~VELKAddRepeaterViewController() override;
  std::string className() const override { return "VELKAddRepeaterViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void checkRouterIsSupported();
  void startGustbind();
  void showSSidAlertView();
  void startPhoneGustbindWithSSID(const std::string& ssid, const std::string& psw);
  void startScanRepeater();
  void stopScanRepeater();
  void stopGustbind();
  void stopGustBindAndScan();
  void saveRepeaterWithScanDevices(const std::map<std::string, BNSmartDeviceInfo>& devices);
  void gotoBindRepeaterView();
  void gotoAddRepeaterFailedView();
  void onCancleBtnClick();
  void closePopViewController(const std::shared_ptr<velk::ui::ViewController>& popup,
                              const nlohmann::json& result) override;
  void sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) override;

  // State, for tests and the dump.
  const std::vector<BNSmartDeviceInfo>& repeaterArr() const { return repeaterArr_; }
  bool routerSupported() const { return routerSupported_; }
  bool scanning() const { return scanning_; }
  const std::shared_ptr<velk::ui::Button>& cancleBtn() const { return cancleBtn_; }
  const std::shared_ptr<velk::ui::ImageView>& animationView() const { return animationView_; }
  std::vector<std::string> dumpFacts() const override;

 private:
  std::weak_ptr<VELKAddRepeaterViewController> weakSelf();
  void leaveWithAlert(const std::string& message);
  void leave();

  std::vector<BNSmartDeviceInfo> repeaterArr_;
  std::shared_ptr<BNSDKManager> flMananger_;
  bool routerSupported_ = false;
  bool scanning_ = false;
  bool gustbinding_ = false;
  // Each start of the flow; reports of an earlier one are dropped.
  unsigned attempt_ = 0;
  velk::TimerRef scanTimer_;
  std::shared_ptr<velk::ui::Button> cancleBtn_;
  std::shared_ptr<velk::ui::ImageView> topImage_, bottomImage_, animationView_;
};

// "连接超时": what to check, and "重新连接" back to the add screen.
class VELKAddRepeaterFailViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKAddRepeaterFailViewController"; }
  void viewDidLoad() override;
  void leftNavItemPressed() override;
  void onLinkBtnClick();
  const std::shared_ptr<velk::ui::Button>& linkBtn() const { return linkBtn_; }

 private:
  std::shared_ptr<velk::ui::Button> linkBtn_;
};

// "连接成功": the found extenders, one to pick, and "立即管理".
class VELKBindRepeaterViewController : public VELKBaseViewController,
                                       public BNSDKManagerDelegate,
                                       public velk::ui::TableViewDataSource,
                                       public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKBindRepeaterViewController"; }
  void setRepeaterArr(std::vector<BNSmartDeviceInfo> list);
  const std::vector<BNSmartDeviceInfo>& repeaterArr() const { return repeaterArr_; }
  const std::optional<std::size_t>& selectedIndex() const { return selected_; }

  void viewDidLoad() override;
  void leftNavItemPressed() override { onLeftBtnClick(); }
  void onManagerBtnClick();
  void onLeftBtnClick();
  void sdkManagerDidBindDeviceSuccess(const nlohmann::json& data, const std::string& ip) override;
  void sdkManagerDidBindDeviceFailed(const nlohmann::json& data, const std::string& ip) override;

  int numberOfRows(velk::ui::TableView&, int) override { return static_cast<int>(repeaterArr_.size()); }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override { return 80; }
  std::optional<double> heightForHeader(velk::ui::TableView&, int) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

  const std::shared_ptr<velk::ui::TableView>& deviceTabelView() const { return deviceTabelView_; }
  const std::shared_ptr<velk::ui::Button>& managerBtn() const { return managerBtn_; }
  std::vector<std::string> dumpFacts() const override;

 private:
  void updateManagerBtn();
  std::vector<BNSmartDeviceInfo> repeaterArr_;
  std::optional<std::size_t> selected_;
  std::shared_ptr<velk::ui::TableView> deviceTabelView_;
  std::shared_ptr<velk::ui::Button> managerBtn_;
};

// The Wi-Fi extender's own menu: three rows with icons (upgrade, password,
// information) above two centred ones (restart, factory reset). An entry is
// "ItemName" (its title) and, in the top list, "ImageName" (its icon).
class VELKWiFiExtenderHomeViewController : public VELKBaseViewController,
                                           public velk::ui::TableViewDataSource,
                                           public velk::ui::TableViewDelegate {
 public:
  using Entry = std::map<std::string, std::string>;
  std::string className() const override { return "VELKWiFiExtenderHomeViewController"; }
  std::vector<Entry> topExtenderItems, bottomExtenderItems;

  void viewDidLoad() override;
  void initData();
  void setUpUI();
  void loadData() {}

  // The rows' operations; none does anything yet.
  void doExtenderUpgrade() {}
  void goPasswordSetting() {}
  void goExtenderInfo() {}
  void doRestartExtender() {}
  void doRebotExtender() {}

  int numberOfSections(velk::ui::TableView&) override { return 2; }
  int numberOfRows(velk::ui::TableView&, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override;
  std::optional<double> heightForHeader(velk::ui::TableView&, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

  const std::shared_ptr<velk::ui::TableView>& wifiExntenderTableView() const { return wifiExntenderTableView_; }

 private:
  std::shared_ptr<velk::ui::TableView> wifiExntenderTableView_;
};
