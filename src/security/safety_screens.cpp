/*
 * Drives two screens that read the same switch record through currentSwitchInfo. The security
 * centre paints itself as protected or warning from that record, polls the router for a packet
 * count while it is showing, and opens the other screens from its three boxes. The settings screen
 * lists each item as a switch section followed by a section of status rows. A flipped switch
 * becomes a router command or a locally stored value, and updateSecurityItem then writes the new
 * state into the item, reloads the table and tells the router manager. Views must exist before the
 * update methods run.
 */
#include "security/safety_screens.h"

#include <algorithm>
#include <cmath>

#include "api/host_monitor_commands.h"
#include "session/security_catalogue.h"
#include "api/security_protection.h"
#include "core/timer_loop.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "security/rules/security_rules.h"
#include "session/current_router.h"
#include "session/security_data_persister.h"
#include "session/security_info_setter.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"

using namespace velk::ui;
using velk::localizedString;
namespace sec = velk::security;

namespace velk::security_screens {

// Falls back to a new default record when there is no router or it has no switch record, so
// callers use the result without a null check. The fallback is made afresh on each call, so
// nothing written to it is seen by a later call.
std::shared_ptr<VELKSecuritySwitchInfo> currentSwitchInfo() {
  auto router = VELKRouterManager::manager().currentRouter();
  if (router && router->safeSwitch()) return router->safeSwitch();
  return std::make_shared<VELKSecuritySwitchInfo>();
}

}  // namespace velk::security_screens

namespace {

const Color kAllOnTop = Color::rgb(46, 107, 190), kAllOnBottom = Color::rgb(26, 86, 173);
const Color kWarningTop = Color::rgb(234, 112, 58), kWarningBottom = Color::rgb(209, 52, 39);

// Only font, colour and alignment are set here; the label has an empty frame until the caller
// gives it one.
std::shared_ptr<Label> centredLabel(double size, const Color& color) {
  auto l = make<Label>(Rect{});
  l->setFont(Font::system(size * velk::uikit::wideFactor()));
  l->setTextColor(color);
  l->setTextAlignment(TextAlignment::Center);
  return l;
}

}  // namespace

// ---- the entry box --------------------------------------------------------------------

VELKSecurityBoxViewCell::VELKSecurityBoxViewCell(const Rect& frame) : VELKBoxViewCell(frame) {
  layer().borderWidth = 0;
  // Dark rather than light over the gradient: the white titles keep their
  // contrast on the warning colours too.
  setBackgroundColor(Color::rgb(0, 0, 0, 0.1));
  lineView_ = make<ImageView>(Image::named("safe_line").resizable({3, 0, 3, 0}));
  addSubview(lineView_);
  lineView_->setHidden(true);
}

void VELKSecurityBoxViewCell::setShowLine(bool show) {
  showLine_ = show;
  lineView_->setHidden(!show);
}

// The two opacities go with the constructor: 0.1 is the resting value set there, so releasing the
// box returns it to its first look.
void VELKSecurityBoxViewCell::setHighlighted(bool h) {
  VELKBoxViewCell::setHighlighted(h);
  setBackgroundColor(Color::rgb(0, 0, 0, h ? 0.2 : 0.1));
}

// Places the line in the last point of the width, at x 99 in a box 100 wide. It is brought forward
// after the base layout so that the cell's other subviews can't cover it.
void VELKSecurityBoxViewCell::layoutSubviews() {
  VELKBoxViewCell::layoutSubviews();
  lineView_->setFrame({size().width - 1, 0, 1, size().height});
  bringSubviewToFront(lineView_);
}

// ---- a category row -------------------------------------------------------------------

VELKSecurityTableViewCell::StatusIndicator::StatusIndicator(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  // Centres the 6-point dot vertically: in the 20-point frame that setItems passes, y is 7. The
  // title starts at 12, which leaves 6 points between them.
  dotView = make<ImageView>(Rect{0, (frame.height() - 6) / 2, 6, 6});
  addSubview(dotView);
  titleLabel = make<Label>(Rect{12, 0, frame.width() - 12, frame.height()});
  titleLabel->setFont(Font::system(12 * velk::uikit::wideFactor()));
  addSubview(titleLabel);
}

