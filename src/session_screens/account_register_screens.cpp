/*
 * Registers an Orb account by phone number over two screens, and provides the label whose linked
 * words can be tapped. The first screen checks phone and password, asks for an SMS code, and
 * pushes the second once the code is reported as sent. The second sends phone, password and typed
 * code, and on success saves the sign-in and binds the current router. Results arrive as
 * notifications, and observers of an earlier request are taken off before new ones are added, so
 * one result is not handled twice. If the service returns no ticket, the user is led back to sign
 * in by hand.
 */
#include <fstream>
#include <iterator>
#include <utility>

#include "account/dru_adapter.h"
#include "core/common_utility.h"
#include "core/data_persister.h"
#include "platform/paths.h"
#include "session/account.h"
#include "session/account_input_check.h"
#include "session/router_binder.h"
#include "session_screens/account_screen_parts.h"
#include "session_screens/account_screens.h"
#include "settings/about_view_controller.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"

namespace {

namespace aui = velk::account_ui;
using velk::ui::Color;
using velk::ui::Font;
using velk::ui::Rect;
using velk::ui::make;

// Neither text is opened as an address: they only name the tapped link, and linkTapped compares
// them with what addLink was given.
constexpr const char* kUsageAgreementLink = "USAGEMENT-AGREEMENT://";
constexpr const char* kPrivacyAgreementLink = "PRIVACY-AGREEMENT://";

// Gives an empty text when the message is missing or is not a string, so callers need no checks of
// their own.
std::string msgOfRegNotification(const velk::Notification& n) {
  if (!n.userInfo.is_object()) return "";
  const auto& msg = n.userInfo.value("msg", nlohmann::json());
  return msg.is_string() ? msg.get<std::string>() : std::string();
}

// Each value replaces the first "%@" still present, so "%@\n%@" with "Sent to" and "123" gives
// "Sent to", a line break and "123". A value without a placeholder left is dropped. The search
// restarts at the beginning, so the first value must not contain "%@" itself.
std::string formatWith(std::string format, const std::string& first, const std::string& second) {
  for (const std::string* value : {&first, &second})
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, *value);
  return format;
}

// The UTF-16 range of `part` inside `whole` (the first occurrence); none when absent.
std::optional<velk::ui::TextRange> utf16RangeOf(const std::string& whole, const std::string& part) {
  // An empty text would be found at 0 and give a range of length zero.
  if (part.empty()) return std::nullopt;
  auto at = whole.find(part);
  if (at == std::string::npos) return std::nullopt;
  // find counts bytes, while the label's ranges count UTF-16 units, so the text before the match
  // is measured again. In "验证 code" the word "code" starts at byte 7 but at unit 3.
  return velk::ui::TextRange{velk::ui::utf16::length(std::string_view(whole).substr(0, at)), velk::ui::utf16::length(part)};
}

// Asks for a registration SMS code on a screen: a refusal is shown, else the
// progress toast until the first of the two results; `sent` runs on success.
void requestRegistrationSmsCode(VELKBaseViewController& screen, const std::string& phone, std::function<void()> sent) {
  auto refusal = VELKAccountManager::shareInstance().requestRegSmsCode(phone);
  if (refusal) return void(ShowToast::showToast(screen, 1, *refusal));
  ShowToast::showToastAutoDismiss(screen, 2, aui::text("send request in progress"), false);
  // The handlers keep this plain pointer, so the screen must outlive its observers; `sent` is held
  // by them too, and callers capture the screen weakly in it.
  VELKBaseViewController* self = &screen;
  auto stop = [self] {
    self->removeObserverForName(kNotificationDruSmsCodeOk, nullptr);
    self->removeObserverForName(kNotificationDruSmsCodeNg, nullptr);
  };
  // Takes off what an earlier request left behind; otherwise a second press would add another pair
  // and `sent` would run twice for one code.
  stop();
  self->addObserverForName(kNotificationDruSmsCodeOk, nullptr, velk::OperationQueue(),
                           [self, stop, sent](const velk::Notification&) {
                             ShowToast::dismissToast(*self);
                             // The observers must go before `sent` runs. The registration screen
                             // pushes the code screen there and stays in the stack below it; still
                             // observing, it would push another one at the next resend.
                             stop();
                             if (sent) sent();
                           });
  self->addObserverForName(kNotificationDruSmsCodeNg, nullptr, velk::OperationQueue(),
                           [self, stop](const velk::Notification& n) {
                             ShowToast::showToast(*self, 1, msgOfRegNotification(n));
                             stop();
                           });
}

