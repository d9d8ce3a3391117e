// Registration by e-mail and by mobile number, the SMS-code step of both
// registration and password reset, and password reset.
#include <ctime>

#include "account_sdk/dru_config.h"
#include "account_sdk/dru_validator.h"
#include "account_sdk/ui/dru_captcha_image.h"
#include "account_sdk/ui/dru_screen_helpers.h"
#include "account_sdk/ui/dru_screens.h"
#include "platform/view/application.h"

using namespace velk::ui;
using namespace dru_ui;

namespace {

// Whole seconds since 1970, moving with the main loop's clock (so that the
// time spent in the background follows the loop's clock in tests too).
std::string nowSeconds() {
  // Both statics are set on the first call and form one reference pair; later calls add only the
  // loop time that has passed since. With wall0 = 1000 and loop0 = 20, a call at loop time 32.7
  // gives 1012.7, which the cast cuts to 1012. A change of the system clock after the first call
  // is not seen.
  static const double wall0 = static_cast<double>(std::time(nullptr));
  static const double loop0 = velk::RunLoop::main().now();
  return std::to_string(static_cast<long>(wall0 + (velk::RunLoop::main().now() - loop0)));
}

// Queues a member function of a screen under a slot name instead of calling it at once. T must
// derive from ViewController, because the weak pointer is kept as that base and cast back
// statically.
template <typename T>
void defer(T& screen, const std::string& slot, void (T::*method)()) {
  // shared_from_this needs a screen that a shared_ptr already owns, so defer must not be used from
  // a constructor. The weak pointer lets a queued call do nothing once the screen is gone, and
  // keeps the queue from prolonging its life.
  std::weak_ptr<ViewController> weak = screen.shared_from_this();
  screen.runDeferred(slot, [weak, method] {
    if (auto self = std::static_pointer_cast<T>(weak.lock())) ((*self).*method)();
  });
}

// The agreement row and the mode switch under a submit button; returns the mode switch's bottom.
struct AgreementRow {
  // The tick box together with its label; its right edge is where link begins.
  std::shared_ptr<DRUCheckBoxButton> box;
  std::shared_ptr<Button> link;
  // Sits one row below the other two, aligned to the right edge of the form.
  std::shared_ptr<DRUUnderlineButton> modeSwitch;
};
// Adds the three controls to parent and reports two tops, that of the checkbox row in boxY and
// that of the switch in switchY, so that the caller can size its content or move the rows later.
// Both pointers are written without a check and must not be null.
AgreementRow makeAgreementRow(View& parent, double y, const std::string& switchTitle, double* boxY,
                              double* switchY) {
  double x = L("druPaddingWidth"), w = druRowWidth(), little = L("druLittleHeight");
  AgreementRow r;
  *boxY = y;
  // The half-width frame is provisional: the label's width can be measured only after its text and
  // font are in place.
  r.box = make<DRUCheckBoxButton>(Rect{x, y, w / 2, little});
  r.box->lblTitle->setText(druText("我已阅读并同意"));
  double labelW = text::width(r.box->lblTitle->text(), r.box->lblTitle->font());
  r.box->lblTitle->setFrame({15, 0, labelW, little});
  // The box is cut to its label so that it does not lie over the link. With x = 20 and labelW = 90
  // the box ends at 125, which is also the link's left edge.
  r.box->setFrame({x, y, 15 + labelW, little});
  // The agreement starts out ticked, so the check in doRegister stops only a user who has unticked
  // it.
  r.box->setCheck(true);
  r.box->setAccessibilityIdentifier("agreement");
  parent.addSubview(r.box);
  r.link = make<Button>(Rect{x + 15 + labelW, y, w / 2, little});
  r.link->setTitle(druText("《Orb用户服务协议》"));
  r.link->setTitleColor(conf().getColor("druDefaultColor"));
  r.link->setTitleFont(conf().getFont("druLinkTitleFont"));
  r.link->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  parent.addSubview(r.link);
  y += little + L("druLittleVerticalInterval");
  *switchY = y;
  // The width comes from the measured title so that the right edge meets the form's edge: with x =
  // 20, w = 280 and sw = 100 the switch runs from 200 to 300.
  double sw = text::width(druText(switchTitle), conf().getFont("druLinkTitleFont"));
  r.modeSwitch = make<DRUUnderlineButton>(Rect{x + w - sw, y, sw, little});
  r.modeSwitch->setTitle(druText(switchTitle));
  r.modeSwitch->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  parent.addSubview(r.modeSwitch);
  return r;
}

// Parameters that both registration screens hand to DRUIframeViewController; they are built afresh
// on each tap.
nlohmann::json agreementPage() {
  return {{"url", druAgreementUrl()}, {"navTitle", druText("Orb用户服务协议")}};
}

// The welcome-back alert's message: the account emphasised.
AttributedString welcomeBackMessage(const std::string& format, const std::string& account) {
  // The marker is looked for in the text druText returns, not in the format passed in, so its
  // position may differ between the two.
  std::string text = druText(format);
  auto at = text.find("%@");
  std::size_t start = 0;
  if (at != std::string::npos) {
    start = utf16::length(text.substr(0, at));
    // Two bytes are replaced, the length of the marker. A text without the marker is shown as it
    // is, with neither the account nor any emphasis.
    text.replace(at, 2, account);
  }
  // The base attributes set only the font; the emphasis added below sets only the colour, so the
  // account keeps this font.
  AttributedString message(text, TextAttributes{conf().getFont("druLabelFieldFont"), std::nullopt, std::nullopt,
                                                std::nullopt});
  if (at != std::string::npos)
    message.addAttributes({start, utf16::length(account)},
                          TextAttributes{std::nullopt, conf().getColor("druAlertViewEmphasesColor"), std::nullopt,
                                         std::nullopt});
  return message;
}

}  // namespace

// ---- registration by e-mail -------------------------------------------------------------------------------------

