// The WAN settings page: PPPoE, dynamic and static forms, tested and saved on
// the router, then the online test.
#include <cmath>

#include "api/encrypt_adapter.h"
#include "core/cgi_family.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/popup_presenter.h"
#include "wizard/rules/wizard_rules.h"
#include "wizard/wizard_parts.h"
#include "wizard/wizard_screens.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wizard::makeLabel;
using velk::wizard::wide;
namespace rules = velk::wizard_rules;

namespace {

// A tag says which form a start button belongs to. It travels from the button through onModify to
// setCurrentSetting and on to saveFailed, and is part of the button's accessibility identifier, as
// in wizard.go.1000.
constexpr int kTagPPPoE = 1000, kTagStatic = 1001, kTagDynamic = 1002;

// The options are set before doDefaultConfig runs. The hidden password state and the grey
// background come after it, so its defaults cannot replace them. Without a prefix the prefix label
// is not touched.
std::shared_ptr<CommonTextFiled> inputField(const Rect& frame, const std::string& placeholder, const std::string& prefix,
                                            bool secure) {
  auto field = make<CommonTextFiled>(frame);
  field->placeHolderStr = placeholder;
  field->isSecureMode = secure;
  field->attachErrIntroduce = false;
  if (!prefix.empty()) {
    field->prefixLabel()->setText(prefix);
    field->prefixLabel()->setTextColor(velk::wizard::inkColor());
  }
  field->doDefaultConfig();
  if (secure) field->setIsShowPsw(false);
  if (auto bg = field->bgImageView()) bg->setImage(Image::named("input box_gray").stretchable(5, 5));
  return field;
}

// Read afresh for each static save, so it follows a change of the current router. With no router
// or no LAN record both strings stay empty, known() is false, and the address rules that compare
// with the LAN have nothing to compare with.
rules::LanInfo currentLan() {
  rules::LanInfo lan;
  auto router = VELKRouterManager::manager().currentRouter();
  if (router && router->routerLanInfo) {
    lan.lanIp = router->routerLanInfo->lanIp;
    lan.lanMask = router->routerLanInfo->lanMask;
  }
  return lan;
}

}  // namespace

// Callbacks of this page hold this pointer and lock it when they run, so a late reply neither
// keeps the page alive nor reaches a destroyed one. It needs a page already owned by a shared
// pointer, so it cannot be called from the constructor or destructor.
std::weak_ptr<VELKRouterInitSettingViewController> VELKRouterInitSettingViewController::weakSelf() {
  return std::static_pointer_cast<VELKRouterInitSettingViewController>(shared_from_this());
}

void VELKRouterInitSettingViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  // The forms are built on the first appearance only, so typed values and the chosen segment
  // survive a return from a later page. The router's record, in contrast, is requested each time.
  if (!viewHasAdd) {
    buildForms();
    updateUIs();
  }
  viewHasAdd = true;
  requestCurrentSetting();
}

// Each form has its own button, and the tag captured here decides what is tested and saved. The
// chosen segment plays no part in that.
std::shared_ptr<Button> VELKRouterInitSettingViewController::goButton(double y, double width, int tag) {
  auto b = velk::wizard::primaryButton({27, y, width - 54, 44}, localizedString("开始上网"));
  b->setTag(tag);
  b->setAccessibilityIdentifier("wizard.go." + std::to_string(tag));
  auto weak = weakSelf();
  b->addTarget(this, [weak, tag](Control&) {
    if (auto s = weak.lock()) s->onModify(tag);
  }, TouchUpInside);
  return b;
}

std::shared_ptr<Button> VELKRouterInitSettingViewController::link(const Rect& frame, const std::string& text,
                                                                  TextAlignment align, bool forgot) {
  // An alignment other than left or right is treated as centred.
  const auto h = align == TextAlignment::Left    ? ContentHorizontalAlignment::Left
                 : align == TextAlignment::Right ? ContentHorizontalAlignment::Right
                                                 : ContentHorizontalAlignment::Center;
  auto b = velk::wizard::linkButton(frame, localizedString(text), 12, h);
  auto weak = weakSelf();
  b->addTarget(this, [weak, forgot](Control&) {
    // One builder serves both kinds of link: `forgot` opens the hotline pop-up, otherwise the link
    // skips to the Wi-Fi page.
    if (auto s = weak.lock()) forgot ? s->onForgot() : s->onIgnore();
  }, TouchUpInside);
  return b;
}

