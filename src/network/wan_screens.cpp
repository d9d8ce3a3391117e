/*
 * Shows how the router reaches the internet (PPPoE, static or dynamic address) and lets the user
 * change it. The chooser reads the record, deciphers its PPPoE password, marks the card of the
 * current mode and hands its record to the form it opens. A save checks the input, puts a fresh
 * settings part into that record, enciphers the password if there is one and sends the record; a
 * failure puts the earlier part back. Modes are numbered 0 dynamic, 1 static, 2 PPPoE, but
 * segments run 0 PPPoE, 1 static, 2 dynamic, and save tags are the segment index plus 1000.
 */
#include "network/wan_screens.h"

#include "api/encrypt_adapter.h"
#include "core/service.h"
#include "network/rules/wan_address_checks.h"
#include "network/screen_parts.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/router_check.h"

using namespace velk::ui;
using velk::localizedString;

namespace {

using velk::network::parts::kKeyIndexLength;
using velk::network::parts::recordOf;
using velk::network::parts::wide;
const Color kWanInk = velk::network::parts::inkColor();
const Color kWanHint = velk::network::parts::hintColor();
const Color kWanIntro = Color::rgb(128, 128, 128);
const Color kWanDescGrey = Color::rgb(120, 120, 120);

// Gives an empty value when no router is current or its LAN data has not been loaded, so callers
// need no null test.
velk::network::WanLan currentWanLan() {
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router || !router->routerLanInfo) return {};
  return {router->routerLanInfo->lanIp, router->routerLanInfo->lanMask};
}

// Reads the WAN configuration and deciphers its PPPoE password; `done` gets
// the record, `failed` the error.
void readWanConfig(std::function<void(std::shared_ptr<VELKCGIWanInfo>)> done, std::function<void(VELKErrorRef)> failed) {
  // `failed` is handed to both the read and the decipher call, so an error in either step reaches
  // the caller the same way.
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIGetWanConfigCommand>(), std::make_shared<VELKCGIGetWanConfigParser>(),
      [done, failed](const VELKResult& result) {
        auto wan = recordOf<VELKCGIWanInfo>(result);
        // A successful reply that holds no WAN record is reported as a router error, which spares
        // `done` a null test.
        if (!wan) return failed(VELKSBEncryptAdapter::routerExceptionError());
        // An empty PPPoE part stands in for an absent one, so the password lines below can use it
        // without a test.
        if (!wan->PPOE) wan->PPOE = std::make_shared<VELKCGIPPOEInfo>();
        // A password shorter than the key index can't be deciphered. It is cleared, so the user
        // sees an empty field, and `done` runs at once without a second request. A length equal to
        // the limit still goes on to be deciphered.
        if (wan->PPOE->pass.size() < kKeyIndexLength) {
          wan->PPOE->pass.clear();
          return done(wan);
        }
        // The callback holds the record by shared pointer, which keeps it alive until the plain
        // text arrives and is written into it.
        VELKSBEncryptAdapter::getDecryptData(
            {wan->PPOE->pass},
            [wan, done](const std::vector<std::string>& plain) {
              if (!plain.empty()) wan->PPOE->pass = plain.front();
              done(wan);
            },
            failed);
      },
      failed);
}

std::shared_ptr<ImageView> separator(const Rect& frame) {
  auto line = make<ImageView>(frame);
  line->setImage(Image::named("seperator_line"));
  return line;
}

// The label wraps over as many lines as it needs. Callers that don't know the height pass 0,
// measure with sizeThatFits and then set the frame; the chooser's header sets the line count back
// to 1.
std::shared_ptr<Label> hintLabel(const Rect& frame, const std::string& text, double size) {
  auto l = make<Label>(frame);
  l->setText(text);
  l->setFont(Font::system(wide(size)));
  l->setTextColor(kWanHint);
  l->setNumberOfLines(0);
  l->setLineBreakMode(LineBreakMode::WordWrap);
  l->setBackgroundColor(Color::clear());
  return l;
}

}  // namespace

// ---- card -----------------------------------------------------------------------------

VELKNetworkCard::VELKNetworkCard(const Rect& frame) : Button(frame) { shareInit(); }