DRURegByEmailView::DRURegByEmailView(const Rect& frame) : View(frame) {
  setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  scrollView = make<ScrollView>(bounds());
  scrollView->setAutoresizingMask(FlexibleSize);
  addSubview(scrollView);
  // y is the running top of the next row; each step adds the row's height and the gap that follows
  // it.
  double x = L("druPaddingWidth"), w = druRowWidth(), y = L("druPaddingTopHeight"), big = L("druBigHeight");
  emailField = make<DRUSuggestTextFieldView>(Rect{x, y, w, big});
  emailField->setPlaceholder(druText("请输入您的常用邮箱"));
  emailField->keyboardType = KeyboardType::Email;
  emailField->returnKeyType = ReturnKeyType::Next;
  emailField->setAccessibilityIdentifier("email");
  scrollView->addSubview(emailField);
  y += big + L("druMiddleVerticalInterval");
  druPassField = make<DRUPassField>(Rect{x, y, w, big}, "reg");
  druPassField->passTextField->returnKeyType = ReturnKeyType::Done;
  scrollView->addSubview(druPassField);
  // The captcha row is created with height 0 and y is not advanced for it, so the form looks as if
  // it had no such row until showCaptcha opens it.
  druCaptchaView = make<DRUCaptchaView>(Rect{x, y + big + L("druMiddleVerticalInterval"), w, 0});
  druCaptchaView->captchaTextField->returnKeyType = ReturnKeyType::Done;
  scrollView->addSubview(druCaptchaView);
  y += big + L("druBigVerticalInterval");
  // submitY_, boxY_, switchY_ and contentH_ hold the layout without the captcha row. showCaptcha
  // calculates from them, so they must be updated along with any change to the rows here.
  submitY_ = y;
  submitButton = make<DRUSubmitButton>(Rect{x, y, w, big});
  submitButton->setTitle(druText("立即注册"));
  submitButton->setAccessibilityIdentifier("submit");
  scrollView->addSubview(submitButton);
  y += big + L("druLittleVerticalInterval");
  auto row = makeAgreementRow(*scrollView, y, "使用手机号注册", &boxY_, &switchY_);
  serviceChkBoxBtn = row.box;
  serviceLinkBtn = row.link;
  regModeSwitchBtn = row.modeSwitch;
  // The content reaches one full row below the mode switch, which leaves space under the last
  // control.
  contentH_ = switchY_ + L("druLittleHeight") + big;
  scrollView->setContentSize({frame.width(), contentH_});
}

// Opens the captcha row and pushes everything below it down by one row and its gap. The targets
// come from the stored tops and not from the current frames, so a repeated call gives the same
// layout: with a shift of 54, a button stored at 150 lands at 204 each time. It also sets
// showCaptchaFlag, which decides whether the captcha is validated and sent.
void DRURegByEmailView::showCaptcha() {
  double big = L("druBigHeight"), shift = big + L("druMiddleVerticalInterval");
  druCaptchaView->setRowHeight(big);
  showCaptchaFlag = true;
  // The password is no longer the last field, so its return key now announces the move to the
  // captcha that textFieldShouldReturn makes.
  druPassField->passTextField->returnKeyType = ReturnKeyType::Next;
  auto move = [shift](const std::shared_ptr<View>& v, double originY) {
    Rect f = v->frame();
    v->setFrame({f.x(), originY + shift, f.width(), f.height()});
  };
  move(submitButton, submitY_);
  // The checkbox and the link share one row, hence the same stored top for both.
  move(serviceChkBoxBtn, boxY_);
  move(serviceLinkBtn, boxY_);
  move(regModeSwitchBtn, switchY_);
  scrollView->setContentSize({frame().width(), contentH_ + shift});
}

void DRURegByEmailViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  // The view has to exist before the rest of this method, which hangs handlers and delegates on
  // its controls.
  regByEmailView = make<DRURegByEmailView>(view()->bounds());
  setContentView(regByEmailView);
  auto& v = *regByEmailView;
  auto self = selfOf<DRURegByEmailViewController>(*this);
  std::weak_ptr<DRURegByEmailViewController> weak = self;
  // The raw pointer serves only as the target argument; the handler reaches the screen through the
  // weak pointer. The screen owns the view and the view owns the button, so a strong pointer in
  // the handler would close an ownership cycle.
  v.druPassField->showPassButton->addTarget(static_cast<const void*>(this), [weak](Control&) {
    auto s = weak.lock();
    if (!s) return;
    auto& pf = *s->regByEmailView->druPassField;
    // isShowPassword still has its value from before the tap: true means the password is readable
    // now and is about to be hidden, so the masked string goes in. The text must therefore be
    // chosen before toggleShowPassButton runs.
    pf.passTextField->setText(pf.isShowPassword ? druFakeString(s->realPassword_) : s->realPassword_);
    pf.toggleShowPassButton();
  }, TouchUpInside);
  v.serviceChkBoxBtn->addTarget(static_cast<const void*>(this), [](Control& c) {
    auto& box = static_cast<DRUCheckBoxButton&>(c);
    // The tick is flipped here, by the handler, from the state the box holds at the time of the
    // tap.
    box.setCheck(!box.isChecked);
  }, TouchUpInside);
  v.serviceLinkBtn->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->goToScreenNamed("DRUIframeViewController", agreementPage());
  }, TouchUpInside);
  v.regModeSwitchBtn->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->goToScreenNamed("DRURegByMobileViewController", std::nullopt);
  }, TouchUpInside);
  wire<DRURegByEmailViewController>(v.submitButton, *this, &DRURegByEmailViewController::regBtnPressed);
  // The e-mail field asks this screen for its suggestions through possibleDruSuggestDataForString
  // and holds it only weakly.
  v.emailField->dataSource = std::weak_ptr<DRUSuggestTextFieldDataSource>(self);
  // One delegate serves all three fields, which is why the delegate methods below compare
  // addresses to find out which field is calling.
  for (const std::shared_ptr<TextField>& f : std::initializer_list<std::shared_ptr<TextField>>{
           v.emailField, v.druPassField->passTextField, v.druCaptchaView->captchaTextField})
    f->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  // The configured value applies unless isRegNeedAcive overrides it: 1 forces activation on, 2
  // forces it off, and other values leave the configuration in force.
  isNeedActive = conf().getIntfBool(kDRURegIsNeedActive, true);
  if (isRegNeedAcive == 1) isNeedActive = true;
  if (isRegNeedAcive == 2) isNeedActive = false;
  // Without activation by mail the captcha is requested as soon as the screen loads. With
  // activation the row stays closed unless the server answers a registration with 5010 or 5011.
  if (!isNeedActive) loadCaptcha();
  // Lets a tap on the form close the suggestion list; the weak pointer keeps the view from owning
  // itself through its own handler.
  std::weak_ptr<DRURegByEmailView> weakView = regByEmailView;
  regByEmailView->addTapHandler([weakView](View&) {
    if (auto rv = weakView.lock()) rv->emailField->closeSuggestionTableView();
  });
}

void DRURegByEmailViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  setTitleText(druText("注册Orb帐号"));
  // A successful registration leaves this flag false, so a user who comes back to the screen could
  // not submit again without this reset.
  isCanRegister = true;
  std::shared_ptr<const void> field = std::static_pointer_cast<const View>(regByEmailView->emailField);
  // Removing before adding keeps a single observer even if the screen appears twice without
  // disappearing in between.
  removeObserverForName(kTextFieldTextDidChangeNotification, field);
  addObserverForName(kTextFieldTextDidChangeNotification, field, nullptr,
                     [this](const velk::Notification&) { regByEmailView->emailField->textFieldDidChange(); });
  addWillEnterForeground();
  addDidEnterBackground();
}

