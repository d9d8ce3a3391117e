/*
 * Runs the administrator login of the router and the change of its password. Two pop-ups share a
 * two-page pager, VELKAdminPasswordPage and finishLogin(): a password goes to VELKLoginManager, is
 * stored under the router's BSSID on success, and the router is then bound to the signed-in
 * account before the delegate is told 1. The password screen encrypts the new and old values,
 * sends them to the router, stores the new one and logs in again. Callbacks that come back later
 * hold their screen weakly, so a closed screen is not kept alive or touched.
 */
#include "session_screens/router_login_screens.h"

#include "session_screens/account_screens.h"

#include <cmath>
#include <utility>

#include "api/encrypt_adapter.h"
#include "core/cgi_family.h"
#include "core/common_utility.h"
#include "session/security_data_persister.h"
#include "core/service.h"
#include "core/wifi_utility.h"
#include "platform/strings.h"
#include "platform/view/text.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "session/login_manager.h"
#include "session/router_binder.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "uikit/router_check.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::wideFactor;

namespace {

// Looks the key up in the "Security" table. Some callers pass the Chinese text itself as the key,
// others an image key whose localized value is the picture's name.
std::string S(const std::string& key) { return velk::localizedString(key, "Security"); }
const Color kMain = Color::rgb(68, 68, 68);
const Color kLink = Color::rgb(66, 139, 239);
const char* kNotConnected = "未连接到OrbCorvane器, 请连接后重试";

// Replaces the first "%@" and no later one; a format without the mark comes back unchanged. An
// empty value simply removes the mark: "请输入%@路由器管理密码" becomes "请输入路由器管理密码".
std::string fill(std::string format, const std::string& value) {
  if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
  return format;
}

std::shared_ptr<Button> markButton(const Rect& frame, const std::string& title, double size) {
  auto b = make<Button>(frame);
  b->setTitle(title);
  b->setTitleColor(Color::whiteColor());
  b->setTitleFont(Font::system(size * wideFactor()));
  // Both states get the same picture, so a press leaves the background as it is.
  for (unsigned state : {unsigned(StateNormal), unsigned(StateHighlighted)})
    b->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), state);
  return b;
}

// The pager of the two login pop-ups: two pages side by side in the content panel.
void buildPager(VELKBasePopViewController& pop, std::shared_ptr<ScrollView>& pager, std::shared_ptr<View>& page1,
                std::shared_ptr<View>& page2) {
  auto panel = pop.contentView();
  Rect b = panel->bounds();
  pager = make<ScrollView>(b);
  pager->setPagingEnabled(true);
  // Swiping is off, so the user cannot drag past the welcome page; the pages change through
  // slideTo() and showFirstPage().
  pager->setScrollEnabled(false);
  page1 = make<View>(Rect{0, 0, b.width(), b.height()});
  page1->setBackgroundColor(Color::rgb(241, 241, 241));
  page1->layer().cornerRadius = 5;
  page2 = make<View>(Rect{b.width(), 0, b.width(), b.height()});
  page2->setBackgroundColor(Color::clear());
  page2->layer().cornerRadius = 5;
  pager->addSubview(page1);
  pager->addSubview(page2);
  pager->setContentSize({2 * b.width(), b.height()});
  // Placed below the close button, which therefore stays visible and tappable on both pages.
  panel->insertSubviewBelow(pager, pop.closeBtn());
}

// The offset is the page index times the pager's width: with a width of 300, page 1 lies at x =
// 300. Pages count from 0.
void slideTo(const std::shared_ptr<ScrollView>& pager, int page) {
  pager->setContentOffset({page * pager->bounds().width(), 0}, true);
}

// Remembers the password for the router's BSSID, binds the router to the
// signed-in account when it is not one of its routers, then reports 1.
void finishLogin(VELKBasePopViewController& pop, const std::string& password) {
  auto& persister = VELKSecurityDataPersister::sharedInstance();
  persister.saveRouterLoginPsw(password, VELKBaseViewController::currentRouterBSSID());
  // A binding can outlast the pop-up, so `report` holds it weakly and quietly does nothing once it
  // is gone.
  std::weak_ptr<ViewController> weak = pop.shared_from_this();
  auto report = [weak] {
    // Casting the null pointer of an expired pop-up gives null again, which the next line catches.
    // The static cast is valid because `weak` was made from a VELKBasePopViewController.
    auto self = std::static_pointer_cast<VELKBasePopViewController>(weak.lock());
    if (!self) return;
    // The keyboard is put away before the delegate closes the pop-up. The loading state set by
    // doLogin() ends here and not in the login's success callback, so it lasts through the
    // binding.
    if (auto v = self->viewIfLoaded()) v->endEditing(true);
    if (auto d = self->delegate.lock()) d->closePopViewController(self, 1);
    self->setLoading(false);
  };
  auto router = VELKRouterManager::manager().currentRouter();
  // A router without a bind record gives an empty address, which is looked up like any other one.
  std::string mac = router && router->routerBindInfo ? router->routerBindInfo->bssid : "";
  if (VELKAccountManager::shareInstance().isRouterInCurrentRemoteAccountByMac(mac)) return report();
  // `report` runs when the starter is finished, so the starter must call it in the end, whatever
  // the outcome; otherwise the pop-up stays open in its loading state.
  routerBindStarter()(VELKAccountManager::shareInstance().currentAccount(), report);
}

}  // namespace