// Subviews are stacked in the order they are added, so the background has to come first or it
// would cover the icon and text. Most frames start empty and get their values in layoutSubviews.
void VELKNetworkCard::shareInit() {
  container_ = make<View>(bounds());
  // The container covers the whole button. With touches turned off, a tap falls through to the
  // button itself and fires its target.
  container_->setUserInteractionEnabled(false);
  container_->setBackgroundColor(Color::clear());
  addSubview(container_);
  background_ = make<ImageView>(bounds());
  container_->addSubview(background_);
  icon_ = make<ImageView>(Rect{});
  container_->addSubview(icon_);
  title_ = make<Label>(Rect{});
  title_->setFont(Font::system(wide(16)));
  title_->setTextColor(kWanInk);
  container_->addSubview(title_);
  introduce_ = make<Label>(Rect{});
  introduce_->setFont(Font::system(wide(12)));
  introduce_->setTextColor(kWanIntro);
  introduce_->setNumberOfLines(0);
  introduce_->setLineBreakMode(LineBreakMode::WordWrap);
  container_->addSubview(introduce_);
  check_ = make<ImageView>(Rect{});
  check_->setImage(Image::named("networksetting_select"));
  container_->addSubview(check_);
  arrow_ = make<ImageView>(Rect{});
  arrow_->setImage(Image::named("settings_arrows"));
  container_->addSubview(arrow_);
  // Gives the card its unselected background and hides the check mark, neither of which is set
  // above.
  setSelect(false);
}

// A null model clears `info` but leaves the old icon and text in place. Code that reads `info`
// later must therefore test it, as updateUI and gotoDetail do.
void VELKNetworkCard::bindModel(const std::shared_ptr<VELKNetworkCardInfo>& model) {
  info = model;
  if (!model) return;
  icon_->setImage(model->icon);
  // Title and description share one label: the whole text gets the title style, then the tail is
  // restyled. The range counts UTF-16 units, not bytes: "自动上网" with "(动态IP)" gives start 4 and
  // length 6, where UTF-8 bytes would give 12 and 10.
  AttributedString text(model->titile + model->desc, TextAttributes{Font::system(wide(16)), kWanInk, {}, {}});
  const std::size_t titleLength = velk::ui::utf16::length(model->titile);
  text.addAttributes({titleLength, velk::ui::utf16::length(model->desc)},
                     TextAttributes{Font::system(wide(14)), kWanDescGrey, {}, {}});
  title_->setAttributedText(text);
  introduce_->setText(model->introduce);
  // New text changes the measured heights, so the frames have to be worked out again.
  setNeedsLayout();
}

void VELKNetworkCard::setSelect(bool selected) {
  selected_ = selected;
  check_->setHidden(!selected);
  // The insets keep a 16-unit border of the image unstretched, so the corners hold their shape at
  // any card size.
  background_->setImage(Image::named(selected ? "network_setting_select_bg" : "network_setting_unselect_bg")
                            .resizable(EdgeInsets{16, 16, 16, 16}));
}

// Works inward from both edges, and the text takes what is left. For a 296 by 110 card on a narrow
// screen the icon is at x 8 and 50 wide, the arrow at 274, the check at 249, and the text runs
// from 68 with width 176.
void VELKNetworkCard::layoutSubviews() {
  Button::layoutSubviews();
  const Rect b = bounds();
  container_->setFrame(b);
  background_->setFrame(b);
  const double iconSize = velk::uikit::isWideScreen() ? 57.5 : 50;
  const double left = velk::uikit::isWideScreen() ? 9 : 8;
  icon_->setFrame({left, (b.height() - iconSize) / 2, iconSize, iconSize});
  arrow_->setFrame({b.width() - 8 - 14, (b.height() - 12) / 2, 8, 12});
  check_->setFrame({arrow_->frame().x() - 5 - 20, (b.height() - 20) / 2, 20, 20});
  const double textLeft = icon_->frame().maxX() + 10;
  // Room for the check mark is set aside even while it is hidden, so selecting a card doesn't wrap
  // its text anew.
  const double textWidth = check_->frame().x() - 5 - textLeft;
  const double titleH = title_->sizeThatFits({textWidth, 100}).height;
  const double introH = introduce_->sizeThatFits({textWidth, 200}).height;
  // Centres title, gap and introduction as one block. Heights of 20 and 30 in a 110 card give (110
  // - 20 - 5 - 30) / 2 = 27.5.
  const double top = (b.height() - titleH - 5 - introH) / 2;
  title_->setFrame({textLeft, top, textWidth, titleH});
  introduce_->setFrame({textLeft, top + titleH + 5, textWidth, introH});
}

