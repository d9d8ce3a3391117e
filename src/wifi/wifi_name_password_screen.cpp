/*
 * Builds the two-field form, rates the password while it is typed and sends the change. Edits in
 * both fields pass through shouldChangeCharacters, and the button and the password field's return
 * key both end in onModify, which hands checked text to requestSetWiFi. Two asynchronous steps
 * follow, enciphering and then the write; their handlers hold the screen weakly because it may be
 * closed before they run.
 */
#include "wifi/wifi_name_password_screen.h"

#include "api/encrypt_adapter.h"
#include "api/wifi_commands.h"
#include "session/security_data_persister.h"
#include "core/service.h"
#include "platform/strings.h"
#include "uikit/common_handle_error.h"
#include "uikit/router_check.h"
#include "wifi/rules/wifi_input_rules.h"
#include "wifi/wifi_restart_wait.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wifi_screens::legible;
using velk::wifi_screens::wide;

namespace {

// Points before scaling: wide() leaves 54 on a narrow screen and makes it 54 × 1.15 = 62.1 from
// 414 points up.
constexpr double kRowHeight = 54;

}  // namespace

bool VELKWiFiSettingViewController::hasSpecialChar(const std::string& text) {
  return velk::wifi_rules::hasSpecialChar(text);
}

Color VELKWiFiSettingViewController::getPwdStrengthColor(int level) {
  return velk::wifi_rules::passwordStrengthColor(level);
}

void VELKWiFiSettingViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("modify the wifi setting")});
  auto self = std::static_pointer_cast<VELKWiFiSettingViewController>(shared_from_this());
  const Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  const Color page = view()->backgroundColor();
  const double W = area.width();
  const double rowHeight = wide(kRowHeight);

  auto intro = velk::wifi_screens::makeLabel({12, 0, W - 24, 0}, localizedString("introduce-modify ssid and psw"), 12,
                                             legible(velk::wifi_screens::greyTextColor(), page));
  // Zero lines means no limit. It is set before sizeThatFits so that the measured height covers
  // all wrapped lines; the name row then starts at this label's lower edge.
  intro->setNumberOfLines(0);
  const double introHeight = intro->sizeThatFits({W - 24, 10000}).height + 10;
  intro->setFrame({12, area.y() + 15, W - 24, introHeight});
  view()->addSubview(intro);

  // Makes one full-width row with a hairline at its top and one just inside its bottom: a row at y
  // = 100 that is 54 high has them at 100 and 153.5. The screen becomes the text field's delegate
  // in both rows, so the edit filter and the return key handling serve both.
  auto input = [&](double y, const char* prefix, const char* placeholder, bool secure, ReturnKeyType key,
                   const char* id) {
    auto field = make<CommonTextFiled>(Rect{0, y, W, rowHeight});
    field->placeHolderStr = localizedString(placeholder);
    field->isSecureMode = secure;
    field->attachErrIntroduce = false;
    // The caption is laid out by doDefaultConfig, so it comes first.
    field->prefixLabel()->setText(localizedString(prefix));
    field->prefixLabel()->setTextColor(velk::wifi_screens::inkColor());
    field->doDefaultConfig();
    // A password starts hidden (secure entry); the show button reveals it.
    if (secure) field->setIsShowPsw(false);
    field->setBackgroundColor(Color::whiteColor());
    if (auto bg = field->bgImageView()) bg->setImage(Image());
    field->textFiled()->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
    field->textFiled()->returnKeyType = key;
    field->textFiled()->setAccessibilityIdentifier(id);
    view()->addSubview(field);
    velk::wifi_screens::addHairline(*view(), y);
    velk::wifi_screens::addHairline(*view(), y + rowHeight - 0.5);
    return field;
  };
  const double nameY = intro->frame().maxY();
  ssidTextFiled = input(nameY, "WiFi name", "please input the WiFi name", false, ReturnKeyType::Next, "wifiName");
  wifiPswTextFiled = input(nameY + rowHeight, "WiFi psw", "please input the WiFi psw", true, ReturnKeyType::Done,
                           "wifiPassword");
  // Without this delegate the password's edits are not reported to commonTextChanged; the strength
  // label stays empty, but its 33 points are kept.
  if (VELKSecurityDataPersister::sharedInstance().getWiFiPswDetectionValue())
    wifiPswTextFiled->delegate = std::weak_ptr<CommonTextFiledDelegate>(self);

  const double strengthY = wifiPswTextFiled->frame().maxY();
  pswStrengthLabel = make<Label>(Rect{12, strengthY, 200, 33});
  pswStrengthLabel->setBackgroundColor(Color::clear());
  pswStrengthLabel->setFont(Font::system(wide(14)));
  view()->addSubview(pswStrengthLabel);

  const double buttonY = strengthY + 33;
  modifyButton = make<Button>(Rect{0, buttonY, W, rowHeight});
  modifyButton->setBackgroundColor(Color::whiteColor());
  modifyButton->setTitle(localizedString("YES"));
  modifyButton->setTitleColor(legible(velk::wifi_screens::linkColor(), Color::whiteColor()));
  modifyButton->setTitleFont(Font::system(wide(16)));
  modifyButton->setAccessibilityIdentifier("modifyWiFi");
  modifyButton->addTarget(self, &VELKWiFiSettingViewController::onModify, TouchUpInside);
  view()->addSubview(modifyButton);
  velk::wifi_screens::addHairline(*view(), buttonY);
  velk::wifi_screens::addHairline(*view(), buttonY + rowHeight - 0.5);

  std::weak_ptr<VELKWiFiSettingViewController> weak = self;
  view()->addTapHandler([weak](View&) {
    if (auto s = weak.lock()) s->tap();
  });
}