// The login's spinner lies over the pages but under the close button: a
// login that takes long (a device that does not answer) can still be left.
void showLoginLoading(VELKBasePopViewController& pop, const std::shared_ptr<ScrollView>& pager) {
  // Without a pager just the loading state is set and no spinner is placed.
  pop.setLoading(true);
  if (pager) ShowToast::showToastAutoDismissParentView(pop, 2, "", false, pager);
}

// Returns a reference to one shared function object, so assigning to it replaces the binding step
// for later logins of both pop-ups. A replacement has to call `done` as this one does.
VELKRouterBindStarter& routerBindStarter() {
  // Binds through the router binder when an account is signed in; the pop-up
  // closes whatever the binding's outcome.
  static VELKRouterBindStarter starter = [](const std::shared_ptr<VELKAccount>& account, std::function<void()> done) {
    if (!account) {
      if (done) done();
      return;
    }
    // The success and the failure callback share one holder for `done`. std::exchange empties it
    // before the call is made, so a second callback, or one that arrives during the call, finds
    // nothing to run. An empty `done` is harmless for the same reason.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [once] {
      if (*once) std::exchange(*once, nullptr)();
    };
    VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(
        account, [finish](std::nullptr_t) { finish(); }, [finish](const VELKErrorRef&) { finish(); });
  };
  return starter;
}

// ---- VELKWelcomeView ------------------------------------------------------------------------------------------

VELKWelcomeView::VELKWelcomeView(const Rect& frame) : View(frame) { shareInit(); }

// Creates the subviews with empty frames and lets layoutSubviews() place them. That call must stay
// last, because it uses the labels, both pictures and the indicator.
void VELKWelcomeView::shareInit() {
  setBackgroundColor(Color::clear());
  welcomeLabel_ = make<Label>(Rect{});
  welcomeLabel_->setText(velk::localizedString("welcome to use", "Security"));
  welcomeLabel_->setFont(Font::system(21 * wideFactor()));
  welcomeLabel_->setTextAlignment(TextAlignment::Center);
  welcomeLabel_->setTextColor(kMain);
  welcomeLabel_->setBackgroundColor(Color::clear());
  addSubview(welcomeLabel_);
  routerNameImageView_ = make<ImageView>(Rect{});
  routerLogoImageView_ = make<ImageView>(Rect{});
  for (const auto& v : {routerNameImageView_, routerLogoImageView_}) {
    v->setBackgroundColor(Color::clear());
    v->setContentMode(ContentMode::Center);
    addSubview(v);
  }
  infoLabel_ = make<Label>(Rect{});
  infoLabel_->setBackgroundColor(Color::clear());
  infoLabel_->setTextAlignment(TextAlignment::Center);
  infoLabel_->setFont(Font::system(14 * wideFactor()));
  infoLabel_->setTextColor(kMain);
  addSubview(infoLabel_);
  indicatorView_ = make<VELKCircleView>(Rect{});
  addSubview(indicatorView_);
  layoutSubviews();
}

// setSsid(), setErrorMsg() and setStatusText() write to the same label, so the latest call decides
// what is seen. The stored ssid_ and errorMsg_ are not cleared by one another.
void VELKWelcomeView::setSsid(const std::string& ssid) {
  ssid_ = ssid;
  infoLabel_->setText(ssid);
}

void VELKWelcomeView::setErrorMsg(const std::string& errorMsg) {
  errorMsg_ = errorMsg;
  infoLabel_->setText(errorMsg);
}

void VELKWelcomeView::setStatusText(const AttributedString& text) { infoLabel_->setAttributedText(text); }

void VELKWelcomeView::setIndicatorImage(std::optional<Image> image) {
  indicatorImage_ = std::move(image);
  if (indicatorImage_) {
    indicatorView_->circleImageView()->setImage(*indicatorImage_);
    // Stopping first makes the animation start over when a new image replaces one that is already
    // turning.
    indicatorView_->stopAnimation();
    indicatorView_->startAnimation();
  } else {
    indicatorView_->circleImageView()->setImage(Image());
    indicatorView_->stopAnimation();
  }
}

// Also reloads the pictures, which helps when the router's model has become known since the view
// was built. The flag itself has no part in choosing them.
void VELKWelcomeView::setRouterIsInit(bool init) {
  setImages();
  routerIsInit_ = init;
}

// The repeater flag wins over the model number. Otherwise models 4 to 10 share one name and 21
// takes the repeater's; every other number, and -1 for a router whose model is unknown, keeps the
// default. The localized result is used by setImages() as the name of an image.
std::string VELKWelcomeView::getProperDeviceName() const {
  const char* key = "loadingpage_bgname";
  if (isRepeter_) {
    key = "loadingpage_bgname_t4";
  } else {
    const auto info = VELKRouterManager::manager().local_model_Info();
    const std::int64_t model = info ? info->getDeviceModel() : -1;
    if (model >= 4 && model <= 10) key = "loadingpage_bgname_velmora";
    else if (model == 21) key = "loadingpage_bgname_t4";
  }
  return velk::localizedString(key, "Security");
}

void VELKWelcomeView::setImages() {
  routerNameImageView_->setImage(Image::named(getProperDeviceName()));
  routerLogoImageView_->setImage(Image::named(isRepeter_ ? "router_repeter" : "router_photo"));
}