// ---- chooser --------------------------------------------------------------------------

void VELKNetworkCardSettingViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("宽带上网帐号与密码设置")});
  const Rect content = getRealLayoutFrameByIsInnerNavigationBar(false);
  auto header = hintLabel({12, content.y() + 21, content.width() - 24, wide(16)},
                          localizedString("您可以选择所需的宽带上网方式"), 13);
  header->setNumberOfLines(1);
  view()->addSubview(header);
  // Has to run before the loop below, which makes one card for each entry of cardsInfo.
  createCardItems();
  const double height = velk::uikit::isWideScreen() ? 126 : 110;
  // The gap grows with the screen height: 480 gives 10, 720 gives 15.
  const double gap = screen::bounds().height() / 480 * 10;
  double y = header->frame().maxY() + (velk::uikit::isWideScreen() ? 11.5 : 10);
  auto self = std::static_pointer_cast<VELKNetworkCardSettingViewController>(shared_from_this());
  for (const auto& model : cardsInfo) {
    auto card = make<VELKNetworkCard>(Rect{12, y, content.width() - 24, height});
    card->bindModel(model);
    card->addTarget(self, &VELKNetworkCardSettingViewController::gotoDetail, TouchUpInside);
    card->setAccessibilityIdentifier("wan.card." + std::to_string(model->type));
    view()->addSubview(card);
    // Kept so that updateUI can later move the selection among the cards.
    cardsView.push_back(card);
    y += height + gap;
  }
  // Comes last because the reply marks a card through cardsView, which must be filled by then.
  requestCurrentSetting();
}

void VELKNetworkCardSettingViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // Applies the held record again on each appearance, so changes a form made to that same record
  // show up on return. Before the first read the record is null and the call does nothing.
  updateSettings(wanInfo);
}

void VELKNetworkCardSettingViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

void VELKNetworkCardSettingViewController::createCardItems() {
  // Starting from an empty list keeps a second call from doubling the cards.
  cardsInfo.clear();
  struct Row {
    int type;
    const char* icon;
    const char* title;
    const char* desc;
    const char* introduce;
  };
  // Row order is display order and differs from the mode number, so PPPoE comes first although its
  // type is 2. Later code matches cards by `type`, not by position, so rows can be moved freely.
  const Row rows[] = {
      {2, "ppoe_setting", "宽带拨号上网", "(PPPoE)",
       "输入宽带运营商给您的上网帐号及密码。如果忘记了，可以打电话给宽带运营商找回"},
      {0, "dynamic_setting", "自动上网", "(动态IP)", "一般适用于企业或公司内部网络，连上路由器后就可以直接上网了"},
      {1, "static_setting", "手动上网", "(静态IP)",
       "输入宽带运营商给您的IP，子网掩码等信息。如果忘记了，可以打电话给宽带运营商找回"},
  };
  for (const Row& r : rows) {
    auto info = std::make_shared<VELKNetworkCardInfo>();
    info->type = r.type;
    info->icon = Image::named(r.icon);
    info->titile = localizedString(r.title);
    info->desc = localizedString(r.desc);
    info->introduce = localizedString(r.introduce);
    cardsInfo.push_back(info);
  }
}

