// The account SDK's screens: its base screen, sign-in, registration by e-mail
// and by mobile number with the SMS-code step, e-mail activation, finding and
// resetting a password, and the web page screen; and the navigation step that
// returns to a screen already on the stack or pushes a new one.
//
// The screens open each other by class name through initVcByName(), which
// creates the class that the configuration's "subviewcontroller" section
// names in its place, so that an integrating application can substitute its
// own subclass (for the success hooks, which are empty here). They talk to the
// account service through the SDK's request models and wait for each model's
// notification. Everything runs on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account_sdk/dru_models.h"
#include "account_sdk/ui/dru_controls.h"
#include "core/observer_proxy.h"
#include "platform/view/controller.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/web_view.h"

class VELKNavigationBar;
namespace velk::uikit {
class ProgressHUD;
}

class DRUBasicViewController;

namespace UINavigationController_GOTO {
// Looks from the top screen down for a screen of exactly the given screen's
// class: hands it the dictionary and pops back to it; otherwise hands the
// given screen the dictionary and pushes it.
void goToViewController(velk::ui::NavigationController& nav, const std::shared_ptr<velk::ui::ViewController>& vc,
                        bool animated, const std::optional<nlohmann::json>& dict);
// Does nothing: the SDK's screens draw their own title.
inline void setNavTitle(velk::ui::NavigationController&, const std::string&) {}
}  // namespace UINavigationController_GOTO

class DRUBasicViewController : public velk::ui::ViewController,
                               public velk::ui::TextFieldDelegate,
                               public VELKObserverProxy {
 public:
  DRUBasicViewController() = default;
  ~DRUBasicViewController() override;
  std::string className() const override { return "DRUBasicViewController"; }

  nlohmann::json druVcConf;
  std::string navTitle;
  bool keyboardIsVisible = false;
  nlohmann::json keyboardInfo;
  // The dictionary handed by the screen that opened or returned to this one.
  std::optional<nlohmann::json> dict;
  std::shared_ptr<velk::ui::View> toastView;

  void setDict(std::optional<nlohmann::json> d) { dict = std::move(d); }

  virtual void initProperty() {}
  virtual void destructProperty() { dict.reset(); }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  virtual void willEnterForeground() {}
  virtual void didEnterBackground() {}
  virtual void keyboardWillShow(const nlohmann::json& info);
  virtual void keyboardWillHide();

  void showToastAlertViewWithMsg(const std::string& msg) { showToastAlertViewWithMsg(msg, 3.0, "center"); }
  void showToastAlertViewWithMsg(const std::string& msg, double duration, const std::string& position);
  // The text of the toast on screen ("" when none).
  std::string shownToast() const;
  void addWillEnterForeground();
  void removeWillEnterForeground();
  void addDidEnterBackground();
  void removeDidEnterBackground();
  void addKeyboardObserver();
  void removeKeyboardObserver();
  void removeAllObserver();
  // A new screen of the named class, or of the class configured in its place.
  static std::shared_ptr<velk::ui::ViewController> initVcByName(const std::string& name);
  static void setExclusiveTouchForButtons(velk::ui::View& view);

  // ---- shared by the screens
  // The progress indicator with a status text; it holds every touch while up.
  void showProgress(const std::string& status);
  void hideProgress();
  bool isProgressShown() const;
  // Runs `task` 0.3 s later under a slot name; a newer call for the slot cancels the pending one.
  void runDeferred(const std::string& slot, std::function<void()> task);
  // Observes a model's notification for one answer, then stops observing.
  void observeOnce(const std::string& name, std::function<void(const nlohmann::json& userInfo)> handler);
  // Goes to the screen of that class name (see goToViewController), animated.
  void goToScreenNamed(const std::string& name, const std::optional<nlohmann::json>& handed);
  // The screen's own bar with a back button and the title.
  void setTitleText(const std::string& title);
  // Makes `content` the screen's content below the bar.
  void setContentView(const std::shared_ptr<velk::ui::View>& content);
  const std::shared_ptr<velk::ui::View>& contentView() const { return content_; }

 protected:
  // The masked password scheme of the password fields: the field shows "●"
  // (or the text while shown), the real text is kept apart, at most 20 characters.
  static bool maskedPasswordChange(DRUPassField& field, std::string& realPassword, velk::ui::TextRange range,
                                   const std::string& replacement);
  // Background blanks the password field; foreground refills it as shown or masked.
  static void refillPassword(DRUPassField& field, const std::string& realPassword);

 private:
  std::shared_ptr<VELKNavigationBar> bar_;
  std::shared_ptr<velk::ui::View> content_;
  std::weak_ptr<velk::uikit::ProgressHUD> progress_, toast_;
  std::map<std::string, velk::TimerRef> deferred_;
};

