// The screens of the maker account: sign-in for remote management (with the
// captcha row the service asks for, the cloud user on the router and the
// binding of the router under management), registration by mobile number with
// its SMS code, the login-and-bind status page and the remote management
// promotion page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/app_jumper.h"
#include "uikit/base_view_controller.h"
#include "uikit/buttons.h"
#include "uikit/common_text_field.h"
#include "uikit/pop_containers.h"

// Posted by the sign-in screen when the binding after a sign-in has ended; the
// object is a `const bool`: YES bound, NO binding failed for good.
inline constexpr const char* kNotificationAccountLoginAndBindStatus = "account login and bind status";

// The boolean a "account login and bind status" notification carries.
bool bindStatusOf(const velk::Notification& n);

// A label whose link ranges answer taps: the tapped link's address goes to
// `onLinkTapped`; a tap elsewhere on the text does nothing.
class VELKLinkLabel : public velk::ui::Label {
 public:
  struct Link {
    velk::ui::TextRange range;
    std::string url;
  };
  using Label::Label;
  std::string className() const override { return "VELKLinkLabel"; }

  std::function<void(const std::string& url)> onLinkTapped;
  // Colours the range with the link colour (call after setting the text).
  void addLink(velk::ui::TextRange range, const std::string& url, const velk::ui::Color& color);
  const std::vector<Link>& links() const { return links_; }
  // The UTF-16 offset of the character drawn at the point; none off the text.
  std::optional<std::size_t> characterIndexAt(velk::ui::Point p) const;
  // Where the first character of the range is drawn (its own box), in the label's coordinates.
  velk::ui::Rect rectOfCharacter(std::size_t offset) const;

  bool touchesBegan(velk::ui::Point local) override;
  void touchesEnded(velk::ui::Point local, bool inside) override;

 private:
  struct Box {
    std::size_t offset;
    velk::ui::Rect rect;
  };
  std::vector<Box> characterBoxes() const;
  std::vector<Link> links_;
  std::optional<std::size_t> pressed_;
};

// The account sign-in for remote management.
class VELKRemoteAccountLoginViewController : public VELKBaseViewController,
                                             public velk::ui::TextFieldDelegate,
                                             public velk::uikit::IntroducedScreen {
 public:
  std::string className() const override { return "VELKRemoteAccountLoginViewController"; }

  // Shown above the inputs when set before the view loads.
  std::string introduceStr;
  void setIntroduceStr(const std::string& text) override { introduceStr = text; }
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<CommonTextFiled> accountField, pswField, authCodeField;
  std::shared_ptr<velk::ui::View> captalView;
  std::shared_ptr<velk::ui::ImageView> codeImageView;
  std::shared_ptr<VELKLongButton> loginBtn;
  std::shared_ptr<velk::ui::Button> forgetBtn, regBtn;
  bool showCaptcha = false;
  std::string codeSC;
  std::int32_t retryCount = 0;
  // Seconds between two bind attempts answered -4038, and the attempts in all.
  static constexpr double kBindRetryDelay = 10;
  static constexpr std::int32_t kBindAttempts = 6;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool shouldShowPopupViewController(int kind) override;
  void leftNavItemPressed() override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

  void showLogin();
  void loginOrbAccount(const std::string& account, const std::string& psw);
  void loginOK(const velk::Notification& n);
  void loginNG(const velk::Notification& n);
  void showTheAuthCode();
  void getAuthCode(velk::ui::Size size);
  void authCodeResultOK(const velk::Notification& n);
  void authCodeResultNG(const velk::Notification& n);
  void tapCodeImage();
  void requestAddCloudUser();
  void doBind();
  void showHomeViewContoller();
  void showReg();
  void onForgetButtonPressed();
  // The account site's find-password page, always over https.
  static std::string findPasswordUrl();

 private:
  void updateUIs();
  void stopObservingAuthCode();
};

