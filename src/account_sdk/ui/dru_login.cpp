// The sign-in screen and the e-mail activation screen.
#include "account_sdk/dru_config.h"
#include "account_sdk/dru_validator.h"
#include "account_sdk/ui/dru_captcha_image.h"
#include "account_sdk/ui/dru_screen_helpers.h"
#include "account_sdk/ui/dru_screens.h"
#include "platform/view/application.h"

using namespace velk::ui;
using namespace dru_ui;

// ---- DRULoginView -----------------------------------------------------------------------------------------------

DRULoginView::DRULoginView(const Rect& frame) : View(frame) {
  setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  // The scroll view fills the screen so that the form can still be reached when keyboardWillShow
  // shortens it.
  scrollView = make<ScrollView>(bounds());
  scrollView->setAutoresizingMask(FlexibleSize);
  addSubview(scrollView);
  // y is the running top edge of the next row. Each block below places its control at y, then adds
  // the control's height and the gap that follows.
  double x = L("druPaddingWidth"), w = druRowWidth(), y = L("druPaddingTopHeight"), big = L("druBigHeight");
  accountTextField = make<DRUSuggestTextFieldView>(Rect{x, y, w, big});
  accountTextField->setPlaceholder(druText("请输入手机号/登录邮箱/用户名"));
  accountTextField->keyboardType = KeyboardType::Email;
  accountTextField->returnKeyType = ReturnKeyType::Next;
  accountTextField->setAccessibilityIdentifier("account");
  scrollView->addSubview(accountTextField);
  y += big + L("druMiddleVerticalInterval");
  druPassField = make<DRUPassField>(Rect{x, y, w, big}, "login");
  druPassField->passTextField->returnKeyType = ReturnKeyType::Done;
  scrollView->addSubview(druPassField);
  // The captcha row starts with height 0, one middle gap under the password field. y isn't
  // advanced for it, so the hidden row takes no room until showCaptcha opens it.
  druCaptchaView = make<DRUCaptchaView>(Rect{x, y + big + L("druMiddleVerticalInterval"), w, 0});
  druCaptchaView->captchaTextField->returnKeyType = ReturnKeyType::Done;
  scrollView->addSubview(druCaptchaView);
  y += big + L("druBigVerticalInterval");
  // The top edge without the captcha row is kept because showCaptcha works from it and not from
  // the button's current frame.
  submitButtonOriginY = y;
  submitButton = make<DRUSubmitButton>(Rect{x, y, w, big});
  submitButton->setTitle(druText("登录Orb帐号"));
  submitButton->setTitle("Login...", StateSelected);
  submitButton->setAccessibilityIdentifier("submit");
  scrollView->addSubview(submitButton);
  y += big + L("druLittleVerticalInterval");
  // Both links share this top edge, so one stored value serves the two of them in showCaptcha.
  regLinkBtnOriginY = y;
  Font link = conf().getFont("druLinkTitleFont");
  // The links are exactly as wide as their texts. The right one needs its width to find its left
  // edge: with x 15, w 290 and a text 60 wide it starts at 245 and ends at the row's right edge,
  // 305.
  double regW = text::width(druText("立即注册"), link), findW = text::width(druText("找回密码"), link);
  regLinkBtn = make<DRUUnderlineButton>(Rect{x, y, regW, L("druLittleHeight")});
  regLinkBtn->setTitle(druText("立即注册"));
  regLinkBtn->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  scrollView->addSubview(regLinkBtn);
  findpwdLinkBtn = make<DRUUnderlineButton>(Rect{x + w - findW, y, findW, L("druLittleHeight")});
  findpwdLinkBtn->setTitle(druText("找回密码"));
  findpwdLinkBtn->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  scrollView->addSubview(findpwdLinkBtn);
  // One big height is left free below the links as the bottom margin of the scrolled content.
  scrollViewHeight = y + L("druLittleHeight") + big;
  scrollView->setContentSize({frame.width(), scrollViewHeight});
}