void VELKWelcomeView::layoutSubviews() {
  const double W = bounds().width(), H = bounds().height();
  welcomeLabel_->setFrame(Rect{0, 2, W, 20});
  // The pictures are chosen before the frames are set, because both image views are sized from
  // their picture.
  setImages();
  const Size name = routerNameImageView_->image().size();
  routerNameImageView_->setFrame(Rect{(W - name.width) / 2, 2 + 20 + 14, name.width, name.height});
  const Size logo = routerLogoImageView_->image().size();
  // The logo sits 25 below the exact middle. In a 300 by 300 view a 100 by 80 logo gets x = 100
  // and y = 110 + 25 = 135.
  routerLogoImageView_->setFrame(Rect{(W - logo.width) / 2, (H - logo.height) / 2 + 25, logo.width, logo.height});
  infoLabel_->setFrame(Rect{0, H - 35, W, 18});
  // The indicator covers exactly the info label's area at the foot of the view.
  indicatorView_->setFrame(infoLabel_->frame());
}

// ---- the password page ----------------------------------------------------------------------------------------

void VELKAdminPasswordPage::showFirstPage(ScrollView& scroll, double pageWidth, bool welcome) {
  if (welcome) {
    scroll.setContentOffset({0, 0}, false);
  } else {
    scroll.setContentOffset({pageWidth, 0}, false);
    wifiPswTextFiled->textFiled()->becomeFirstResponder();
  }
}

void VELKAdminPasswordPage::build(View& page, double viewHeight, const std::string& prompt,
                                  const std::weak_ptr<TextFieldDelegate>& delegate) {
  // The top margin scales with the height of the whole view, not of the page; the other distances
  // are fixed. A view 568 high gives a margin of 30, the field at 67, the login button at 131, the
  // forgot link at 185 and the tip at 229.
  double w = page.bounds().width(), margin = std::floor(viewHeight * 30 / 568);
  promptLabel = make<Label>(Rect{30, margin, w - 60, 17});
  promptLabel->setTextAlignment(TextAlignment::Center);
  promptLabel->setFont(Font::system(16 * wideFactor()));
  promptLabel->setTextColor(kMain);
  promptLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
  promptLabel->setText(prompt);
  page.addSubview(promptLabel);
  double y = margin + 17 + 20;
  wifiPswTextFiled = make<CommonTextFiled>(Rect{30, y, w - 60, 44});
  wifiPswTextFiled->placeHolderStr = S("请输入管理员密码");
  wifiPswTextFiled->isSecureMode = true;
  wifiPswTextFiled->attachErrIntroduce = false;
  wifiPswTextFiled->doDefaultConfig();
  wifiPswTextFiled->setBackgroundColor(Color::whiteColor());
  if (auto bg = wifiPswTextFiled->bgImageView()) bg->setImage(Image());
  wifiPswTextFiled->textFiled()->returnKeyType = ReturnKeyType::Done;
  wifiPswTextFiled->textFiled()->setDelegate(delegate);
  wifiPswTextFiled->textFiled()->setAccessibilityIdentifier("adminPassword");
  page.addSubview(wifiPswTextFiled);
  y += 44 + 20;
  loginButton = markButton(Rect{30, y, w - 60, 44}, S("YES"), 18);
  loginButton->setAccessibilityIdentifier("adminLogin");
  page.addSubview(loginButton);
  y += 44 + 10;
  // The link's right edge falls on w - 30, in line with the field and the button above it.
  forgetButton = make<Button>(Rect{w - 30 - 100, y, 100, 44});
  forgetButton->setTitle(S("忘记密码？"));
  forgetButton->setTitleColor(kLink);
  forgetButton->setTitleFont(Font::system(12 * wideFactor()));
  forgetButton->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  forgetButton->setBackgroundColor(Color::clear());
  page.addSubview(forgetButton);
  y += 44;
  forgetPswTipView = make<TextView>(Rect{19, y, w - 38, 0});
  forgetPswTipView->setEditable(false);
  forgetPswTipView->setBackgroundColor(Color::whiteColor());
  forgetPswTipView->layer().cornerRadius = 2;
  forgetPswTipView->setTextColor(kMain);
  forgetPswTipView->setFont(Font::system(13 * wideFactor()));
  forgetPswTipView->setHidden(true);
  page.addSubview(forgetPswTipView);
  // Comes after the tip view has its width and font, since the height is measured from both.
  setForgetTipText(
      "方法一：通常情况下路由器管理密码与您正在使用的无线网的WiFi登录密码相同。\n"
      "方法二：这台路由器已经修改过默认密码，如果您找不到密码，请使用路由器背面的重置按键，恢复到初始状态。");
}

// Sets the text and the full height that the show and hide animations work with. The text is
// measured 24 narrower than the view and 42 is added to its height, so a measured 90 gives a tip
// 132 high.
void VELKAdminPasswordPage::setForgetTipText(const std::string& text) {
  forgetPswTipView->setText(text);
  const Rect f = forgetPswTipView->frame();
  Size fits = velk::ui::text::measure(text, forgetPswTipView->font(), {f.width() - 24, 10000});
  tipHeight_ = fits.height + 20 + 10 + 4 + 8;
  forgetPswTipView->setFrame({f.x(), f.y(), f.width(), tipHeight_});
}

void VELKAdminPasswordPage::showForgetTip() {
  // The forgot link acts as a switch: a tap while the tip is open closes it.
  if (!forgetPswTipView->isHidden()) return hideForgetTip();
  if (auto root = forgetPswTipView->rootView()) root->endEditing(true);
  Rect f = forgetPswTipView->frame();
  // Flattened to height 0 while still hidden, so the tip unfolds from the top and does not flash
  // at full size first.
  forgetPswTipView->setFrame({f.x(), f.y(), f.width(), 0});
  forgetPswTipView->setHidden(false);
  auto tip = forgetPswTipView;
  double h = tipHeight_;
  // The animation captures the tip view and the numbers it needs, not the page object, so it does
  // not depend on the page still being there.
  View::animate(0.3, [tip, f, h] { tip->setFrame({f.x(), f.y(), f.width(), h}); });
}

