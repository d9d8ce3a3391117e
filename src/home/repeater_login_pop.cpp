/*
 * Builds the pop-up prompts that lead a user into managing an extender, and carries out the local
 * login behind them. The login prompt puts two pages side by side in one scroll view: setUpUI
 * builds both, a virtual buildFirstPage lets the new-extender prompt supply its own first page,
 * and loadData later fills in the Wi-Fi name. Both the typed and the saved password end in
 * doLogin, which on success stores the password, makes the extender current and then tells the
 * delegate. The delegate learns the outcome as a number: 1 after a login, 2 for a factory-fresh
 * extender made current, 3 for an unconnected one.
 */
#include "home/repeater_login_pop.h"

#include <algorithm>
#include <cmath>

#include "api/wireless_uplink.h"
#include "core/app_config.h"
#include "core/service.h"
#include "session/account.h"
#include "core/json_value.h"
#include "session/security_data_persister.h"
#include "core/wifi_utility.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace {

std::shared_ptr<Button> repeaterLoginButton(const Rect& frame, const std::string& title) {
  auto b = make<Button>(frame);
  b->setTitle(title);
  b->setTitleColor(Color::whiteColor());
  b->setTitleFont(Font::system(16 * velk::uikit::wideFactor()));
  // Both states get the same picture, so a press does not change the button's background.
  for (unsigned state : {unsigned(StateNormal), unsigned(StateHighlighted)})
    b->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), state);
  return b;
}

// The extender's own way back to its administrator password.
const char* kRepeaterForgetTip = "1.默认管理密码为扩展器上端WiFi的密码;\n2.如忘记管理密码，请将扩展器恢复出厂，重新设置;";

// The first page of the new-extender and unconnected-extender prompts: what
// was found, its Wi-Fi name, the extender's picture and one button.
struct RepeaterIntroPage {
  std::shared_ptr<Label> routerDetectorLabel, ssidLabel;
  std::shared_ptr<ImageView> logoImage;
  std::shared_ptr<Button> button;
};

// Lays the page out from both ends: the two texts go down from the top at fixed distances, the
// button is tied to the bottom, and the picture takes what is left. The caller still has to give
// ssidLabel its text and the button its handler.
RepeaterIntroPage buildRepeaterIntroPage(View& page, double H, const std::string& title, const std::string& buttonTitle) {
  const double w = page.bounds().width(), h = page.bounds().height();
  // The bottom margin grows with the whole pop-up's height H, not the page's: 568 gives 30, and
  // 667 gives floor(35.2) = 35.
  const double margin = std::floor(H * 30 / 568);
  RepeaterIntroPage p;
  p.routerDetectorLabel = make<Label>(Rect{10, 40, w - 20, 24});
  p.routerDetectorLabel->setText(title);
  p.routerDetectorLabel->setFont(Font::system(18));
  p.ssidLabel = make<Label>(Rect{10, p.routerDetectorLabel->frame().maxY() + 6, w - 20, 22});
  p.ssidLabel->setFont(Font::system(16));
  for (const auto& l : {p.routerDetectorLabel, p.ssidLabel}) {
    l->setTextAlignment(TextAlignment::Center);
    l->setTextColor(Color::rgb(68, 68, 68));
    page.addSubview(l);
  }
  // The picture as drawn, centred in the room between the texts and the button.
  const double top = p.ssidLabel->frame().maxY() + 10, bottom = h - margin - 44 - 10;
  // The texts end at 92, so the picture starts at 102. With a margin of 30 its height is h - 186,
  // and a page shorter than that gets 0 instead of a negative height.
  p.logoImage = make<ImageView>(Rect{0, top, w, std::max(0.0, bottom - top)});
  p.logoImage->setContentMode(ContentMode::Center);
  p.logoImage->setImage(Image::named("router_photo_t4"));
  page.addSubview(p.logoImage);
  p.button = repeaterLoginButton(Rect{30, h - margin - 44, w - 60, 44}, buttonTitle);
  page.addSubview(p.button);
  return p;
}

}  // namespace