// Opens the captcha row and moves what lies below it. The new tops are the stored ones plus a
// fixed shift, so a second call puts everything in the same place again instead of further down.
void DRULoginView::showCaptcha() {
  // The shift is the row plus the gap above it, which keeps the old distance to the submit button.
  // With a big height of 40, a middle gap of 10 and a big gap of 20, the password field ends at
  // 100, the captcha spans 110 to 150, and the button goes from 120 to 170.
  double big = L("druBigHeight"), shift = big + L("druMiddleVerticalInterval");
  druCaptchaView->setRowHeight(big);
  showCaptchaFlag = true;
  // The password is no longer the last field: textFieldShouldReturn now goes from it to the
  // captcha, and the key's label has to agree.
  druPassField->passTextField->returnKeyType = ReturnKeyType::Next;
  auto move = [shift](const std::shared_ptr<View>& v, double originY) {
    Rect f = v->frame();
    v->setFrame({f.x(), originY + shift, f.width(), f.height()});
  };
  move(submitButton, submitButtonOriginY);
  move(regLinkBtn, regLinkBtnOriginY);
  move(findpwdLinkBtn, regLinkBtnOriginY);
  scrollView->setContentSize({frame().width(), scrollViewHeight + L("druLittleHeight") + big});
}

// ---- DRULoginViewController -------------------------------------------------------------------------------------

void DRULoginViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  loginView = make<DRULoginView>(view()->bounds());
  setContentView(loginView);
  wire<DRULoginViewController>(loginView->druPassField->showPassButton, *this,
                               &DRULoginViewController::showPassBtnPressed);
  wire<DRULoginViewController>(loginView->regLinkBtn, *this, &DRULoginViewController::regBtnPressed);
  wire<DRULoginViewController>(loginView->findpwdLinkBtn, *this, &DRULoginViewController::findPwdBtnPressed);
  wire<DRULoginViewController>(loginView->submitButton, *this, &DRULoginViewController::loginBtnPressed);
  auto self = selfOf<DRULoginViewController>(*this);
  // The screen holds the view, so the field refers back to the screen weakly. A strong reference
  // would keep both alive for good.
  loginView->accountTextField->dataSource = std::weak_ptr<DRUSuggestTextFieldDataSource>(self);
  // One delegate serves all three fields, so the delegate methods below tell them apart by
  // comparing addresses.
  for (const std::shared_ptr<TextField>& f : std::initializer_list<std::shared_ptr<TextField>>{
           loginView->accountTextField, loginView->druPassField->passTextField,
           loginView->druCaptchaView->captchaTextField})
    f->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  // The handler is stored in the very view it uses. Capturing that view strongly would make it own
  // itself.
  std::weak_ptr<DRULoginView> weakView = loginView;
  loginView->addTapHandler([weakView](View&) {
    if (auto v = weakView.lock()) v->accountTextField->closeSuggestionTableView();
  });
}

void DRULoginViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  setTitleText(druText("登录Orb帐号"));
  // doLogin clears this flag, and a successful answer doesn't set it again, so each appearance of
  // the screen makes signing in possible anew.
  isCanLogin = true;
  Rect f = loginView->bounds();
  loginView->scrollView->setFrame({0, 0, f.width(), f.height()});
  // The field's address, taken as a View, identifies the observation. viewWillDisappear must build
  // it through the same cast, or its removal would look for a different pointer.
  std::shared_ptr<const void> field = std::static_pointer_cast<const View>(loginView->accountTextField);
  // Removing first keeps a repeated appearance from registering twice, which would run
  // textFieldDidChange more than once per keystroke.
  removeObserverForName(kTextFieldTextDidChangeNotification, field);
  // The closure holds a bare this, so it relies on viewWillDisappear taking the observation away.
  addObserverForName(kTextFieldTextDidChangeNotification, field, nullptr,
                     [this](const velk::Notification&) { loginView->accountTextField->textFieldDidChange(); });
  addWillEnterForeground();
  addDidEnterBackground();
  // A failure handed over is handled as if it had just arrived (after the flag is set).
}

// Undoes the registrations of viewWillAppear. An observation added there needs its removal here.
void DRULoginViewController::viewWillDisappear(bool animated) {
  DRUBasicViewController::viewWillDisappear(animated);
  removeObserverForName(kTextFieldTextDidChangeNotification,
                        std::static_pointer_cast<const View>(loginView->accountTextField));
  removeWillEnterForeground();
  removeDidEnterBackground();
  loginView->endEditing(true);
}