void VELKAdminPasswordPage::hideForgetTip() {
  // The null test allows a call before build() has run.
  if (!forgetPswTipView || forgetPswTipView->isHidden()) return;
  auto tip = forgetPswTipView;
  Rect f = tip->frame();
  double h = tipHeight_;
  View::animate(0.3, [tip, f] { tip->setFrame({f.x(), f.y(), f.width(), 0}); }, [tip, f, h](bool) {
    tip->setHidden(true);
    // The full height is restored once the tip is hidden, so a hidden tip keeps the same frame
    // that setForgetTipText() gave it.
    tip->setFrame({f.x(), f.y(), f.width(), h});
  });
}

// ---- VELKLocalLoginPopViewController --------------------------------------------------------------------------

void VELKLocalLoginPopViewController::setUpUI() {
  VELKBasePopViewController::setUpUI();
  buildPager(*this, scrollView, bgView1, bgView2);
  double H = view()->bounds().height(), w = bgView1->bounds().width(), h = bgView1->bounds().height();
  double margin = std::floor(H * 30 / 568);
  auto self = std::static_pointer_cast<VELKLocalLoginPopViewController>(shared_from_this());
  auto join = markButton(Rect{30, h - margin - 44, w - 60, 44}, S("join to current router"), 16);
  join->setAccessibilityIdentifier("joinRouter");
  join->addTarget(self, &VELKLocalLoginPopViewController::showLogin, TouchUpInside);
  bgView1->addSubview(join);
  // Fills the space between the top inset and the button. With h = 400 and a margin of 30, the
  // button starts at 326 and this view is 290 high, from 36 to 326.
  welcomeView_ = make<VELKWelcomeView>(Rect{0, 36, w, h - margin - 44 - 36});
  welcomeView_->infoLabel()->setFont(Font::system(13));
  bgView1->addSubview(welcomeView_);
  std::string ssid = getSSID();
  // When the pop-up opens straight on the password page, the prompt names the network, because the
  // user does not see the welcome page that would have told them. With the welcome page, or
  // without a known SSID, it is the general request for the password.
  std::string prompt = shouldShowWelcome() || ssid.empty() ? fill("请输入%@路由器管理密码", "") : fill("您已连接:%@", ssid);
  passwordPage.build(*bgView2, H, prompt, std::weak_ptr<TextFieldDelegate>(self));
  passwordPage.loginButton->addTarget(self, &VELKLocalLoginPopViewController::localBindRouter, TouchUpInside);
  // The screen owns the button through passwordPage, so a handler that held the screen strongly
  // would form a cycle and neither would be released.
  std::weak_ptr<VELKLocalLoginPopViewController> weak = self;
  passwordPage.forgetButton->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->passwordPage.showForgetTip();
  }, TouchUpInside);
  // Has to follow passwordPage.build(), as it may focus the password field.
  passwordPage.showFirstPage(*scrollView, w, shouldShowWelcome());
}

void VELKLocalLoginPopViewController::loadData() {
  // Nothing can be filled in until setUpUI() has made the welcome view.
  if (!welcomeView_) return;
  wifiInfo = VELKWiFiUtility::fetchSSIDInfo();
  // The type is checked before reading, because get<std::string>() throws on a value that is not a
  // string. A missing or odd entry counts as no connection.
  std::string ssid = wifiInfo.is_object() && wifiInfo.contains("SSID") && wifiInfo["SSID"].is_string()
                         ? wifiInfo["SSID"].get<std::string>()
                         : "";
  if (!ssid.empty()) {
    std::string text = fill("您已经连接：%@", ssid);
    // Must come before setStatusText(): both write to the same label, and the other order would
    // replace the styled text with the plain one. The argument is the whole sentence, not just the
    // network's name.
    welcomeView_->setSsid(text);
    AttributedString status(text);
    // The bold range is counted back from the end, so the wording before the name does not matter.
    // For "Home" the sentence has 10 UTF-16 units and the range starts at 6 with length 4.
    status.addAttributes({utf16::length(text) - utf16::length(ssid), utf16::length(ssid)},
                         TextAttributes{Font::boldSystem(18), std::nullopt, std::nullopt, std::nullopt});
    welcomeView_->setStatusText(status);
  } else {
    welcomeView_->setSsid("未连接到OrbCorvane器");
  }
  welcomeView_->setRouterIsInit(true);
}

void VELKLocalLoginPopViewController::showLogin() {
  slideTo(scrollView, 1);
  std::weak_ptr<VELKLocalLoginPopViewController> weak =
      std::static_pointer_cast<VELKLocalLoginPopViewController>(shared_from_this());
  // The field is focused 0.4 seconds after the slide begins rather than together with it. The
  // pop-up may be closed in that time, hence the weak reference.
  velk::RunLoop::main().postAfter(0.4, [weak] {
    if (auto s = weak.lock()) s->passwordPage.wifiPswTextFiled->textFiled()->becomeFirstResponder();
  });
}

void VELKLocalLoginPopViewController::showWelcome() { slideTo(scrollView, 0); }

void VELKLocalLoginPopViewController::localBindRouter() {
  // Without a network name there is no router to log in to, so the user gets a message and the
  // typed password stays in the field.
  if (getSSID().empty()) {
    ShowToast::showToast(*this, 1, kNotConnected);
    return;
  }
  view()->endEditing(true);
  doLogin(passwordPage.wifiPswTextFiled->textFiled()->text());
}