// First step of a registration by mobile number: number and password, then
// the SMS code is asked for.
class VELKRemoteAccountRegViewController : public VELKBaseViewController, public velk::ui::TextFieldDelegate {
 public:
  std::string className() const override { return "VELKRemoteAccountRegViewController"; }

  std::shared_ptr<CommonTextFiled> accountField, pswField;
  std::shared_ptr<VELKLongButton> loginBtn;
  std::shared_ptr<VELKLinkLabel> agreementLabel;

  void viewDidLoad() override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;
  void showReg();
  void requestSmsCode(const std::string& phone);
  void sendSmsCodeOK();
  void openAgreement();
  void openPrivacy();
  void linkTapped(const std::string& url);
};

// Second step: the SMS code, the registration, the sign-in and the binding.
class VELKRemoteAccountSmsCodeVerificationViewController : public VELKBaseViewController,
                                                           public velk::ui::TextFieldDelegate {
 public:
  std::string className() const override { return "VELKRemoteAccountSmsCodeVerificationViewController"; }

  std::string account;
  std::string psw;
  std::shared_ptr<velk::ui::Label> introduceLabel;
  std::shared_ptr<CommonTextFiled> inputFiled;
  std::shared_ptr<VELKLongButton> verifyBtn;
  std::shared_ptr<velk::ui::Button> resendBtn;
  std::int32_t retainingTime = 0;
  static constexpr std::int32_t kResendSeconds = 120;

  void viewDidLoad() override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;
  void sendSmsCodeOK();
  void updateTimeout();
  void onSubmitReg();
  void submitPhoneReg(const std::string& phone, const std::string& smsCode, const std::string& password);
  void phoneRegResultOK(const velk::Notification& n);
  void phoneRegResultNG(const velk::Notification& n);
  void resendSmsCode();
  void requestSmsCode(const std::string& phone);
  void completeReg();
  void showHomeViewContoller();
  // A registration that gave no ticket: back to the sign-in screen.
  void signInAfterRegistration();

 private:
  velk::TimerRef countDown_;
};

// The result page after a sign-in and binding, shown in a pop-up container.
class VELKRemoteLoginAndBindStatusViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRemoteLoginAndBindStatusViewController"; }
  bool success = false;

  std::shared_ptr<velk::ui::View> container;
  std::shared_ptr<velk::ui::ImageView> statusImageView, statusBGView;
  std::shared_ptr<velk::ui::Label> statusLB, statusDetailLB, successLBOne, successLBTwo;
  std::shared_ptr<velk::ui::ImageView> successLogoImageViewOne, successLogoImageViewTwo;
  std::shared_ptr<velk::ui::Button> successBtn, failBtnOne, failBtnTwo, failBtnThree;

  static constexpr const char* kLocalExplanation = "可以随时随地管理您家的路由器了";
  static constexpr const char* kRemoteExplanation = "手机连上OrbCorvane，您就可以：";

  void viewWillAppear(bool animated) override;
  void close();
  void reLogin();
  void netDiagnose();
  void report();

 private:
  void buildSuccess(double width, double screenHeight);
  void buildFailure(double width);
  void closeAndPush(const std::string& className);
};

// The page that invites the user to start remote management.
class VELKReomteAccountPromotionViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKReomteAccountPromotionViewController"; }
  std::shared_ptr<velk::ui::ImageView> panel;
  std::shared_ptr<velk::ui::Label> messageLabel;
  std::shared_ptr<VELKLongButton> startBtn;
  void viewDidLoad() override;
  void showLogin();
};

// Wraps the status page in a pop-up container and shows it over the screen,
// the way the home screen shows it when the status notification arrives
// (backdrop taps do nothing; the screen is the container's delegate).
std::shared_ptr<VELKPopViewController> presentLoginAndBindStatus(
    VELKBaseViewController& presenter, const std::shared_ptr<VELKRemoteLoginAndBindStatusViewController>& page);

// Registers the account screens with the screen factory.
void registerAccountScreens();
