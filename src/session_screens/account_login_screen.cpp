/*
 * Signs the user in with an Orb account and then binds the current router to it. Results come back
 * as notifications: showLogin only starts the request, and loginOK or loginNG carries on from
 * there. When the service asks for a captcha, a row is added, and the next attempt sends the typed
 * code with the codeSC that came with the picture. The account must be saved before doBind runs,
 * because the binding reads it back from the account manager. A binding that finally fails also
 * closes the screen, and the account is dropped again.
 */
#include <cmath>
#include <utility>

#include "account/dru_adapter.h"
#include "account_sdk/dru_config.h"
#include "account_sdk/ui/dru_captcha_image.h"
#include "api/encrypt_adapter.h"
#include "api/storage_commands.h"
#include "core/data_persister.h"
#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/view/application.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/router_binder.h"
#include "session_screens/account_screen_parts.h"
#include "session_screens/account_screens.h"
#include "uikit/hud.h"
#include "uikit/image_utils.h"
#include "uikit/popup_presenter.h"

namespace {

namespace aui = velk::account_ui;
using velk::ui::Color;
using velk::ui::Font;
using velk::ui::Image;
using velk::ui::Rect;
using velk::ui::make;

// The flag lives in the settings store, not in the screen, so it would outlast the screen if
// nothing cleared it; viewWillDisappear and leftNavItemPressed both set it back.
void setNotAllowPop(bool on) { velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, on); }

// The source code a binding failure carries (0 when none).
std::int64_t sourceCodeOf(const VELKErrorRef& error) {
  // Reads the inner sourceError, not the outer error. 0 also covers a failure without a source, so
  // it says nothing about the cause.
  return error && error->sourceError ? error->sourceError->code : 0;
}

// The one failure that doBind tries again; other codes end the binding at once.
constexpr std::int64_t kRouterNotYetOnCloud = -4038;

}  // namespace

// Reads the result that doBind posts. The object is untyped and cast without a check, so pass only
// notifications whose object points to a bool; one without an object counts as not bound.
bool bindStatusOf(const velk::Notification& n) {
  return n.object && *static_cast<const bool*>(n.object.get());
}

// ---- layout ---------------------------------------------------------------------------------------------------

void VELKRemoteAccountLoginViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), aui::text("login with Orb account")});
  auto self = std::static_pointer_cast<VELKRemoteAccountLoginViewController>(shared_from_this());
  std::weak_ptr<velk::ui::TextFieldDelegate> delegate = self;

  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  scrollView = make<velk::ui::ScrollView>(area);
  scrollView->setBackgroundColor(Color::clear());
  view()->addSubview(scrollView);
  const double W = area.width();

  auto head = make<velk::ui::ImageView>(Rect{0, 0, W, 127});
  head->setContentMode(velk::ui::ContentMode::Center);
  head->setImage(Image::named("account_head"));
  scrollView->addSubview(head);
  double y = 127;
  // y is where the next row begins. Without an introduction the account row starts at 127, the
  // password row at 181 and the button at 127 + 108 + 14 = 249; with one, all three move down by
  // its height plus 10.
  if (!introduceStr.empty()) {
    auto intro = make<velk::ui::Label>(Rect{10, y, W - 20, 0});
    intro->setNumberOfLines(0);
    intro->setBackgroundColor(Color::clear());
    intro->setFont(Font::system(aui::fontSize(17)));
    velk::ui::AttributedString text(introduceStr, velk::ui::TextAttributes{std::nullopt, std::nullopt, 3.0,
                                                                           velk::ui::TextAlignment::Center});
    intro->setAttributedText(text);
    intro->setTextAlignment(velk::ui::TextAlignment::Center);
    // The height can be measured only once font and text are set, so the label starts at height 0
    // and gets its real frame here; 10000 stands for no practical limit.
    double h = intro->sizeThatFits({W - 20, 10000}).height;
    intro->setFrame({10, y, W - 20, h});
    scrollView->addSubview(intro);
    y += h + 10;
  }

  accountField = aui::makeInputRow({Rect{0, y, W, 54}, "icon_user_login_bind", aui::text("placeholder for Orb account"),
                                    "", false, velk::ui::ReturnKeyType::Next, "orbAccount"},
                                   delegate);
  accountField->textFiled()->setText(VELKDataPersister::sharedInstance().lastOrbAccountName());
  scrollView->addSubview(accountField);
  pswField = aui::makeInputRow({Rect{0, y + 54, W, 54}, "icon_psw_login_bind", aui::text("placeholder for input password"),
                                "", true, velk::ui::ReturnKeyType::Done, "orbPassword"},
                               delegate);
  scrollView->addSubview(pswField);
  aui::addHairline(*scrollView, y);
  aui::addHairline(*scrollView, y + 54);
  aui::addHairline(*scrollView, y + 108 - 0.5);

  loginBtn = make<VELKLongButton>(Rect{15, y + 108 + 14, W - 30, 44});
  loginBtn->doDefaultConfig();
  loginBtn->setTitle(aui::text("start the remote management"));
  loginBtn->setBackgroundImage(UIImageUtil::imageWithColor(Color::rgb(69, 138, 238)), velk::ui::StateDisabled);
  loginBtn->setAccessibilityIdentifier("orbLogin");
  loginBtn->addTarget(self, &VELKRemoteAccountLoginViewController::showLogin, velk::ui::TouchUpInside);
  scrollView->addSubview(loginBtn);

  forgetBtn = make<velk::ui::Button>(Rect{loginBtn->frame().maxX() - W / 2, loginBtn->frame().maxY() + 10, W / 2, 20});
  forgetBtn->setTitle(aui::text("forget password"));
  forgetBtn->setTitleColor(aui::secondaryColor());
  forgetBtn->setTitleFont(Font::system(aui::fontSize(13)));
  forgetBtn->setContentHorizontalAlignment(velk::ui::ContentHorizontalAlignment::Right);
  forgetBtn->setBackgroundColor(Color::clear());
  forgetBtn->setAccessibilityIdentifier("orbForgetPassword");
  forgetBtn->addTarget(self, &VELKRemoteAccountLoginViewController::onForgetButtonPressed, velk::ui::TouchUpInside);
  scrollView->addSubview(forgetBtn);

  regBtn = make<velk::ui::Button>(Rect{(W - 150) / 2, area.height() - 80, 150, 40});
  regBtn->setBackgroundImage(Image::named("home_yc_btn").stretchable(8, 8));
  regBtn->setBackgroundImage(Image::named("home_yc_btn_pre").stretchable(8, 8), velk::ui::StateHighlighted);
  regBtn->setBackgroundColor(Color::whiteColor());
  regBtn->setTitle(aui::text("reg the Orb account"));
  regBtn->setTitleColor(aui::secondaryColor());
  regBtn->setTitleFont(Font::system(aui::fontSize(16)));
  regBtn->setAccessibilityIdentifier("orbRegister");
  regBtn->addTarget(self, &VELKRemoteAccountLoginViewController::showReg, velk::ui::TouchUpInside);
  scrollView->addSubview(regBtn);
  scrollView->setContentSize({W, std::max(area.height(), regBtn->frame().maxY() + 20)});

  // These stay on from loading, unlike the captcha observers, which are added for each request.
  // The handlers hold a plain this, so they must be gone before the screen is.
  addObserverForName(kNotificationDruLoginOk, nullptr, velk::OperationQueue(),
                     [this](const velk::Notification& n) { loginOK(n); });
  addObserverForName(kNotificationDruLoginNg, nullptr, velk::OperationQueue(),
                     [this](const velk::Notification& n) { loginNG(n); });
}