// The base class goes first because contentView() and closeBtn() are used right after it. Both
// page views must exist before buildFirstPage and passwordPage.build, which put their controls
// into them.
void VELKLocalLoginRepeterViewController::setUpUI() {
  VELKBasePopViewController::setUpUI();
  // Without an address: the extender on the joined Wi-Fi, at its management host.
  if (ipAddress.empty()) ipAddress = "http://" + velk::config::routerHost();
  auto panel = contentView();
  const Rect b = panel->bounds();
  scrollView = make<ScrollView>(b);
  scrollView->setPagingEnabled(true);
  // A finger cannot drag between the pages; the password page is reached through showLogin, which
  // moves the offset in code.
  scrollView->setScrollEnabled(false);
  bgView1 = make<View>(Rect{0, 0, b.width(), b.height()});
  bgView1->setBackgroundColor(Color::rgb(241, 241, 241));
  bgView1->layer().cornerRadius = 5;
  bgView2 = make<View>(Rect{b.width(), 0, b.width(), b.height()});
  bgView2->setBackgroundColor(Color::clear());
  scrollView->addSubview(bgView1);
  scrollView->addSubview(bgView2);
  scrollView->setContentSize({2 * b.width(), b.height()});
  // The scroll view goes under the close button, so the button stays visible and can be tapped on
  // both pages.
  panel->insertSubviewBelow(scrollView, closeBtn());

  const double H = view()->bounds().height(), w = b.width();
  // A virtual call: the new-extender prompt runs this same set-up but gets its own first page
  // here.
  buildFirstPage(H);
  auto self = std::static_pointer_cast<VELKLocalLoginRepeterViewController>(shared_from_this());
  passwordPage.build(*bgView2, H, "请输入扩展器管理密码", std::weak_ptr<TextFieldDelegate>(self));
  passwordPage.setForgetTipText(kRepeaterForgetTip);
  passwordPage.loginButton->addTarget(self, &VELKLocalLoginRepeterViewController::loginRepeter, TouchUpInside);
  // The controller owns the password page and with it this button. A strong pointer in the handler
  // would make a cycle and keep the pop-up alive after it is closed.
  std::weak_ptr<VELKLocalLoginRepeterViewController> weak = self;
  passwordPage.forgetButton->addTarget(static_cast<const void*>(this), [weak](Control&) {
    if (auto s = weak.lock()) s->passwordPage.showForgetTip();
  }, TouchUpInside);
  passwordPage.showFirstPage(*scrollView, w, shouldShowWelcome());
}

// Places the button first and gives the welcome view the room from 36 down to the button's upper
// edge, h - margin - 44, so the two meet without overlapping.
void VELKLocalLoginRepeterViewController::buildFirstPage(double H) {
  const double w = bgView1->bounds().width(), h = bgView1->bounds().height();
  const double margin = std::floor(H * 30 / 568);
  auto self = std::static_pointer_cast<VELKLocalLoginRepeterViewController>(shared_from_this());
  auto join = repeaterLoginButton(Rect{30, h - margin - 44, w - 60, 44}, velk::localizedString("join to current router", "Security"));
  join->setAccessibilityIdentifier("joinRepeater");
  join->addTarget(self, &VELKLocalLoginRepeterViewController::showLogin, TouchUpInside);
  bgView1->addSubview(join);
  welcomeView_ = make<VELKWelcomeView>(Rect{0, 36, w, h - margin - 44 - 36});
  welcomeView_->setIsRepeter(true);
  welcomeView_->infoLabel()->setFont(Font::system(13));
  bgView1->addSubview(welcomeView_);
}