std::string statementText(const std::string& resource) {
  auto path = velk::paths::resource(resource, "txt");
  // A missing resource gives an empty text, and so does a file that cannot be opened, because the
  // stream then yields no characters.
  if (!path) return "";
  std::ifstream in(*path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void pushStatement(velk::ui::ViewController& from, const std::string& titleKey, const std::string& resource) {
  auto page = std::make_shared<VELKLicenseAgreementsViewController>();
  page->setTitle(aui::text(titleKey));
  page->statements = statementText(resource);
  if (auto nav = from.navigationController()) nav->pushViewController(page, true);
}

}  // namespace

// ---- VELKLinkLabel --------------------------------------------------------------------------------------------

void VELKLinkLabel::addLink(velk::ui::TextRange range, const std::string& url, const Color& color) {
  // The range counts UTF-16 units of the label's text, so the text must be set before links are
  // added. The new colour goes onto the attributed text already there, which keeps the colours of
  // earlier links.
  links_.push_back({range, url});
  velk::ui::AttributedString styled = attributedText().value_or(velk::ui::AttributedString(text()));
  styled.addAttributes(range, velk::ui::TextAttributes{std::nullopt, color, std::nullopt, std::nullopt});
  setAttributedText(styled);
}

// The boxes of the drawn characters, laid out as the label draws them: lines
// centred vertically in the bounds, each line placed by the alignment.
std::vector<VELKLinkLabel::Box> VELKLinkLabel::characterBoxes() const {
  // Touches are matched against these boxes, so the positions here have to follow the label's own
  // drawing. For a text 15 high in bounds 30 high, the first line starts at floor(7.5) = 7.
  std::vector<Box> boxes;
  const std::string& all = text();
  auto lay = textLayout();
  Rect b = bounds();
  const double pitch = font().lineHeight() + lineSpacing();
  const double top = b.y() + std::floor((b.height() - lay.size.height) / 2);
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < lay.lines.size(); ++i) {
    const std::string& line = lay.lines[i];
    // Lines come without their place in the text, so each is searched for from the end of the one
    // before. If "ab ab" breaks into two lines "ab", the first is found at 0 and the second,
    // searched from 2, at 3. Searching from 0 would give both the same offsets.
    std::size_t at = line.empty() ? cursor : all.find(line, cursor);
    if (at == std::string::npos) break;  // a shortened last line: its characters are not all drawn
    double x = b.x();
    double width = velk::ui::text::width(line, font());
    if (textAlignment() == velk::ui::TextAlignment::Center) x = b.midX() - width / 2;
    else if (textAlignment() == velk::ui::TextAlignment::Right) x = b.maxX() - width;
    std::size_t offset = velk::ui::utf16::length(std::string_view(all).substr(0, at));
    for (char32_t c : velk::ui::utf16::codePoints(line)) {
      double w = velk::ui::text::charWidth(c, font());
      boxes.push_back({offset, Rect{x, top + pitch * static_cast<double>(i), w, font().lineHeight()}});
      x += w;
      // Offsets count UTF-16 units, and a character above 0xFFFF takes two; counting one would
      // shift the links after it.
      offset += c > 0xFFFF ? 2 : 1;
    }
    cursor = at + line.size();
  }
  return boxes;
}