// The captcha row below the password input, built once.
void VELKRemoteAccountLoginViewController::updateUIs() {
  // captalView also marks the row as built: a second run would lay another row on top and, on a
  // small screen, shift the register button again.
  if (captalView) return;
  const double W = scrollView->bounds().width();
  const double y = pswField->frame().maxY();
  auto self = std::static_pointer_cast<VELKRemoteAccountLoginViewController>(shared_from_this());
  captalView = make<velk::ui::View>(Rect{0, y, W, 56});
  captalView->setBackgroundColor(Color::whiteColor());
  codeImageView = make<velk::ui::ImageView>(Rect{W - 10 - 60, 4, 60, 46});
  codeImageView->setUserInteractionEnabled(true);
  codeImageView->setContentMode(velk::ui::ContentMode::ScaleAspectFit);  // the picture keeps its proportions
  codeImageView->setAccessibilityIdentifier("orbCaptchaPicture");
  std::weak_ptr<VELKRemoteAccountLoginViewController> weak = self;
  // The screen owns the picture view, so a strong pointer in its handler would form a cycle and
  // neither would be freed.
  codeImageView->addTapHandler([weak](velk::ui::View&) {
    if (auto s = weak.lock()) s->tapCodeImage();
  });
  captalView->addSubview(codeImageView);
  authCodeField = aui::makeInputRow({Rect{0, 0, W - 60 - 10 - 10, 54}, "", aui::text("please input auth code"),
                                     aui::text("captcha"), false, velk::ui::ReturnKeyType::Done, "orbCaptcha"},
                                    std::weak_ptr<velk::ui::TextFieldDelegate>(self));
  captalView->addSubview(authCodeField);
  scrollView->addSubview(captalView);
  aui::addHairline(*scrollView, y + 54 - 0.5);
  pswField->textFiled()->returnKeyType = velk::ui::ReturnKeyType::Next;

  // Moves the buttons below the new row. Without an introduction the password row ends at 235 and
  // the captcha row at 291, so the sign-in button covers 311 to 351 and the forgotten-password
  // button 361 to 381.
  Rect b = loginBtn->frame();
  loginBtn->setFrame({b.x(), captalView->frame().maxY() + 20, b.width(), 40});
  Rect f = forgetBtn->frame();
  forgetBtn->setFrame({f.x(), loginBtn->frame().maxY() + 10, f.width(), f.height()});
  if (velk::ui::screen::bounds().height() <= 480) {
    Rect r = regBtn->frame();
    regBtn->setFrame({r.x(), r.y() + 28, r.width(), r.height()});
  }
  // The register button first ends 40 above the bottom, so adding 20 stays within the visible
  // height. After the shift of 28 the sum is 8 more than that height, and the content grows by 8.
  scrollView->setContentSize({W, std::max(scrollView->bounds().height(), regBtn->frame().maxY() + 20)});
}

// ---- appearance and navigation --------------------------------------------------------------------------------

void VELKRemoteAccountLoginViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  setNotAllowPop(true);
}

void VELKRemoteAccountLoginViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  setNotAllowPop(false);
}

bool VELKRemoteAccountLoginViewController::shouldShowPopupViewController(int) {
  return !velk::uikit::PopupPresenter::hasPopup(*this);
}

// Presentation is checked first, since a presented screen can have a navigation controller too,
// and popping there would not dismiss it. Monitoring starts and the flag is cleared whichever way
// the screen closes.
void VELKRemoteAccountLoginViewController::leftNavItemPressed() {
  auto nav = navigationController();
  if (presentingViewController()) {
    dismissViewController(true);
  } else if (nav) {
    nav->popViewController(true);
  }
  VELKRouterManager::manager().startMonitorLocalRouterChanged();
  setNotAllowPop(false);
}

// Fields are told apart by address. authCodeField is null until updateUIs has run, hence the
// checks. Return moves from account to password, then to the code if one is wanted; the last field
// signs in.
bool VELKRemoteAccountLoginViewController::textFieldShouldReturn(velk::ui::TextField& f) {
  if (accountField && &f == accountField->textFiled().get()) {
    pswField->textFiled()->becomeFirstResponder();
  } else if (pswField && &f == pswField->textFiled().get()) {
    if (showCaptcha && authCodeField) authCodeField->textFiled()->becomeFirstResponder();
    else showLogin();
  } else if (authCodeField && &f == authCodeField->textFiled().get()) {
    showLogin();
  }
  return true;
}