void VELKLocalLoginPopViewController::doLogin(const std::string& password) {
  showLoginLoading(*this, scrollView);
  std::weak_ptr<ViewController> weak = shared_from_this();
  // The password is copied into the success callback, which needs it after this method has
  // returned. On success the loading state is left on for finishLogin() to end; on failure it is
  // ended here, so the user can try again.
  VELKLoginManager::doLogin(
      password,
      [weak, password](const nlohmann::json&) {
        if (auto self = std::static_pointer_cast<VELKLocalLoginPopViewController>(weak.lock()))
          finishLogin(*self, password);
      },
      [weak](const VELKErrorRef& error) {
        auto self = std::static_pointer_cast<VELKLocalLoginPopViewController>(weak.lock());
        if (!self) return;
        self->setLoading(false);
        // Code 36 is shown as a wrong password; other errors show their own text, and a missing
        // error gives an empty message.
        ShowToast::showToast(*self, 1, error && error->errorCode == 36 ? S("路由器管理密码错误！")
                                                                        : (error ? error->errorMsg : std::string()));
      });
}

// ---- VELKNewRouterPopViewController ---------------------------------------------------------------------------

namespace {
// A router whose model is unknown counts as -1, which falls outside 4 to 10 and so selects the
// default name and picture.
bool isVelmoraModel() {
  auto info = VELKRouterManager::manager().local_model_Info();
  std::int32_t n = info ? static_cast<std::int32_t>(info->getDeviceModel()) : -1;
  return n >= 4 && n <= 10;
}
}  // namespace

std::string VELKNewRouterPopViewController::getProperDeviceName() {
  return S(isVelmoraModel() ? "发现一个新的Velmora智能路由器" : "发现一个新的OrbCorvane器");
}

std::string VELKNewRouterPopViewController::getProperRouterImageName() {
  return S(isVelmoraModel() ? "router_photo_n" : "router_photo_p");
}

void VELKNewRouterPopViewController::setUpUI() {
  VELKBasePopViewController::setUpUI();
  buildPager(*this, scrollView, bgView1, bgView2);
  double H = view()->bounds().height(), w = bgView1->bounds().width(), h = bgView1->bounds().height();
  double margin = std::floor(H * 30 / 568);
  auto self = std::static_pointer_cast<VELKNewRouterPopViewController>(shared_from_this());
  // The title depends on `hasInit`, which must be set before the interface is built;
  // manageBtnPressed() reads the same flag to decide what a tap does.
  manageButton = markButton(Rect{30, h - margin - 44, w - 60, 44},
                            S(hasInit ? "join to current router" : "config current repeter"), 16);
  manageButton->setAccessibilityIdentifier("manageRouter");
  manageButton->addTarget(self, &VELKNewRouterPopViewController::manageBtnPressed, TouchUpInside);
  bgView1->addSubview(manageButton);
  double areaTop = 36, areaBottom = h - margin - 44;
  routerDetectorLabel = make<Label>(Rect{0, areaTop, w, 20});
  // The gaps follow the view's height. With H = 568 the two labels start at 36 and 65, and the
  // logo at 85 + 35 = 120. It ends 40 above the button, and the lower bound of 0 covers pages too
  // short for it.
  ssidLabel = make<Label>(Rect{0, areaTop + 20 + std::floor(H / 60), w, 20});
  for (auto& l : {routerDetectorLabel, ssidLabel}) {
    l->setTextAlignment(TextAlignment::Center);
    l->setFont(Font::system(16 * wideFactor()));
    l->setTextColor(kMain);
    bgView1->addSubview(l);
  }
  routerDetectorLabel->setText(getProperDeviceName());
  double logoTop = ssidLabel->frame().maxY() + std::floor(H / 16);
  logoImage = make<ImageView>(Rect{0, logoTop, w, std::max(0.0, areaBottom - 40 - logoTop)});
  logoImage->setContentMode(ContentMode::Center);
  logoImage->setImage(Image::named(getProperRouterImageName()));
  bgView1->addSubview(logoImage);
  // The pager is left on its first page here, unlike in the other pop-up, which may start with the
  // password.
  passwordPage.build(*bgView2, H, fill("请输入%@路由器管理密码", ""), std::weak_ptr<TextFieldDelegate>(self));
  passwordPage.loginButton->addTarget(self, &VELKNewRouterPopViewController::localBindRouter, TouchUpInside);
  std::weak_ptr<VELKNewRouterPopViewController> weak = self;
  passwordPage.forgetButton->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->passwordPage.showForgetTip();
  }, TouchUpInside);
}

void VELKNewRouterPopViewController::loadData() {
  if (!ssidLabel) return;
  wifiInfo = VELKWiFiUtility::fetchSSIDInfo();
  std::string ssid = wifiInfo.is_object() && wifiInfo.contains("SSID") && wifiInfo["SSID"].is_string()
                         ? wifiInfo["SSID"].get<std::string>()
                         : "";
  // With no SSID the label keeps what it showed before.
  if (ssid.empty()) return;
  std::string text = fill("WiFi名称：%@", ssid);
  AttributedString line(text);
  // The text before the name is 7 UTF-16 units long, so for "Home" the bold range starts at 7 and
  // has length 4.
  line.addAttributes({utf16::length(text) - utf16::length(ssid), utf16::length(ssid)},
                     TextAttributes{Font::boldSystem(16), std::nullopt, std::nullopt, std::nullopt});
  ssidLabel->setAttributedText(line);
}