// Builds the segment control and all three forms, laid over each other in the same area. Nothing
// is hidden here: viewWillAppear calls updateUIs right afterwards to leave one form visible. A
// second call would add a second set of views, which viewHasAdd prevents.
void VELKRouterInitSettingViewController::buildForms() {
  const double W = view()->bounds().width();
  const Rect L = getRealLayoutFrameByIsInnerNavigationBar(false);
  auto self = std::static_pointer_cast<VELKRouterInitSettingViewController>(shared_from_this());

  // The order of the titles fixes the indexes 0 PPPoE, 1 dynamic and 2 static, on which updateUIs
  // and calcSelectIndex depend.
  segmentControl = SVExtendSegControl::initWithTitleArray(
      nlohmann::json::array({localizedString("宽带PPPoE"), localizedString("动态IP上网"), localizedString("静态IP上网")}));
  segmentControl->setFrame({27, view()->bounds().y() + 70, W - 54, 35});
  segmentControl->normalFont = Font::system(wide(12));
  segmentControl->hightlightFont = Font::system(wide(12));
  segmentControl->normalColor = velk::wizard::legible(Color::rgb(71, 138, 238));
  segmentControl->hightlightColor = Color::whiteColor();
  segmentControl->setSelectedIndexViewBgColor(Color::rgb(43, 108, 212));
  segmentControl->seperatorColor = Color::rgb(67, 135, 241);
  segmentControl->layer().borderWidth = 1;
  segmentControl->layer().borderColor = Color::rgb(67, 135, 241);
  segmentControl->layer().cornerRadius = 5;
  segmentControl->setBackgroundColor(Color::clear());
  // Selected before the target is attached, so this cannot lead to updateUIs while the forms do
  // not exist yet.
  segmentControl->setSelectedIndexAnimation(static_cast<unsigned long>(rules::calcSelectIndex(wan_type)), false);
  segmentControl->addTarget(self, &VELKRouterInitSettingViewController::segmentControlValueChange, ValueChanged);
  view()->addSubview(segmentControl);

  const double top = segmentControl->frame().maxY();
  // The forms fill the space from the segment control to the bottom of the layout frame. With the
  // control ending at 105 and the frame at 460 the height is 355, and if the frame ended at 100 it
  // would be 0 instead of -5.
  const Rect area{L.x(), top, L.width(), std::max(0.0, L.maxY() - top)};
  const double LW = L.width();

  // PPPoE.
  ppoeScrollView = make<ScrollView>(area);
  ppoeScrollView->setBackgroundColor(Color::clear());
  auto intro = makeLabel({27, 13, LW - 54, 0}, localizedString("设置完宽带帐号后，您的手机、电脑就可以上网了\n"), 12,
                         velk::wizard::inkColor(), TextAlignment::Left);
  intro->setNumberOfLines(0);
  // The label is made with height 0 and then measured at its real width. Rounding up keeps a
  // fraction of a point from cutting the last line, and the width given to sizeThatFits must stay
  // the same as the frame's.
  intro->setFrame({27, 13, LW - 54, std::ceil(intro->sizeThatFits({LW - 54, 1000}).height)});
  ppoeScrollView->addSubview(intro);
  ssidTextFiled = inputField({27, intro->frame().maxY() + 6, LW - 54, 44}, localizedString("宽带帐号"), "", false);
  ssidTextFiled->textFiled()->returnKeyType = ReturnKeyType::Next;
  // The page is the delegate so that textFieldShouldReturn can move from the account to the
  // password and then close the keyboard.
  ssidTextFiled->textFiled()->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  ssidTextFiled->textFiled()->setAccessibilityIdentifier("wizard.pppoeAccount");
  ppoeScrollView->addSubview(ssidTextFiled);
  wifiPswTextFiled = inputField({27, ssidTextFiled->frame().maxY() + 8, LW - 54, 44}, localizedString("宽带密码"), "", true);
  wifiPswTextFiled->textFiled()->returnKeyType = ReturnKeyType::Done;
  wifiPswTextFiled->textFiled()->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  wifiPswTextFiled->textFiled()->setAccessibilityIdentifier("wizard.pppoePassword");
  ppoeScrollView->addSubview(wifiPswTextFiled);
  const double linksY = wifiPswTextFiled->frame().maxY() + 12;
  // The two links share the row without overlapping: with LW 320 each is 133 wide, the left from
  // 27 to 160 and the right from 160 to 293.
  const double half = (LW - 54) / 2;
  ppoeScrollView->addSubview(link({27, linksY, half, 15}, "跳过，设置WiFi密码", TextAlignment::Left, false));
  ppoeScrollView->addSubview(link({27 + half, linksY, half, 15}, "忘记宽带帐号密码？", TextAlignment::Right, true));
  ppoeScrollView->addSubview(goButton(linksY + 15 + 22, W, kTagPPPoE));
  // Measured once all children are in place, so that on a low screen the start button can still be
  // scrolled into view.
  ppoeScrollView->setContentSize({LW, velk::wizard::lowestBottom(*ppoeScrollView) + 10});
  view()->addSubview(ppoeScrollView);

  // Static address.
  staticIpScrollView = make<ScrollView>(area);
  staticIpScrollView->setBackgroundColor(Color::clear());
  auto staticIntro = makeLabel({27, 13, LW - 54, 0}, localizedString("请输入宽带运营商给您的IP、子网掩码等信息"), 12,
                               velk::wizard::inkColor(), TextAlignment::Left);
  staticIntro->setNumberOfLines(0);
  staticIntro->setFrame({27, 13, LW - 54, std::ceil(staticIntro->sizeThatFits({LW - 54, 1000}).height)});
  staticIpScrollView->addSubview(staticIntro);
  staticTextFields.clear();
  // The position in this list is the field's index in staticTextFields. setCurrentSetting reads
  // the values by that index (0 address, 1 mask, 2 gateway, 3 and 4 DNS), so a reordering must be
  // made in both places.
  const char* prefixes[] = {"IP地址", "子网掩码", "网关", "首选DNS", "备选DNS"};
  double y = staticIntro->frame().maxY() + 9;
  for (int i = 0; i < 5; ++i) {
    auto field = inputField({27, y, LW - 54, 44}, "0.0.0.0", localizedString(prefixes[i]), false);
    field->textFiled()->keyboardType = KeyboardType::NumbersAndPunctuation;
    field->textFiled()->returnKeyType = i < 4 ? ReturnKeyType::Next : ReturnKeyType::Done;
    field->textFiled()->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
    field->textFiled()->setAccessibilityIdentifier("wizard.static." + std::to_string(i));
    staticIpScrollView->addSubview(field);
    staticTextFields.push_back(field);
    // A field height of 44 and a gap of 8.
    y += 52;
  }
  const double staticLinkY = staticTextFields.back()->frame().maxY() + 12;
  staticIpScrollView->addSubview(link({27, staticLinkY, W - 54, 15}, "跳过，设置WiFi密码", TextAlignment::Center, false));
  staticIpScrollView->addSubview(goButton(staticLinkY + 15 + (velk::uikit::isWideScreen() ? 37.95 : 33), W, kTagStatic));
  staticIpScrollView->setContentSize({LW, velk::wizard::lowestBottom(*staticIpScrollView) + 10});
  view()->addSubview(staticIpScrollView);

  // Dynamic address.
  dynamicView = make<View>(area);
  dynamicView->setBackgroundColor(Color::clear());
  auto dynIntro = makeLabel({27, 13, LW - 54, 0},
                            localizedString("动态IP一般适用于企业或公司内部网络，\n连上路由器后就可以直接上网了"), 12,
                            velk::wizard::inkColor());
  dynIntro->setNumberOfLines(0);
  // At least 34 high even when the measured text is lower, which also sets how far down the link
  // and the button begin.
  dynIntro->setFrame({27, 13, LW - 54, std::max(34.0, std::ceil(dynIntro->sizeThatFits({LW - 54, 1000}).height))});
  dynamicView->addSubview(dynIntro);
  const double dynLinkY = dynIntro->frame().maxY() + 12;
  dynamicView->addSubview(link({27, dynLinkY, W - 54, 15}, "跳过，设置WiFi密码", TextAlignment::Center, false));
  dynamicView->addSubview(goButton(dynLinkY + 15 + 45, W, kTagDynamic));
  view()->addSubview(dynamicView);

  // The handler belongs to the view, which the page owns. A shared pointer in it would form a
  // cycle, and the page would never be freed.
  std::weak_ptr<VELKRouterInitSettingViewController> weak = self;
  view()->addTapHandler([weak](View&) {
    if (auto s = weak.lock()) s->view()->endEditing(true);
  });
}