// Fills the form from the values handed over by the previous screen. A password counts only
// together with an account. An empty password string still counts as given: the activation screen
// passes one, and realPassword_ becomes empty as well.
void DRULoginViewController::initProperty() {
  if (!dict || !dict->is_object()) return;
  const auto& d = *dict;
  bool hasAccount = d.contains("account") && d["account"].is_string();
  bool hasPassword = d.contains("password") && d["password"].is_string();
  if (hasAccount) loginView->accountTextField->setText(d["account"].get<std::string>());
  if (hasAccount && !hasPassword) loginView->druPassField->passTextField->setText("");
  if (hasAccount && hasPassword) {
    // realPassword_ is the text that is sent. The field gets it only while the password is shown,
    // otherwise a mask of the same number of characters.
    realPassword_ = d["password"].get<std::string>();
    loginView->druPassField->passTextField->setText(loginView->druPassField->isShowPassword ? realPassword_
                                                                                            : druFakeString(realPassword_));
  }
  if (d.contains("data") && codeOf(d["data"]) != 0) {
    // Copied because the posted block runs later, when dict may hold something else.
    nlohmann::json data = d["data"];
    // Handled once the appearance has set the screen up (the sign-in flag first).
    std::weak_ptr<ViewController> weak = shared_from_this();
    // The order matters for code 20000, for example: showActivationAlert clears isCanLogin, and a
    // viewWillAppear coming after it would set the flag again under the open alert.
    velk::RunLoop::main().post([weak, data] {
      if (auto self = std::static_pointer_cast<DRULoginViewController>(weak.lock())) self->handleLoginData(data);
    });
  }
}

void DRULoginViewController::keyboardWillShow(const nlohmann::json& info) {
  DRUBasicViewController::keyboardWillShow(info);
  // A missing or non-numeric height counts as 0 and leaves the scroll view at full height. With
  // bounds 600 high and a keyboard of 216 it becomes 384 high.
  double kb = info.is_object() && info.contains("height") && info["height"].is_number() ? info["height"].get<double>() : 0;
  Rect f = loginView->bounds();
  loginView->scrollView->setFrame({0, 0, f.width(), f.height() - kb});
}

void DRULoginViewController::keyboardWillHide() {
  DRUBasicViewController::keyboardWillHide();
  Rect f = loginView->bounds();
  loginView->scrollView->setFrame({0, 0, f.width(), f.height()});
}

// Only the visible text is emptied. realPassword_ stays, since willEnterForeground passes it to
// refillPassword to fill the field again.
void DRULoginViewController::didEnterBackground() { loginView->druPassField->passTextField->setText(""); }
void DRULoginViewController::willEnterForeground() { refillPassword(*loginView->druPassField, realPassword_); }

// Other fields take the edit as it is. The password field may contain only mask characters, so its
// edits go through maskedPasswordChange together with realPassword_.
bool DRULoginViewController::shouldChangeCharacters(TextField& f, TextRange range, const std::string& s) {
  if (&f != loginView->druPassField->passTextField.get()) return true;
  return maskedPasswordChange(*loginView->druPassField, realPassword_, range, s);
}

bool DRULoginViewController::textFieldShouldClear(TextField& f) {
  // The real password must go with the visible text, or doLogin would send the old one from a
  // field that looks empty.
  if (&f == loginView->druPassField->passTextField.get()) realPassword_.clear();
  return true;
}

// Return leads from the account to the password, then to the captcha if its row is open. From the
// last field it closes the keyboard and signs in, just like the button.
bool DRULoginViewController::textFieldShouldReturn(TextField& f) {
  auto& v = *loginView;
  if (&f == v.accountTextField.get()) {
    v.druPassField->passTextField->becomeFirstResponder();
  } else if (&f == v.druPassField->passTextField.get() && v.showCaptchaFlag) {
    v.druCaptchaView->captchaTextField->becomeFirstResponder();
  } else {
    v.endEditing(true);
    loginBtnPressed();
  }
  return true;
}