// Does nothing until buildFirstPage has made the welcome view. Without any Wi-Fi information the
// page is left as it is; information with an empty name shows the "not connected" text instead.
void VELKLocalLoginRepeterViewController::loadData() {
  if (!welcomeView_) return;
  const nlohmann::json info = VELKWiFiUtility::fetchSSIDInfo();
  if (!info.is_object() || info.empty()) return;
  const std::string ssid = velk::jsonv::text(velk::jsonv::member(info, "SSID"));
  if (!ssid.empty()) {
    const std::string text = "您已经连接：" + ssid;
    welcomeView_->setSsid(text);
    AttributedString status(text);
    // Only the name is set in bold. The range counts UTF-16 units and is measured from the end:
    // the prefix has 6 units, so a name of 4 gives a text of 10 and the range {6, 4}.
    status.addAttributes({utf16::length(text) - utf16::length(ssid), utf16::length(ssid)},
                         TextAttributes{Font::boldSystem(18), std::nullopt, std::nullopt, std::nullopt});
    welcomeView_->setStatusText(status);
  } else {
    welcomeView_->setSsid("未连接到OrbWiFi扩展器");
  }
  welcomeView_->setRouterIsInit(true);
}

std::string VELKLocalLoginRepeterViewController::repeaterMac() const {
  // The extender on the joined Wi-Fi names itself by the BSSID it repeats.
  auto info = VELKRouterManager::manager().local_model_Info();
  // A bind BSSID of one character or none counts as missing and gives way to the joined Wi-Fi's.
  return info && info->bind_bssid.size() > 1 ? info->bind_bssid : VELKRouterManager::getLocalRouterMac();
}

void VELKLocalLoginRepeterViewController::showLogin() {
  // The password page starts exactly one page width to the right, so this offset brings it fully
  // into sight.
  scrollView->setContentOffset({scrollView->bounds().width(), 0}, true);
  passwordPage.wifiPswTextFiled->textFiled()->becomeFirstResponder();
}

void VELKLocalLoginRepeterViewController::loginRepeter() {
  // An empty password is sent as it is; without any Wi-Fi nothing is sent.
  const std::string password = passwordPage.wifiPswTextFiled->textFiled()->text();
  if (VELKWiFiUtility::fetchSSIDName().empty()) {
    ShowToast::showToast(*this, 1, "未连接到OrbWiFi扩展器, 请连接后重试");
    return;
  }
  view()->endEditing(true);
  // Passing false marks the password as typed by the user, so a refusal is shown as a message.
  doLogin(password, false);
}