void VELKNetworkCardSettingViewController::requestCurrentSetting() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  ShowToast::showToastAutoDismiss(*this, 2, localizedString("is loading the network setting"), false);
  // The request holds the screen weakly: if the user leaves before the reply, the screen can be
  // freed and the reply is dropped.
  std::weak_ptr<VELKNetworkCardSettingViewController> weak =
      std::static_pointer_cast<VELKNetworkCardSettingViewController>(shared_from_this());
  readWanConfig(
      [weak](std::shared_ptr<VELKCGIWanInfo> wan) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self, 0.5);
        self->updateSettings(wan);
      },
      [weak](VELKErrorRef error) {
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// Stores just the settings part of the mode in effect; the other two keep what they had, which is
// null at first. With type 2, for example, ppoeInfo is set and a static form may be opened with no
// staticInfo.
void VELKNetworkCardSettingViewController::updateSettings(const std::shared_ptr<VELKCGIWanInfo>& info) {
  if (!info) return;
  wanInfo = info;
  const int type = info->getConnectType();
  if (type == 0) dhcpInfo = info->DHCP;
  if (type == 1) staticInfo = info->Static;
  if (type == 2) ppoeInfo = info->PPOE;
  updateUI(type);
}

void VELKNetworkCardSettingViewController::updateUI(int type) {
  // Every card is set, not just the matching one, so the old mark goes away. A type that no card
  // has leaves all of them unselected.
  for (const auto& card : cardsView) card->setSelect(card->info && card->info->type == type);
}

void VELKNetworkCardSettingViewController::gotoDetail(Control& control) {
  // The handler receives a general Control, so the cast finds the card again; anything else, or a
  // card without a model, is ignored.
  auto* card = dynamic_cast<VELKNetworkCard*>(&control);
  if (!card || !card->info) return;
  switch (card->info->type) {
    case 0: return gotoDynamic(card->info->titile);
    case 1: return gotoStatic(card->info->titile);
    case 2: return gotoPPPoe(card->info->titile);
    default: return;
  }
}

// Everything is set before the push, because the form reads `type`, `name` and its settings part
// when its view loads. The form gets pointers to the chooser's own objects, not copies, so it must
// replace a part rather than edit it if the old values are to survive a failed save.
void VELKNetworkCardSettingViewController::gotoForm(int type, const std::string& title) {
  auto form = std::make_shared<VELKNetworkCardSettingDetailViewController>();
  form->type = type;
  if (type == 2) form->ppoeInfo = ppoeInfo;
  if (type == 1) form->staticInfo = staticInfo;
  if (type == 0) form->dhcpInfo = dhcpInfo;
  form->wanInfo = wanInfo;
  form->name = title;
  if (auto nav = navigationController()) nav->pushViewController(form, true);
}

void VELKNetworkCardSettingViewController::gotoPPPoe(const std::string& title) { gotoForm(2, title); }
void VELKNetworkCardSettingViewController::gotoStatic(const std::string& title) { gotoForm(1, title); }
void VELKNetworkCardSettingViewController::gotoDynamic(const std::string& title) { gotoForm(0, title); }

// ---- form -----------------------------------------------------------------------------

Rect VELKNetworkSettingViewController::viewFrame() {
  Rect content = getRealLayoutFrameByIsInnerNavigationBar(false);
  // Leaves the top 55 units to the segment strip. A content area at y 64 with height 416 gives a
  // form at y 119 with height 361.
  return {content.x(), content.y() + 55, content.width(), content.height() - 55};
}

// The tag tells setCurrentSetting which mode to save: 1000 PPPoE, 1001 static, 1002 dynamic.
// sendWan subtracts 1000 to get the segment, so the tags must follow the segment order.
std::shared_ptr<Button> VELKNetworkSettingViewController::makeSaveButton(const Rect& frame, int tag) {
  auto button = make<Button>(frame);
  button->setTitle(localizedString("YES"));
  button->setTitleColor(velk::uikit::accentColor());
  button->setTitleFont(Font::system(wide(16)));
  button->setBackgroundColor(Color::whiteColor());
  button->setTag(tag);
  auto self = std::static_pointer_cast<VELKNetworkSettingViewController>(shared_from_this());
  button->addTarget(self, &VELKNetworkSettingViewController::onModify, TouchUpInside);
  button->setAccessibilityIdentifier("wan.save." + std::to_string(tag));
  saveButtons.push_back(button);
  return button;
}

void VELKNetworkSettingViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("modify the network setting")});
  const Rect content = getRealLayoutFrameByIsInnerNavigationBar(false);
  headerView = make<View>(Rect{content.x(), content.y(), content.width(), 55});
  headerView->setBackgroundColor(Color::whiteColor());
  // The order of these titles fixes the segment indexes that updateUIs, updateSettings and the
  // save tags count on.
  segmentControl = SVExtendSegControl::initWithTitleArray(nlohmann::json::array(
      {localizedString("width-band PPPoE"), localizedString("static ip"), localizedString("dynamic ip")}));
  segmentControl->setFrame({12, 10, content.width() - 24, 35});
  segmentControl->currentSetItemColor = velk::uikit::accentColor();
  auto self = std::static_pointer_cast<VELKNetworkSettingViewController>(shared_from_this());
  segmentControl->addTarget(self, &VELKNetworkSettingViewController::segmentControlValueChange, ValueChanged);
  headerView->addSubview(segmentControl);
  view()->addSubview(headerView);
  // All three mode views must exist before updateUIs, which hides or shows each of them without a
  // null test.
  createPPoEView();
  createStaticIpView();
  createDynamicIpView();
  updateUIs();
  requestCurrentSetting();
}

void VELKNetworkSettingViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

namespace {

std::shared_ptr<CommonTextFiled> formField(const Rect& frame, const std::string& prefix, const std::string& placeholder,
                                           bool secure, const std::shared_ptr<TextFieldDelegate>& delegate) {
  auto field = make<CommonTextFiled>(frame);
  field->placeHolderStr = placeholder;
  field->isSecureMode = secure;
  field->attachErrIntroduce = false;
  // The caption is set first: the layout leaves room for it.
  field->prefixLabel()->setText(prefix);
  field->doDefaultConfig();
  // Starts with the password masked; this follows doDefaultConfig so that the default setup can't
  // override it.
  if (secure) field->setIsShowPsw(false);
  field->prefixLabel()->setTextColor(kWanInk);
  field->setBackgroundColor(Color::whiteColor());
  if (auto bg = field->bgImageView()) bg->setImage(Image());
  field->textFiled()->setDelegate(delegate);
  return field;
}

}  // namespace

void VELKNetworkSettingViewController::createPPoEView() {
  const Rect f = viewFrame();
  ppoeScrollView = make<ScrollView>(f);
  ppoeScrollView->setBackgroundColor(Color::clear());
  const double w = f.width();
  auto intro = hintLabel({12, 12, w - 24, 0}, localizedString("introduce-modify account and psw"), 12);
  // The label was made with height 0; its real height depends on the wrapped text, and the fields
  // below are placed from its lower edge.
  intro->setFrame({12, 12, w - 24, intro->sizeThatFits({w - 24, 200}).height});
  ppoeScrollView->addSubview(intro);
  const double h = velk::uikit::isWideScreen() ? 62.1 : 54;
  double y = intro->frame().maxY() + 9;
  auto self = std::static_pointer_cast<VELKNetworkSettingViewController>(shared_from_this());
  auto delegate = std::static_pointer_cast<TextFieldDelegate>(self);
  ssidTextFiled = formField({0, y, w, h}, localizedString("width band name"),
                            localizedString("please input width band name"), false, delegate);
  ssidTextFiled->textFiled()->returnKeyType = ReturnKeyType::Next;
  ssidTextFiled->textFiled()->setAccessibilityIdentifier("wan.pppoe.user");
  ppoeScrollView->addSubview(separator({0, y, w, 0.5}));
  ppoeScrollView->addSubview(ssidTextFiled);
  y += h;
  wifiPswTextFiled = formField({0, y, w, h}, localizedString("width band psw"),
                               localizedString("please input width band psw"), true, delegate);
  wifiPswTextFiled->textFiled()->returnKeyType = ReturnKeyType::Done;
  wifiPswTextFiled->textFiled()->setAccessibilityIdentifier("wan.pppoe.pass");
  ppoeScrollView->addSubview(separator({0, y, w, 0.5}));
  ppoeScrollView->addSubview(wifiPswTextFiled);
  y += h;
  ppoeScrollView->addSubview(separator({0, y, w, 0.5}));
  y += velk::uikit::isWideScreen() ? 37.95 : 33;
  ppoeScrollView->addSubview(separator({0, y, w, 0.5}));
  ppoeScrollView->addSubview(makeSaveButton({0, y, w, 54}, 1000));
  ppoeScrollView->addSubview(separator({0, y + 54, w, 0.5}));
  // y is the top of the save button here, so 64 covers its height of 54 and 10 of space beneath.
  ppoeScrollView->setContentSize({w, y + 64});
  view()->addSubview(ppoeScrollView);
}