void DRURegByEmailViewController::viewWillDisappear(bool animated) {
  DRUBasicViewController::viewWillDisappear(animated);
  // The removal must name the same field object that viewWillAppear registered with, since the
  // field is part of the observer's key.
  removeObserverForName(kTextFieldTextDidChangeNotification,
                        std::static_pointer_cast<const View>(regByEmailView->emailField));
  removeWillEnterForeground();
  removeDidEnterBackground();
  regByEmailView->endEditing(true);
}

// Empties only the visible text. realPassword_ keeps its value, and willEnterForeground passes it
// to refillPassword to fill the field again.
void DRURegByEmailViewController::didEnterBackground() { regByEmailView->druPassField->passTextField->setText(""); }
void DRURegByEmailViewController::willEnterForeground() { refillPassword(*regByEmailView->druPassField, realPassword_); }

std::optional<std::vector<std::string>> DRURegByEmailViewController::possibleDruSuggestDataForString(
    const std::string& s, bool ignoreCase) {
  return druEmailSuggestions(s, ignoreCase, nullptr);
}

// After a suggestion is picked, focus goes to the first field that still needs input: the
// password, then an open and empty captcha. If both are filled, the keyboard is dismissed. The
// password is judged by realPassword_, because the field itself may show only a mask.
bool DRURegByEmailViewController::suggestSelected(DRUSuggestTextFieldView&) {
  auto& v = *regByEmailView;
  if (realPassword_.empty())
    v.druPassField->passTextField->becomeFirstResponder();
  else if (v.showCaptchaFlag && v.druCaptchaView->captchaTextField->text().empty())
    v.druCaptchaView->captchaTextField->becomeFirstResponder();
  else
    v.emailField->resignFirstResponder();
  return true;
}

bool DRURegByEmailViewController::shouldChangeCharacters(TextField& f, TextRange range, const std::string& s) {
  // Edits in the e-mail and captcha fields pass unchanged. Password edits go through
  // maskedPasswordChange together with realPassword_, the string that is later validated and sent.
  if (&f != regByEmailView->druPassField->passTextField.get()) return true;
  return maskedPasswordChange(*regByEmailView->druPassField, realPassword_, range, s);
}

bool DRURegByEmailViewController::textFieldShouldClear(TextField& f) {
  // The clear button empties only the field, so the separately held password must be cleared with
  // it; otherwise the old one would still be submitted.
  if (&f == regByEmailView->druPassField->passTextField.get()) realPassword_.clear();
  return true;
}

// Return walks down the form: e-mail to password, password to captcha if that row is open. From
// the last field it closes the keyboard and submits just as the button does.
bool DRURegByEmailViewController::textFieldShouldReturn(TextField& f) {
  auto& v = *regByEmailView;
  if (&f == v.emailField.get()) {
    v.druPassField->passTextField->becomeFirstResponder();
  } else if (&f == v.druPassField->passTextField.get() && v.showCaptchaFlag) {
    v.druCaptchaView->captchaTextField->becomeFirstResponder();
  } else {
    v.endEditing(true);
    regBtnPressed();
  }
  return true;
}

// Button and return key both come through here, and the validation runs later in doRegister.
void DRURegByEmailViewController::regBtnPressed() { defer(*this, "register", &DRURegByEmailViewController::doRegister); }

// Checks the input from top to bottom and stops at the first problem, then asks the server whether
// the account exists. The registration itself is sent by sendRegister, and only after that answer
// is 0.
void DRURegByEmailViewController::doRegister() {
  if (!isCanRegister) return;
  auto& v = *regByEmailView;
  std::string email = v.emailField->text();
  // A validator returns a message when the input is bad and nothing when it is fine; the field at
  // fault gets the focus before the toast appears.
  if (auto m = DRUValidator::validEmail(email)) {
    v.emailField->becomeFirstResponder();
    return showToastAlertViewWithMsg(*m);
  }
  if (auto m = DRUValidator::validPassword(realPassword_, true)) {
    v.druPassField->passTextField->becomeFirstResponder();
    return showToastAlertViewWithMsg(*m);
  }
  if (!v.serviceChkBoxBtn->isChecked) return showToastAlertViewWithMsg(druText("请先阅读并同意《Orb用户服务协议》"));
  if (v.showCaptchaFlag) {
    // The captcha is trimmed before the check, so what is validated is the same text that
    // sendRegister sends.
    if (auto m = DRUValidator::validCaptcha(trim(v.druCaptchaView->captchaTextField->text()))) {
      v.druCaptchaView->captchaTextField->becomeFirstResponder();
      return showToastAlertViewWithMsg(*m);
    }
  }
  v.endEditing(true);
  // Blocks further submits while requests are under way. Each path that leaves the user on this
  // form has to set it back to true: the error branch below, the alert's buttons and the failure
  // answers in sendRegister.
  isCanRegister = false;
  showProgress(druText("请稍候"));
  // The observer is set before the request at the end of the method goes out, so that even an
  // immediate answer finds it in place.
  observeOnce(kDRUCheckAccountExistNotification, [this](const nlohmann::json& info) {
    long code = codeOf(info);
    // Code 0 means the account is free. The progress display stays on, because the registration
    // request follows at once.
    if (code == 0) return sendRegister();
    hideProgress();
    // Code 1037 means the address is already registered, so the user is offered a login instead.
    // isCanRegister stays false while the alert is open; the handlers of its buttons release it.
    if (code == 1037) {
      std::string email = regByEmailView->emailField->text();
      alertView = std::make_shared<DRUAlertView>("   " + druText("欢迎回来"), welcomeBackMessage("邮箱%@已注册", email),
                                                 druText("立即登录"), druText("取消"));
      auto self = selfOf<DRURegByEmailViewController>(*this);
      // Only this button logs in; the other two just close the alert and release the form.
      alertView->otherButton->addTarget(self, &DRURegByEmailViewController::loginBtnPressed, TouchUpInside);
      alertView->cancelButton->addTarget(self, &DRURegByEmailViewController::disMissAlertView, TouchUpInside);
      alertView->destructiveButton->addTarget(self, &DRURegByEmailViewController::disMissAlertView, TouchUpInside);
      alertView->show();
      return;
    }
    showToastAlertViewWithMsg(msgOf(info));
    isCanRegister = true;
  });
  // The e-mail form passes "1" as the account type here and in sendRegister; the mobile form
  // passes "2".
  std::make_shared<DRUCheckAccountExistModel>()->checkAccountExistWithAccount(trim(email), std::string("1"));
}