void VELKNewRouterPopViewController::manageBtnPressed() {
  // A router that has not been set up is not logged in to: the delegate receives 2, where a
  // finished login reports 1, and the rest is left to it.
  if (!hasInit) {
    if (auto d = delegate.lock()) d->closePopViewController(shared_from_this(), 2);
    return;
  }
  // A password remembered for this BSSID is tried without asking. A missing or empty one leads to
  // the password page.
  auto remembered = VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw(currentRouterBSSID());
  if (remembered && !remembered->empty())
    doLogin(*remembered, true);
  else
    switchToManualLogin();
}

// Reached when no password is remembered, and also from doLogin() when the remembered one fails.
void VELKNewRouterPopViewController::switchToManualLogin() {
  slideTo(scrollView, 1);
  std::weak_ptr<VELKNewRouterPopViewController> weak =
      std::static_pointer_cast<VELKNewRouterPopViewController>(shared_from_this());
  velk::RunLoop::main().postAfter(0.4, [weak] {
    if (auto s = weak.lock()) s->passwordPage.wifiPswTextFiled->textFiled()->becomeFirstResponder();
  });
}

void VELKNewRouterPopViewController::showWelcome() { slideTo(scrollView, 0); }

void VELKNewRouterPopViewController::localBindRouter() {
  if (getSSID().empty()) {
    ShowToast::showToast(*this, 1, kNotConnected);
    return;
  }
  view()->endEditing(true);
  doLogin(passwordPage.wifiPswTextFiled->textFiled()->text(), false);
}

// `isAutoLogin` tells a remembered password from a typed one. It changes how a failure is handled
// and nothing else; success goes through finishLogin() in both cases.
void VELKNewRouterPopViewController::doLogin(const std::string& password, bool isAutoLogin) {
  showLoginLoading(*this, scrollView);
  std::weak_ptr<ViewController> weak = shared_from_this();
  VELKLoginManager::doLogin(
      password,
      [weak, password](const nlohmann::json&) {
        if (auto self = std::static_pointer_cast<VELKNewRouterPopViewController>(weak.lock()))
          finishLogin(*self, password);
      },
      [weak, isAutoLogin](const VELKErrorRef& error) {
        auto self = std::static_pointer_cast<VELKNewRouterPopViewController>(weak.lock());
        if (!self) return;
        self->setLoading(false);
        std::int64_t code = error ? error->errorCode : 0;
        // Checked before the error codes, because a message about a password the user did not type
        // would make no sense. They are taken to the password page instead.
        if (isAutoLogin) return self->switchToManualLogin();
        if (code == 36) return void(ShowToast::showToast(*self, 1, S("路由器管理密码错误！")));
        // These two codes share one general message; codes not named here show the error's own
        // text.
        if (code == 300005 || code == 300006) return void(ShowToast::showToast(*self, 1, "开启管理失败"));
        ShowToast::showToast(*self, 1, error ? error->errorMsg : std::string());
      });
}

// ---- VELKRouterPwdManagementViewController --------------------------------------------------------------------

void VELKRouterPwdManagementViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(),
                              S("modify the admin pwd")});
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  auto scroll = make<ScrollView>(area);
  scroll->setBackgroundColor(Color::clear());
  view()->addSubview(scroll);
  double W = area.width();
  auto intro = make<Label>(Rect{12, 15, W - 24, 0});
  intro->setFont(Font::system(12 * wideFactor()));
  intro->setTextColor(Color::rgb(153, 153, 153));
  intro->setNumberOfLines(0);
  intro->setText(S("introduce-modify router admin"));
  // The label's height comes from the wrapped text plus 10, and everything below hangs on it. A
  // text 30 high puts its bottom at 55, the field at 64, the strength label at 118 and the button
  // at 151.
  intro->setFrame({12, 15, W - 24, intro->sizeThatFits({W - 24, 10000}).height + 10});
  scroll->addSubview(intro);
  double y = intro->frame().maxY() + 9;
  wifiPswTextFiled = make<CommonTextFiled>(Rect{0, y, W, 54});
  wifiPswTextFiled->prefixLabel()->setText(S("Router admin psw"));
  wifiPswTextFiled->prefixLabel()->setTextColor(kMain);
  wifiPswTextFiled->placeHolderStr = S("please input the router admin psw");
  wifiPswTextFiled->isSecureMode = true;
  wifiPswTextFiled->attachErrIntroduce = false;
  wifiPswTextFiled->doDefaultConfig();
  wifiPswTextFiled->setBackgroundColor(Color::whiteColor());
  if (auto bg = wifiPswTextFiled->bgImageView()) bg->setImage(Image());
  auto self = std::static_pointer_cast<VELKRouterPwdManagementViewController>(shared_from_this());
  // Two delegates are needed: this one receives commonTextChanged() for the strength display,
  // while the inner field's handles the length limit and the Return key.
  wifiPswTextFiled->delegate = std::weak_ptr<CommonTextFiledDelegate>(self);
  wifiPswTextFiled->textFiled()->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  wifiPswTextFiled->textFiled()->returnKeyType = ReturnKeyType::Done;
  wifiPswTextFiled->textFiled()->setAccessibilityIdentifier("newAdminPassword");
  scroll->addSubview(wifiPswTextFiled);
  // Captures the local layout values by reference, so it may be used within this method but must
  // not be stored for later.
  auto line = [&](double atY) {
    auto l = make<ImageView>(Rect{0, atY, W, 0.5});
    l->setImage(Image::named("seperator_line").stretchable(3, 0));
    l->setAutoresizingMask(FlexibleWidth);
    scroll->addSubview(l);
  };
  line(y);
  // The line is 0.5 high and is moved up by as much, so it ends exactly at the field's lower edge.
  line(y + 54 - 0.5);
  pswStrengthLabel = make<Label>(Rect{12, y + 54, W - 24, 33});
  pswStrengthLabel->setBackgroundColor(Color::clear());
  pswStrengthLabel->setFont(Font::system(14 * wideFactor()));
  scroll->addSubview(pswStrengthLabel);
  double by = y + 54 + 33;
  modifyButton = make<Button>(Rect{0, by, W, 54});
  modifyButton->setBackgroundColor(Color::whiteColor());
  modifyButton->setTitle(S("YES"));
  modifyButton->setTitleColor(kLink);
  modifyButton->setTitleFont(Font::system(16 * wideFactor()));
  modifyButton->setAccessibilityIdentifier("modify");
  modifyButton->addTarget(self, &VELKRouterPwdManagementViewController::onModify, TouchUpInside);
  scroll->addSubview(modifyButton);
  line(by);
  line(by + 54 - 0.5);
  requestRouterPWD();
}