void VELKRouterInitSettingViewController::segmentControlValueChange() { updateUIs(); }

// Makes the forms' visibility follow the segment, so one form shows for each index from 0 to 2.
// Editing ends first, so the keyboard does not stay up for a field that is about to be hidden.
void VELKRouterInitSettingViewController::updateUIs() {
  view()->endEditing(true);
  const long index = segmentControl ? segmentControl->selectedIndex() : 0;
  if (ppoeScrollView) ppoeScrollView->setHidden(index != 0);
  if (dynamicView) dynamicView->setHidden(index != 1);
  if (staticIpScrollView) staticIpScrollView->setHidden(index != 2);
}

// Fetches the record that every save is built on. A failure is passed over silently here, because
// setCurrentSetting checks for the record and asks again when it is still absent.
void VELKRouterInitSettingViewController::requestCurrentSetting() {
  auto weak = weakSelf();
  velk::wizard::sendWizardCommand(
      velk::api::newCommand<VELKCGIGetWanConfigCommand>(), std::make_shared<VELKCGIGetWanConfigParser>(),
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        // Given a pointer, any_cast returns null for a result of another type instead of throwing,
        // so an unexpected reply leaves the record as it was.
        const auto* info = std::any_cast<std::shared_ptr<VELKCGIWanInfo>>(&result);
        if (s && info) s->updateSettings(*info);
      },
      [](const VELKErrorRef&) {});
}

