// The Wi-Fi name and password page: its input tests, the strength display and
// the chain that sets the administrator password, marks the setup done and
// writes the Wi-Fi, then the restart wait.
#include <cmath>

#include "api/encrypt_adapter.h"
#include "api/router_identity.h"
#include "core/cgi_family.h"
#include "core/wifi_utility.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "session/security_data_persister.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "wizard/rules/wizard_rules.h"
#include "wizard/wizard_parts.h"
#include "wizard/wizard_screens.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wizard::makeLabel;
using velk::wizard::scaled;
using velk::wizard::wide;
namespace rules = velk::wizard_rules;

// ---- PSWStrengthIndicator -----------------------------------------------------------------------------------

PSWStrengthIndicator::PSWStrengthIndicator(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  introduceLabel = make<Label>(Rect{0, 0, 80, frame.height()});
  introduceLabel->setFont(Font::system(wide(10)));
  introduceLabel->setTextColor(velk::wizard::inkColor());
  introduceLabel->setBackgroundColor(Color::clear());
  addSubview(introduceLabel);
  // The picture starts with zero width because no level is known yet. setStrength gives it its
  // real frame from the loaded image.
  indicator = make<ImageView>(Rect{82, 0, 0, frame.height()});
  addSubview(indicator);
}

// Takes the level worked out by rules::strengthLevel and turns it, through rules::strengthOf, into
// a picture, a word and a colour. The frame is computed again on each call because the pictures of
// different levels may differ in size.
void PSWStrengthIndicator::setStrength(int level) {
  strength = level;
  const auto look = rules::strengthOf(level);
  const Image image = Image::named(look.image);
  indicator->setImage(image);
  // The picture is drawn at nine tenths of its natural size and centred vertically in the row. For
  // a 100 by 10 image in a row 14 high, that gives 90 by 9 at y = floor((14 - 9) / 2) = 2.
  const double w = image.size().width * 0.9;
  indicator->setFrame({82, std::floor((bounds().height() - image.size().height * 0.9) / 2), w,
                       image.size().height * 0.9});
  const std::string lead = "密码强度：";
  const std::string word = localizedString(look.word);
  AttributedString text(lead + word, TextAttributes{Font::system(wide(10)), velk::wizard::inkColor(), std::nullopt,
                                                    std::nullopt});
  // The range counts UTF-16 units, not bytes. The lead is five characters, so the bold, coloured
  // part starts at 5; std::string's own length would count UTF-8 bytes and put the range too far
  // right. These attributes are laid over the plain ones given to the whole text above.
  text.addAttributes({utf16::length(lead), utf16::length(word)},
                     TextAttributes{Font::boldSystem(wide(10)), velk::wizard::legible(look.color), std::nullopt,
                                    std::nullopt});
  introduceLabel->setAttributedText(text);
}

// ---- the page -----------------------------------------------------------------------------------------------

std::weak_ptr<VELKRouterInitWiFiSettingViewController> VELKRouterInitWiFiSettingViewController::weakSelf() {
  // Callbacks of the requests below hold this weak pointer, so a request still under way does not
  // keep a closed page alive. The page must already be owned by a shared_ptr, or shared_from_this
  // throws.
  return std::static_pointer_cast<VELKRouterInitWiFiSettingViewController>(shared_from_this());
}