void DRULoginViewController::showPassBtnPressed() {
  auto& pf = *loginView->druPassField;
  // The text is set before the toggle, so isShowPassword still describes the old state: true here
  // means the password is about to be masked. Swapping the two lines would show the wrong form.
  pf.passTextField->setText(pf.isShowPassword ? druFakeString(realPassword_) : realPassword_);
  pf.toggleShowPassButton();
}

void DRULoginViewController::regBtnPressed() { goToScreenNamed("DRURegByMobileViewController", std::nullopt); }

void DRULoginViewController::findPwdBtnPressed() {
  std::string account = loginView->accountTextField->text();
  // As with the validators in doLogin, a value here is an error message, so an empty result means
  // that the account is a phone number and can be handed on.
  if (!DRUValidator::validPhoneNum(account))
    goToScreenNamed("DRUFindPwdViewController", nlohmann::json{{"mobile", account}});
  else
    goToScreenNamed("DRUFindPwdViewController", std::nullopt);
}

std::optional<std::vector<std::string>> DRULoginViewController::possibleDruSuggestDataForString(const std::string& s,
                                                                                                bool ignoreCase) {
  // The saved accounts are the keys of the stored object. If nothing is stored, or it isn't an
  // object, the list stays empty and the suggestions come from the typed text alone.
  std::vector<std::string> saved;
  if (auto names = DRUUserModel::getInputAccounts(); names && names->is_object())
    for (auto it = names->begin(); it != names->end(); ++it) saved.push_back(it.key());
  return druEmailSuggestions(s, ignoreCase, &saved);
}

// After a pick the focus goes to the first input still missing: the password, then an open but
// blank captcha. If nothing is missing the keyboard closes.
bool DRULoginViewController::suggestSelected(DRUSuggestTextFieldView&) {
  auto& v = *loginView;
  if (realPassword_.empty())
    v.druPassField->passTextField->becomeFirstResponder();
  else if (v.showCaptchaFlag && v.druCaptchaView->captchaTextField->text().empty())
    v.druCaptchaView->captchaTextField->becomeFirstResponder();
  else
    v.accountTextField->resignFirstResponder();
  return true;
}

void DRULoginViewController::loginBtnPressed() {
  std::weak_ptr<ViewController> weak = shared_from_this();
  // doLogin reads the fields when it runs, not at the moment of the press. The weak pointer makes
  // the call do nothing if the screen has gone by then.
  runDeferred("login", [weak] {
    if (auto self = std::static_pointer_cast<DRULoginViewController>(weak.lock())) self->doLogin();
  });
}

// Checks the account, the password and, if its row is open, the captcha. The first failure shows
// its message and returns before isCanLogin is cleared, so the user can correct the input and
// press again.
void DRULoginViewController::doLogin() {
  if (!isCanLogin) return;
  auto& v = *loginView;
  std::string account = v.accountTextField->text();
  if (auto m = DRUValidator::validLoginAccount(account)) return showToastAlertViewWithMsg(*m);
  // The check uses realPassword_, because the field's own text may be just the mask.
  if (auto m = DRUValidator::validPassword(realPassword_, false)) return showToastAlertViewWithMsg(*m);
  std::string sc, uc;
  if (v.showCaptchaFlag) {
    sc = trim(v.druCaptchaView->captchaSc);
    uc = trim(v.druCaptchaView->captchaTextField->text());
    if (auto m = DRUValidator::validCaptcha(uc)) return showToastAlertViewWithMsg(*m);
  }
  v.endEditing(true);
  // Blocks a second request while this one is under way. The failure branches of handleLoginData,
  // the closing of the activation alert or the next appearance set it again.
  isCanLogin = false;
  // The observer is in place before the request starts, so the answer can't arrive unheard.
  observeOnce(kDRULoginNotification, [this](const nlohmann::json& info) {
    hideProgress();
    handleLoginData(info);
  });
  showProgress(druText("请稍候"));
  std::make_shared<DRULoginModel>()->loginWithAccount(trim(account), realPassword_, optional(sc), optional(uc), 1,
                                                      [](double) {});
}