void VELKRouterInitSettingViewController::updateSettings(const std::shared_ptr<VELKCGIWanInfo>& info) {
  // An empty reply does not erase a record received earlier.
  if (info) wanInfo = info;
}

void VELKRouterInitSettingViewController::onModify(int tag) { setCurrentSetting(tag); }

bool VELKRouterInitSettingViewController::textFieldShouldReturn(TextField& f) {
  // Fields are told apart by object identity, not by tag or text.
  if (ssidTextFiled && &f == ssidTextFiled->textFiled().get()) {
    wifiPswTextFiled->textFiled()->becomeFirstResponder();
  } else if (wifiPswTextFiled && &f == wifiPswTextFiled->textFiled().get()) {
    view()->endEditing(true);
  } else {
    // Writing i + 1 on the left avoids the unsigned wrap that size() - 1 would give for an empty
    // list. With five fields `i` runs from 0 to 3, so the last field is not matched and falls
    // through to closing the keyboard.
    for (std::size_t i = 0; i + 1 < staticTextFields.size(); ++i) {
      if (&f == staticTextFields[i]->textFiled().get()) {
        staticTextFields[i + 1]->textFiled()->becomeFirstResponder();
        return true;
      }
    }
    view()->endEditing(true);
  }
  return true;
}

// Tests the form named by `tag`, writes its values into the router's record and sends it. The
// record is changed before the router has accepted anything, so the earlier PPPoE or static part
// is kept and handed along for the failure handlers to put back.
void VELKRouterInitSettingViewController::setCurrentSetting(int tag) {
  // Without the router's record there is nothing to save on: the record is the
  // base of every save.
  if (!wanInfo) {
    ShowToast::showToast(*this, 1, localizedString("设置失败！"));
    // Asks for the record again, so that a later tap can succeed once the reply is in.
    requestCurrentSetting();
    return;
  }
  std::optional<VELKCGIPPOEInfo> previousPPPoE;
  std::optional<VELKCGIStaticInfo> previousStatic;
  if (tag == kTagPPPoE) {
    const std::string account = ssidTextFiled->textFiled()->text();
    const std::string password = wifiPswTextFiled->textFiled()->text();
    // The test comes before the first change to the record, so rejected input leaves it untouched.
    if (auto message = rules::checkPPPoE(account, password); !message.empty()) {
      ShowToast::showToast(*this, 1, message);
      return;
    }
    // connectTypeId has its own numbering, separate from the segment index: 2 for PPPoE, 1 for
    // static and 0 for dynamic.
    wanInfo->connectTypeId = 2;
    // Kept by value, so later changes to the record cannot alter it. If the record had no PPPoE
    // part, a default one is remembered, and that is what a failure puts back.
    previousPPPoE = wanInfo->PPOE ? *wanInfo->PPOE : VELKCGIPPOEInfo();
    // Starting from a copy of the earlier part keeps its other fields, and only the account and
    // password are replaced.
    auto copy = VELKCGIPPOEInfo::initWithSelf(*previousPPPoE);
    copy->user = account;
    copy->pass = password;
    wanInfo->PPOE = copy;
  } else if (tag == kTagStatic) {
    std::vector<std::string> values;
    for (const auto& f : staticTextFields) values.push_back(f->textFiled()->text());
    const std::vector<std::string> dns = {values[3], values[4]};
    if (auto message = rules::checkStaticSetting(values[0], values[1], values[2], dns, currentLan()); !message.empty()) {
      ShowToast::showToast(*this, 1, message);
      return;
    }
    wanInfo->connectTypeId = 1;
    previousStatic = wanInfo->Static ? *wanInfo->Static : VELKCGIStaticInfo();
    auto copy = VELKCGIStaticInfo::initWithSelf(*previousStatic);
    copy->ip = values[0];
    copy->mask = values[1];
    copy->gw = values[2];
    copy->dnsArr = dns;
    wanInfo->Static = copy;
  } else {
    // Dynamic addressing has no values of its own. The record's PPPoE and static parts stay as
    // they are, and there is nothing to put back after a failure.
    wanInfo->connectTypeId = 0;
  }
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  // Only the PPPoE form carries a password, so the other two are sent at once. For them the record
  // itself is sent, not a copy.
  if (tag != kTagPPPoE) return sendSave(wanInfo, tag, previousPPPoE, previousStatic);

  auto weak = weakSelf();
  // Holds the very record changed above. If a new reply replaces wanInfo in the meantime, the
  // callbacks still restore the one that was changed.
  auto info = wanInfo;
  VELKSBEncryptAdapter::getForceLocalEncryptData(
      {wanInfo->PPOE->pass},
      [weak, info, previousPPPoE](const std::vector<std::string>& encrypted) {
        auto s = weak.lock();
        if (!s) return;
        // Tested before front() is called, which is undefined on an empty list. An empty answer is
        // handled like a failure: the old PPPoE part returns and nothing is sent.
        if (encrypted.empty()) {
          info->PPOE = VELKCGIPPOEInfo::initWithSelf(*previousPPPoE);
          ShowToast::showToast(*s, 1, localizedString("设置失败！"));
          return;
        }
        // The record keeps the typed password; only what is sent is enciphered.
        auto sent = std::make_shared<VELKCGIWanInfo>(*info);
        // Copying the record copies only the pointer to its PPPoE part, so a separate part is
        // needed here. Otherwise the next line would put the enciphered password into the page's
        // own record too.
        sent->PPOE = VELKCGIPPOEInfo::initWithSelf(*info->PPOE);
        sent->PPOE->pass = encrypted.front();
        s->sendSave(sent, kTagPPPoE, previousPPPoE, std::nullopt);
      },
      [weak, info, previousPPPoE](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        info->PPOE = VELKCGIPPOEInfo::initWithSelf(*previousPPPoE);
        ShowToast::showToast(*s, 1, localizedString("设置失败！"));
      });
}