// Asks for the password of a router that belongs to the signed-in account, so the stored copy is
// up to date before a change, which has to send the old password. Without a bind record, a login
// or that membership, no request is made.
void VELKRouterPwdManagementViewController::requestRouterPWD() {
  auto router = VELKRouterManager::manager().currentRouter();
  auto& accounts = VELKAccountManager::shareInstance();
  if (!router || !router->routerBindInfo || !accounts.hasLogin() ||
      !accounts.isRouterInCurrentRemoteAccount(router->routerBindInfo->routerId))
    return;
  std::weak_ptr<ViewController> weak = shared_from_this();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKGetRouterPWDNewCommand>(), std::make_shared<VELKRouterPWDNewParser>(),
      [weak, router](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKRouterPWDNewInfo>>(result);
        // The result may be of another type or hold a null pointer, and the bind record may have
        // gone while the request was running, so each is tested before use.
        if (!info || !*info || !router->routerBindInfo) return;
        // Applied only while the same router is current.
        if (VELKRouterManager::manager().currentRouter() != router) return;
        // The password lives in three places: the bind record, the entry per BSSID and the saved
        // router. They are updated together so that none of them keeps an older value. If the
        // request fails, the copies stay as they were.
        router->routerBindInfo->psw = (*info)->password;
        auto& persister = VELKSecurityDataPersister::sharedInstance();
        persister.saveRouterLoginPsw((*info)->password, router->routerBindInfo->bssid);
        persister.saveRouter(router.get());
      },
      [](const VELKErrorRef&) {});
}

// Levels 0 and 1 share the colour of a weak password, matching the wording chosen in
// commonTextChanged(); a level outside 0 to 3 is grey.
Color VELKRouterPwdManagementViewController::getPwdStrengthColor(int level) {
  switch (level) {
    case 0:
    case 1: return Color::rgb(227, 64, 65);
    case 2: return Color::rgb(108, 178, 19);
    case 3: return Color::rgb(10, 167, 78);
    default: return Color::rgb(153, 153, 153);
  }
}

void VELKRouterPwdManagementViewController::commonTextChanged(CommonTextFiled& field) {
  // With strength detection switched off the label is not touched at all.
  if (!VELKSecurityDataPersister::sharedInstance().getWiFiPswDetectionValue()) return;
  const std::string& text = field.textFiled()->text();
  if (text.empty()) return pswStrengthLabel->setText("");
  int level = VELKCommonUtility::checkVX10WifiPswStrength(text);
  pswStrengthLabel->setText(S(level <= 1 ? "密码强度：弱" : level == 2 ? "密码强度：中等" : "密码强度：强"));
  pswStrengthLabel->setTextColor(getPwdStrengthColor(level));
}

bool VELKRouterPwdManagementViewController::shouldChangeCharacters(TextField& f, TextRange, const std::string& s) {
  // An empty replacement is a deletion and passes at any length; without that exception a field
  // holding 30 units could not be shortened. Lengths are in UTF-16 units, not bytes.
  return utf16::length(f.text()) < 30 || s.empty();
}

bool VELKRouterPwdManagementViewController::textFieldShouldReturn(TextField&) {
  onModify();
  return true;
}

void VELKRouterPwdManagementViewController::handleForgroundEvent() {
  // Clears a strength rating that no longer belongs to any text. The field is tested first because
  // the event may come before the view has loaded.
  if (wifiPswTextFiled && wifiPswTextFiled->textFiled()->text().empty()) pswStrengthLabel->setText("");
}

void VELKRouterPwdManagementViewController::onModify() {
  // The router's availability is checked before the password, so a problem with the connection is
  // dealt with first. An empty message from the password check means the password is acceptable,
  // and only then does the request start.
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  std::string password = wifiPswTextFiled->textFiled()->text();
  std::string message = VELKCommonUtility::checkRouterAdminPwd(password);
  if (!message.empty()) return void(ShowToast::showToast(*this, 1, message));
  view()->endEditing(true);
  changeRouterPsw(password);
}