// A status of 1 or more counts as on; 0 and negative values take the red look.
void VELKSecurityTableViewCell::StatusIndicator::setItem(const VELKSecuritySwitchItem& item) {
  const bool on = item.status >= 1;
  dotView->setImage(Image::named(on ? "safe_point" : "home_menu_redpoint"));
  titleLabel->setText(item.title);
  // Grey and red, both dark enough to read on the white row.
  titleLabel->setTextColor(on ? Color::rgb(110, 110, 110) : Color::rgb(214, 48, 49));
}

VELKSecurityTableViewCell::VELKSecurityTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  iconImageView = make<ImageView>(Rect{});
  iconImageView->setContentMode(ContentMode::Center);
  contentView()->addSubview(iconImageView);
  categoryLabel = make<Label>(Rect{});
  categoryLabel->setFont(Font::system(16 * velk::uikit::wideFactor()));
  categoryLabel->setTextColor(Color::rgb(68, 68, 68));
  contentView()->addSubview(categoryLabel);
}

// Rebuilds the indicators from scratch. The old views must leave the cell first, since clearing
// the vector alone would keep them as subviews, and a cell filled a second time would show both
// sets.
void VELKSecurityTableViewCell::setItems(const std::vector<VELKSecuritySwitchItem>& items) {
  for (const auto& i : indicators_) i->removeFromSuperview();
  indicators_.clear();
  for (const auto& item : items) {
    auto indicator = make<StatusIndicator>(Rect{0, 0, kIndicatorSpacing - 5, 20});
    indicator->setItem(item);
    contentView()->addSubview(indicator);
    indicators_.push_back(indicator);
  }
  // The new indicators all sit at 0,0 until layoutSubviews spreads them out.
  setNeedsLayout();
}

void VELKSecurityTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect c = contentView()->bounds();
  const Size icon = iconImageView->image().size();
  iconImageView->setFrame({15, (c.height() - icon.height) / 2, icon.width, icon.height});
  // The 12-point gap is added only when there is an icon. A 30-point icon puts the text at 15 + 30
  // + 12 = 57; without one the text starts at 15.
  const double x = iconImageView->frame().maxX() + (icon.width > 0 ? 12 : 0);
  // Centres a block of label (22), gap (6) and indicators (20). In a row 72 high, top is 12 and
  // the indicators start at 12 + 28 = 40.
  const double top = (c.height() - 22 - 6 - 20) / 2;
  // The lower bound of 0 keeps the width from going negative in a row narrower than the icon and
  // margins.
  categoryLabel->setFrame({x, top, std::max(0.0, c.width() - x - 15), 22});
  for (std::size_t i = 0; i < indicators_.size(); ++i)
    indicators_[i]->setFrame({x + kIndicatorSpacing * static_cast<double>(i), top + 28, kIndicatorSpacing - 5, 20});
}

// ---- the security centre -------------------------------------------------------------

std::shared_ptr<VELKSafetyProtectionViewController> VELKSafetyProtectionViewController::self() {
  // Needs the screen to be owned by a shared_ptr already, so it can't be called from a
  // constructor.
  return std::static_pointer_cast<VELKSafetyProtectionViewController>(shared_from_this());
}

// The views are built first because the notification handler uses them, and the observer is added
// before the request so that a change caused by its answer is not missed.
void VELKSafetyProtectionViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupDefaultsSubviews();
  // The handler holds the screen weakly, so the registration does not keep it alive and a late
  // notification does nothing.
  std::weak_ptr<VELKSafetyProtectionViewController> weak = self();
  addObserverForName(kNotificationRouterSecurityInfoChanged, nullptr, velk::OperationQueue::mainQueue(),
                     [weak](const velk::Notification&) {
                       auto s = weak.lock();
                       if (!s) return;
                       s->updateShielfCount(true);
                       s->boxView->reloadData();
                     });
  VELKRouterManager::manager().requestCurrentRouterSecurityInfo();
}