std::optional<std::size_t> VELKLinkLabel::characterIndexAt(velk::ui::Point p) const {
  for (const auto& box : characterBoxes())
    if (box.rect.contains(p)) return box.offset;
  return std::nullopt;
}

// Returns an empty rectangle for an offset without a box, such as a character that is not drawn or
// the second unit of a pair.
Rect VELKLinkLabel::rectOfCharacter(std::size_t offset) const {
  for (const auto& box : characterBoxes())
    if (box.offset == offset) return box.rect;
  return {};
}

bool VELKLinkLabel::touchesBegan(velk::ui::Point local) {
  pressed_ = characterIndexAt(local);
  return true;
}

void VELKLinkLabel::touchesEnded(velk::ui::Point local, bool inside) {
  // Taking the pressed character also clears it, so a touch cannot be paired with an earlier
  // press. A press or release beside the text finds no character and opens nothing.
  auto down = std::exchange(pressed_, std::nullopt);
  if (!inside || !down) return;
  auto up = characterIndexAt(local);
  if (!up) return;
  for (const auto& link : links_) {
    // Press and release must both fall within the same link, though not on the same character. The
    // end is exclusive: a link at 5 with length 4 takes the characters 5 to 8.
    if (*up >= link.range.location && *up < link.range.end() && *down >= link.range.location && *down < link.range.end()) {
      if (onLinkTapped) onLinkTapped(link.url);
      return;
    }
  }
}

// ---- VELKRemoteAccountRegViewController -----------------------------------------------------------------------

void VELKRemoteAccountRegViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), aui::text("reg the Orb account")});
  auto self = std::static_pointer_cast<VELKRemoteAccountRegViewController>(shared_from_this());
  std::weak_ptr<velk::ui::TextFieldDelegate> delegate = self;
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  auto scroll = make<velk::ui::ScrollView>(area);
  scroll->setBackgroundColor(Color::clear());
  view()->addSubview(scroll);
  const double W = area.width(), top = 10;

  accountField = aui::makeInputRow({Rect{0, top, W, 54}, "icon_user_login_bind", aui::text("placeholder for phone number"),
                                    "", false, velk::ui::ReturnKeyType::Next, "regPhone"},
                                   delegate);
  accountField->textFiled()->keyboardType = velk::ui::KeyboardType::NumberPad;
  scroll->addSubview(accountField);
  pswField = aui::makeInputRow({Rect{0, top + 54, W, 54}, "icon_psw_login_bind", aui::text("placeholder for set password"),
                                "", true, velk::ui::ReturnKeyType::Done, "regPassword"},
                               delegate);
  scroll->addSubview(pswField);
  aui::addHairline(*scroll, top);
  aui::addHairline(*scroll, top + 54);
  aui::addHairline(*scroll, top + 108 - 0.5);

  loginBtn = make<VELKLongButton>(Rect{15, top + 108 + 27, W - 30, 44});
  loginBtn->doDefaultConfig();
  loginBtn->setTitle(aui::text("register"));
  loginBtn->setAccessibilityIdentifier("regSubmit");
  loginBtn->addTarget(self, &VELKRemoteAccountRegViewController::showReg, velk::ui::TouchUpInside);
  scroll->addSubview(loginBtn);

  agreementLabel = make<VELKLinkLabel>(Rect{0, loginBtn->frame().maxY() + 15, W, 30});
  agreementLabel->setTextAlignment(velk::ui::TextAlignment::Center);
  agreementLabel->setFont(Font::system(aui::fontSize(12)));
  agreementLabel->setTextColor(aui::secondaryColor());
  agreementLabel->setBackgroundColor(Color::clear());
  agreementLabel->setNumberOfLines(0);
  agreementLabel->setAccessibilityIdentifier("regAgreement");
  agreementLabel->setUserInteractionEnabled(true);
  const std::string tip1 = aui::text("tip1 for reg"), tip2 = aui::text("tip2 for reg"), andText = aui::text("and"),
                    privacy = aui::text("pravicy items");
  const std::string line = tip1 + tip2 + andText + privacy;
  // Set before the links, whose ranges are positions in this joined text. With lengths 4, 5, 1 and
  // 6 for its four parts, the usage link starts at 4 with length 5 and the privacy link at 4 + 5 +
  // 1 = 10 with length 6.
  agreementLabel->setText(line);
  using velk::ui::utf16::length;
  agreementLabel->addLink({length(tip1), length(tip2)}, kUsageAgreementLink, aui::linkColor());
  agreementLabel->addLink({length(tip1) + length(tip2) + length(andText), length(privacy)}, kPrivacyAgreementLink,
                          aui::linkColor());
  std::weak_ptr<VELKRemoteAccountRegViewController> weak = self;
  agreementLabel->onLinkTapped = [weak](const std::string& url) {
    if (auto s = weak.lock()) s->linkTapped(url);
  };
  scroll->addSubview(agreementLabel);
  scroll->setContentSize({W, std::max(area.height(), agreementLabel->frame().maxY() + 20)});
}