// Handles both a fresh answer and a failure passed in through initProperty. Codes 5009, 5010, 5011
// and the default allow another attempt at once; the two activation cases leave that to the
// closing of their alert.
void DRULoginViewController::handleLoginData(const nlohmann::json& info) {
  long code = codeOf(info);
  const auto& data = member(info, "dataDict");
  switch (code) {
    case 0: druLoginSuccessedWithQuser(DRUUserModel::fromJson(data)); return;
    case 5009: {
      // The count is accepted as an integer or as a string of digits. Anything else, including a
      // string that std::stol rejects or finds out of range, ends as 0 and gives the plain
      // message.
      const auto& rest = member(member(data, "errdetail"), "restTimes");
      long n = rest.is_number_integer() ? rest.get<long>() : 0;
      if (rest.is_string()) {
        try {
          n = std::stol(rest.get<std::string>());
        } catch (...) {
          n = 0;
        }
      }
      std::string wrong = druText("密码错误");
      // The remaining attempts are mentioned only when few are left: 2 adds the count to the
      // message, while 0 or 5 shows just the wrong-password text.
      if (n != 0 && n <= 3) {
        std::string f = druText("%@,您还有%d次重试机会");
        // The second placeholder is searched for after the first has been replaced, because the
        // inserted text shifts its position.
        if (auto at = f.find("%@"); at != std::string::npos) f.replace(at, 2, wrong);
        if (auto at = f.find("%d"); at != std::string::npos) f.replace(at, 2, std::to_string(n));
        showToastAlertViewWithMsg(f);
      } else {
        showToastAlertViewWithMsg(wrong);
      }
      // The password gets the focus for now. If the captcha row isn't open yet, the arrival of the
      // picture opens it and moves the focus there.
      loginView->druPassField->passTextField->becomeFirstResponder();
      isCanLogin = true;
      loadCaptcha();
      return;
    }
    case 5010:
    case 5011:
      showToastAlertViewWithMsg(druText(code == 5010 ? "密码错误，请输入验证码" : "验证码错误，请重新输入"));
      isCanLogin = true;
      // A new picture is fetched for both codes, so the next attempt goes out with a new
      // captchaSc.
      loadCaptcha();
      return;
    case 20000:
      // Kept beyond this call because activateBtnPressed reads the e-mail address and mail host
      // from it once the user has chosen.
      dataDict = data;
      showActivationAlert(druText("登录失败，请先激活登录邮箱"), druText("取消"), false);
      return;
    case 20005:
      dataDict = data;
      showActivationAlert(druText("该邮箱尚未激活，请使用原帐号登录"), druText("使用原帐号"), true);
      return;
    default:
      druLoginFailedWithErrno(code, msgOf(info));
      isCanLogin = true;
  }
}

void DRULoginViewController::showActivationAlert(const std::string& message, const std::string& cancelTitle,
                                                 bool useOld) {
  // Needed for a failure handed over by another screen: there viewWillAppear has just set the
  // flag, and signing in must wait until the alert is closed.
  isCanLogin = false;
  // alertView is about to point to the new alert, and disMissAlertView reaches only that one. An
  // older alert left open would stay on the window.
  if (alertView && alertView->isShow) alertView->dismissWithStyle(0);
  alertView = std::make_shared<DRUAlertView>("   " + druText("登录失败"), AttributedString(message),
                                             druText("立即激活"), cancelTitle);
  auto self = selfOf<DRULoginViewController>(*this);
  alertView->otherButton->addTarget(self, &DRULoginViewController::activateBtnPressed, TouchUpInside);
  // With useOld the cancel button also empties the account field. destructiveButton closes the
  // alert without touching the input in both cases.
  alertView->cancelButton->addTarget(
      self, useOld ? &DRULoginViewController::useOldAccountToLogin : &DRULoginViewController::disMissAlertView,
      TouchUpInside);
  alertView->destructiveButton->addTarget(self, &DRULoginViewController::disMissAlertView, TouchUpInside);
  alertView->show();
}