// Builds everything from the width, top to bottom, and ends with a first unanimated paint. That
// paint touches the rings, both shields, both middle panels and the box view, so it has to stay
// after their creation.
void VELKSafetyProtectionViewController::setupDefaultsSubviews() {
  navigationBar()->setBackgroundColor(Color::clear());
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("safe protection")});
  const double W = view()->size().width, H = view()->size().height;
  const double top = velk::uikit::navigationBarHeight();

  allTopView = make<VELKGradientView>(Rect{0, 0, W, H});
  allTopView->changeTopLeftColor(kAllOnTop, kAllOnBottom, false);
  allTopView->setTopToBottom(true);
  // Inserted at index 0 so that the gradient lies beneath the navigation bar, whose background is
  // clear.
  view()->insertSubview(allTopView, 0);
  highlightView = make<ImageView>(Image::named("home_bg_highlight"));
  highlightView->setFrame({0, 0, W, std::floor(W * 200 / 320)});
  allTopView->addSubview(highlightView);

  // Rings and shields around one centre in the upper part.
  const double ring = std::floor(W * 0.62), shield = std::floor(W * 0.3);
  // With W = 375 the outer ring is 232 wide, the inner one 185 and the shield 112, and the shared
  // centre lies 12 + 116 = 128 points below the navigation bar.
  const double cy = top + 12 + ring / 2;
  cicleView = make<VELKCircleView>(Rect{(W - ring) / 2, cy - ring / 2, ring, ring});
  cicleView->circleImageView()->setImage(Image::named("safe_ring01"));
  cicleView->rotationDuration = 11;
  cicleView->isClockwise = true;
  allTopView->addSubview(cicleView);
  const double ring2 = std::floor(ring * 0.8);
  cicleView2 = make<VELKCircleView>(Rect{(W - ring2) / 2, cy - ring2 / 2, ring2, ring2});
  cicleView2->circleImageView()->setImage(Image::named("safe_ring02"));
  cicleView2->rotationDuration = 11;
  // Same duration as the outer ring but the opposite direction, so the two turn against each
  // other.
  cicleView2->isClockwise = false;
  allTopView->addSubview(cicleView2);
  const Rect shieldFrame{(W - shield) / 2, cy - shield * 0.56, shield, std::floor(shield * 1.12)};
  // Both shields get the same frame; animationHideViews shows one and hides the other through
  // their alpha.
  shieldImageView = make<ImageView>(Image::named("safe_shield01"));
  shieldImageView->setFrame(shieldFrame);
  allTopView->addSubview(shieldImageView);
  shieldImageView2 = make<ImageView>(Image::named("safe_shield02"));
  shieldImageView2->setFrame(shieldFrame);
  allTopView->addSubview(shieldImageView2);

  // The middle lines (all on) and the warning with its button, in one place.
  const double midTop = cy + ring / 2 + 10, midHeight = 82;
  midView = make<View>(Rect{20, midTop, W - 40, midHeight});
  midView->setBackgroundColor(Color::rgb(0, 0, 0, 0.16));
  midView->layer().cornerRadius = 8;
  allTopView->addSubview(midView);
  safetyIntroduceLabel = centredLabel(16, Color::whiteColor());
  safetyIntroduceLabel->setFrame({0, 12, W - 40, 24});
  safetyIntroduceLabel->setText(localizedString("is in protection mode"));
  midView->addSubview(safetyIntroduceLabel);
  prefixLabel = centredLabel(13, Color::whiteColor());
  prefixLabel->setFrame({0, 44, W - 40, 22});
  midView->addSubview(prefixLabel);
  errLabel = centredLabel(15, Color::whiteColor());
  errLabel->setNumberOfLines(0);
  errLabel->setFrame({0, 8, W - 40, midHeight - 16});
  {
    AttributedString text(localizedString("连接OrbCorvane器的WiFi后\n将保护家庭上网安全"));
    text.addAttributes({0, text.length()}, TextAttributes{std::nullopt, std::nullopt, 6.0, TextAlignment::Center});
    errLabel->setAttributedText(text);
  }
  // Takes the place of the two lines above it inside midView when updateErrorLabel reports that
  // the router is not reachable.
  errLabel->setHidden(true);
  midView->addSubview(errLabel);

  warningView = make<View>(Rect{20, midTop, W - 40, midHeight});
  warningView->setBackgroundColor(Color::rgb(0, 0, 0, 0.16));
  warningView->layer().cornerRadius = 8;
  // Shares its frame with midView and starts transparent, so that the two panels never both show
  // at full strength.
  warningView->setAlpha(0);
  allTopView->addSubview(warningView);
  warningLabel = centredLabel(15, Color::whiteColor());
  warningLabel->setFrame({0, 6, W - 40, 24});
  warningLabel->setText(localizedString("warning that not all protections on"));
  warningView->addSubview(warningLabel);
  recoveryButton = make<Button>(Rect{(W - 40 - 123) / 2, 36, 123, 36});
  recoveryButton->setBackgroundImage(Image::named("home_yc_btn").stretchable(8, 8), StateNormal);
  recoveryButton->setBackgroundImage(Image::named("home_yc_btn_pre").stretchable(8, 8), StateHighlighted);
  recoveryButton->setTitle(localizedString("recovery by one step"));
  recoveryButton->setTitleColor(Color::whiteColor());
  recoveryButton->setAccessibilityIdentifier("security.recovery");
  recoveryButton->addTarget(self(), &VELKSafetyProtectionViewController::recoveryAll, TouchUpInside);
  warningView->addSubview(recoveryButton);

  boxView = VELKPageBoxView::boxViewWithPerPageColumnCount(3, 1);
  double boxHeight = std::floor(W / 3);
  const double lowest = midTop + midHeight + 10;
  // On a short screen the boxes give up height rather than cover the middle panel. With W = 320, H
  // = 480 and lowest = 400, the height drops from 106 to 80 and the boxes fill 400 to 480.
  if (H - boxHeight < lowest) boxHeight = H - lowest;
  boxView->setFrame({0, H - boxHeight, W, boxHeight});
  boxView->setBackgroundColor(Color::clear());
  boxView->dataSource = std::static_pointer_cast<VELKBoxViewDataSource>(self());
  boxView->delegate = std::static_pointer_cast<VELKBoxViewDelegate>(self());
  allTopView->addSubview(boxView);

  updateShielfCount(false);
  updateDataLabel(std::nullopt);
  boxView->reloadData();
}