bool VELKRemoteAccountRegViewController::textFieldShouldReturn(velk::ui::TextField& f) {
  if (accountField && &f == accountField->textFiled().get()) pswField->textFiled()->becomeFirstResponder();
  else if (pswField && &f == pswField->textFiled().get()) showReg();
  return true;
}

void VELKRemoteAccountRegViewController::showReg() {
  const std::string phone = accountField->textFiled()->text();
  // Both checks return the message to show, and an empty one means the input is accepted. The
  // phone number is checked first, so only one message appears at a time.
  if (std::string message = VELKCommonUtility::checkPhoneNum(phone); !message.empty())
    return void(ShowToast::showToast(*this, 1, message));
  if (std::string message = VELKUserCenterUtility::checkPswValid(pswField->textFiled()->text()); !message.empty())
    return void(ShowToast::showToast(*this, 1, message));
  // Only the phone number goes out here; the password waits until the code has been typed on the
  // next screen.
  requestSmsCode(phone);
}

void VELKRemoteAccountRegViewController::requestSmsCode(const std::string& phone) {
  std::weak_ptr<VELKRemoteAccountRegViewController> weak =
      std::static_pointer_cast<VELKRemoteAccountRegViewController>(shared_from_this());
  requestRegistrationSmsCode(*this, phone, [weak] {
    if (auto s = weak.lock()) s->sendSmsCodeOK();
  });
}

void VELKRemoteAccountRegViewController::sendSmsCodeOK() {
  auto next = std::make_shared<VELKRemoteAccountSmsCodeVerificationViewController>();
  // Both values are set before the push, because the next screen's viewDidLoad builds its
  // introduction from account.
  next->account = accountField->textFiled()->text();
  next->psw = pswField->textFiled()->text();
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}

void VELKRemoteAccountRegViewController::linkTapped(const std::string& url) {
  if (url == kUsageAgreementLink) openAgreement();
  else if (url == kPrivacyAgreementLink) openPrivacy();
}

void VELKRemoteAccountRegViewController::openAgreement() {
  pushStatement(*this, "marl copyright protocal", "LicenseAgreements");
}

void VELKRemoteAccountRegViewController::openPrivacy() {
  pushStatement(*this, "Orbrouter privacy statments", "PrivacyStatements");
}

// ---- VELKRemoteAccountSmsCodeVerificationViewController ------------------------------------------------------