// A name that was typed but not sent is replaced here; the password field is left as it was.
void VELKWiFiSettingViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  auto router = velk::wifi_screens::currentRouter();
  ssidTextFiled->textFiled()->setText(router && router->routerBindInfo ? router->routerBindInfo->ssid : "");
}

// Clears a rating that belongs to a password no longer in the field, for text that was emptied
// without a call of commonTextChanged. The pointer test covers a call before viewDidLoad has made
// the fields.
void VELKWiFiSettingViewController::handleForgroundEvent() {
  if (wifiPswTextFiled && wifiPswTextFiled->textFiled()->text().empty()) pswStrengthLabel->setText("");
}

void VELKWiFiSettingViewController::tap() { view()->endEditing(true); }

// The setting is read again at each edit, so switching it off also stops the rating on a screen
// already open. Empty text clears the label instead of being rated, and the colour is fitted to
// the page because the label itself is transparent.
void VELKWiFiSettingViewController::commonTextChanged(CommonTextFiled& field) {
  if (!VELKSecurityDataPersister::sharedInstance().getWiFiPswDetectionValue()) return;
  const std::string& text = field.textFiled()->text();
  if (text.empty()) return pswStrengthLabel->setText("");
  const int level = velk::wifi_rules::passwordStrengthLevel(text);
  pswStrengthLabel->setText(localizedString(velk::wifi_rules::passwordStrengthKey(level)));
  pswStrengthLabel->setTextColor(legible(getPwdStrengthColor(level), view()->backgroundColor()));
}

bool VELKWiFiSettingViewController::shouldChangeCharacters(TextField& f, TextRange, const std::string& replacement) {
  return velk::wifi_rules::acceptsEdit(f.text(), replacement);
}

bool VELKWiFiSettingViewController::textFieldShouldReturn(TextField& f) {
  if (&f == ssidTextFiled->textFiled().get()) {
    wifiPswTextFiled->textFiled()->becomeFirstResponder();
  } else {
    onModify();
  }
  return true;
}

// The first check that fails ends the method, and the keyboard stays up for a correction because
// endEditing runs only after the request has been started. An empty message from the rules means
// that the input is accepted.
void VELKWiFiSettingViewController::onModify() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  const std::string name = ssidTextFiled->textFiled()->text();
  const std::string psw = wifiPswTextFiled->textFiled()->text();
  const std::string message = velk::wifi_rules::checkWiFiNameAndPassword(name, psw);
  if (!message.empty()) return void(ShowToast::showToast(*this, 1, message));
  requestSetWiFi(name, psw);
  view()->endEditing(true);
}

void VELKWiFiSettingViewController::requestSetWiFi(const std::string& name, const std::string& psw) {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  std::weak_ptr<VELKWiFiSettingViewController> weak =
      std::static_pointer_cast<VELKWiFiSettingViewController>(shared_from_this());
  VELKSBEncryptAdapter::getEncryptData(
      {psw},
      [weak, name](const std::vector<std::string>& encrypted) {
        // front() on an empty vector is undefined, so an answer without a result ends here as a
        // failure and nothing is sent to the router.
        if (encrypted.empty()) {
          if (auto self = weak.lock()) ShowToast::showToast(*self, 1, localizedString("修改失败！"));
          return;
        }
        auto command = velk::api::newCommand<VELKWebOrbSetWiFiSSIDAndPswCmd>();
        command->ssid = name;
        command->psw = encrypted.front();
        // The flags of this moment decide the ending, not those of the reply.
        auto router = velk::wifi_screens::currentRouter();
        const bool waitFollows = velk::wifi_screens::restartWaitFollows(router);
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKWebOrbParser>(),
            [weak, name, router, waitFollows](const VELKResult&) {
              auto self = weak.lock();
              if (self) ShowToast::showToastAttachToWindow(*self, 0, localizedString("modification is ok"), true);
              // Needs no screen: the router took the name even if the user has left. The pointer
              // was taken at sending, so the name goes to the router that was written to and not
              // to one selected since.
              velk::wifi_screens::storeNewWiFiName(router, name);
              if (self && waitFollows) self->handleWiFiChanged();
            },
            [weak](const VELKErrorRef& error) {
              if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
            });
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// The inner cast goes down from the shared_from_this() type to this class, and the outer one up to
// the delegate interface. A single static cast between those two unrelated bases would not
// compile.
void VELKWiFiSettingViewController::handleWiFiChanged() {
  velk::wifi_screens::showWiFiRestartWait(
      *this, std::static_pointer_cast<VELKWaitingExitDelegate>(
                 std::static_pointer_cast<VELKWiFiSettingViewController>(shared_from_this())));
}

void VELKWiFiSettingViewController::waitingExit(VELKWaitingViewController&) {
  velk::wifi_screens::endWiFiRestartWait(*this);
}