// Second half of doRegister, entered with the progress display on and isCanRegister false. Every
// answer switches the display off, and every failure releases the form.
void DRURegByEmailViewController::sendRegister() {
  auto& v = *regByEmailView;
  std::string email = v.emailField->text();
  // Both stay empty while the captcha row is closed, and are passed through optional() to the
  // request below.
  std::string sc, uc;
  if (v.showCaptchaFlag) {
    sc = trim(v.druCaptchaView->captchaSc);
    uc = trim(v.druCaptchaView->captchaTextField->text());
  }
  observeOnce(kDRURegisterNotification, [this, email](const nlohmann::json& info) {
    hideProgress();
    long code = codeOf(info);
    // Codes 5010 and 5011 concern the captcha: one asks for it, the other says it was wrong. Both
    // load a new picture, and the first such answer on a form without the row makes loadCaptcha
    // open it.
    if (code == 5011 || code == 5010) {
      showToastAlertViewWithMsg(druText(code == 5011 ? "验证码错误，请重新输入" : "请输入验证码"));
      isCanRegister = true;
      loadCaptcha();
    } else if (code != 0) {
      isCanRegister = true;
      druRegFailedWithErrno(code, msgOf(info));
    } else if (isNeedActive) {
      // With activation on, the account is not logged in yet. The next screen gets the address and
      // a mail host URL worked out from the address and the server's data.
      std::string host = druSafeMailHostUrl(email, textOf(member(info, "dataDict")));
      goToScreenNamed("DRUActivateEmailViewController", nlohmann::json{{"email", email}, {"emailHostUrl", host}});
    } else {
      // Without activation the answer already carries the user, so registration ends here as a
      // success.
      druRegSuccessedWithQuser(DRUUserModel::fromJson(member(info, "dataDict")));
    }
  });
  std::string dest = conf().getIntfStr(kDRUDestUrlDefault, druDefaultDestUrl());
  std::make_shared<DRURegisterModel>()->regWithAccount(trim(email), std::string("1"), realPassword_, std::string("1"),
                                                       std::nullopt, optional(sc), optional(uc), dest,
                                                       isNeedActive ? 1 : 0);
}

// Called when the screen loads without activation, after a captcha error and on a tap on the
// picture. The first good answer opens the row; later ones only replace the picture and its key. A
// failed answer leaves the present captcha as it is.
void DRURegByEmailViewController::loadCaptcha() {
  observeOnce(kDRUCaptchaNotification, [this](const nlohmann::json& info) {
    if (codeOf(info) != 0) return showToastAlertViewWithMsg(druText("获取验证码失败"));
    auto& v = *regByEmailView;
    const auto& data = member(info, "dataDict");
    // captchaSc and the picture come from one answer and belong together: sendRegister returns
    // captchaSc along with the text the user typed, so one must not be replaced without the other.
    v.druCaptchaView->captchaSc = textOf(member(data, "sc"));
    v.druCaptchaView->captchaImageView->setImage(druCaptchaImage(member(data, "imgData")));
    // With the row already open the refresh is complete; focus and tap handler were dealt with the
    // first time.
    if (v.showCaptchaFlag) return;
    v.showCaptcha();
    // Focus moves to the captcha only if an address has been typed, that is, when the user was
    // already submitting. On an untouched form the keyboard stays away.
    if (!v.emailField->text().empty()) v.druCaptchaView->captchaTextField->becomeFirstResponder();
    // Attaches the tap handler a single time, so that one tap on the picture starts one request.
    if (!captchaTapAttached_) {
      captchaTapAttached_ = true;
      std::weak_ptr<ViewController> weak = shared_from_this();
      v.druCaptchaView->captchaImageView->addTapHandler([weak](View&) {
        if (auto self = std::static_pointer_cast<DRURegByEmailViewController>(weak.lock())) self->loadCaptcha();
      });
    }
  });
  std::make_shared<DRUCaptchaModel>()->getCaptchaWithProgress([](double) {});
}

// Logs in from the alert with what was typed for registration. Address and password are copied
// into the callback, so a failure hands the login screen the submitted values even if the fields
// have changed since.
void DRURegByEmailViewController::loginBtnPressed() {
  std::string email = regByEmailView->emailField->text();
  std::string password = realPassword_;
  observeOnce(kDRULoginNotification, [this, email, password](const nlohmann::json& info) {
    hideProgress();
    if (codeOf(info) == 0) return druLoginSuccessedWithQuser(DRUUserModel::fromJson(member(info, "dataDict")));
    // The server's answer travels along as "data", next to the credentials, so the login screen
    // receives the cause of the failure.
    goToScreenNamed("DRULoginViewController", nlohmann::json{{"account", email}, {"password", password}, {"data", info}});
  });
  showProgress(druText("请稍候"));
  std::make_shared<DRULoginModel>()->loginWithAccount(email, realPassword_, std::nullopt, std::nullopt, 1,
                                                      [](double) {});
  if (alertView && alertView->isShow) alertView->dismiss();
  isCanRegister = true;
}

// Serves the cancel and close buttons. The isShow test avoids dismissing an alert that is already
// closed; the form is released in either case.
void DRURegByEmailViewController::disMissAlertView() {
  if (alertView && alertView->isShow) alertView->dismiss();
  isCanRegister = true;
}

// ---- registration by mobile number ------------------------------------------------------------------------------

DRURegByMobileView::DRURegByMobileView(const Rect& frame) : View(frame) {
  setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  scrollView = make<ScrollView>(bounds());
  scrollView->setAutoresizingMask(FlexibleSize);
  addSubview(scrollView);
  double x = L("druPaddingWidth"), w = druRowWidth(), y = L("druPaddingTopHeight"), big = L("druBigHeight");
  // Same arrangement as the e-mail form, but with a plain number field and without a captcha row.
  mobileField = make<DRUTextField>(Rect{x, y, w, big});
  mobileField->setPlaceholder(druText("请输入您的手机号"));
  mobileField->keyboardType = KeyboardType::NumberPad;
  mobileField->returnKeyType = ReturnKeyType::Next;
  mobileField->setAccessibilityIdentifier("mobile");
  scrollView->addSubview(mobileField);
  y += big + L("druMiddleVerticalInterval");
  druPassField = make<DRUPassField>(Rect{x, y, w, big}, "reg");
  druPassField->passTextField->returnKeyType = ReturnKeyType::Done;
  scrollView->addSubview(druPassField);
  y += big + L("druBigVerticalInterval");
  submitButton = make<DRUSubmitButton>(Rect{x, y, w, big});
  submitButton->setTitle(druText("立即注册"));
  submitButton->setAccessibilityIdentifier("submit");
  scrollView->addSubview(submitButton);
  y += big + L("druLittleVerticalInterval");
  // Nothing on this form moves later, so the two tops can be locals; only switchY is used, for the
  // content height.
  double boxY = 0, switchY = 0;
  auto row = makeAgreementRow(*scrollView, y, "使用邮箱注册", &boxY, &switchY);
  serviceChkBoxBtn = row.box;
  serviceLinkBtn = row.link;
  regModeSwitchBtn = row.modeSwitch;
  scrollView->setContentSize({frame.width(), switchY + L("druLittleHeight") + big});
}

void DRURegByMobileViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  regByMobileView = make<DRURegByMobileView>(view()->bounds());
  setContentView(regByMobileView);
  auto& v = *regByMobileView;
  auto self = selfOf<DRURegByMobileViewController>(*this);
  // The handlers below hold this weak pointer for the same ownership reason as on the e-mail
  // screen.
  std::weak_ptr<DRURegByMobileViewController> weak = self;
  v.druPassField->showPassButton->addTarget(static_cast<const void*>(this), [weak](Control&) {
    auto s = weak.lock();
    if (!s) return;
    auto& pf = *s->regByMobileView->druPassField;
    pf.passTextField->setText(pf.isShowPassword ? druFakeString(s->realPassword_) : s->realPassword_);
    pf.toggleShowPassButton();
  }, TouchUpInside);
  v.serviceChkBoxBtn->addTarget(static_cast<const void*>(this), [](Control& c) {
    auto& box = static_cast<DRUCheckBoxButton&>(c);
    box.setCheck(!box.isChecked);
  }, TouchUpInside);
  v.serviceLinkBtn->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->goToScreenNamed("DRUIframeViewController", agreementPage());
  }, TouchUpInside);
  v.regModeSwitchBtn->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->goToScreenNamed("DRURegByEmailViewController", std::nullopt);
  }, TouchUpInside);
  wire<DRURegByMobileViewController>(v.submitButton, *this, &DRURegByMobileViewController::regBtnPressed);
  // The number and the password field share this delegate, so its methods tell them apart by
  // address.
  v.mobileField->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  v.druPassField->passTextField->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
}

void DRURegByMobileViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  setTitleText(druText("注册Orb帐号"));
  // Going on to the SMS step leaves the flag false; this releases the form when the user comes
  // back.
  isCanRegister = true;
  addWillEnterForeground();
  addDidEnterBackground();
}

void DRURegByMobileViewController::viewWillDisappear(bool animated) {
  DRUBasicViewController::viewWillDisappear(animated);
  removeWillEnterForeground();
  removeDidEnterBackground();
  regByMobileView->endEditing(true);
}

void DRURegByMobileViewController::didEnterBackground() { regByMobileView->druPassField->passTextField->setText(""); }
void DRURegByMobileViewController::willEnterForeground() {
  refillPassword(*regByMobileView->druPassField, realPassword_);
}

bool DRURegByMobileViewController::shouldChangeCharacters(TextField& f, TextRange range, const std::string& s) {
  if (&f == regByMobileView->mobileField.get()) {
    // Refuses an insertion, typed or pasted, as soon as it contains one character that is not a
    // digit. A deletion passes, because its replacement string is empty.
    if (s.find_first_not_of("0123456789") != std::string::npos) return false;
    // The new length is the old one plus the inserted part minus the replaced part, and may not
    // exceed 11. Replacing 2 of 11 digits with one gives 11 + 1 - 2 = 10 and is allowed; adding
    // one to 11 gives 12 and is refused. min keeps a range longer than the text from taking the
    // unsigned result below zero.
    return utf16::length(f.text()) + utf16::length(s) - std::min(range.length, utf16::length(f.text())) <= 11;
  }
  if (&f != regByMobileView->druPassField->passTextField.get()) return true;
  return maskedPasswordChange(*regByMobileView->druPassField, realPassword_, range, s);
}

bool DRURegByMobileViewController::textFieldShouldClear(TextField& f) {
  if (&f == regByMobileView->druPassField->passTextField.get()) realPassword_.clear();
  return true;
}

bool DRURegByMobileViewController::textFieldShouldReturn(TextField& f) {
  if (&f == regByMobileView->mobileField.get()) {
    regByMobileView->druPassField->passTextField->becomeFirstResponder();
  } else {
    regByMobileView->endEditing(true);
    regBtnPressed();
  }
  return true;
}

void DRURegByMobileViewController::regBtnPressed() {
  defer(*this, "register", &DRURegByMobileViewController::doRegister);
}

// Runs two requests in a row, the existence check and then the SMS. The account is not created
// here but on the next screen, once the user has entered the code.
void DRURegByMobileViewController::doRegister() {
  if (!isCanRegister) return;
  auto& v = *regByMobileView;
  std::string number = v.mobileField->text();
  if (auto m = DRUValidator::validPhoneNum(number)) return showToastAlertViewWithMsg(*m);
  if (auto m = DRUValidator::validPassword(realPassword_, true)) return showToastAlertViewWithMsg(*m);
  if (!v.serviceChkBoxBtn->isChecked) return showToastAlertViewWithMsg(druText("请先阅读并同意《Orb用户服务协议》"));
  v.endEditing(true);
  isCanRegister = false;
  showProgress(druText("请稍候"));
  // The trimmed number is captured by the callback, so the check, the SMS and the alert all use
  // the same string.
  std::string trimmed = trim(number);
  observeOnce(kDRUCheckAccountExistNotification, [this, trimmed](const nlohmann::json& info) {
    long code = codeOf(info);
    if (code == 0) {
      // This observer is added only when the number is free and a message is really about to be
      // sent. The progress display covers both requests and ends with the second answer.
      observeOnce(kDRUSendSmsCodeNotification, [this](const nlohmann::json& sms) {
        hideProgress();
        if (codeOf(sms) != 0) {
          showToastAlertViewWithMsg(msgOf(sms));
          isCanRegister = true;
          return;
        }
        // The number and password move on to the SMS step, since registration needs them there
        // together with the code.
        goToScreenNamed("DRUSendSmsCodeForRegViewController",
                        nlohmann::json{{"mpNum", regByMobileView->mobileField->text()}, {"password", realPassword_}});
      });
      // The second argument is "2" for registration, as in the resend on the next screen; the
      // password reset screens pass "1".
      std::make_shared<DRUSendSmsCodeModel>()->sendSmsCodeWithAccount(trimmed, std::string("2"));
      return;
    }
    hideProgress();
    // As on the e-mail form, 1037 offers a login and keeps the form blocked until one of the
    // alert's buttons is pressed.
    if (code == 1037) {
      alertView = std::make_shared<DRUAlertView>("   " + druText("欢迎回来"), welcomeBackMessage("手机号%@已注册", trimmed),
                                                 druText("立即登录"), druText("取消"));
      auto self = selfOf<DRURegByMobileViewController>(*this);
      alertView->otherButton->addTarget(self, &DRURegByMobileViewController::loginBtnPressed, TouchUpInside);
      alertView->cancelButton->addTarget(self, &DRURegByMobileViewController::disMissAlertView, TouchUpInside);
      alertView->destructiveButton->addTarget(self, &DRURegByMobileViewController::disMissAlertView, TouchUpInside);
      alertView->show();
      return;
    }
    showToastAlertViewWithMsg(msgOf(info));
    isCanRegister = true;
  });
  std::make_shared<DRUCheckAccountExistModel>()->checkAccountExistWithAccount(trimmed, std::string("2"));
}