// Repaints on each return, because the switches may have been changed on a screen pushed over this
// one, then begins polling. viewWillDisappear ends the polling, so it runs only while this screen
// is in front.
void VELKSafetyProtectionViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  updateShielfCount(true);
  boxView->reloadData();
  startEventMonitor();
}

void VELKSafetyProtectionViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  stopEventMonitor();
}

// Chooses between the two looks and records the choice in allOnShown_, which updateErrorLabel
// reads at each poll. Without that flag a poll with a reachable router would set the rings turning
// in the warning state.
void VELKSafetyProtectionViewController::updateShielfCount(bool animated) {
  auto info = velk::security_screens::currentSwitchInfo();
  // No result is used here, so the call matters only through what it may leave in info; keep it
  // ahead of the question below.
  info->getProtectionOnItemCount();
  if (info->areAllProtectionItemsOn()) {
    allOnShown_ = true;
    animationHideViews(false, animated);
    // A visible errLabel means the last check found no router, so the rings stay still even with
    // all protections on.
    if (!errLabel->isHidden()) {
      cicleView->stopAnimation();
      cicleView2->stopAnimation();
    } else {
      // The check avoids starting a rotation that is already running, since this method is called
      // repeatedly.
      if (!cicleView->isInAnimating()) cicleView->startAnimation();
      if (!cicleView2->isInAnimating()) cicleView2->startAnimation();
    }
    UIViewLights::animateLights(*shieldImageView, Image::named("safe_shield01_mask"));
    allTopView->changeTopLeftColor(kAllOnTop, kAllOnBottom, animated);
  } else {
    allOnShown_ = false;
    cicleView->stopAnimation();
    cicleView2->stopAnimation();
    animationHideViews(true, animated);
    UIViewLights::animateLights(*shieldImageView2, Image::named("safe_shield01_mask"));
    allTopView->changeTopLeftColor(kWarningTop, kWarningBottom, animated);
  }
}

// Both sets of views stay in place and only their alphas are exchanged, over one second or at
// once. The same lambda serves both cases, so they end in the same state.
void VELKSafetyProtectionViewController::animationHideViews(bool warning, bool animation) {
  auto apply = [this, warning] {
    midView->setAlpha(warning ? 0 : 1);
    warningView->setAlpha(warning ? 1 : 0);
    shieldImageView->setAlpha(warning ? 0 : 1);
    shieldImageView2->setAlpha(warning ? 1 : 0);
  };
  if (animation) {
    View::animate(1.0, apply);
  } else {
    apply();
  }
  // Only the state shown takes taps.
  warningView->setUserInteractionEnabled(warning);
}