// Works in a chain: encrypt both passwords, send them, store the new one, then log in again if the
// router is managed locally. Each step starts in the success callback of the one before, so a
// failed encryption or a refused change leaves the stored password untouched.
void VELKRouterPwdManagementViewController::changeRouterPsw(const std::string& password) {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto router = VELKRouterManager::manager().currentRouter();
  // An unknown old password is sent as an empty string, encrypted like a known one.
  std::string old = router && router->routerBindInfo ? router->routerBindInfo->psw.value_or("") : "";
  std::weak_ptr<ViewController> weak = shared_from_this();
  VELKSBEncryptAdapter::getEncryptData(
      {password, old},
      [weak, password](const std::vector<std::string>& encrypted) {
        auto self = std::static_pointer_cast<VELKRouterPwdManagementViewController>(weak.lock());
        if (!self) return;
        if (encrypted.size() < 2) return void(ShowToast::showToastAttachToWindow(*self, 1, S("密码修改失败！"), true));
        auto command = velk::api::newCommand<VELKCGISetPasswordCommand>();
        // The command takes the new password twice, and both fields get the same encrypted text.
        command->pwd1 = encrypted[0];
        command->pwd2 = encrypted[0];
        command->old_psw = encrypted[1];
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKCGIParser>(),
            [weak, password](const VELKResult&) {
              // `self` is not tested here on purpose of the steps below: the new password has to
              // be stored even if the screen was closed meanwhile, and `done` makes its own check.
              auto self = std::static_pointer_cast<VELKRouterPwdManagementViewController>(weak.lock());
              auto router = VELKRouterManager::manager().currentRouter();
              // The router took the new password: store it at once (record, per-BSSID entry,
              // saved router), so that a failed re-login leaves no stale password behind.
              if (router && router->routerBindInfo) {
                router->routerBindInfo->psw = password;
                auto& persister = VELKSecurityDataPersister::sharedInstance();
                persister.saveRouterLoginPsw(password, router->routerBindInfo->bssid);
                persister.saveRouter(router.get());
              }
              auto done = [weak] {
                auto s = std::static_pointer_cast<VELKRouterPwdManagementViewController>(weak.lock());
                if (!s) return;
                ShowToast::showToastAttachToWindow(*s, 0, S("modification is ok"), true);
                s->leftNavItemPressed();
              };
              // A router managed remotely needs no local login, so the change is complete at this
              // point.
              if (VELKRouterCheck::currentrRouterIsInRemoteState() && router && !router->isLocalMode) return done();
              // The local login is repeated with the new password, since the old one no longer
              // applies.
              VELKLoginManager::doLogin(
                  password,
                  [password, done](const nlohmann::json&) {
                    auto r = VELKRouterManager::manager().currentRouter();
                    if (r && r->routerBindInfo) {
                      auto& persister = VELKSecurityDataPersister::sharedInstance();
                      persister.saveRouterLoginPsw(password, r->routerBindInfo->bssid);
                      persister.saveRouter(r.get());
                    }
                    done();
                  },
                  [done](const VELKErrorRef&) { done(); });
            },
            [weak](const VELKErrorRef& error) {
              auto self = std::static_pointer_cast<VELKRouterPwdManagementViewController>(weak.lock());
              if (!self) return;
              // Code 46 of the underlying error gets a message of its own, saying that the new
              // password equals the old one; other errors go through the common handler.
              if (error && error->sourceError && error->sourceError->code == 46)
                return void(ShowToast::showToast(*self, 1, S("新密码与原密码一致，请重新修改！")));
              CommonHandleError::doCommonHandleForErrorAttachWindow(*self, error, true);
            });
      },
      [weak](const VELKErrorRef& error) {
        // Reached when the encryption fails, in which case the router has not been sent a new
        // password.
        if (auto self = std::static_pointer_cast<VELKRouterPwdManagementViewController>(weak.lock()))
          CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// ---- registration ---------------------------------------------------------------------------------------------

void registerRouterLoginScreens() {
  // Brings in the account screens as well, so one call registers both groups.
  registerAccountScreens();
  // The registered name differs from the class name here; the opener below uses the registered
  // one, and the two must stay the same.
  registerScreen<VELKLocalLoginPopViewController>("VELKLocalLoginViewController");
  registerScreen<VELKNewRouterPopViewController>("VELKNewRouterPopViewController");
  registerScreen<VELKRouterPwdManagementViewController>("VELKRouterPwdManagementViewController");
  auto& factory = ScreenFactory::shared();
  // The administrator login opens the way every screen opens it: through the password prompt.
  factory.registerOpener("VELKLocalLoginViewController", [](const std::shared_ptr<ViewController>& made, ViewController* top) {
    auto base = top ? std::dynamic_pointer_cast<VELKBaseViewController>(top->shared_from_this()) : nullptr;
    if (base) return base->goToBindRouterViewController();
  });
  factory.registerOpener("VELKNewRouterPopViewController", [](const std::shared_ptr<ViewController>& made, ViewController* top) {
    auto pop = std::dynamic_pointer_cast<VELKNewRouterPopViewController>(made);
    auto base = top ? std::dynamic_pointer_cast<VELKBaseViewController>(top->shared_from_this()) : nullptr;
    if (!pop || !base) return;
    // The preparation, the delegate and the flags come before presenting, since setUpUI() reads
    // `hasInit` for the button's title. The value true makes a tap lead to the login instead of
    // reporting 2 to the delegate.
    base->prepareForPopupViewController(0);
    pop->modelInfo = VELKRouterManager::manager().local_model_Info();
    pop->delegate = std::weak_ptr<VELKBasePopViewControllerDelegate>(base);
    pop->hasInit = true;
    PopupPresenter::setRemoveBackgroundEvent(*base, true);
    PopupPresenter::presentPopupViewController(*base, pop, 1, true, [] {});
  });
}