void VELKRemoteAccountLoginViewController::showReg() {
  if (auto nav = navigationController()) nav->pushViewController(velk::ui::makeScreen("VELKRemoteAccountRegViewController"), true);
}

std::string VELKRemoteAccountLoginViewController::findPasswordUrl() {
  // The page is opened over https only, whatever the configured address says.
  std::string url = druFindPwdSiteUrl();
  if (url.rfind("https://", 0) == 0) return url;
  if (url.rfind("http://", 0) == 0) return "https://" + url.substr(7);
  return "https://" + url;
}

void VELKRemoteAccountLoginViewController::onForgetButtonPressed() {
  velk::ui::Application::shared().openURL(findPasswordUrl());
}

// ---- sign-in --------------------------------------------------------------------------------------------------

void VELKRemoteAccountLoginViewController::showLogin() {
  const std::string account = accountField->textFiled()->text();
  const std::string psw = pswField->textFiled()->text();
  if (account.empty() || psw.empty()) return void(ShowToast::showToast(*this, 1, aui::text("name or psw is null")));
  if (showCaptcha && authCodeField && authCodeField->textFiled()->text().empty())
    return void(ShowToast::showToast(*this, 1, aui::text("please input aptcha code")));
  // The name is saved even when login refuses at once, so the field next starts out with the last
  // name tried.
  loginOrbAccount(account, psw);
  VELKDataPersister::sharedInstance().saveLastOrbAccountName(account);
  view()->endEditing(true);
}

// login returns a text only when it refuses at once; otherwise the request is under way and the
// result comes by notification. codeSC belongs to the picture last received, so it and the typed
// code have to be sent as a pair.
void VELKRemoteAccountLoginViewController::loginOrbAccount(const std::string& account, const std::string& psw) {
  const std::string code = showCaptcha && authCodeField ? authCodeField->textFiled()->text() : std::string();
  auto refusal = VELKAccountManager::shareInstance().login(account, psw, code, codeSC);
  if (refusal) return void(ShowToast::showToast(*this, 1, *refusal));
  ShowToast::showToastAutoDismiss(*this, 2, aui::text("in login progress"), false);
}

void VELKRemoteAccountLoginViewController::loginNG(const velk::Notification& n) {
  // value throws on JSON that is not an object, hence the test first. A missing or non-text
  // message becomes an empty text and gets the general failure toast.
  const auto& msg = n.userInfo.is_object() ? n.userInfo.value("msg", nlohmann::json()) : nlohmann::json();
  const std::string text = msg.is_string() ? msg.get<std::string>() : std::string();
  if (text.empty()) return void(ShowToast::showToast(*this, 1, aui::text("fail to login, try it later")));
  // The service's own messages for these two cases are matched through their keys.
  if (text == aui::text("need to show captcha") || text == aui::text("captcha error")) return showTheAuthCode();
  ShowToast::showToast(*this, 1, text);
}

// Runs when the service wants a code or rejects one. The first time it turns on showCaptcha and
// builds the row; later only the wording differs. Both ways fetch a new picture. showCaptcha is
// not turned off afterwards, so later sign-ins need a code as well.
void VELKRemoteAccountLoginViewController::showTheAuthCode() {
  if (showCaptcha) {
    ShowToast::showToastAttachToWindow(*this, 1, aui::text("please input aptcha code again"), true);
  } else {
    ShowToast::showToastAttachToWindow(*this, 1, aui::text("please input aptcha code"), true);
    showCaptcha = true;
    updateUIs();
  }
  getAuthCode({60, 46});
}

// The previous request's observers go first: two quick taps on the picture would otherwise leave
// two pairs, and one answer would be handled twice.
void VELKRemoteAccountLoginViewController::getAuthCode(velk::ui::Size size) {
  stopObservingAuthCode();
  addObserverForName(kNotificationAuthCodeOk, nullptr, velk::OperationQueue(),
                     [this](const velk::Notification& n) { authCodeResultOK(n); });
  addObserverForName(kNotificationAuthCodeNg, nullptr, velk::OperationQueue(),
                     [this](const velk::Notification& n) { authCodeResultNG(n); });
  VELKAccountManager::shareInstance().getDRUAuthCode(size.width, size.height);
}