// Swaps the notice with the two text lines inside midView. In the warning state midView is itself
// transparent, so the swap is not seen until all protections are on again.
void VELKSafetyProtectionViewController::updateErrorLabel(bool notConnected) {
  errLabel->setHidden(!notConnected);
  safetyIntroduceLabel->setHidden(notConnected);
  prefixLabel->setHidden(notConnected);
  if (notConnected || !allOnShown_) {
    cicleView->stopAnimation();
    cicleView2->stopAnimation();
  } else {
    if (!cicleView->isInAnimating()) cicleView->startAnimation();
    if (!cicleView2->isInAnimating()) cicleView2->startAnimation();
  }
}

void VELKSafetyProtectionViewController::updateDataLabel(const std::optional<std::string>& count) {
  prefixLabel->setText(velk::security_rules::packetLine(count));
}

// Runs once at the start of polling and then on the timer. Reachability is checked on every run,
// even while an answer is awaited, so the notice follows the connection without waiting for the
// command.
void VELKSafetyProtectionViewController::requestHostMonitorConnectSpeed() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, false)) {
    updateErrorLabel(true);
    return;
  }
  updateErrorLabel(false);
  // A held handler means a command is still under way, so a slow router does not collect a queue
  // of requests.
  if (connSpeedHander) return;
  std::weak_ptr<VELKSafetyProtectionViewController> weak = self();
  connSpeedHander = VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIHostMonitorConnectSpeedCommand>(),
      std::make_shared<VELKCGIHostMonitorConnectSpeedParser>(),
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        if (!s) return;
        // Cleared before anything else, here and in the failure handler; if it stayed set, the
        // test above would block every later request.
        s->connSpeedHander.reset();
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIHostMonitorConnectSpeedInfo>>(result);
        // An answer of another type or without a record leaves the previous count on the label.
        if (info && *info) s->updateDataLabel((*info)->all_in_pkt);
      },
      [weak](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        s->connSpeedHander.reset();
        CommonHandleError::doCommonHandleForError(*s, error);
      });
}

// Asks once directly so that the first count does not wait for the timer. Each start needs its
// stopEventMonitor, or the timer entry would remain.
void VELKSafetyProtectionViewController::startEventMonitor() {
  requestHostMonitorConnectSpeed();
  VELKTimerLoop::shareInstance().addObserver(
      TimerLoopItemHolder::make(self(), &VELKSafetyProtectionViewController::requestHostMonitorConnectSpeed, 5));
}

// The entry is found by this object's address. A command already sent is not cancelled: its
// handler stays in connSpeedHander until the answer or failure clears it.
void VELKSafetyProtectionViewController::stopEventMonitor() {
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
}

void VELKSafetyProtectionViewController::recoveryAll() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  // Held in a member because the work goes on after this method returns; a local pointer would
  // drop its reference on return.
  setter = std::make_shared<VELKSecurityInfoSetter>();
  std::weak_ptr<VELKSafetyProtectionViewController> weak = self();
  // Success only takes the toast away. The new look comes through updateShielfCount, called by the
  // security notification's observer and by viewWillAppear.
  setter->recoverySecurityOneStep(
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        ShowToast::dismissToast(*s, 0.5);
        // The setter is released in a later turn of the main loop, because this callback is called
        // by the setter and destroying it here could pull the object from under its own running
        // code.
        velk::RunLoop::main().post([weak] {
          if (auto s = weak.lock()) s->releaseSetter();
        });
      },
      [weak](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        CommonHandleError::doCommonHandleForError(*s, error);
        // Posted for the same reason as after success, so a failed attempt leaves no setter behind
        // either.
        velk::RunLoop::main().post([weak] {
          if (auto s = weak.lock()) s->releaseSetter();
        });
      });
}