void VELKRemoteAccountSmsCodeVerificationViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), aui::text("fill the sms code")});
  auto self = std::static_pointer_cast<VELKRemoteAccountSmsCodeVerificationViewController>(shared_from_this());
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  auto scroll = make<velk::ui::ScrollView>(area);
  scroll->setBackgroundColor(Color::clear());
  view()->addSubview(scroll);
  const double W = area.width();

  introduceLabel = make<velk::ui::Label>(Rect{0, 10, W, 70});
  introduceLabel->setTextAlignment(velk::ui::TextAlignment::Center);
  introduceLabel->setNumberOfLines(0);
  introduceLabel->setBackgroundColor(Color::clear());
  introduceLabel->setFont(Font::system(aui::fontSize(15)));
  introduceLabel->setTextColor(aui::mainColor());
  const std::string intro = formatWith("%@\n%@", aui::text("introduce - sms code verification"), account);
  velk::ui::AttributedString styled(intro);
  // Coloured only if the introduction contains these words in the current language; otherwise the
  // text stays plain.
  if (auto r = utf16RangeOf(intro, aui::text("sms verification code")))
    styled.addAttributes(*r, velk::ui::TextAttributes{std::nullopt, aui::linkColor(), std::nullopt, std::nullopt});
  if (!account.empty()) {
    // The number is the last part of the introduction, so its range is counted back from the end:
    // 31 units with a number of 11 give a start of 20. Changing the format so that text follows
    // the number would make the wrong part bold.
    velk::ui::TextRange phone{velk::ui::utf16::length(intro) - velk::ui::utf16::length(account),
                              velk::ui::utf16::length(account)};
    styled.addAttributes(phone, velk::ui::TextAttributes{Font::boldSystem(aui::fontSize(18)), std::nullopt,
                                                         std::nullopt, std::nullopt});
  }
  introduceLabel->setAttributedText(styled);
  scroll->addSubview(introduceLabel);

  // The introduction ends at 80, so the input covers 100 to 140, the verify button 160 to 200 and
  // the resend button 220 to 260.
  const double y = introduceLabel->frame().maxY() + 20;
  inputFiled = aui::makeInputRow({Rect{0, y, W, 40}, "", aui::text("please input verification code"), "", false,
                                  velk::ui::ReturnKeyType::Done, "smsCode"},
                                 std::weak_ptr<velk::ui::TextFieldDelegate>(self));
  inputFiled->textFiled()->keyboardType = velk::ui::KeyboardType::NumberPad;
  scroll->addSubview(inputFiled);
  aui::addHairline(*scroll, y);
  aui::addHairline(*scroll, y + 40 - 0.5);

  verifyBtn = make<VELKLongButton>(Rect{15, y + 40 + 20, W - 30, 40});
  verifyBtn->doDefaultConfig();
  verifyBtn->setTitle(aui::text("verification"));
  verifyBtn->setAccessibilityIdentifier("smsVerify");
  verifyBtn->addTarget(self, &VELKRemoteAccountSmsCodeVerificationViewController::onSubmitReg, velk::ui::TouchUpInside);
  scroll->addSubview(verifyBtn);

  resendBtn = make<velk::ui::Button>(Rect{40, verifyBtn->frame().maxY() + 20, W - 80, 40});
  resendBtn->setTitle(aui::text("resend verification code"));
  resendBtn->setTitleColor(aui::linkColor());
  resendBtn->setTitleColor(aui::linkColor().withAlpha(0.5), velk::ui::StateDisabled);
  resendBtn->setTitleFont(Font::system(aui::fontSize(15)));
  resendBtn->setBackgroundColor(Color::clear());
  resendBtn->setAccessibilityIdentifier("smsResend");
  resendBtn->addTarget(self, &VELKRemoteAccountSmsCodeVerificationViewController::resendSmsCode, velk::ui::TouchUpInside);
  scroll->addSubview(resendBtn);
  scroll->setContentSize({W, std::max(area.height(), resendBtn->frame().maxY() + 20)});

  // A code has just been sent.
  sendSmsCodeOK();
}