// ---- sign-in ------------------------------------------------------------------------------------------------

class DRULoginView : public velk::ui::View {
 public:
  explicit DRULoginView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRULoginView"; }
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<DRUSuggestTextFieldView> accountTextField;
  std::shared_ptr<DRUPassField> druPassField;
  std::shared_ptr<DRUCaptchaView> druCaptchaView;
  std::shared_ptr<DRUSubmitButton> submitButton;
  std::shared_ptr<DRUUnderlineButton> regLinkBtn, findpwdLinkBtn;
  bool showCaptchaFlag = false;
  double submitButtonOriginY = 0, regLinkBtnOriginY = 0, scrollViewHeight = 0;
  void showCaptcha();
};

// The mail domains the e-mail fields complete, in order.
const std::vector<std::string>& druMailDomains();
// The suggestions of an e-mail text (registration); `saved` names first (sign-in).
std::optional<std::vector<std::string>> druEmailSuggestions(const std::string& s, bool ignoreCase,
                                                            const std::vector<std::string>* saved);
// The address of the mail site to open for an e-mail address: the one the
// service offered when it is an http(s) address of that e-mail's own mail
// host, else the one derived from the address; "" when there is none.
std::string druSafeMailHostUrl(const std::string& email, const std::string& offered);

class DRULoginViewController : public DRUBasicViewController, public DRUSuggestTextFieldDataSource {
 public:
  std::string className() const override { return "DRULoginViewController"; }
  std::shared_ptr<DRULoginView> loginView;
  bool isCanLogin = false;
  std::shared_ptr<DRUAlertView> alertView;
  nlohmann::json dataDict;
  const std::string& realPassword() const { return realPassword_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initProperty() override;
  void willEnterForeground() override;
  void didEnterBackground() override;
  void keyboardWillShow(const nlohmann::json& info) override;
  void keyboardWillHide() override;

  virtual void druLoginSuccessedWithQuser(const DRUUserModel& user) {}
  virtual void druLoginFailedWithErrno(long code, const std::string& msg) { showToastAlertViewWithMsg(msg); }

  void showPassBtnPressed();
  void regBtnPressed();
  void findPwdBtnPressed();
  void loginBtnPressed();
  void doLogin();
  void handleLoginData(const nlohmann::json& userInfo);
  void loadCaptcha();
  void activateBtnPressed();
  void useOldAccountToLogin();
  void disMissAlertView();

  std::optional<std::vector<std::string>> possibleDruSuggestDataForString(const std::string& text,
                                                                          bool ignoreCase) override;
  bool suggestSelected(DRUSuggestTextFieldView& field) override;
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& s) override;
  bool textFieldShouldClear(velk::ui::TextField& f) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

 private:
  void showActivationAlert(const std::string& message, const std::string& cancelTitle, bool useOld);
  std::string realPassword_;
  bool captchaTapAttached_ = false;
};

// ---- registration by e-mail ------------------------------------------------------------------------------

class DRURegByEmailView : public velk::ui::View {
 public:
  explicit DRURegByEmailView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRURegByEmailView"; }
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<DRUSuggestTextFieldView> emailField;
  std::shared_ptr<DRUPassField> druPassField;
  std::shared_ptr<DRUCaptchaView> druCaptchaView;
  std::shared_ptr<DRUSubmitButton> submitButton;
  std::shared_ptr<DRUCheckBoxButton> serviceChkBoxBtn;
  std::shared_ptr<velk::ui::Button> serviceLinkBtn;
  std::shared_ptr<DRUUnderlineButton> regModeSwitchBtn;
  bool showCaptchaFlag = false;
  void showCaptcha();

 private:
  double submitY_ = 0, boxY_ = 0, switchY_ = 0, contentH_ = 0;
};