// The index order must match boxViewDidSelectCellAtIndex: protection, visitor mode, children mode.
std::shared_ptr<VELKBoxViewCell> VELKSafetyProtectionViewController::boxViewCellAtIndex(VELKPageBoxView&, long index) {
  static const char* const kImages[] = {"safe_ic01", "safe_ic02", "safe_ic03"};
  static const char* const kTitles[] = {"btn for protection layer", "btn for visitor mode", "btn for children mode"};
  auto cell = make<VELKSecurityBoxViewCell>(Rect{});
  // Keeps the index inside the two three-entry arrays; anything else gets a bare cell.
  if (index < 0 || index > 2) return cell;
  cell->imageView()->setImage(Image::named(kImages[index]));
  cell->titleLabel()->setText(localizedString(kTitles[index]));
  cell->titleLabel()->setTextColor(Color::whiteColor());
  cell->titleLabel()->setFont(Font::system(14 * velk::uikit::wideFactor()));
  cell->intervalV = velk::ui::screen::bounds().height() <= 480 ? 3 : 5;
  // The line is drawn at a box's right edge, so the last box goes without one.
  cell->setShowLine(index != 2);
  cell->setAccessibilityIdentifier("security.box." + std::to_string(index));
  return cell;
}

void VELKSafetyProtectionViewController::boxViewDidSelectCellAtIndex(VELKPageBoxView&, long index) {
  auto nav = navigationController();
  if (!nav) return;
  std::string target;
  if (index == 0) {
    target = "VELKSecurityInfoSettingViewController";
  } else if (index == 1) {
    target = "VELKGuestModeViewController";
  } else if (index == 2) {
    // Asked at each tap, so the choice between the mode screen and the list follows the stored
    // first-use state as it is then.
    target = VELKSecurityDataPersister::sharedInstance().isFirstUseChildrenMode() ? "VELKChildrenModeViewController"
                                                                                   : "VELKChildrenListViewController";
  } else {
    return;
  }
  nav->pushViewController(makeScreen(target), true);
}

// ---- the protection switches -----------------------------------------------------------

namespace {

constexpr const char* kSwitchCell = "switch cell identifier";
constexpr const char* kStatusCell = "status cell identifier";

bool wide() { return velk::uikit::isWideScreen(); }

// The status colours in deeper shades of their hues (blue 66,139,239, red
// 255,127,102, grey 153,153,153), so that the small texts read on white.
const Color kOnBlue = Color::rgb(33, 105, 204);
const Color kOffRed = Color::rgb(200, 64, 38);
const Color kReadyGrey = Color::rgb(110, 110, 110);

}  // namespace

std::shared_ptr<VELKSecurityInfoSettingViewController> VELKSecurityInfoSettingViewController::self() {
  return std::static_pointer_cast<VELKSecurityInfoSettingViewController>(shared_from_this());
}

// Sections come in pairs, two for each protection item: the even one holds its switch row, the odd
// one its status rows. The section methods below all rely on this layout.
void VELKSecurityInfoSettingViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("btn for protection layer")});
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  view()->setBackgroundColor(velk::uikit::pageColor());
  tableView = make<TableView>(frame, TableViewStyle::Plain);
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->showsVerticalScrollIndicator = false;
  // Rows themselves do not react; only the switches inside them do.
  tableView->allowsSelection = false;
  tableView->setBackgroundColor(velk::uikit::pageColor());
  // Both cell kinds are registered before the first reload, because cellForRow dequeues them by
  // these identifiers.
  tableView->registerCell(kSwitchCell, [](const std::string& id) { return make<VELKSwitchCell>(id); });
  tableView->registerCell(kStatusCell, [](const std::string& id) { return make<VELKStatusCell>(id); });
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
  view()->addSubview(tableView);
  tableView->reloadData();
}

// Looked up on each call instead of being stored, so the table follows the router that is current
// at that moment.
std::shared_ptr<VELKSecuritySwitchInfo> VELKSecurityInfoSettingViewController::switchInfo() const {
  return velk::security_screens::currentSwitchInfo();
}

std::vector<std::shared_ptr<VELKSecurityCategory>> VELKSecurityInfoSettingViewController::getCategories() const {
  return switchInfo()->getCategories();
}

// Counts through the categories as one flat list. With categories of 2 and 3 items, section 7
// gives k = 3, which is the second item of the second category. A section past the last item gives
// null, and callers must test for it.
std::shared_ptr<VELKSecurityItem> VELKSecurityInfoSettingViewController::getItemBySection(int section) const {
  int k = section / 2;
  for (const auto& c : getCategories()) {
    for (const auto& item : c->items) {
      if (k == 0) return item;
      --k;
    }
  }
  return nullptr;
}