void DRURegByMobileViewController::loginBtnPressed() {
  std::string number = regByMobileView->mobileField->text();
  std::string password = realPassword_;
  observeOnce(kDRULoginNotification, [this, number, password](const nlohmann::json& info) {
    hideProgress();
    if (codeOf(info) == 0) return druLoginSuccessedWithQuser(DRUUserModel::fromJson(member(info, "dataDict")));
    // The login screen gets the number as it was typed, whereas the request below uses the trimmed
    // one.
    goToScreenNamed("DRULoginViewController", nlohmann::json{{"account", number}, {"password", password}, {"data", info}});
  });
  showProgress(druText("请稍候"));
  std::make_shared<DRULoginModel>()->loginWithAccount(trim(number), realPassword_, std::nullopt, std::nullopt, 1,
                                                      [](double) {});
  if (alertView && alertView->isShow) alertView->dismiss();
  isCanRegister = true;
}

void DRURegByMobileViewController::disMissAlertView() {
  if (alertView && alertView->isShow) alertView->dismiss();
  isCanRegister = true;
}

// ---- the SMS-code step ------------------------------------------------------------------------------------------

void DRUSmsCodeStepViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  // Common base of the two SMS steps. It builds the view and wires the buttons, while the derived
  // screens define resendPressed with their own number and SMS condition.
  sendSmsCodeView = make<DRUSendSmsCodeView>(view()->bounds());
  setContentView(sendSmsCodeView);
  std::weak_ptr<DRUSmsCodeStepViewController> weak = selfOf<DRUSmsCodeStepViewController>(*this);
  sendSmsCodeView->druSmsField->sendSmsButton->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->resendPressed();
  }, TouchUpInside);
  sendSmsCodeView->submitButton->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->submitPressed();
  }, TouchUpInside);
  sendSmsCodeView->druSmsField->smsTextField->setDelegate(
      std::weak_ptr<TextFieldDelegate>(selfOf<DRUSmsCodeStepViewController>(*this)));
  sendSmsCodeView->druSmsField->smsTextField->becomeFirstResponder();
}

void DRUSmsCodeStepViewController::viewWillDisappear(bool animated) {
  DRUBasicViewController::viewWillDisappear(animated);
  // The matching add calls are in viewWillAppear of the derived screens; a new derived screen must
  // make them itself.
  removeWillEnterForeground();
  removeDidEnterBackground();
  sendSmsCodeView->endEditing(true);
}

void DRUSmsCodeStepViewController::didEnterBackground() {
  // Remembers the moment of leaving, so that willEnterForeground can work out how long the app was
  // away.
  enterBackgroundTime = nowSeconds();
  sendSmsCodeView->druSmsField->suspendForBackground();
}

void DRUSmsCodeStepViewController::willEnterForeground() {
  auto& field = *sendSmsCodeView->druSmsField;
  // The correction applies only to a countdown that is running and only if a leaving time was
  // recorded.
  if (field.isTimerRun && !enterBackgroundTime.empty()) {
    try {
      // Passes on the seconds spent away less 5: leaving at 1000 and returning at 1030 gives 1030
      // - 5 - 1000 = 25. An absence shorter than 5 seconds gives a negative value, for example -2
      // after 3 seconds.
      field.adjust(std::stol(nowSeconds()) - 5 - std::stol(enterBackgroundTime));
    } catch (...) {
    }
  }
  // Runs whether or not the countdown was corrected, as the counterpart of suspendForBackground;
  // it comes last so that the countdown resumes from the corrected value.
  field.resumeAfterBackground();
}

bool DRUSmsCodeStepViewController::textFieldShouldReturn(TextField&) {
  sendSmsCodeView->endEditing(true);
  submitPressed();
  return true;
}

// Shared resend. mobile is a reference, so the caller's member itself is trimmed and later
// requests use the trimmed form. answered may be empty; if set, it runs on every answer, before
// the code is looked at.
void DRUSmsCodeStepViewController::sendSmsCode(std::string& mobile, const std::string& condition,
                                               std::function<void()> answered) {
  mobile = trim(mobile);
  observeOnce(kDRUSendSmsCodeNotification, [this, answered](const nlohmann::json& info) {
    if (answered) answered();
    if (codeOf(info) != 0) return showToastAlertViewWithMsg(msgOf(info));
    // Reached only when the server accepted the request; after a failure the field is left as it
    // was.
    sendSmsCodeView->druSmsField->sendSmsBtnPressed();
  });
  std::make_shared<DRUSendSmsCodeModel>()->sendSmsCodeWithAccount(mobile, condition);
}

void DRUSendSmsCodeForRegViewController::initProperty() {
  // Without usable parameters the members keep their values; the same holds for a single key that
  // is missing.
  if (!dict || !dict->is_object() || dict->empty()) return;
  if (dict->contains("mpNum")) mpNum = textOf((*dict)["mpNum"]);
  if (dict->contains("password")) password = textOf((*dict)["password"]);
}

void DRUSendSmsCodeForRegViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  // Shows mpNum as it stands now, so initProperty must have filled it before the screen appears.
  sendSmsCodeView->mpNumLabel->setText(mpNum);
  setTitleText(druText("注册Orb帐号"));
  isCanRegister = true;
  addWillEnterForeground();
  addDidEnterBackground();
}

void DRUSendSmsCodeForRegViewController::resendPressed() {
  // No further message is requested while the countdown is running.
  if (sendSmsCodeView->druSmsField->isTimerRun) return;
  sendSmsCode(mpNum, "2", nullptr);
}

void DRUSendSmsCodeForRegViewController::regBtnPressed() {
  defer(*this, "register", &DRUSendSmsCodeForRegViewController::doRegister);
}

// Completes the mobile registration: the number and password brought from the previous screen are
// sent together with the code typed here.
void DRUSendSmsCodeForRegViewController::doRegister() {
  if (!isCanRegister) return;
  std::string code = sendSmsCodeView->druSmsField->smsTextField->text();
  if (auto m = DRUValidator::validSmsCode(code)) return showToastAlertViewWithMsg(*m);
  sendSmsCodeView->endEditing(true);
  observeOnce(kDRURegisterNotification, [this](const nlohmann::json& info) {
    hideProgress();
    long c = codeOf(info);
    if (c != 0) {
      // Only a failure releases the form at once; after a success it stays blocked until the
      // screen appears again.
      isCanRegister = true;
      return druRegFailedWithErrno(c, msgOf(info));
    }
    druRegSuccessedWithQuser(DRUUserModel::fromJson(member(info, "dataDict")));
  });
  showProgress(druText("请稍候"));
  // Type "2" marks a mobile number. The code takes the argument the e-mail form leaves empty;
  // captcha and destination URL are left out, and activation is 0.
  std::make_shared<DRURegisterModel>()->regWithAccount(mpNum, std::string("2"), password, std::string("1"), trim(code),
                                                       std::nullopt, std::nullopt, std::nullopt, 0);
  isCanRegister = false;
}

