/*
 * Draws a do-not-disturb screen with three selectable cards and keeps the chosen quiet window per
 * router. Loading the view builds the cards, then reads the current router's stored type to decide
 * which one is marked. A tap passes permission, sign-in and token checks before the window goes to
 * the cloud, and only the success reply changes the selection and writes the local file. The cards
 * hold no choice of their own: the controller's selectedInfo is the shared state, and its type is
 * matched against each card's type to set the marks.
 */
#include "push/push_msg_screen.h"

#include <cmath>

#include "api/cloud_account.h"
#include "core/service.h"
#include "platform/remote_notifications.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "session/push_msg_file.h"
#include "session/security_data_persister.h"
#include "uikit/alert.h"
#include "uikit/app_jumper.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"

using namespace velk::ui;
using velk::localizedString;

using velk::uikit::wide;

// Gives one line such as "type 2 2200-0800" for the night card.
std::string VELKPushMsgCardInfo::description() const {
  return "type " + std::to_string(type) + " " + startTime + "-" + endTime;
}

// ---- the card -----------------------------------------------------------------------------------------

VELKPushMsgCard::VELKPushMsgCard(const Rect& frame) : Button(frame, ButtonType::Custom) { shareInit(); }

// The container takes no touches, so they reach the button itself instead of the views laid over
// it. Most frames start empty because layoutSubviews computes them. The closing setSelect(false)
// needs background and checkView to exist already.
void VELKPushMsgCard::shareInit() {
  container = make<View>(bounds());
  container->setUserInteractionEnabled(false);
  addSubview(container);
  background = make<ImageView>(bounds());
  container->addSubview(background);
  iconView = make<ImageView>(Rect{});
  container->addSubview(iconView);
  titleLabel = make<Label>(Rect{});
  titleLabel->setNumberOfLines(0);
  titleLabel->setFont(Font::system(wide(16)));
  titleLabel->setTextColor(Color::rgb(68, 68, 68));
  container->addSubview(titleLabel);
  introduceLabel = make<Label>(Rect{});
  introduceLabel->setNumberOfLines(0);
  introduceLabel->setFont(Font::system(wide(12)));
  introduceLabel->setTextColor(Color::rgb(102, 102, 102));
  container->addSubview(introduceLabel);
  checkView = make<ImageView>(Rect{});
  checkView->setImage(Image::named("networksetting_select"));
  container->addSubview(checkView);
  arrowView = make<ImageView>(Rect{});
  arrowView->setImage(Image::named("settings_arrows"));
  container->addSubview(arrowView);
  setSelect(false);
}

// A null info is stored but leaves the views showing what they had. The info is shared with the
// controller's list, and a tap reads it back through info().
void VELKPushMsgCard::bindModel(const VELKPushMsgCardInfoRef& info) {
  info_ = info;
  if (!info) return;
  iconView->setImage(Image::named(info->icon));
  TextAttributes whole;
  whole.font = titleLabel->font();
  whole.color = titleLabel->textColor();
  AttributedString title(info->titile + info->desc, whole);
  if (!info->desc.empty()) {
    TextAttributes light;
    light.font = Font::system(14);
    light.color = Color::rgb(110, 110, 110);
    // The range counts UTF-16 units, not bytes: a two-character Chinese title with a
    // five-character desc gives {2, 5}, although the title takes six bytes in UTF-8. The cards
    // built on this screen leave desc empty and skip this step.
    title.addAttributes({utf16::length(info->titile), utf16::length(info->desc)}, light);
  }
  titleLabel->setAttributedText(title);
  introduceLabel->setText(info->introduce);
  // Text heights decide the vertical positions, so new text needs a new layout pass.
  setNeedsLayout();
}

// Changes only the look of this card; clearing the others is the work of updateSettingsWithType.
void VELKPushMsgCard::setSelect(bool selected) {
  selected_ = selected;
  background->setImage(Image::named(selected ? "network_setting_select_bg" : "network_setting_unselect_bg").stretchable(16, 16));
  checkView->setHidden(!selected);
}