void VELKNetworkSettingViewController::createStaticIpView() {
  const Rect f = viewFrame();
  staticIpScrollView = make<ScrollView>(f);
  staticIpScrollView->setBackgroundColor(Color::clear());
  const double w = f.width();
  auto intro = hintLabel({12, 12, w - 24, 0}, localizedString("introduce-modify ip"), 12);
  intro->setFrame({12, 12, w - 24, intro->sizeThatFits({w - 24, 200}).height});
  staticIpScrollView->addSubview(intro);
  double y = intro->frame().maxY() + 9;
  auto self = std::static_pointer_cast<VELKNetworkSettingViewController>(shared_from_this());
  auto delegate = std::static_pointer_cast<TextFieldDelegate>(self);
  // The other methods find these fields by position, so a rebuild must start from an empty list.
  staticTextFields.clear();
  int index = 0;
  // The order is a contract: 0 address, 1 mask, 2 gateway, 3 and 4 DNS. updateStaticInfo fills and
  // setCurrentSetting reads the fields by these numbers.
  for (const char* key : {"IP address", "mask address", "network door", "first DNS", "backup DNS"}) {
    auto field = formField({0, y, w, 54}, localizedString(key), "0.0.0.0", false, delegate);
    field->textFiled()->keyboardType = KeyboardType::DecimalPad;
    field->textFiled()->setAccessibilityIdentifier("wan.static." + std::to_string(index++));
    staticIpScrollView->addSubview(separator({0, y, w, 0.5}));
    staticIpScrollView->addSubview(field);
    staticTextFields.push_back(field);
    y += 54;
  }
  staticIpScrollView->addSubview(separator({0, y, w, 0.5}));
  y += velk::uikit::isWideScreen() ? 37.95 : 33;
  staticIpScrollView->addSubview(makeSaveButton({0, y, w, 54}, 1001));
  staticIpScrollView->setContentSize({w, y + 54 + 10});
  view()->addSubview(staticIpScrollView);
}

void VELKNetworkSettingViewController::createDynamicIpView() {
  const Rect f = viewFrame();
  dynamicView = make<View>(f);
  dynamicView->setBackgroundColor(Color::clear());
  // The label is at least 130 high, and the save button is placed right under it.
  auto label = hintLabel({12, 0, f.width() - 24, std::max(130.0, wide(130))}, localizedString("auto get ip info"), 16);
  label->setTextAlignment(TextAlignment::Center);
  dynamicView->addSubview(label);
  dynamicView->addSubview(makeSaveButton({0, label->frame().maxY(), f.width(), 54}, 1002));
  view()->addSubview(dynamicView);
}

void VELKNetworkSettingViewController::updateUIs() {
  // Editing ends before the views are switched, so the keyboard doesn't stay with a field that is
  // about to be hidden. Done after the focus call at the end, it would take the focus away again.
  view()->endEditing(true);
  const long index = segmentControl ? segmentControl->selectedIndex() : 0;
  ppoeScrollView->setHidden(index != 0);
  staticIpScrollView->setHidden(index != 1);
  dynamicView->setHidden(index != 2);
  if (index == 1 && !staticTextFields.empty()) staticTextFields.front()->textFiled()->becomeFirstResponder();
}

void VELKNetworkSettingViewController::segmentControlValueChange() { updateUIs(); }