// Sends `info`, which for PPPoE is the copy with the enciphered password and not wanInfo. The
// earlier parts are only carried through to saveFailed. The online test opens from the success
// handler alone, so it never starts on settings the router has refused.
void VELKRouterInitSettingViewController::sendSave(const std::shared_ptr<VELKCGIWanInfo>& info, int tag,
                                                   std::optional<VELKCGIPPOEInfo> previousPPPoE,
                                                   std::optional<VELKCGIStaticInfo> previousStatic) {
  auto command = velk::api::newCommand<VELKCGISetWanConfigCommand>();
  command->wanInfo = info;
  auto weak = weakSelf();
  velk::wizard::sendWizardCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak, tag](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        s->segmentControl->setCurrentSetItemIndex(tag - kTagPPPoE);
        ShowToast::dismissToast(*s);
        s->showLoadingViewController();
      },
      [weak, tag, previousPPPoE, previousStatic](const VELKErrorRef& error) {
        if (auto s = weak.lock()) s->saveFailed(tag, previousPPPoE, previousStatic, error);
      });
}

// Undoes the change made in setCurrentSetting. A PPPoE failure goes to the common error handler,
// while static and dynamic ones show the plain failure text. For a dynamic save both earlier parts
// are empty, so the record's parts stay unchanged.
void VELKRouterInitSettingViewController::saveFailed(int tag, std::optional<VELKCGIPPOEInfo> previousPPPoE,
                                                     std::optional<VELKCGIStaticInfo> previousStatic,
                                                     const VELKErrorRef& error) {
  if (tag == kTagPPPoE) {
    if (wanInfo && previousPPPoE) wanInfo->PPOE = VELKCGIPPOEInfo::initWithSelf(*previousPPPoE);
    CommonHandleError::doCommonHandleForError(*this, error);
    return;
  }
  if (wanInfo && previousStatic) wanInfo->Static = VELKCGIStaticInfo::initWithSelf(*previousStatic);
  ShowToast::showToast(*this, 1, localizedString("设置失败！"));
}