// ---- find and reset password ------------------------------------------------------------------------------------

DRUFindPwdView::DRUFindPwdView(const Rect& frame) : View(frame) {
  setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  double x = L("druPaddingWidth"), w = druRowWidth(), y = L("druPaddingTopHeight"), big = L("druBigHeight");
  mobileField = make<DRUTextField>(Rect{x, y, w, big});
  mobileField->setPlaceholder(druText("请输入您的手机号"));
  mobileField->keyboardType = KeyboardType::NumberPad;
  mobileField->returnKeyType = ReturnKeyType::Next;
  mobileField->setAccessibilityIdentifier("mobile");
  addSubview(mobileField);
  y += big + L("druBigVerticalInterval");
  nextButton = make<DRUSubmitButton>(Rect{x, y, w, big});
  nextButton->setTitle(druText("下一步"));
  nextButton->setAccessibilityIdentifier("submit");
  addSubview(nextButton);
  y += big + L("druMiddleVerticalInterval");
  std::string other = druText("使用其他方式找回");
  // The link is as wide as its title but at most 140. With x = 20, w = 280 and a title 96 wide it
  // starts at 204 and ends at the form's right edge, 300.
  double ow = std::min(140.0, text::width(other, conf().getFont("druLinkTitleFont")));
  findPwdUserOtherWayBtn = make<DRUUnderlineButton>(Rect{x + w - ow, y, ow, L("druLittleHeight")});
  findPwdUserOtherWayBtn->setTitle(other);
  findPwdUserOtherWayBtn->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  addSubview(findPwdUserOtherWayBtn);
}

void DRUFindPwdViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  findPwdView = make<DRUFindPwdView>(view()->bounds());
  setContentView(findPwdView);
  wire<DRUFindPwdViewController>(findPwdView->nextButton, *this, &DRUFindPwdViewController::nextBtnPressed);
  wire<DRUFindPwdViewController>(findPwdView->findPwdUserOtherWayBtn, *this,
                                 &DRUFindPwdViewController::findPwdUserOtherWayBtnPressed);
  findPwdView->mobileField->setDelegate(std::weak_ptr<TextFieldDelegate>(selfOf<DRUFindPwdViewController>(*this)));
  findPwdView->mobileField->becomeFirstResponder();
}

void DRUFindPwdViewController::initProperty() {
  // Writes straight into the number field, so viewDidLoad must have built findPwdView before this
  // runs.
  if (dict && dict->is_object() && dict->contains("mobile")) findPwdView->mobileField->setText(textOf((*dict)["mobile"]));
}

void DRUFindPwdViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  setTitleText(druText("找回密码"));
  isCanSendSms = true;
}

bool DRUFindPwdViewController::shouldChangeCharacters(TextField& f, TextRange range, const std::string& s) {
  if (s.find_first_not_of("0123456789") != std::string::npos) return false;
  std::size_t len = utf16::length(f.text());
  // Same limit as on the registration form: below 12 means at most 11 digits. With 11 digits
  // present, replacing one gives 11 - 1 + 1 = 11 and passes. No address test is needed, since this
  // screen has just one field.
  return len - std::min(range.length, len) + utf16::length(s) < 12;
}

bool DRUFindPwdViewController::textFieldShouldReturn(TextField& f) {
  f.resignFirstResponder();
  nextBtnPressed();
  return true;
}

void DRUFindPwdViewController::nextBtnPressed() { defer(*this, "next", &DRUFindPwdViewController::validateAccount); }

// Checks the number and requests the SMS; only a successful answer opens the code step.
void DRUFindPwdViewController::validateAccount() {
  if (!isCanSendSms) return;
  mobile = findPwdView->mobileField->text();
  if (auto m = DRUValidator::validPhoneNum(mobile)) return showToastAlertViewWithMsg(*m);
  findPwdView->mobileField->resignFirstResponder();
  observeOnce(kDRUSendSmsCodeNotification, [this](const nlohmann::json& info) {
    hideProgress();
    long code = codeOf(info);
    if (code != 0) {
      findPwdView->mobileField->becomeFirstResponder();
      // Code 1660 gets a text of its own; for other errors the server's message is shown.
      showToastAlertViewWithMsg(code == 1660 ? druText("手机号格式有误") : msgOf(info));
      isCanSendSms = true;
      return;
    }
    goToScreenNamed("DRUSendSmsCodeForFindpwdViewController", nlohmann::json{{"mobile", mobile}});
  });
  showProgress(druText("请稍候"));
  // The member is trimmed before the request, and the callback above reads that same member, so
  // the next screen receives the trimmed number.
  mobile = trim(mobile);
  std::make_shared<DRUSendSmsCodeModel>()->sendSmsCodeWithAccount(mobile, std::string("1"));
  isCanSendSms = false;
}

void DRUFindPwdViewController::findPwdUserOtherWayBtnPressed() {
  // The address comes from the configuration, with druDefaultFindpwdWap() supplying the fallback.
  std::string address = conf().getIntfStr(kDRUFindpwdWap, druDefaultFindpwdWap());
  goToScreenNamed("DRUIframeViewController", nlohmann::json{{"url", address}, {"navTitle", druText("找回密码")}});
}

void DRUSendSmsCodeForFindpwdViewController::viewDidLoad() {
  DRUSmsCodeStepViewController::viewDidLoad();
  // The base class creates sendSmsCodeView, so its viewDidLoad has to run before the title can be
  // changed.
  sendSmsCodeView->submitButton->setTitle(druText("下一步"));
}

void DRUSendSmsCodeForFindpwdViewController::initProperty() {
  if (dict && dict->is_object() && dict->contains("mobile")) mobile = textOf((*dict)["mobile"]);
}

void DRUSendSmsCodeForFindpwdViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  sendSmsCodeView->mpNumLabel->setText(mobile);
  setTitleText(druText("找回密码"));
  // Moving on to the new password leaves this false, and the user may be sent back here with a
  // rejected code, so it is released on each appearance.
  isCanSubmit = true;
  addWillEnterForeground();
  addDidEnterBackground();
}

void DRUSendSmsCodeForFindpwdViewController::submitPressed() {
  defer(*this, "submit", &DRUSendSmsCodeForFindpwdViewController::validateSmsCode);
}

void DRUSendSmsCodeForFindpwdViewController::resendPressed() {
  // The keyboard closes even if the running countdown then stops the resend.
  sendSmsCodeView->druSmsField->smsTextField->resignFirstResponder();
  if (sendSmsCodeView->druSmsField->isTimerRun) return;
  // Any answer to the resend, good or bad, allows submitting again.
  sendSmsCode(mobile, "1", [this] { isCanSubmit = true; });
}