void VELKNetworkSettingViewController::requestCurrentSetting() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  ShowToast::showToastAutoDismiss(*this, 2, localizedString("is loading the network setting"), false);
  std::weak_ptr<VELKNetworkSettingViewController> weak =
      std::static_pointer_cast<VELKNetworkSettingViewController>(shared_from_this());
  readWanConfig(
      [weak](std::shared_ptr<VELKCGIWanInfo> wan) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self, 0.5);
        self->updateSettings(wan);
      },
      [weak](VELKErrorRef error) {
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

void VELKNetworkSettingViewController::updateSettings(const std::shared_ptr<VELKCGIWanInfo>& info) {
  if (!info) return;
  wanInfo = info;
  // Translates the mode into a segment: 2 becomes 0, 1 stays 1, and 0 or any unknown mode falls to
  // 2, the dynamic page, which has no fields to fill.
  int index = 2;
  switch (info->getConnectType()) {
    case 1:
      updateStaticInfo(info->Static);
      index = 1;
      break;
    case 2:
      updatePPOE(info->PPOE);
      index = 0;
      break;
    default:
      break;
  }
  // Two separate indexes: the selected one decides which page updateUIs shows, while the
  // current-set one marks the saved mode and is moved again by sendWan after a successful save.
  segmentControl->setSelectedIndex(index);
  segmentControl->setCurrentSetItemIndex(static_cast<int>(index));
  updateUIs();
}

void VELKNetworkSettingViewController::updatePPOE(const std::shared_ptr<VELKCGIPPOEInfo>& info) {
  // Null settings empty both fields, unlike updateStaticInfo, which leaves its fields alone on
  // null.
  ssidTextFiled->textFiled()->setText(info ? info->user : "");
  wifiPswTextFiled->textFiled()->setText(info ? info->pass : "");
}

void VELKNetworkSettingViewController::updateStaticInfo(const std::shared_ptr<VELKCGIStaticInfo>& info) {
  if (!info) return;
  std::vector<std::string> values = {info->ip, info->mask, info->gw};
  values.insert(values.end(), info->dnsArr.begin(), info->dnsArr.end());
  // Stops at the shorter of the two lists. Two DNS entries make five values and fill each field,
  // one fills fields 0 to 3, and entries past the fifth value are not shown.
  for (std::size_t i = 0; i < values.size() && i < staticTextFields.size(); ++i)
    staticTextFields[i]->textFiled()->setText(values[i]);
}

void VELKNetworkSettingViewController::onModify(Control& button) {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto router = VELKRouterManager::manager().currentRouter();
  // A router known to be reached remotely is refused before any input is read or the record is
  // touched.
  if (router && !router->isLocalMode) {
    ShowToast::showToast(*this, 1, localizedString("本功能不支持远程修改"));
    return;
  }
  setCurrentSetting(button.tag());
}

void VELKNetworkSettingViewController::setCurrentSetting(int tag) {
  // Without the record the chooser read there is nothing to change: the
  // save refuses rather than write settings nobody chose.
  if (!wanInfo) {
    ShowToast::showToast(*this, 1, "修改失败！");
    return;
  }
  // These keep the replaced part for rollBack; they stay null for modes that don't replace it.
  std::shared_ptr<VELKCGIPPOEInfo> prevPPOE;
  std::shared_ptr<VELKCGIStaticInfo> prevStatic;
  std::string plain;
  if (tag == 1000) {
    const std::string account = ssidTextFiled->textFiled()->text();
    plain = wifiPswTextFiled->textFiled()->text();
    const std::string message = velk::network::checkPPPoEInput(account, plain);
    // The check comes before the first write to wanInfo, so refused input leaves the shared record
    // as it was.
    if (!message.empty()) {
      ShowToast::showToast(*this, 1, message);
      return;
    }
    prevPPOE = wanInfo->PPOE;
    // The new values go into a separate object made from the old one, so prevPPOE stays unchanged
    // and can be put back if the save fails.
    auto next = prevPPOE ? VELKCGIPPOEInfo::initWithSelf(*prevPPOE) : std::make_shared<VELKCGIPPOEInfo>();
    next->user = account;
    next->pass = plain;
    wanInfo->connectTypeId = 2;
    wanInfo->PPOE = next;
  } else if (tag == 1001) {
    // Reads by position with no bounds test, so it depends on createStaticIpView having made all
    // five fields.
    auto text = [&](std::size_t i) { return staticTextFields[i]->textFiled()->text(); };
    auto next = wanInfo->Static ? VELKCGIStaticInfo::initWithSelf(*wanInfo->Static) : std::make_shared<VELKCGIStaticInfo>();
    next->ip = text(0);
    next->mask = text(1);
    next->gw = text(2);
    next->dnsArr = velk::network::staticDnsList(text(3), text(4));
    // The router's LAN address and mask go into the check along with the WAN values.
    const std::string message =
        velk::network::checkStaticSetting(next->ip, next->mask, next->gw, next->dnsArr, currentWanLan());
    if (!message.empty()) {
      ShowToast::showToast(*this, 1, message);
      return;
    }
    prevStatic = wanInfo->Static;
    wanInfo->connectTypeId = 1;
    wanInfo->Static = next;
  } else if (tag == 1002) {
    // Dynamic mode has no input to check and no part to replace; the mode number is the whole
    // change.
    wanInfo->connectTypeId = 0;
  } else {
    return;
  }
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  // PPPoE is the one mode with a password to encipher; the other two are sent right away.
  if (tag != 1000) return sendWan(tag, plain, prevPPOE, prevStatic);

  std::weak_ptr<VELKNetworkSettingViewController> weak =
      std::static_pointer_cast<VELKNetworkSettingViewController>(shared_from_this());
  // Holds the part built by this save, so the enciphered text is written there even if
  // wanInfo->PPOE has been pointed elsewhere by the time the reply comes.
  auto record = wanInfo->PPOE;
  VELKSBEncryptAdapter::getEncryptData(
      {plain},
      [weak, record, plain, prevPPOE](const std::vector<std::string>& sealed) {
        auto self = weak.lock();
        if (!self) return;
        if (sealed.empty()) {
          // Nothing was sent: the shared record goes back to what the router has.
          self->rollBack(1000, prevPPOE, nullptr);
          ShowToast::showToast(*self, 1, "修改失败！");
          return;
        }
        // The part held the plain password until now; it is swapped for the enciphered one just
        // before sending, and sendWan puts the plain text back on success.
        record->pass = sealed.front();
        self->sendWan(1000, plain, prevPPOE, nullptr);
      },
      [weak, prevPPOE](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        self->rollBack(1000, prevPPOE, nullptr);
        CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// Undoes what setCurrentSetting did to the shared record. The tag picks the part to restore, which
// may be null if there was none before; tag 1002 replaced no part. The mode number written for the
// save is dropped for -1 in each case.
void VELKNetworkSettingViewController::rollBack(int tag, const std::shared_ptr<VELKCGIPPOEInfo>& prevPPOE,
                                                const std::shared_ptr<VELKCGIStaticInfo>& prevStatic) {
  if (!wanInfo) return;
  if (tag == 1000) wanInfo->PPOE = prevPPOE;
  if (tag == 1001) wanInfo->Static = prevStatic;
  wanInfo->connectTypeId = -1;
}

void VELKNetworkSettingViewController::sendWan(int tag, const std::string& plainPass,
                                               const std::shared_ptr<VELKCGIPPOEInfo>& prevPPOE,
                                               const std::shared_ptr<VELKCGIStaticInfo>& prevStatic) {
  auto command = velk::api::newCommand<VELKCGISetWanConfigCommand>();
  command->wanInfo = wanInfo;
  auto self = std::static_pointer_cast<VELKNetworkSettingViewController>(shared_from_this());
  // The callbacks keep the form until they have run.
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [self, tag, plainPass](const VELKResult&) {
        // The tag minus 1000 is the segment: a static save, tag 1001, marks segment 1.
        if (self->segmentControl) self->segmentControl->setCurrentSetItemIndex(tag - 1000);
        // The record still holds the enciphered password that was sent. The plain one goes back in
        // so that screens sharing the record show readable text.
        if (tag == 1000 && self->wanInfo && self->wanInfo->PPOE) self->wanInfo->PPOE->pass = plainPass;
        ShowToast::dismissToast(*self);
        // Attached to the window rather than to this view, since the next line leaves the screen
        // and the message should outlast it.
        ShowToast::showToastAttachToWindow(*self, 0, localizedString("modification is ok"), true);
        self->leftNavItemPressed();
      },
      [self, tag, prevPPOE, prevStatic](const VELKErrorRef& error) {
        // The record is restored before the error is handled, so whatever the handler triggers
        // already sees the earlier settings.
        self->rollBack(tag, prevPPOE, prevStatic);
        CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// ---- per-mode form --------------------------------------------------------------------

void VELKNetworkCardSettingDetailViewController::viewDidLoad() {
  // The base call builds the three mode views and the header, which updateDetailUI then uses
  // without null tests.
  VELKNetworkSettingViewController::viewDidLoad();
  updateDetailUI(type);
}

void VELKNetworkCardSettingDetailViewController::updateDetailUI(int mode) {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), name});
  // The mode is fixed by the card that was tapped, so the segment strip is hidden and the shown
  // page later takes over its space.
  headerView->setHidden(true);
  const Rect whole = getRealLayoutFrameByIsInnerNavigationBar(false);
  std::shared_ptr<View> shown;
  if (mode == 0) shown = dynamicView;
  if (mode == 1) shown = staticIpScrollView;
  if (mode == 2) shown = ppoeScrollView;
  // An unknown mode ends here, before any page is hidden or moved.
  if (!shown) return;
  // The list turns the differing view types into one pointer type, so each can be compared with
  // `shown` and all but that one are hidden.
  for (const auto& v : std::vector<std::shared_ptr<View>>{dynamicView, staticIpScrollView, ppoeScrollView})
    v->setHidden(v != shown);
  // viewFrame had left 55 units for the strip; the full content area closes that gap.
  shown->setFrame(whole);
  // Fills the page from the part the chooser passed on. That part can be null when the router runs
  // in another mode, in which case the PPPoE fields are emptied and the static ones left
  // untouched.
  if (mode == 0) updateDynamicInfo(dhcpInfo);
  if (mode == 1) updateStaticInfo(staticInfo);
  if (mode == 2) updatePPOE(ppoeInfo);
}