int VELKSecurityInfoSettingViewController::numberOfSections(TableView&) {
  auto info = switchInfo();
  info->getProtectionOnItemCount();
  // Five items make ten sections; the last item then has sections 8 and 9.
  return info->allItemsCount * 2;
}

// A section whose item can't be found has no rows.
int VELKSecurityInfoSettingViewController::numberOfRows(TableView&, int section) {
  auto item = getItemBySection(section);
  if (!item) return 0;
  return section % 2 == 0 ? 1 : static_cast<int>(item->subItems.size());
}

// A lone status row is taller (50 or 44) than the rows of a longer list (32 or 28), so a single
// line does not look squeezed under its switch.
std::optional<double> VELKSecurityInfoSettingViewController::heightForRow(TableView&, IndexPath ip) {
  if (ip.section % 2 == 0) return wide() ? 82.0 : 72.0;
  auto item = getItemBySection(ip.section);
  if (item && item->subItems.size() < 2) return wide() ? 50.0 : 44.0;
  return wide() ? 32.0 : 28.0;
}

// Only switch sections have a header, which sets the items apart and keeps status rows directly
// under their switch. The heights must agree with those in viewForHeader.
std::optional<double> VELKSecurityInfoSettingViewController::heightForHeader(TableView&, int section) {
  if (section % 2 == 1) return 0.0;
  return wide() ? 37.0 : 33.0;
}

std::shared_ptr<View> VELKSecurityInfoSettingViewController::viewForHeader(TableView& tv, int section) {
  if (section % 2 == 1) return nullptr;
  auto header = make<View>(Rect{0, 0, tv.size().width, wide() ? 37.0 : 33.0});
  header->setBackgroundColor(Color::rgb(241, 241, 241));
  return header;
}

std::shared_ptr<TableViewCell> VELKSecurityInfoSettingViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto item = getItemBySection(ip.section);
  if (ip.section % 2 == 0) {
    auto cell = std::static_pointer_cast<VELKSwitchCell>(tv.dequeueReusableCell(kSwitchCell, ip));
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->delegate = std::static_pointer_cast<VELKSwitchCellDelegate>(self());
    cell->space_left = wide() ? 12 : 11;
    if (!item) return cell;
    cell->iconImage()->setImage(Image::named(item->state < 1 ? item->offIcon : item->onIcon));
    cell->settingTitle()->setText(localizedString(item->name));
    cell->settingTitle()->setFont(Font::boldSystem(16 * velk::uikit::wideFactor()));
    cell->settingTitle()->setTextColor(Color::rgb(68, 68, 68));
    // Set without animation, since this shows a stored state and is not a user's change.
    cell->switchControl()->setOn(item->state != 0, false);
    // The switch names its item by the item's place in the catalogue.
    cell->switchControl()->setTag(ip.section / 2);
    cell->switchControl()->setAccessibilityIdentifier("security.switch." + std::to_string(ip.section / 2));
    UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
    return cell;
  }
  auto cell = std::static_pointer_cast<VELKStatusCell>(tv.dequeueReusableCell(kStatusCell, ip));
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->arrowView()->setImage(Image());
  cell->left_space = wide() ? 70 : 69;
  cell->right_space = wide() ? 18 : 16;
  // The row is checked against the item's present list before it is used as an index; a row beyond
  // it keeps only the basic settings.
  if (!item || ip.row >= static_cast<int>(item->subItems.size())) return cell;
  cell->settingTitle()->setText(localizedString(item->subItems[static_cast<std::size_t>(ip.row)]->name));
  cell->settingTitle()->setFont(Font::system(12 * velk::uikit::wideFactor()));
  cell->settingTitle()->setTextColor(Color::rgb(68, 68, 68));
  // While the router is not available, the row shows the neutral ready text in grey instead of the
  // item's stored state.
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    cell->statusLabel()->setText(localizedString("已就绪"));
    cell->statusLabel()->setTextColor(kReadyGrey);
  } else if (item->state == 1) {
    cell->statusLabel()->setText(localizedString("is in protection"));
    cell->statusLabel()->setTextColor(kOnBlue);
  } else if (item->state == 0) {
    cell->statusLabel()->setText(localizedString("not in protection"));
    cell->statusLabel()->setTextColor(kOffRed);
  }
  cell->statusLabel()->setFont(Font::system(12 * velk::uikit::wideFactor()));
  // Only the last status row of an item passes true.
  UITableViewCellSeperator::showBottomSeperatorLine(*cell, ip.row + 1 == static_cast<int>(item->subItems.size()));
  return cell;
}