void DRULoginViewController::activateBtnPressed() {
  const auto& detail = member(dataDict, "errdetail");
  std::string email = textOf(member(detail, "loginEmail"));
  std::string host = druSafeMailHostUrl(email, textOf(member(detail, "mailHostUrl")));
  // These two keys are the ones that the activation screen's initProperty reads.
  goToScreenNamed("DRUActivateEmailViewController", nlohmann::json{{"email", email}, {"emailHostUrl", host}});
  disMissAlertView();
}

void DRULoginViewController::useOldAccountToLogin() {
  disMissAlertView();
  loginView->accountTextField->setText("");
}

// The counterpart of showActivationAlert: signing in becomes possible again even if no alert is
// showing.
void DRULoginViewController::disMissAlertView() {
  if (alertView && alertView->isShow) alertView->dismiss();
  isCanLogin = true;
}

// Fetches a captcha, both after a failed attempt and on a tap on the picture. A failed fetch only
// shows a message; the row, the picture and captchaSc stay as they were.
void DRULoginViewController::loadCaptcha() {
  observeOnce(kDRUCaptchaNotification, [this](const nlohmann::json& info) {
    if (codeOf(info) != 0) return showToastAlertViewWithMsg(druText("获取验证码失败"));
    const auto& data = member(info, "dataDict");
    auto& cv = *loginView->druCaptchaView;
    // captchaSc belongs to the picture set on the next line, and doLogin sends it with the typed
    // text, so the two have to change together.
    cv.captchaSc = textOf(member(data, "sc"));
    cv.captchaImageView->setImage(druCaptchaImage(member(data, "imgData")));
    // Only the first picture opens the row and takes the focus. Later ones replace the image and
    // leave the layout and the focus alone.
    if (!loginView->showCaptchaFlag) {
      loginView->showCaptcha();
      cv.captchaTextField->becomeFirstResponder();
      if (!captchaTapAttached_) {
        captchaTapAttached_ = true;
        // The handler is stored in a view that this screen owns, so a strong pointer to the screen
        // would form a cycle.
        std::weak_ptr<ViewController> weak = shared_from_this();
        cv.captchaImageView->addTapHandler([weak](View&) {
          if (auto self = std::static_pointer_cast<DRULoginViewController>(weak.lock())) self->loadCaptcha();
        });
      }
    }
  });
  std::make_shared<DRUCaptchaModel>()->getCaptchaWithProgress([](double) {});
}

// ---- DRUActivateEmailView and its screen ------------------------------------------------------------------------

DRUActivateEmailView::DRUActivateEmailView(const Rect& frame) : View(frame) {
  setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  double x = L("druPaddingWidth"), w = druRowWidth(), y = L("druPaddingTopHeight"), little = L("druLittleHeight");
  headLabel = make<DRULabel>(Rect{x, y, w, little});
  headLabel->setText(druText("激活邮件已发送至您的邮箱"));
  addSubview(headLabel);
  y += little + L("druLittleVerticalInterval");
  // Left without text here, since the address is known only to the screen, which fills it in
  // viewWillAppear.
  emailLabel = make<DRULabel>(Rect{x, y, w, little});
  emailLabel->setTextColor(conf().getColor("druDefaultColor"));
  addSubview(emailLabel);
  y += little + L("druBigVerticalInterval");
  remindLabel = make<DRULabel>(Rect{x, y, w, little});
  remindLabel->setTextColor(conf().getColor("druRemindLabelTitleColor"));
  remindLabel->setText(druText("请在48小时内点击邮件内的链接完成激活"));
  addSubview(remindLabel);
  y += little + L("druBigVerticalInterval");
  goMailboxButton = make<DRUSubmitButton>(Rect{x, y, w, L("druBigHeight")});
  goMailboxButton->setTitle(druText("去邮箱收信"));
  goMailboxButton->setAccessibilityIdentifier("submit");
  addSubview(goMailboxButton);
}

void DRUActivateEmailViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  activateEmailView = make<DRUActivateEmailView>(view()->bounds());
  wire<DRUActivateEmailViewController>(activateEmailView->goMailboxButton, *this,
                                       &DRUActivateEmailViewController::goMailboxBtnPressed);
  setContentView(activateEmailView);
}

