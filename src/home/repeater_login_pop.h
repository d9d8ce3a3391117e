// The extender's administrator-password prompt that the home screen shows when
// an extender needs a login: the welcome page with the extender's picture on
// the first login to it, the password page, and the login to the extender's
// address. It reports 1 after a successful login and nothing when closed.
#pragma once

#include <memory>
#include <string>

#include "api/router_identity.h"
#include "session/smart_link_hooks.h"
#include "session_screens/router_login_screens.h"
#include "uikit/pop_containers.h"

class VELKLocalLoginRepeterViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKLocalLoginRepeterViewController"; }
  // The address of the extender's web page.
  std::string ipAddress;
  bool shouldShowWelcome() const { return shouldShowWelcome_; }
  void setShouldShowWelcome(bool show) { shouldShowWelcome_ = show; }

  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<velk::ui::View> bgView1, bgView2;
  VELKAdminPasswordPage passwordPage;
  const std::shared_ptr<VELKWelcomeView>& welcomeView() const { return welcomeView_; }

  void setUpUI() override;
  // The welcome page's SSID line: the joined Wi-Fi's name.
  void loadData() override;
  // The welcome page's button: on to the password page.
  virtual void showLogin();
  // The MAC the extender is known by: the recognised device's bind BSSID, else the joined Wi-Fi's BSSID.
  virtual std::string repeaterMac() const;
  void loginRepeter();
  // Logs in with the password; a saved one (isAutoLogin) that is refused leads to the password page.
  void doLogin(const std::string& password, bool isAutoLogin);
  void textFieldDidBeginEditing(velk::ui::TextField&) override { passwordPage.hideForgetTip(); }
  bool textFieldShouldReturn(velk::ui::TextField&) override {
    loginRepeter();
    return true;
  }

 protected:
  // Page 1 (bgView1) of the two-page scroll; H is the pop-up view's height.
  virtual void buildFirstPage(double H);

 private:
  bool shouldShowWelcome_ = false;
  std::shared_ptr<VELKWelcomeView> welcomeView_;
};

// The prompt for a newly detected extender: what was found, its Wi-Fi name
// and the extender's picture, with one button. For a set-up extender the
// button logs in with the saved password, else leads to the password page
// (then 1 after a login); a factory-fresh extender is instead made current,
// reached at the management host of the joined Wi-Fi, for its set-up page
// (result 2).
class VELKNewRepeterPopViewController : public VELKLocalLoginRepeterViewController {
 public:
  std::string className() const override { return "VELKNewRepeterPopViewController"; }
  std::optional<BNSmartDeviceInfo> scanedRepeterInfo;
  std::shared_ptr<VELKWebOrbRecognizerInfo> modelInfo;
  bool hasInit = true;
  std::shared_ptr<velk::ui::Label> routerDetectorLabel, ssidLabel;
  std::shared_ptr<velk::ui::ImageView> logoImage;
  std::shared_ptr<velk::ui::Button> manageButton;
  void setUpUI() override;
  // The SSID line: the scanned extender's Wi-Fi name, else the joined Wi-Fi's.
  void loadData() override;
  void manageBtnPressed();
  std::string repeaterMac() const override;

 protected:
  void buildFirstPage(double H) override;
};

// The prompt for extenders the scan found not yet on any network: one page
// with the extender's picture and "config current repeter", which reports 3
// (the home screen then opens the add-extender screen).
class VELKUnconnectedRepeterViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKUnconnectedRepeterViewController"; }
  // The records the scan reported (kept, not shown).
  nlohmann::json unconnectedDevices = nlohmann::json::array();
  void setUnconnectedDevices(nlohmann::json devices) { unconnectedDevices = std::move(devices); }
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<velk::ui::View> bgView1;
  std::shared_ptr<velk::ui::Label> routerDetectorLabel, ssidLabel, promptLable;
  std::shared_ptr<velk::ui::ImageView> logoImage;
  void setUpUI() override;
  void manageBtnPressed();
};