// Sends the login and handles both outcomes. The password and the address are copied into the
// callbacks, so the reply is handled with the values that were sent even if ipAddress changes
// meanwhile. The controller is held weakly: if the pop-up is gone when the reply comes, nothing is
// stored and no one is told.
void VELKLocalLoginRepeterViewController::doLogin(const std::string& password, bool isAutoLogin) {
  showLoginLoading(*this, scrollView);
  std::weak_ptr<VELKLocalLoginRepeterViewController> weak =
      std::static_pointer_cast<VELKLocalLoginRepeterViewController>(shared_from_this());
  const std::string address = ipAddress;
  VELKLoginManager::doLoginRepeter(
      password, address,
      [weak, password, address](const nlohmann::json& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->setLoading(false);
        auto& manager = VELKRouterManager::manager();
        std::string mac = s->repeaterMac();
        // When the current extender already has the address just logged in to and a known MAC,
        // that MAC wins over the one from repeaterMac().
        if (auto current = manager.currentRepeter(); current && current->wanIP == address && current->routerBindInfo &&
                                                     !current->routerBindInfo->mac.empty())
          mac = current->routerBindInfo->mac;
        auto repeater = manager.currentRepeter();
        // A new record is made only when there is no current extender. Otherwise the existing one
        // is filled in further, which is why its SSID is replaced by the joined Wi-Fi's only if it
        // is empty.
        if (!repeater) repeater = std::make_shared<VELKCorvane>();
        repeater->routerBindInfo->mac = mac;
        repeater->routerBindInfo->bssid = mac;
        repeater->routerBindInfo->ticket = velk::jsonv::text(velk::jsonv::member(reply, "cookie"));
        if (repeater->routerBindInfo->ssid.empty()) repeater->routerBindInfo->ssid = VELKWiFiUtility::fetchSSIDName();
        repeater->wanIP = address;
        // A scanned extender is reached at its own address and named by its own Wi-Fi.
        VELKLocalRepeterInfo record{mac, repeater->routerBindInfo->ssid, ""};
        // Only the new-extender prompt can carry a scan result. Without one the record's IP stays
        // empty and the address that was logged in to is kept.
        if (auto* fresh = dynamic_cast<VELKNewRepeterPopViewController*>(s.get()); fresh && fresh->scanedRepeterInfo) {
          const auto& scanned = *fresh->scanedRepeterInfo;
          record.ssid = velk::jsonv::text(velk::jsonv::member(scanned.customInfo, "ssid"));
          record.ip = scanned.ip;
          repeater->routerBindInfo->ssid = record.ssid;
          // rfind from position 0 matches only at the very start, so an address that already has
          // the scheme is taken as it is and a bare one gets it put in front. The record above
          // keeps the scanned form.
          if (!scanned.ip.empty()) repeater->wanIP = scanned.ip.rfind("http://", 0) == 0 ? scanned.ip : "http://" + scanned.ip;
        }
        repeater->isLocalMode = true;
        // The password is stored under the MAC settled above; manageBtnPressed looks a saved one
        // up by repeaterMac().
        VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw(password, mac);
        VELKLocalRepeterDataManager::shareManager().addLocalFoundRepeter(record);
        // Needs a logged-in account. Both callbacks are empty, so the local login counts as done
        // whether or not the upload succeeds.
        if (VELKAccountManager::shareInstance().hasLogin()) {
          auto upload = velk::api::newCommand<VELKWebOrbRepeaterUploadDataCommand>();
          upload->setParamsWithMac(record.mac, record.ssid, record.ip);
          VELKServiceDispacher::shareInstance().sendCommand(upload, nullptr, [](const VELKResult&) {},
                                                            [](const VELKErrorRef&) {});
        }
        // Set before the delegate hears of the result, so whoever reacts to the 1 already finds
        // this extender as the current one.
        manager.setCurrentRepeter(repeater);
        if (auto d = s->delegate.lock()) d->closePopViewController(s, 1);
      },
      [weak, isAutoLogin](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        s->setLoading(false);
        // A saved password refused: the password page, without a word.
        if (isAutoLogin) return s->VELKLocalLoginRepeterViewController::showLogin();
        const auto code = error ? error->errorCode : 0;
        std::string text = error ? error->errorMsg : std::string();
        // Only the codes tested here replace the text. Other errors show their own message, and a
        // null error counts as code 0 with an empty text.
        if (code == 36) {
          text = "扩展器管理密码错误！";
        } else if ((code == 300005 || code == 300006) && s->className() == "VELKNewRepeterPopViewController") {
          // The answer was refused as another router's: the joined Wi-Fi changed meanwhile.
          text = "开启管理失败";
        }
        ShowToast::showToast(*s, 1, text);
      });
}

// The address and the welcome flag must be settled before the base set-up runs: it fills an empty
// address with the management host and reads the flag in its last step.
void VELKNewRepeterPopViewController::setUpUI() {
  if (ipAddress.empty()) {
    ipAddress = scanedRepeterInfo && !scanedRepeterInfo->ip.empty() ? scanedRepeterInfo->ip
                                                                     : "http://" + velk::config::routerHost();
  }
  setShouldShowWelcome(true);
  VELKLocalLoginRepeterViewController::setUpUI();
}

// hasInit picks both texts once, while the page is built, so it has to be set before setUpUI. The
// labels are kept as members because loadData fills the SSID line later.
void VELKNewRepeterPopViewController::buildFirstPage(double H) {
  auto page = buildRepeaterIntroPage(*bgView1, H,
                                     velk::localizedString(hasInit ? "find a Orb-repeter" : "find a unconnected Orb-repeter", "Security"),
                                     velk::localizedString(hasInit ? "join to current router" : "config current repeter", "Security"));
  routerDetectorLabel = page.routerDetectorLabel;
  ssidLabel = page.ssidLabel;
  logoImage = page.logoImage;
  manageButton = page.button;
  manageButton->setAccessibilityIdentifier("joinRepeater");
  manageButton->addTarget(std::static_pointer_cast<VELKNewRepeterPopViewController>(shared_from_this()),
                          &VELKNewRepeterPopViewController::manageBtnPressed, TouchUpInside);
}