// The controls are built afresh at each appearance, so text typed earlier is not carried over and
// the name field is filled again from the phone's current network. adminPasswordSet_ is not
// touched here and outlives the rebuild, which the password chain depends on.
void VELKRouterInitWiFiSettingViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  if (page_) page_->removeFromSuperview();
  auto self = std::static_pointer_cast<VELKRouterInitWiFiSettingViewController>(shared_from_this());
  const Rect L = getRealLayoutFrame();
  const double W = view()->bounds().width(), H = view()->bounds().height();
  page_ = make<View>(view()->bounds());
  page_->setBackgroundColor(Color::clear());
  view()->addSubview(page_);
  auto title = makeLabel({27, L.y() + scaled(H, 35), L.width() - 54, 30}, localizedString("WiFi名称与密码设置"), 25,
                         velk::wizard::inkColor());
  page_->addSubview(title);
  const double scrollTop = title->frame().maxY() + scaled(H, 10);
  // The scroll view takes what is left below the title. The lower bound of zero keeps its height
  // from going negative on a very short layout.
  auto scroll = make<ScrollView>(Rect{L.x(), scrollTop, L.width(), std::max(0.0, L.maxY() - scrollTop)});
  scroll->setBackgroundColor(Color::clear());
  page_->addSubview(scroll);
  auto subtitle = makeLabel({27, 0, L.width() - 54, 0}, localizedString("您的手机、电脑上网时需要用此WiFi密码"), 12,
                            velk::wizard::inkColor());
  subtitle->setNumberOfLines(0);
  // The text may wrap, so its height is measured at the fixed width and rounded up to avoid
  // cutting the last line. The name field is placed from this bottom edge, so the measuring has to
  // come first.
  subtitle->setFrame({27, 0, L.width() - 54, std::ceil(subtitle->sizeThatFits({L.width() - 54, 1000}).height)});
  scroll->addSubview(subtitle);

  // Builds one input row and adds it to the scroll view. Both rows make this page the delegate of
  // their inner text field, so textFieldShouldReturn has to tell them apart by address.
  auto field = [&](double y, const std::string& placeholder, bool secure, ReturnKeyType key, const char* id) {
    auto f = make<CommonTextFiled>(Rect{27, y, L.width() - 54, 44});
    f->placeHolderStr = placeholder;
    f->isSecureMode = secure;
    f->attachErrIntroduce = false;
    f->doDefaultConfig();
    if (secure) f->setIsShowPsw(false);
    if (auto bg = f->bgImageView()) bg->setImage(Image::named("input box_gray").stretchable(5, 5));
    f->textFiled()->returnKeyType = key;
    f->textFiled()->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
    f->textFiled()->setAccessibilityIdentifier(id);
    scroll->addSubview(f);
    return f;
  };
  ssidTextFiled = field(subtitle->frame().maxY() + scaled(H, 10), localizedString("please input the WiFi name"), false,
                        ReturnKeyType::Next, "wizard.ssid");
  wifiPswTextFiled = field(ssidTextFiled->frame().maxY() + 6, localizedString("8-30位WiFi密码"), true, ReturnKeyType::Done,
                           "wizard.wifiPassword");
  // The password row alone reports its text changes to this page. That is why commonTextChanged
  // can treat whatever field it receives as the password.
  wifiPswTextFiled->delegate = std::weak_ptr<CommonTextFiledDelegate>(self);
  pswStrengthView = make<PSWStrengthIndicator>(Rect{27, wifiPswTextFiled->frame().maxY() + 13, 200, 14});
  pswStrengthView->setHidden(true);
  scroll->addSubview(pswStrengthView);
  nextBtn = velk::wizard::primaryButton({27, pswStrengthView->frame().maxY() + 22, W - 54, 54}, localizedString("下一步"));
  nextBtn->setAccessibilityIdentifier("wizard.wifiNext");
  nextBtn->addTarget(self, &VELKRouterInitWiFiSettingViewController::onModify, TouchUpInside);
  scroll->addSubview(nextBtn);
  scroll->setContentSize({L.width(), nextBtn->frame().maxY() + 10});
  ssidTextFiled->textFiled()->setText(VELKWiFiUtility::fetchSSIDName());

  std::weak_ptr<VELKRouterInitWiFiSettingViewController> weak = self;
  view()->addTapHandler([weak](View&) {
    if (auto s = weak.lock()) s->view()->endEditing(true);
  });
}

// The null tests cover a call that comes before viewWillAppear has built the controls. Just the
// visibility is brought in line with the text; the level shown stays as the last text change left
// it.
void VELKRouterInitWiFiSettingViewController::handleForgroundEvent() {
  if (pswStrengthView && wifiPswTextFiled) pswStrengthView->setHidden(wifiPswTextFiled->textFiled()->text().empty());
}

// The return key on the name row moves the focus to the password row. On the other row it submits
// the page exactly as the button does.
bool VELKRouterInitWiFiSettingViewController::textFieldShouldReturn(TextField& f) {
  if (&f == ssidTextFiled->textFiled().get()) {
    wifiPswTextFiled->textFiled()->becomeFirstResponder();
  } else {
    onModify();
  }
  return true;
}

// An empty password hides the indicator instead of rating it, so strengthLevel is called here with
// at least one character.
void VELKRouterInitWiFiSettingViewController::commonTextChanged(CommonTextFiled& field) {
  const std::string& text = field.textFiled()->text();
  if (text.empty()) return pswStrengthView->setHidden(true);
  pswStrengthView->setHidden(false);
  pswStrengthView->setStrength(rules::strengthLevel(text));
}

// Starts the chain once the input passes: administrator password, setup mark, Wi-Fi, restart wait.
// An empty message from checkWiFiPage means the input is accepted. The one password typed here
// becomes both the router's administrator password and the Wi-Fi key.
void VELKRouterInitWiFiSettingViewController::onModify() {
  const std::string ssid = ssidTextFiled->textFiled()->text();
  const std::string password = wifiPswTextFiled->textFiled()->text();
  if (auto message = rules::checkWiFiPage(ssid, password); !message.empty()) {
    ShowToast::showToast(*this, 1, message);
    return;
  }
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  requestSetRouterPsw(password);
  view()->endEditing(true);
}