void VELKRemoteAccountLoginViewController::stopObservingAuthCode() {
  removeObserverForName(kNotificationAuthCodeOk, nullptr);
  removeObserverForName(kNotificationAuthCodeNg, nullptr);
}

// Picture and codeSC are replaced together, because a code read from one picture goes with that
// picture's codeSC.
void VELKRemoteAccountLoginViewController::authCodeResultOK(const velk::Notification& n) {
  stopObservingAuthCode();
  auto model = VELKAuthCodeModel::fromJson(n.userInfo.is_object() ? n.userInfo.value("data", nlohmann::json()) : nlohmann::json());
  if (codeImageView)
    codeImageView->setImage(druCaptchaImage(nlohmann::json::binary({model.codeImage.begin(), model.codeImage.end()})));
  codeSC = model.sc;
}

// Nothing is shown on failure; the old picture and its codeSC stay, and a tap asks again.
void VELKRemoteAccountLoginViewController::authCodeResultNG(const velk::Notification&) { stopObservingAuthCode(); }

void VELKRemoteAccountLoginViewController::tapCodeImage() { getAuthCode({60, 46}); }

void VELKRemoteAccountLoginViewController::loginOK(const velk::Notification& n) {
  retryCount = 0;
  const auto data = n.userInfo.is_object() ? n.userInfo.value("data", nlohmann::json()) : nlohmann::json();
  auto& accounts = VELKAccountManager::shareInstance();
  // Comes before the binding, which uses the current account. On false, no cloud user is requested
  // and no binding is tried.
  if (!accounts.setCurrentAccountIfSaved(VELKAccount::initWithDictionary(data))) {
    // A sign-in that this phone cannot keep (its storage is full or not
    // writable) would be gone at the next start: it fails now, and the
    // sign-in saved before stays as it was.
    return void(ShowToast::showToast(*this, 1, aui::text("account can not be saved")));
  }
  requestAddCloudUser();
  doBind();
}

// ---- after the sign-in ----------------------------------------------------------------------------------------

void VELKRemoteAccountLoginViewController::requestAddCloudUser() { VELKRouterRemoteBinder::requestAddCloudUser(); }

// Makes one binding attempt and schedules the next while the router is not yet on the cloud.
// retryCount is raised first, so it counts attempts made: were kBindAttempts 3, failures 1 and 2
// would each lead to another try and failure 3 would end it.
void VELKRemoteAccountLoginViewController::doBind() {
  ++retryCount;
  std::weak_ptr<VELKRemoteAccountLoginViewController> weak =
      std::static_pointer_cast<VELKRemoteAccountLoginViewController>(shared_from_this());
  // bindStatusOf casts this object back to a const bool, so the two must change together.
  auto post = [](bool bound) {
    velk::NotificationCenter::defaultCenter().post(kNotificationAccountLoginAndBindStatus,
                                                   std::make_shared<const bool>(bound));
  };
  VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(
      VELKAccountManager::shareInstance().currentAccount(),
      [weak, post](std::nullptr_t) {
        auto self = weak.lock();
        if (!self) return;
        self->showHomeViewContoller();
        post(true);
      },
      [weak, post](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        if (sourceCodeOf(error) == kRouterNotYetOnCloud && self->retryCount < kBindAttempts) {
          // The screen is held weakly during the delay, so once it is gone the retries end.
          velk::RunLoop::main().postAfter(kBindRetryDelay, [weak] {
            if (auto s = weak.lock()) s->doBind();
          });
          return;
        }
        // The screen closes here just as on success; the posted false is what tells the two apart.
        // The account is cleared last, since a sign-in whose router could not be bound is not
        // kept.
        self->showHomeViewContoller();
        post(false);
        VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
      });
}

void VELKRemoteAccountLoginViewController::showHomeViewContoller() { aui::leaveFlow(*this); }