class DRURegByEmailViewController : public DRUBasicViewController, public DRUSuggestTextFieldDataSource {
 public:
  std::string className() const override { return "DRURegByEmailViewController"; }
  std::shared_ptr<DRURegByEmailView> regByEmailView;
  bool isCanRegister = false;
  bool isNeedActive = true;
  int isRegNeedAcive = 0;
  std::shared_ptr<DRUAlertView> alertView;
  const std::string& realPassword() const { return realPassword_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willEnterForeground() override;
  void didEnterBackground() override;

  virtual void druRegSuccessedWithQuser(const DRUUserModel& user) {}
  virtual void druLoginSuccessedWithQuser(const DRUUserModel& user) {}
  virtual void druRegFailedWithErrno(long code, const std::string& msg) { showToastAlertViewWithMsg(msg); }

  void regBtnPressed();
  void doRegister();
  void loadCaptcha();
  void loginBtnPressed();
  void disMissAlertView();

  std::optional<std::vector<std::string>> possibleDruSuggestDataForString(const std::string& text,
                                                                          bool ignoreCase) override;
  bool suggestSelected(DRUSuggestTextFieldView& field) override;
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& s) override;
  bool textFieldShouldClear(velk::ui::TextField& f) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

 private:
  void sendRegister();
  std::string realPassword_;
  bool captchaTapAttached_ = false;
};

// ---- registration by mobile number -----------------------------------------------------------------------

class DRURegByMobileView : public velk::ui::View {
 public:
  explicit DRURegByMobileView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRURegByMobileView"; }
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<DRUTextField> mobileField;
  std::shared_ptr<DRUPassField> druPassField;
  std::shared_ptr<DRUSubmitButton> submitButton;
  std::shared_ptr<DRUCheckBoxButton> serviceChkBoxBtn;
  std::shared_ptr<velk::ui::Button> serviceLinkBtn;
  std::shared_ptr<DRUUnderlineButton> regModeSwitchBtn;
};

class DRURegByMobileViewController : public DRUBasicViewController {
 public:
  std::string className() const override { return "DRURegByMobileViewController"; }
  std::shared_ptr<DRURegByMobileView> regByMobileView;
  bool isCanRegister = false;
  std::shared_ptr<DRUAlertView> alertView;
  const std::string& realPassword() const { return realPassword_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willEnterForeground() override;
  void didEnterBackground() override;

  virtual void druLoginSuccessedWithQuser(const DRUUserModel& user) {}

  void regBtnPressed();
  void doRegister();
  void loginBtnPressed();
  void disMissAlertView();

  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& s) override;
  bool textFieldShouldClear(velk::ui::TextField& f) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

 private:
  std::string realPassword_;
};

// A screen of the SMS-code step (registration and password reset share its
// count-down and background catch-up).
class DRUSmsCodeStepViewController : public DRUBasicViewController {
 public:
  std::shared_ptr<DRUSendSmsCodeView> sendSmsCodeView;
  std::string enterBackgroundTime;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void didEnterBackground() override;
  void willEnterForeground() override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

 protected:
  virtual void submitPressed() = 0;
  virtual void resendPressed() = 0;
  // Asks for a new code for the number; restarts the count-down on success.
  void sendSmsCode(std::string& mobile, const std::string& condition, std::function<void()> answered);
};

class DRUSendSmsCodeForRegViewController : public DRUSmsCodeStepViewController {
 public:
  std::string className() const override { return "DRUSendSmsCodeForRegViewController"; }
  std::string mpNum, password;
  bool isCanRegister = false;

  void viewWillAppear(bool animated) override;
  void initProperty() override;

  virtual void druRegSuccessedWithQuser(const DRUUserModel& user) {}
  virtual void druRegFailedWithErrno(long code, const std::string& msg) { showToastAlertViewWithMsg(msg); }

  void regBtnPressed();
  void doRegister();

 protected:
  void submitPressed() override { regBtnPressed(); }
  void resendPressed() override;
};

// ---- e-mail activation -------------------------------------------------------------------------------------