// First link of the chain. Both passwords are encrypted in one call, then the router is asked to
// swap the old for the new, and markSetupDone runs if that succeeds. A failure at any link ends
// the chain with a notice, and pressing the button again starts it from here.
void VELKRouterInitWiFiSettingViewController::requestSetRouterPsw(const std::string& password) {
  auto weak = weakSelf();
  // The router's factory password, unless an earlier run of this chain already
  // replaced it: then the router knows the password set then.
  const std::string oldPassword = adminPasswordSet_ ? *adminPasswordSet_ : velk::api::adminUserName();
  VELKSBEncryptAdapter::getForceLocalEncryptData(
      {password, oldPassword},
      [weak, password](const std::vector<std::string>& encrypted) {
        auto s = weak.lock();
        if (!s) return;
        // Results are read by position: 0 is the new password and 1 the old, in the order they
        // were passed in. A shorter list would make the reads below run past its end.
        if (encrypted.size() < 2) {
          ShowToast::showToast(*s, 1, localizedString("设置失败！"));
          return;
        }
        auto command = velk::api::newCommand<VELKCGISetPasswordCommand>();
        command->pwd1 = encrypted[0];
        command->pwd2 = encrypted[0];
        command->old_psw = encrypted[1];
        velk::wizard::sendWizardCommand(
            command, std::make_shared<VELKCGIParser>(),
            [weak, password](const VELKResult&) {
              auto s = weak.lock();
              if (!s) return;
              // Must be recorded before the next link, because a later one can fail after the
              // router has already changed its password. If "first" was set and the Wi-Fi write
              // then failed, a second try with "second" has to send "first" as the old password,
              // not the factory one.
              s->adminPasswordSet_ = password;
              const std::string bssid = VELKBaseViewController::currentRouterBSSID();
              // The password is stored under the router's BSSID, so without one there is no key to
              // save it by. The chain goes on either way.
              if (!bssid.empty()) VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw(password, bssid);
              s->markSetupDone(s->ssidTextFiled->textFiled()->text(), password);
            },
            [weak](const VELKErrorRef& error) {
              if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
            });
      },
      [weak](const VELKErrorRef& error) {
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
      });
}

// Second link of the chain. It has no use for the name and password itself and just carries them
// on to requestSetWiFi. The Wi-Fi write comes after it because that write leads straight into the
// restart wait, with no further request from this page.
void VELKRouterInitWiFiSettingViewController::markSetupDone(const std::string& ssid, const std::string& password) {
  auto command = velk::api::newCommand<VELKCGICheckInitCommand>();
  command->complete = 1;
  auto weak = weakSelf();
  velk::wizard::sendWizardCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak, ssid, password](const VELKResult&) {
        if (auto s = weak.lock()) s->requestSetWiFi(ssid, password);
      },
      [weak](const VELKErrorRef&) {
        if (auto s = weak.lock()) ShowToast::showToast(*s, 1, localizedString("设置失败！"));
      });
}

// Last request of the chain. The password is encrypted again by itself, so one result is enough
// here, where the administrator step needed two.
void VELKRouterInitWiFiSettingViewController::requestSetWiFi(const std::string& ssid, const std::string& password) {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto weak = weakSelf();
  VELKSBEncryptAdapter::getForceLocalEncryptData(
      {password},
      [weak, ssid](const std::vector<std::string>& encrypted) {
        auto s = weak.lock();
        if (!s) return;
        if (encrypted.empty()) {
          ShowToast::showToast(*s, 1, localizedString("设置失败！"));
          return;
        }
        auto info = std::make_shared<VELKCGIRouterInitWiFiInfo>();
        info->wire_enable = "1";
        info->ap_mode = "4";
        // The network name goes out as typed, while the key below is the encrypted text.
        info->app_ssid = ssid;
        info->wpa_key = encrypted.front();
        info->wpa_mode = "0";
        info->wpa_tkaes_flag = "0";
        info->wpa_keytime = "3600";
        auto command = velk::api::newCommand<VELKCGIRouterInitWiFiSettingCommand>();
        command->isSetting = true;
        command->info = info;
        velk::wizard::sendWizardCommand(
            command, std::make_shared<VELKCGIRouterInitWiFiInfoParser>(),
            [weak](const VELKResult&) {
              if (auto s = weak.lock()) s->showRestartLoading();
            },
            [weak](const VELKErrorRef& error) {
              if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
            });
      },
      [weak](const VELKErrorRef& error) {
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
      });
}

// The waiting page reads loadingType in its viewWillAppear to choose its script, so the value has
// to be set before the push. Type 2 is the restart wait, which ends by time and not by an answer
// from the router.
void VELKRouterInitWiFiSettingViewController::showRestartLoading() {
  ShowToast::dismissToast(*this);
  auto page = std::make_shared<VELKRouterInitLoadingViewController>();
  page->loadingType = 2;
  pushWizardPage(*this, page, false);
}