bool VELKRemoteAccountSmsCodeVerificationViewController::textFieldShouldReturn(velk::ui::TextField& f) {
  if (inputFiled && &f == inputFiled->textFiled().get()) onSubmitReg();
  return true;
}

void VELKRemoteAccountSmsCodeVerificationViewController::sendSmsCodeOK() {
  // A countdown still running has to stop first; otherwise two would lower retainingTime side by
  // side and the button would come back too early.
  if (countDown_) countDown_->invalidate();
  retainingTime = kResendSeconds;
  updateTimeout();
}

// Shows the remaining seconds, lowers them and calls itself again a second later. Starting from 3,
// the title shows 3, 2 and 1 for a second each, and the call that finds 0 enables the button. The
// call in sendSmsCodeOK does the first step at once, so the button is disabled without delay.
void VELKRemoteAccountSmsCodeVerificationViewController::updateTimeout() {
  const std::string resend = aui::text("resend verification code");
  if (retainingTime != 0) {
    resendBtn->setEnabled(false);
    resendBtn->setTitle(std::string(resend).append(" （").append(std::to_string(retainingTime)).append("s）"),
                       velk::ui::StateDisabled);
    --retainingTime;
    std::weak_ptr<VELKRemoteAccountSmsCodeVerificationViewController> weak =
        std::static_pointer_cast<VELKRemoteAccountSmsCodeVerificationViewController>(shared_from_this());
    // The weak pointer lets the screen go during a countdown; the pending call then does nothing
    // and no other follows.
    countDown_ = velk::RunLoop::main().postAfter(1, [weak] {
      if (auto s = weak.lock()) s->updateTimeout();
    });
    return;
  }
  countDown_.reset();
  resendBtn->setEnabled(true);
  resendBtn->setTitle(resend, velk::ui::StateNormal);
}

void VELKRemoteAccountSmsCodeVerificationViewController::onSubmitReg() {
  const std::string code = inputFiled->textFiled()->text();
  if (code.empty()) return void(ShowToast::showToast(*this, 1, aui::text("please input verification code")));
  submitPhoneReg(account, code, psw);
}

void VELKRemoteAccountSmsCodeVerificationViewController::submitPhoneReg(const std::string& phone,
                                                                        const std::string& smsCode,
                                                                        const std::string& password) {
  // A returned text means the request was refused at once: the observers are then left alone and
  // the number is not saved. Otherwise the result comes by notification.
  auto refusal = VELKAccountManager::shareInstance().regUsingPhoneNumber(phone, password, smsCode);
  if (refusal) return void(ShowToast::showToast(*this, 1, *refusal));
  ShowToast::showToastAutoDismiss(*this, 2, aui::text("send request in progress"), false);
  removeObserverForName(kNotificationDruPhoneRegOk, nullptr);
  removeObserverForName(kNotificationDruPhoneRegNg, nullptr);
  addObserverForName(kNotificationDruPhoneRegOk, nullptr, velk::OperationQueue(),
                     [this](const velk::Notification& n) { phoneRegResultOK(n); });
  addObserverForName(kNotificationDruPhoneRegNg, nullptr, velk::OperationQueue(),
                     [this](const velk::Notification& n) { phoneRegResultNG(n); });
  // The sign-in screen fills its account field from this name when it loads. It is saved once the
  // request is accepted, before the result is known.
  VELKDataPersister::sharedInstance().saveLastOrbAccountName(phone);
}