// A key that is absent keeps the current value, while a key that is present replaces it even with
// an empty text. An empty emailHostUrl means that no mail page is opened later.
void DRUActivateEmailViewController::initProperty() {
  if (!dict || !dict->is_object() || dict->empty()) return;
  if (auto e = textOf(member(*dict, "email")); dict->contains("email")) email = e;
  if (auto h = textOf(member(*dict, "emailHostUrl")); dict->contains("emailHostUrl")) emailHostUrl = h;
}

void DRUActivateEmailViewController::viewWillAppear(bool animated) {
  DRUBasicViewController::viewWillAppear(animated);
  activateEmailView->emailLabel->setText(email);
  isCanSendActiveEmail = true;
}

void DRUActivateEmailViewController::goMailboxBtnPressed() {
  std::weak_ptr<ViewController> weak = shared_from_this();
  runDeferred("mailbox", [weak] {
    if (auto self = std::static_pointer_cast<DRUActivateEmailViewController>(weak.lock())) self->goToEmailHost();
  });
}

// The alert is built once and shown again afterwards, so its buttons get their targets a single
// time. While it is on screen a call does nothing, which lets the callers below use it freely.
void DRUActivateEmailViewController::showAlertView() {
  if (alertView && alertView->isShow) return;
  if (!alertView) {
    AttributedString message(druText("点击邮件内链接激活帐号后即可登录"));
    message.addAttributes({0, message.length()}, TextAttributes{Font::system(14), std::nullopt, std::nullopt, std::nullopt});
    alertView = std::make_shared<DRUAlertView>("   " + druText("帐号激活"), message, druText("立即登录"),
                                               druText("重发激活邮件"));
    auto self = selfOf<DRUActivateEmailViewController>(*this);
    alertView->otherButton->addTarget(self, &DRUActivateEmailViewController::loginBtnPressed, TouchUpInside);
    alertView->cancelButton->addTarget(self, &DRUActivateEmailViewController::resendMail, TouchUpInside);
  }
  alertView->show();
}

void DRUActivateEmailViewController::goToEmailHost() {
  // The alert goes up before the mail page opens, so it is waiting when the user returns. Without
  // a host address it is all that happens.
  showAlertView();
  if (!emailHostUrl.empty()) Application::shared().openURL(emailHostUrl);
}

void DRUActivateEmailViewController::resendMail() {
  std::weak_ptr<ViewController> weak = shared_from_this();
  runDeferred("resend", [weak] {
    if (auto self = std::static_pointer_cast<DRUActivateEmailViewController>(weak.lock())) self->sendActiveEmail();
  });
}

// Asks for another activation mail, one request at a time. The answer sets isCanSendActiveEmail
// again whatever its code.
void DRUActivateEmailViewController::sendActiveEmail() {
  if (!isCanSendActiveEmail) return;
  observeOnce(kDRUActiveNotification, [this](const nlohmann::json& info) {
    isCanSendActiveEmail = true;
    long code = codeOf(info);
    // This code closes the alert and shows the answer's message. Other failures keep the alert up,
    // or bring it back, so that the user can try again.
    if (code == 1020801) {
      if (alertView && alertView->isShow) alertView->dismiss();
      showToastAlertViewWithMsg(msgOf(info));
    } else if (code == 0) {
      showAlertView();
      showToastAlertViewWithMsg(druText("验证邮件发送成功"));
      if (!emailHostUrl.empty()) Application::shared().openURL(emailHostUrl);
    } else {
      showAlertView();
      showToastAlertViewWithMsg(msgOf(info));
    }
  });
  // The member itself is trimmed, so loginBtnPressed later hands the trimmed address to the
  // sign-in screen.
  email = trim(email);
  std::string dest = conf().getIntfStr(kDRUDestUrlDefault, druDefaultDestUrl());
  std::make_shared<DRUActiveModel>()->sendActiveEmailWithAccount(email, 1, dest, [](double) {});
  isCanSendActiveEmail = false;
}

void DRUActivateEmailViewController::loginBtnPressed() {
  // The alert lies on the application's window and not in this screen, so changing screens
  // wouldn't take it away.
  if (alertView && alertView->isShow) alertView->dismiss();
  goToScreenNamed("DRULoginViewController", nlohmann::json{{"account", email}, {"password", ""}});
}