// Checks only the form of the code on the device. The server judges it together with the new
// password in saveNewPwd, and code 1351 there leads back to this step.
void DRUSendSmsCodeForFindpwdViewController::validateSmsCode() {
  if (!isCanSubmit) return;
  std::string code = sendSmsCodeView->druSmsField->smsTextField->text();
  if (auto m = DRUValidator::validSmsCode(code)) return showToastAlertViewWithMsg(*m);
  goToScreenNamed("DRUSetPwdViewController", nlohmann::json{{"mobile", mobile}, {"smsCode", code}});
  isCanSubmit = false;
}

DRUSetPwdView::DRUSetPwdView(const Rect& frame) : View(frame) {
  setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  double x = L("druPaddingWidth"), w = druRowWidth(), y = L("druPaddingTopHeight"), big = L("druBigHeight");
  druPassField = make<DRUPassField>(Rect{x, y, w, big}, "login");
  druPassField->passTextField->returnKeyType = ReturnKeyType::Done;
  addSubview(druPassField);
  y += big + L("druBigVerticalInterval");
  savePwdBtn = make<DRUSubmitButton>(Rect{x, y, w, big});
  savePwdBtn->setTitle(druText("保存新密码"));
  savePwdBtn->setAccessibilityIdentifier("submit");
  addSubview(savePwdBtn);
}

void DRUSetPwdViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  setpwdView = make<DRUSetPwdView>(view()->bounds());
  setContentView(setpwdView);
  setpwdView->druPassField->passTextField->becomeFirstResponder();
  wire<DRUSetPwdViewController>(setpwdView->druPassField->showPassButton, *this,
                                &DRUSetPwdViewController::showPassBtnPressed);
  wire<DRUSetPwdViewController>(setpwdView->savePwdBtn, *this, &DRUSetPwdViewController::savePwdBtnPressed);
  setpwdView->druPassField->passTextField->setDelegate(
      std::weak_ptr<TextFieldDelegate>(selfOf<DRUSetPwdViewController>(*this)));
}

// Both values come from the SMS step and are sent with the new password; a missing key leaves its
// member unchanged.
void DRUSetPwdViewController::initProperty() {
  if (!dict || !dict->is_object()) return;
  if (dict->contains("mobile")) mobile = textOf((*dict)["mobile"]);
  if (dict->contains("smsCode")) smsCode = textOf((*dict)["smsCode"]);
}

void DRUSetPwdViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  setTitleText(druText("找回密码"));
  isCanSavePwd = true;
  addWillEnterForeground();
  addDidEnterBackground();
}

void DRUSetPwdViewController::viewWillDisappear(bool animated) {
  DRUBasicViewController::viewWillDisappear(animated);
  removeWillEnterForeground();
  removeDidEnterBackground();
  setpwdView->endEditing(true);
}

void DRUSetPwdViewController::didEnterBackground() { setpwdView->druPassField->passTextField->setText(""); }
void DRUSetPwdViewController::willEnterForeground() { refillPassword(*setpwdView->druPassField, realPassword_); }

void DRUSetPwdViewController::showPassBtnPressed() {
  auto& pf = *setpwdView->druPassField;
  // As on the registration forms, the text is chosen from the state before the toggle.
  pf.passTextField->setText(pf.isShowPassword ? druFakeString(realPassword_) : realPassword_);
  pf.toggleShowPassButton();
}

bool DRUSetPwdViewController::shouldChangeCharacters(TextField& f, TextRange range, const std::string& s) {
  // The password is the only field here, so no address test is needed before the masked edit.
  return maskedPasswordChange(*setpwdView->druPassField, realPassword_, range, s);
}

bool DRUSetPwdViewController::textFieldShouldClear(TextField&) {
  realPassword_.clear();
  return true;
}

bool DRUSetPwdViewController::textFieldShouldReturn(TextField& f) {
  f.resignFirstResponder();
  savePwdBtnPressed();
  return true;
}

void DRUSetPwdViewController::savePwdBtnPressed() { defer(*this, "save", &DRUSetPwdViewController::saveNewPwd); }

// Sends number, code and new password in one request, so an incorrect code comes to light only
// here. Success logs the user in directly.
void DRUSetPwdViewController::saveNewPwd() {
  if (!isCanSavePwd) return;
  if (auto m = DRUValidator::validPassword(realPassword_, true)) return showToastAlertViewWithMsg(*m);
  setpwdView->druPassField->passTextField->resignFirstResponder();
  observeOnce(kDRUFindPwdNotification, [this](const nlohmann::json& info) {
    hideProgress();
    long code = codeOf(info);
    // Code 1351 rejects the SMS code, not the password, so the user goes back to the code step. No
    // parameters are passed along.
    if (code == 1351) {
      isCanSavePwd = true;
      goToScreenNamed("DRUSendSmsCodeForFindpwdViewController", std::nullopt);
      // The toast shows on the screen the user now sees.
      auto nav = navigationController();
      // Without a navigation controller, or if the top screen is not a DRUBasicViewController, top
      // is null and the toast falls back to this screen.
      auto top = nav ? std::dynamic_pointer_cast<DRUBasicViewController>(nav->topViewController()) : nullptr;
      (top ? *top : static_cast<DRUBasicViewController&>(*this)).showToastAlertViewWithMsg(druText("校验码输入有误"));
      return;
    }
    if (code != 0) {
      isCanSavePwd = true;
      // Other errors go through the common login failure handling, after the form has been
      // released for another try.
      return druLoginFailedWithErrno(code, msgOf(info));
    }
    druLoginSuccessedWithQuser(DRUUserModel::fromJson(member(info, "dataDict")));
  });
  showProgress(druText("请稍候"));
  // Number and code are trimmed only now; the code arrives from the previous screen exactly as it
  // was typed.
  mobile = trim(mobile);
  smsCode = trim(smsCode);
  std::make_shared<DRUFindAccountPwdModel>()->findAccountPwdWithAccount(mobile, smsCode, realPassword_, [](double) {});
  isCanSavePwd = false;
}

// ---- the screen factory -----------------------------------------------------------------------------------------

void registerDruScreens() {
  // These strings are the names that goToScreenNamed is called with throughout the screens above,
  // so a renamed entry must be changed at its callers too. Registration has to happen before the
  // first navigation by name.
  registerScreen<DRULoginViewController>("DRULoginViewController");
  registerScreen<DRURegByMobileViewController>("DRURegByMobileViewController");
  registerScreen<DRURegByEmailViewController>("DRURegByEmailViewController");
  registerScreen<DRUSendSmsCodeForRegViewController>("DRUSendSmsCodeForRegViewController");
  registerScreen<DRUActivateEmailViewController>("DRUActivateEmailViewController");
  registerScreen<DRUFindPwdViewController>("DRUFindPwdViewController");
  registerScreen<DRUSendSmsCodeForFindpwdViewController>("DRUSendSmsCodeForFindpwdViewController");
  registerScreen<DRUSetPwdViewController>("DRUSetPwdViewController");
  registerScreen<DRUIframeViewController>("DRUIframeViewController");
}