void VELKRemoteAccountSmsCodeVerificationViewController::phoneRegResultOK(const velk::Notification& n) {
  removeObserverForName(kNotificationDruPhoneRegOk, nullptr);
  removeObserverForName(kNotificationDruPhoneRegNg, nullptr);
  const auto data = n.userInfo.is_object() ? n.userInfo.value("data", nlohmann::json()) : nlohmann::json();
  // This local account is the new sign-in and hides the member of the same name, which holds the
  // phone number.
  auto account = VELKAccount::initWithDictionary(data);
  if (!account->qt()) {
    // The account was made but the service handed no ticket with it: there
    // is nothing to sign in with. The person signs in with the new account.
    return signInAfterRegistration();
  }
  auto& accounts = VELKAccountManager::shareInstance();
  if (!accounts.setCurrentAccountIfSaved(account)) {
    // The account was made, but this phone cannot keep its sign-in: the
    // person signs in with it once the phone can. The sign-in saved before
    // stays as it was.
    return void(ShowToast::showToast(*this, 1, aui::text("account can not be saved")));
  }
  std::weak_ptr<VELKRemoteAccountSmsCodeVerificationViewController> weak =
      std::static_pointer_cast<VELKRemoteAccountSmsCodeVerificationViewController>(shared_from_this());
  // Binds once, without the repeated attempts of the sign-in screen. The account just saved is
  // handed over directly, and success leaves the flow.
  VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(
      account,
      [weak](std::nullptr_t) {
        if (auto s = weak.lock()) s->completeReg();
      },
      [weak](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        // The screen stays open with the error shown, and the saved sign-in is taken back. The
        // registration itself stands, so the account can still be used to sign in.
        CommonHandleError::doCommonHandleForError(*s, error);
        VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
      });
}

void VELKRemoteAccountSmsCodeVerificationViewController::phoneRegResultNG(const velk::Notification& n) {
  const std::string msg = msgOfRegNotification(n);
  // Without a text nothing is said, and the progress toast goes.
  if (msg.empty()) ShowToast::dismissToast(*this);
  else ShowToast::showToast(*this, 1, msg);
  removeObserverForName(kNotificationDruPhoneRegOk, nullptr);
  removeObserverForName(kNotificationDruPhoneRegNg, nullptr);
}

void VELKRemoteAccountSmsCodeVerificationViewController::resendSmsCode() { requestSmsCode(account); }

void VELKRemoteAccountSmsCodeVerificationViewController::requestSmsCode(const std::string& phone) {
  std::weak_ptr<VELKRemoteAccountSmsCodeVerificationViewController> weak =
      std::static_pointer_cast<VELKRemoteAccountSmsCodeVerificationViewController>(shared_from_this());
  // Success restarts the countdown through sendSmsCodeOK. After a refusal or failure the resend
  // button stays enabled, so another request can be made at once.
  requestRegistrationSmsCode(*this, phone, [weak] {
    if (auto s = weak.lock()) s->sendSmsCodeOK();
  });
}

void VELKRemoteAccountSmsCodeVerificationViewController::signInAfterRegistration() {
  // The progress toast belongs to this screen, which is about to go. The loop below has no break,
  // so with several sign-in screens in the stack the one nearest the top is taken.
  ShowToast::dismissToast(*this);
  const std::string done = aui::text("ok to reg, please sign in");
  auto nav = navigationController();
  std::shared_ptr<VELKRemoteAccountLoginViewController> login;
  if (nav)
    for (const auto& vc : nav->viewControllers())
      if (auto l = std::dynamic_pointer_cast<VELKRemoteAccountLoginViewController>(vc)) login = l;
  if (!login) {
    // No sign-in screen is there to carry the message and this one leaves, so the toast is
    // attached to the window.
    ShowToast::showToastAttachToWindow(*this, 1, done, true);
    return showHomeViewContoller();
  }
  // Back to the sign-in screen, with the new account's number in place.
  if (login->accountField) login->accountField->textFiled()->setText(account);
  // login can only have been found through nav, so nav is not null here. The message goes on the
  // sign-in screen, because this one is being popped.
  nav->popToViewController(login, true);
  ShowToast::showToast(*login, 1, done);
}

void VELKRemoteAccountSmsCodeVerificationViewController::completeReg() { showHomeViewContoller(); }

void VELKRemoteAccountSmsCodeVerificationViewController::showHomeViewContoller() { aui::leaveFlow(*this); }