// Works inwards from both edges: icon on the left, arrow then check mark on the right, and the
// text gets what remains. With a width of 351, left 8, gap 8, icon 50 and a check image 20 wide,
// arrowX is 327, the check starts at 302, textX is 66 and textW is 231. Space for the check is
// kept even while it is hidden, so selecting a card does not rewrap its text.
void VELKPushMsgCard::layoutSubviews() {
  Button::layoutSubviews();
  const Rect b = bounds();
  container->setFrame(b);
  background->setFrame(container->bounds());
  const double icon = wide(50), left = velk::uikit::isWideScreen() ? 9 : 8, gap = wide(8);
  iconView->setFrame({left, std::floor((b.height() - icon) / 2), icon, icon});
  const double arrowX = b.width() - (gap + left) - 8;
  arrowView->setFrame({arrowX, std::floor((b.height() - 12) / 2), 8, 12});
  const Size check = checkView->image().size();
  checkView->setFrame({arrowX - 5 - check.width, std::floor((b.height() - check.height) / 2), check.width, check.height});
  const double textX = left + icon + gap;
  const double textW = std::max(0.0, checkView->frame().minX() - 5 - textX);
  const Size t = titleLabel->sizeThatFits({textW, 0});
  const Size i = introduceLabel->sizeThatFits({textW, 0});
  // Centres title, 5-point gap and introduction as one block: heights 20 and 30 in a card of 110
  // give floor(55 / 2) = 27, with the introduction at 52.
  const double top = std::floor((b.height() - (t.height + 5 + i.height)) / 2);
  titleLabel->setFrame({textX, top, textW, t.height});
  introduceLabel->setFrame({textX, top + t.height + 5, textW, i.height});
}

// ---- the screen ---------------------------------------------------------------------------------------

void VELKPushMsgManageViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupDefaultSubViews();
}

void VELKPushMsgManageViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // Marks the card again from memory without rereading the file. selectedInfo is still null when
  // the router check stopped getCurrentSetting.
  if (selectedInfo) updateSettingsWithType(selectedInfo->type);
}

void VELKPushMsgManageViewController::createCardItems() {
  auto card = [](const char* icon, const char* title, const char* intro, std::int32_t type, const char* start,
                 const char* end) {
    auto info = std::make_shared<VELKPushMsgCardInfo>();
    info->icon = icon;
    info->titile = localizedString(title);
    info->introduce = localizedString(intro);
    info->type = type;
    info->startTime = localizedString(start);
    info->endTime = localizedString(end);
    return info;
  };
  // The type numbers are written to the stored file and compared on reading, so renumbering would
  // make existing files mark another card. Type 3 is also the default in getCurrentSetting. The
  // night window starts later than it ends because it runs past midnight.
  cardsInfo = {
      card("push_msg_on", "开启", "开启后，Tarnwik将不会给您推送相关消息", 1, "0000", "2359"),
      card("push_msg_night", "只在夜间开启", "如果设置为\"只在夜间开启\"，则只在22:00到次日08:00期间生效", 2, "2200", "0800"),
      card("push_msg_off", "关闭", "关闭后，Tarnwik将给您推送相关消息", 3, "0000", "0000"),
  };
}

void VELKPushMsgManageViewController::setupDefaultSubViews() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("推送消息免打扰设置")});
  const Rect content = getRealLayoutFrameByIsInnerNavigationBar(false);
  auto tip = make<Label>(Rect{12, content.minY() + 21, content.width() - 24, 16});
  tip->setFont(Font::system(13));
  tip->setTextColor(Color::rgb(102, 102, 102));
  tip->setText(localizedString("您可以选择您需要的推送信息免打扰模式"));
  view()->addSubview(tip);
  createCardItems();
  const double height = velk::uikit::isWideScreen() ? 126 : 110;
  double y = tip->frame().maxY() + wide(10);
  // The view owns the card and the card owns its tap handler, so strong captures here would form a
  // cycle. shared_from_this also requires that a shared_ptr already owns the controller when its
  // view loads.
  std::weak_ptr<VELKPushMsgManageViewController> weak =
      std::static_pointer_cast<VELKPushMsgManageViewController>(shared_from_this());
  for (const auto& info : cardsInfo) {
    auto card = make<VELKPushMsgCard>(Rect{12, y, content.width() - 24, height});
    card->bindModel(info);
    card->setAccessibilityIdentifier("pushMsgMode" + std::to_string(info->type));
    std::weak_ptr<VELKPushMsgCard> weakCard = card;
    card->addTarget(this, [weak, weakCard](Control&) {
      auto self = weak.lock();
      auto c = weakCard.lock();
      if (self && c) self->gotoSelecte(*c);
    }, TouchUpInside);
    view()->addSubview(card);
    cardsView.push_back(card);
    // The gap grows with the screen: a height of 720 gives 15, so cards 110 high start 125 apart.
    y += height + screen::bounds().height() / 480 * 10;
  }
  // Comes last because marking a card walks cardsView, which the loop has just filled.
  getCurrentSetting();
}

// Empty when there is no current router or it has no bind information.
std::string VELKPushMsgManageViewController::currentRouterId() {
  auto router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter;
  return router && router->routerBindInfo ? router->routerBindInfo->routerId : std::string();
}