void VELKSecurityInfoSettingViewController::onSwithChanged(Switch& switchControl, VELKSwitchCell& cell) {
  auto row = std::static_pointer_cast<VELKSwitchCell>(cell.shared_from_this());
  // Doubling turns the tag back into the item's switch section: tag 3 gives section 6, which
  // getItemBySection halves to 3 again.
  auto item = getItemBySection(2 * switchControl.tag());
  requestToSettingSecurityValue(item ? item->name : std::string(), row);
}

// The control has already moved when this runs, so its position is the wanted value. The item's
// state is changed only after success; until then a refusal or failure needs nothing undone but
// the control itself.
void VELKSecurityInfoSettingViewController::requestToSettingSecurityValue(const std::string& itemName,
                                                                          const std::shared_ptr<VELKSwitchCell>& cell) {
  auto flipBack = [](const std::shared_ptr<VELKSwitchCell>& c) {
    c->switchControl()->setOn(!c->switchControl()->isOn(), true);
  };
  // Without a usable router the control goes straight back and nothing is sent or stored.
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) {
    flipBack(cell);
    return;
  }
  const std::int32_t value = cell->switchControl()->isOn() ? 1 : 0;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto info = switchInfo();
  auto item = info->getItemByName(itemName);
  std::weak_ptr<VELKSecurityInfoSettingViewController> weak = self();
  // This item is kept on the device, so no command is sent. The work is posted so that the table
  // reload happens after the switch's own change handler has returned. The value is stored even if
  // the screen has gone by then.
  if (itemName == sec::kNetPermitItem) {
    velk::RunLoop::main().post([weak, item, value] {
      VELKSecurityDataPersister::sharedInstance().setWiFiPswDetectionValue(value != 0);
      if (auto s = weak.lock(); s && item) s->updateSecurityItem(item, value);
    });
    return;
  }
  std::shared_ptr<VELKCommand> command;
  std::vector<std::shared_ptr<VELKSecurityItem>> updated{item};
  // Both items hang on the one intercept switch, so changing either changes both: turning shopping
  // off sends enable = false and sets the two states to 0.
  if (itemName == sec::kPhoneNetworkItem || itemName == sec::kShoppingItem) {
    auto c = velk::api::newCommand<VELKCGIOrbSetInterceptSwitchCommand>();
    c->enable = value != 0;
    command = c;
    // Either lookup may find nothing, which is why the success handler tests each entry.
    updated = {info->getItemByName(sec::kPhoneNetworkItem), info->getItemByName(sec::kShoppingItem)};
  } else if (itemName == sec::kArpItem) {
    auto c = velk::api::newCommand<VELKCGISetARPStatusCommand>();
    c->arp_mode = value;
    command = c;
  } else if (itemName == sec::kDnsItem) {
    auto c = velk::api::newCommand<VELKWebOrbSetDNSTramperStateCommand>();
    c->on_off = value;
    command = c;
  } else if (itemName == sec::kWiFiPasswordItem) {
    auto c = velk::api::newCommand<VELKCGISetDDOSStatusCommand>();
    c->wanping_status = value;
    command = c;
  } else {
    // An item nothing can switch: the switch goes back.
    ShowToast::dismissToast(*this);
    flipBack(cell);
    return;
  }
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak, updated, value](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        for (const auto& i : updated)
          if (i) s->updateSecurityItem(i, value);
      },
      [weak, cell, flipBack](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        // The item still holds its old state here, so turning the control back makes the two agree
        // again.
        flipBack(cell);
        CommonHandleError::doCommonHandleForError(*s, error);
      });
}

// The item must not be null; both callers test it first. State and sub-items are written before
// the reload, because cellForRow reads them from the shared record, and the router manager is told
// last, when the new values are in place.
void VELKSecurityInfoSettingViewController::updateSecurityItem(const std::shared_ptr<VELKSecurityItem>& item,
                                                               std::int32_t value) {
  item->state = value;
  item->setAllSubItemsValue(value);
  tableView->reloadData();
  ShowToast::dismissToast(*this, 0.5);
  VELKRouterManager::manager().currentRouterSafeSwitchChanged();
}
