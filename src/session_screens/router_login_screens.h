// The screens of the router administrator login: the local administrator
// login pop-up (welcome page on the first login, password page), the pop-up
// that announces a newly found router and logs in with a remembered password,
// and the screen that changes the router's administrator password.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/router_identity.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "session/account.h"
#include "uikit/base_view_controller.h"
#include "uikit/common_text_field.h"
#include "uikit/pop_containers.h"
#include "uikit/progress_views.h"

// Binds the current router to an account (none when nobody is signed in) and
// calls `done` once, whatever the outcome: the login pop-ups close either way.
// The default calls `done` at once; the router binding installs itself here.
using VELKRouterBindStarter =
    std::function<void(const std::shared_ptr<VELKAccount>& account, std::function<void()> done)>;
VELKRouterBindStarter& routerBindStarter();

// The welcome page's picture of the router with its status line.
class VELKWelcomeView : public velk::ui::View {
 public:
  explicit VELKWelcomeView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKWelcomeView"; }

  // The welcome line, the product-name image, the router or extender picture,
  // the status line and the spinner over it.
  const std::shared_ptr<velk::ui::Label>& welcomeLabel() const { return welcomeLabel_; }
  const std::shared_ptr<velk::ui::ImageView>& routerNameImageView() const { return routerNameImageView_; }
  const std::shared_ptr<velk::ui::ImageView>& routerLogoImageView() const { return routerLogoImageView_; }
  const std::shared_ptr<velk::ui::Label>& infoLabel() const { return infoLabel_; }
  const std::shared_ptr<VELKCircleView>& indicatorView() const { return indicatorView_; }
  const std::shared_ptr<velk::ui::Label>& statusLabel() const { return infoLabel_; }

  // setSsid and setErrorMsg both write the status line; the later call wins.
  const std::string& ssid() const { return ssid_; }
  void setSsid(const std::string& ssid);
  const std::string& errorMsg() const { return errorMsg_; }
  void setErrorMsg(const std::string& errorMsg);
  // The status line with its own styling.
  void setStatusText(const velk::ui::AttributedString& text);
  // With a picture the spinner shows it and turns (again from the start);
  // without one it is emptied and stops.
  const std::optional<velk::ui::Image>& indicatorImage() const { return indicatorImage_; }
  void setIndicatorImage(std::optional<velk::ui::Image> image);
  // Read at the next setRouterIsInit and layout.
  bool isRepeter() const { return isRepeter_; }
  void setIsRepeter(bool repeter) { isRepeter_ = repeter; }
  // Sets the picture and the product-name image, then keeps the flag (which
  // changes nothing else).
  bool routerIsInit() const { return routerIsInit_; }
  void setRouterIsInit(bool init);
  // The product-name image's name: a translated key of the "Security" table,
  // by the device (an extender, or the recognised router's model number).
  std::string getProperDeviceName() const;
  void layoutSubviews() override;

 private:
  void shareInit();
  void setImages();
  std::shared_ptr<velk::ui::Label> welcomeLabel_, infoLabel_;
  std::shared_ptr<velk::ui::ImageView> routerNameImageView_, routerLogoImageView_;
  std::shared_ptr<VELKCircleView> indicatorView_;
  std::string ssid_, errorMsg_;
  std::optional<velk::ui::Image> indicatorImage_;
  bool routerIsInit_ = false;
  bool isRepeter_ = false;
};

// The password page the two login pop-ups share: prompt, password input,
// login button, "忘记密码？" with its help text.
class VELKAdminPasswordPage {
 public:
  void build(velk::ui::View& page, double viewHeight, const std::string& prompt,
             const std::weak_ptr<velk::ui::TextFieldDelegate>& delegate);
  void showForgetTip();
  void hideForgetTip();
  // The tip under "忘记密码？" (the router's two ways, until a pop-up sets its own).
  void setForgetTipText(const std::string& text);
  // Opens the pop-up's two-page scroll on the welcome page, or on this page
  // (one page width to the right) with the password field focused.
  void showFirstPage(velk::ui::ScrollView& scroll, double pageWidth, bool welcome);

  std::shared_ptr<velk::ui::Label> promptLabel;
  std::shared_ptr<CommonTextFiled> wifiPswTextFiled;
  std::shared_ptr<velk::ui::Button> loginButton, forgetButton;
  std::shared_ptr<velk::ui::TextView> forgetPswTipView;

 private:
  double tipHeight_ = 0;
};

class VELKLocalLoginPopViewController : public VELKLocalLoginViewController {
 public:
  std::string className() const override { return "VELKLocalLoginViewController"; }
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<velk::ui::View> bgView1, bgView2;
  VELKAdminPasswordPage passwordPage;
  const std::shared_ptr<VELKWelcomeView>& welcomeView() const { return welcomeView_; }

  void setUpUI() override;
  void loadData() override;
  void showLogin();
  void showWelcome();
  void localBindRouter();
  void doLogin(const std::string& password);
  void textFieldDidBeginEditing(velk::ui::TextField& f) override { passwordPage.hideForgetTip(); }
  bool textFieldShouldReturn(velk::ui::TextField& f) override {
    localBindRouter();
    return true;
  }

 private:
  std::shared_ptr<VELKWelcomeView> welcomeView_;
};

class VELKNewRouterPopViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKNewRouterPopViewController"; }
  bool hasInit = false;
  std::shared_ptr<VELKWebOrbRecognizerInfo> modelInfo;
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<velk::ui::View> bgView1, bgView2;
  std::shared_ptr<velk::ui::Label> routerDetectorLabel, ssidLabel;
  std::shared_ptr<velk::ui::ImageView> logoImage;
  std::shared_ptr<velk::ui::Button> manageButton;
  VELKAdminPasswordPage passwordPage;

  static std::string getProperDeviceName();
  static std::string getProperRouterImageName();
  void setUpUI() override;
  void loadData() override;
  void manageBtnPressed();
  void switchToManualLogin();
  void showWelcome();
  void localBindRouter();
  void doLogin(const std::string& password, bool isAutoLogin);
  void textFieldDidBeginEditing(velk::ui::TextField& f) override { passwordPage.hideForgetTip(); }
  bool textFieldShouldReturn(velk::ui::TextField& f) override {
    localBindRouter();
    return true;
  }
};

class VELKRouterPwdManagementViewController : public VELKBaseViewController,
                                              public velk::ui::TextFieldDelegate,
                                              public CommonTextFiledDelegate {
 public:
  std::string className() const override { return "VELKRouterPwdManagementViewController"; }
  std::shared_ptr<CommonTextFiled> wifiPswTextFiled;
  std::shared_ptr<velk::ui::Label> pswStrengthLabel;
  std::shared_ptr<velk::ui::Button> modifyButton;

  void viewDidLoad() override;
  void requestRouterPWD();
  void commonTextChanged(CommonTextFiled& field) override;
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& s) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;
  void onModify();
  void changeRouterPsw(const std::string& password);
  static velk::ui::Color getPwdStrengthColor(int level);
  void handleForgroundEvent() override;
};

// Registers the screens with the screen factory, and the openers that show
// the pop-ups as their presenters do.
void registerRouterLoginScreens();
// A login pop-up's spinner over its pages (the pager) but under its close
// button, so that a login that waits long can still be left.
void showLoginLoading(VELKBasePopViewController& pop, const std::shared_ptr<velk::ui::ScrollView>& pager);