void VELKNewRepeterPopViewController::loadData() {
  if (!ssidLabel) return;
  // The scanned extender's own Wi-Fi, else the one the phone has joined.
  std::string name;
  // A scan result decides alone: if it holds no Wi-Fi name, the line stays unchanged and the
  // joined Wi-Fi is not asked.
  if (scanedRepeterInfo) {
    name = velk::jsonv::text(velk::jsonv::member(scanedRepeterInfo->customInfo, "ssid"));
  } else {
    const nlohmann::json info = VELKWiFiUtility::fetchSSIDInfo();
    if (info.is_object()) name = velk::jsonv::text(velk::jsonv::member(info, "SSID"));
  }
  if (name.empty()) return;
  const std::string text = "WiFi名称：" + name;
  AttributedString line(text);
  // Bold for the name alone: the prefix has 7 UTF-16 units, so a name of 3 gives the range {7, 3}.
  line.addAttributes({utf16::length(text) - utf16::length(name), utf16::length(name)},
                     TextAttributes{Font::boldSystem(16), std::nullopt, std::nullopt, std::nullopt});
  ssidLabel->setAttributedText(line);
}

// Goes from the most direct source to the least: the scanned MAC, the recognised model's bind
// BSSID, then the base class's answer.
std::string VELKNewRepeterPopViewController::repeaterMac() const {
  if (scanedRepeterInfo && !scanedRepeterInfo->mac.empty()) return scanedRepeterInfo->mac;
  if (modelInfo && modelInfo->bind_bssid.size() > 1) return modelInfo->bind_bssid;
  return VELKLocalLoginRepeterViewController::repeaterMac();
}

void VELKNewRepeterPopViewController::manageBtnPressed() {
  if (hasInit) {
    // The password saved for the extender first; the password page without one.
    const auto saved = VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw(repeaterMac());
    // Passing true makes a refused saved password lead to the password page instead of a message.
    if (saved && !saved->empty()) return doLogin(*saved, true);
    VELKLocalLoginRepeterViewController::showLogin();
    return;
  }
  auto& manager = VELKRouterManager::manager();
  const std::string mac = repeaterMac();
  // A factory-fresh extender gets a new record and no login, so nothing from an earlier extender,
  // such as its ticket, is carried over.
  auto repeater = std::make_shared<VELKCorvane>();
  repeater->routerBindInfo->mac = mac;
  repeater->routerBindInfo->bssid = mac;
  repeater->routerBindInfo->ssid = VELKWiFiUtility::fetchSSIDName();
  repeater->wanIP = "http://" + velk::config::routerHost();
  repeater->isLocalMode = true;
  manager.setCurrentRepeter(repeater);
  if (auto d = delegate.lock()) d->closePopViewController(shared_from_this(), 2);
}

// A single page with the same texts as the new-extender prompt shows when hasInit is false, but
// without a password page or an address.
void VELKUnconnectedRepeterViewController::setUpUI() {
  VELKBasePopViewController::setUpUI();
  bgView1 = addGreyPage(scrollView);
  auto page = buildRepeaterIntroPage(*bgView1, view()->bounds().height(),
                                     velk::localizedString("find a unconnected Orb-repeter", "Security"),
                                     velk::localizedString("config current repeter", "Security"));
  routerDetectorLabel = page.routerDetectorLabel;
  ssidLabel = page.ssidLabel;
  logoImage = page.logoImage;
  page.button->setAccessibilityIdentifier("configRepeater");
  page.button->addTarget(std::static_pointer_cast<VELKUnconnectedRepeterViewController>(shared_from_this()),
                         &VELKUnconnectedRepeterViewController::manageBtnPressed, TouchUpInside);
}

// Only reports the choice; unlike the new-extender prompt it leaves the current extender as it is.
void VELKUnconnectedRepeterViewController::manageBtnPressed() {
  if (auto d = delegate.lock()) d->closePopViewController(shared_from_this(), 3);
}