class DRUActivateEmailView : public velk::ui::View {
 public:
  explicit DRUActivateEmailView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUActivateEmailView"; }
  std::shared_ptr<DRULabel> headLabel, emailLabel, remindLabel;
  std::shared_ptr<DRUSubmitButton> goMailboxButton;
};

class DRUActivateEmailViewController : public DRUBasicViewController {
 public:
  std::string className() const override { return "DRUActivateEmailViewController"; }
  std::shared_ptr<DRUActivateEmailView> activateEmailView;
  std::string email, emailHostUrl;
  bool isCanSendActiveEmail = false;
  std::shared_ptr<DRUAlertView> alertView;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initProperty() override;

  void goMailboxBtnPressed();
  void goToEmailHost();
  void resendMail();
  void sendActiveEmail();
  void loginBtnPressed();
  void showAlertView();
};

// ---- find and reset password -------------------------------------------------------------------------------

class DRUFindPwdView : public velk::ui::View {
 public:
  explicit DRUFindPwdView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUFindPwdView"; }
  std::shared_ptr<DRUTextField> mobileField;
  std::shared_ptr<DRUSubmitButton> nextButton;
  std::shared_ptr<DRUUnderlineButton> findPwdUserOtherWayBtn;
};

class DRUFindPwdViewController : public DRUBasicViewController {
 public:
  std::string className() const override { return "DRUFindPwdViewController"; }
  std::shared_ptr<DRUFindPwdView> findPwdView;
  std::string mobile;
  bool isCanSendSms = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initProperty() override;
  void nextBtnPressed();
  void validateAccount();
  void findPwdUserOtherWayBtnPressed();
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& s) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;
};

class DRUSendSmsCodeForFindpwdViewController : public DRUSmsCodeStepViewController {
 public:
  std::string className() const override { return "DRUSendSmsCodeForFindpwdViewController"; }
  std::string mobile;
  bool isCanSubmit = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initProperty() override;
  void validateSmsCode();

 protected:
  void submitPressed() override;
  void resendPressed() override;
};

class DRUSetPwdView : public velk::ui::View {
 public:
  explicit DRUSetPwdView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUSetPwdView"; }
  std::shared_ptr<DRUPassField> druPassField;
  std::shared_ptr<DRUSubmitButton> savePwdBtn;
};

class DRUSetPwdViewController : public DRUBasicViewController {
 public:
  std::string className() const override { return "DRUSetPwdViewController"; }
  std::shared_ptr<DRUSetPwdView> setpwdView;
  std::string mobile, smsCode;
  bool isCanSavePwd = false;
  const std::string& realPassword() const { return realPassword_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initProperty() override;
  void willEnterForeground() override;
  void didEnterBackground() override;

  virtual void druLoginSuccessedWithQuser(const DRUUserModel& user) {}
  virtual void druLoginFailedWithErrno(long code, const std::string& msg) { showToastAlertViewWithMsg(msg); }

  void showPassBtnPressed();
  void savePwdBtnPressed();
  void saveNewPwd();
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& s) override;
  bool textFieldShouldClear(velk::ui::TextField& f) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

 private:
  std::string realPassword_;
};

// ---- web page ----------------------------------------------------------------------------------------------

// The address a web page of the account service opens at: the https form of
// an http address, "" for any other scheme.
std::string druSecurePageUrl(const std::string& url);

class DRUIframeView : public velk::ui::View {
 public:
  explicit DRUIframeView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUIframeView"; }
  std::shared_ptr<velk::ui::WebView> webView;
  void loadUrl(const std::string& url);
  void loadUrl(const std::string& url, const std::optional<std::string>& q, const std::optional<std::string>& t);
};

class DRUIframeViewController : public DRUBasicViewController, public velk::ui::WebViewDelegate {
 public:
  std::string className() const override { return "DRUIframeViewController"; }
  std::shared_ptr<DRUIframeView> iframeView;
  std::string url;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initProperty() override;

  bool webViewShouldStartLoad(velk::ui::WebView& wv, const velk::ui::URLRequest& request,
                              velk::ui::WebViewNavigationType type) override;
  void webViewDidFinishLoad(velk::ui::WebView& wv) override;
  void webViewDidFailLoad(velk::ui::WebView& wv, const velk::ui::WebError& error) override;
};

// Registers every SDK screen with the screen factory under its class name.
void registerDruScreens();