void VELKRouterInitSettingViewController::showLoadingViewController() {
  auto page = std::make_shared<VELKRouterInitLoadingViewController>();
  // The error page's retry searches the navigation stack for a loading page with exactly this
  // type, so the two values must stay equal.
  page->loadingType = 1;
  // This is the segment index (0 PPPoE, 1 dynamic, 2 static), not the record's connectTypeId.
  page->wan_type = static_cast<int>(segmentControl ? segmentControl->selectedIndex() : 0);
  pushWizardPage(*this, page, false);
}

// Leaves without testing or saving anything typed in the forms.
void VELKRouterInitSettingViewController::onIgnore() {
  pushWizardPage(*this, std::make_shared<VELKRouterInitWiFiSettingViewController>(), false);
}

void VELKRouterInitSettingViewController::onForgot() {
  view()->endEditing(true);
  auto pop = std::make_shared<VELKRouterInitForgotPswViewController>();
  // The first cast gets from the shared base pointer back to this class, and the second goes from
  // there to the delegate interface. Both share ownership with the page's existing pointer.
  pop->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(
      std::static_pointer_cast<VELKRouterInitSettingViewController>(shared_from_this()));
  velk::uikit::PopupPresenter::setRemoveBackgroundEvent(*this, true);
  velk::uikit::PopupPresenter::presentPopupViewController(*this, pop, 1, true);
}