void VELKPushMsgManageViewController::getCurrentSetting() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  ShowToast::showToastAutoDismiss(*this, 2, localizedString("is loading the push_msg setting"), false);
  const std::string rid = currentRouterId();
  // A router without a file counts as type 3, the off card. A file that exists but yields no
  // usable type gives -1, which leaves the marks as they are and equals no card's type, so a tap
  // on any card then goes on to be sent.
  std::int32_t type = 3;
  if (velk::push_msg::exists(rid)) {
    type = -1;
    if (auto file = velk::push_msg::read(rid); file && file->contains(velk::push_msg::kTypeKey)) {
      const auto& value = (*file)[velk::push_msg::kTypeKey];
      if (value.is_string() || value.is_number()) {
        // Accepts the type as text or as a number: "2" and 2 both become 2. Text without leading
        // digits becomes 0, which matches no card and so clears every mark.
        type = static_cast<std::int32_t>(std::atoll(value.is_string() ? value.get<std::string>().c_str()
                                                                      : value.dump().c_str()));
      }
    }
  }
  ShowToast::dismissToast(*this, 0.5);
  // Only the type is filled in here; the times stay unset until a card is chosen and saved.
  selectedInfo = std::make_shared<VELKPushMsgCardInfo>();
  selectedInfo->type = type;
  updateSettingsWithType(type);
}

void VELKPushMsgManageViewController::updateSettingsWithType(std::int32_t type) {
  if (type == -1) return;
  for (const auto& card : cardsView) card->setSelect(card->info() && card->info()->type == type);
}

bool VELKPushMsgManageViewController::isAllowedNotification() { return velk::push::notificationsAllowed(); }

void VELKPushMsgManageViewController::showNotAllowedAlert() {
  auto alert = std::make_shared<velk::uikit::AlertView>(localizedString("消息免打扰设置失效"),
                                                         localizedString("请在手机设置->通知->Tarnwick 中开启”允许通知”"));
  alert->addButtonWithTitle(localizedString("知道了"), velk::uikit::AlertView::ButtonTypeCancel,
                            [](velk::uikit::AlertView&) -> std::optional<std::string> { return std::nullopt; });
  alert->show();
}

// The checks run before anything is sent: notification permission, then remote sign-in, then
// whether the choice differs from the current one, then router id and device token. The tapped
// card is not marked here, so a refused or failed request leaves the old mark standing.
void VELKPushMsgManageViewController::gotoSelecte(VELKPushMsgCard& card) {
  auto requested = card.info();
  if (!requested) return;
  if (!isAllowedNotification()) return showNotAllowedAlert();
  if (!VELKRouterCheck::currentrRouterIsInRemoteState()) {
    velk::uikit::presentSignIn(*this, localizedString("消息免打扰管理需要登录Orb帐号"));
    return;
  }
  setLoading(true);
  if (selectedInfo && selectedInfo->type == requested->type) {
    setLoading(false);
    return;
  }
  ShowToast::showToastAutoDismiss(*this, 2, localizedString("is saving the push_msg setting"), false);
  const std::string rid = currentRouterId();
  if (rid.empty()) return ShowToast::dismissToast(*this, 0.5);
  const std::string token = VELKSecurityDataPersister::sharedInstance().deviceToken();
  // Without a device token the request could not say which phone to silence, so the person gets
  // the same alert as for switched-off notifications.
  if (token.empty()) {
    ShowToast::dismissToast(*this);
    return showNotAllowedAlert();
  }
  auto command = velk::api::newCommand<VELKWebOrbSetPushMsgCommand>();
  command->router_id = rid;
  command->device_token = token;
  command->silence_start = requested->startTime;
  command->silence_end = requested->endTime;
  command->setIsLocalManageRouter(false);
  std::weak_ptr<VELKPushMsgManageViewController> weak =
      std::static_pointer_cast<VELKPushMsgManageViewController>(shared_from_this());
  // The callbacks hold the screen weakly and do nothing once it is gone. The router id is captured
  // by value, so switching routers while the request runs cannot redirect the write to another
  // router's file.
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [weak, requested, rid](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        self->setLoading(false);
        // Must come before saveCurrentSetting, which takes type and times from selectedInfo and
        // not from the request.
        self->saveSelectedInfo(requested);
        // The file of the router the cloud accepted the window for.
        self->saveCurrentSetting(rid);
        ShowToast::dismissToast(*self, 0.5);
        self->updateSettingsWithType(self->selectedInfo->type);
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        self->setLoading(false);
        ShowToast::dismissToast(*self, 1);
        CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// Writes type and both times under the given router, though getCurrentSetting reads back only the
// type. Does nothing while no selection exists.
void VELKPushMsgManageViewController::saveCurrentSetting(const std::string& routerId) {
  if (!selectedInfo) return;
  velk::push_msg::write(routerId, selectedInfo->type, selectedInfo->startTime, selectedInfo->endTime);
}
