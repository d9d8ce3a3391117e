/*
 * Switches a router's guest feature on and off, lists its guests and explains its use. The start
 * page reads the switch state at each appearance and pushes the guest list once it is on. The list
 * polls the router, names nameless guests through the cloud query and, once the feature is off,
 * puts the start page under itself and pops to it. Both share a base whose config and devices hold
 * the last answers and whose two-command switch flow ends in the screen's own setQLSwitchChanged.
 * Router requests capture weak references, so an answer for a destroyed screen is dropped.
 */
#include "devices/touch_link/touch_link_screens.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "cloud_query/cloud_query.h"
#include "core/common_utility.h"
#include "core/service.h"
#include "core/timer_loop.h"
#include "devices/guest_report_rules.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "session/security_data_persister.h"
#include "uikit/app_jumper.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;

namespace touch_link_screens_parts {

const Color kInk = Color::rgb(68, 68, 68);

double scale() { return velk::uikit::wideFactor(); }

// The bar of both screens: clear, a back arrow of the given pair, the grey title.
void styleBar(VELKBaseViewController& vc, const char* back, const char* backPressed) {
  auto bar = vc.navigationBar();
  bar->styledBar({std::vector<Image>{Image::named(back), Image::named(backPressed)}, std::string("Tesk上网")});
  bar->setTitle("Tesk上网", kInk);
  bar->setBackgroundColor(Color::clear());
  if (auto bg = bar->backgroundImageView()) bg->setHidden(true);
}

// Goes in at index 0, behind whatever the screen already holds, so it can be called after the bar
// has been styled without covering it.
std::shared_ptr<ImageView> fullBackground(VELKBaseViewController& vc, const Rect& frame) {
  auto bg = make<ImageView>(frame);
  bg->setImage(Image::named("bg_pic_tesk"));
  bg->setContentMode(ContentMode::ScaleToFill);
  bg->setUserInteractionEnabled(true);
  vc.view()->insertSubview(bg, 0);
  return bg;
}

std::shared_ptr<Label> label(const Rect& frame, const std::string& text, const Font& font, int lines = 1) {
  auto l = make<Label>(frame);
  l->setFont(font);
  l->setTextColor(kInk);
  l->setTextAlignment(TextAlignment::Center);
  l->setBackgroundColor(Color::clear());
  l->setNumberOfLines(lines);
  l->setText(text);
  return l;
}

using velk::lowerMac;

// The window backdrop of the guest list's menu: a tap outside the panel closes it.
class MenuBackdrop : public View {
 public:
  explicit MenuBackdrop(const Rect& frame) : View(frame) {}
  std::string className() const override { return "QuickLinkMenuBackdrop"; }
  std::function<void()> tapped;
  bool touchesBegan(Point) override { return true; }
  void touchesEnded(Point, bool inside) override {
    // A touch that ends outside the backdrop, or one with no handler set, leaves the menu open.
    if (inside && tapped) tapped();
  }
};

}  // namespace touch_link_screens_parts
using namespace touch_link_screens_parts;

// ============================================================================
// Base
// ============================================================================

VELKQuickLinkBaseViewController::~VELKQuickLinkBaseViewController() {
  // The timer is told by plain address, because shared_from_this can no longer give a shared
  // pointer once destruction has begun.
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
}

// Gives an empty string when no router is current or the router carries no bind info, so callers
// need no null checks of their own.
std::string VELKQuickLinkBaseViewController::currentRouterMac() {
  auto router = VELKRouterManager::manager().currentRouter();
  return router && router->routerBindInfo ? router->routerBindInfo->mac : std::string();
}

// Reads the list at once and then again every kPollTicks timer ticks. The cancel flag is tested
// when an answer arrives, not when its request is sent, so clearing it here also lets an answer
// still on its way from an earlier round reach deviceChanged.
void VELKQuickLinkBaseViewController::startLoadQLDevices() {
  loadQLDevices();
  shouldCancelLoadDevices = false;
  auto self = std::static_pointer_cast<VELKQuickLinkBaseViewController>(shared_from_this());
  VELKTimerLoop::shareInstance().addObserver(
      TimerLoopItemHolder::make(self, &VELKQuickLinkBaseViewController::loadQLDevices, kPollTicks));
}

// Removing the observer stops further requests but cannot recall one already sent; the flag covers
// that one, whose answer then updates devices without redrawing the screen.
void VELKQuickLinkBaseViewController::endLoadQLDevices() {
  shouldCancelLoadDevices = true;
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
}

// One poll. The answer replaces devices as a whole, and a result of another type counts as an
// empty list. A failed poll is silent: devices and the screen stay as they were and the next tick
// asks again.
void VELKQuickLinkBaseViewController::loadQLDevices() {
  auto weak = weakAs<VELKQuickLinkBaseViewController>();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIGetQLListCommand>(), std::make_shared<VELKWebOrbQuickLinkListParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>>>(result);
        self->devices = list ? *list : std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>>{};
        if (!self->shouldCancelLoadDevices) self->deviceChanged();
      },
      [](const VELKErrorRef&) {});
}

// Sends two commands in a row, the switch itself and then the push switch with the same value, the
// second only after the first has succeeded. The screen is told through updateUI and
// setQLSwitchChanged when both are done. A failure of either ends the flow with the message for
// the direction asked for, kTurnOnFailed or kTurnOffFailed.
void VELKQuickLinkBaseViewController::setQLSwitch(bool on) {
  const int v = on ? 1 : 0;
  const std::string failed = on ? kTurnOnFailed : kTurnOffFailed;
  ShowToast::showToastAttachToWindowAutoDismiss(*this, 2, "", true, false);
  auto weak = weakAs<VELKQuickLinkBaseViewController>();
  auto sw = velk::api::newCommand<VELKCGISetQLSwitchCommand>();
  sw->switch_set = v;
  VELKServiceDispacher::shareInstance().sendCommand(
      sw, std::make_shared<VELKWebOrbParser>(),
      [weak, v, failed](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        // The copy in config follows each command separately: switch_set changes here, def_link
        // only after the second answer. config is null until a state read has filled it, hence the
        // check.
        if (self->config) self->config->switch_set = v;
        auto link = velk::api::newCommand<VELKCGISetQLPushSwitchCommand>();
        link->def = v;
        VELKServiceDispacher::shareInstance().sendCommand(
            link, std::make_shared<VELKWebOrbParser>(),
            [weak, v](const VELKResult&) {
              auto s = weak.lock();
              if (!s) return;
              if (s->config) s->config->def_link = v;
              s->updateUI();
              // This may push another screen or take this one off the navigation stack; the local
              // s keeps the object alive for the dismissToast that follows.
              s->setQLSwitchChanged();
              ShowToast::dismissToast(*s);
            },
            [weak, failed](const VELKErrorRef& error) {
              if (auto s = weak.lock()) CommonHandleError::doCommonHandleForErrorWithCustmizedMsg(*s, error, failed);
            });
      },
      [weak, failed](const VELKErrorRef& error) {
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForErrorWithCustmizedMsg(*s, error, failed);
      });
}

void VELKQuickLinkBaseViewController::showHelp() {
  auto help = std::make_shared<VELKQuickLinkHelpViewController>();
  // The screen becomes the pop-up's delegate, so closing the help comes back to
  // closePopViewController, which dismisses it. The cast goes through VELKBaseViewController, the
  // class that leads to the delegate interface.
  help->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(
      std::static_pointer_cast<VELKBaseViewController>(shared_from_this()));
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, help, 1, true);
}

void VELKQuickLinkBaseViewController::closePopViewController(const std::shared_ptr<ViewController>&,
                                                             const nlohmann::json&) {
  PopupPresenter::dismissPopupViewController(*this, 4);
}

// ============================================================================
// Help pop-up
// ============================================================================

void VELKQuickLinkHelpViewController::setUpUI() {
  // The base builds contentView and the close controls first; everything below is laid out in that
  // panel.
  VELKBasePopViewController::setUpUI();
  auto panel = contentView();
  const double W = panel->bounds().width();
  const double k = scale();
  const Color blue = Color::rgb(67, 135, 241);

  titleLabel = make<Label>(Rect{35, 30, W - 70, 70});
  titleLabel->setNumberOfLines(0);
  titleLabel->setBackgroundColor(Color::clear());
  TextAttributes big;
  big.font = Font::system(22 * k);
  big.color = blue;
  big.lineSpacing = 4;
  big.alignment = TextAlignment::Left;
  TextAttributes small = big;
  small.font = Font::system(18 * k);
  const std::string first = "告诉朋友", second = "这样Tesk上网";
  AttributedString title(first + "\n" + second, big);
  // The range counts UTF-16 units, not bytes. The first line has 4 units and the line break 1, so
  // the smaller font starts at unit 5 and covers the 8 units of the second line. Byte lengths
  // would put it far past that, as each Chinese character takes 3 bytes in UTF-8.
  title.addAttributes({utf16::length(first) + 1, utf16::length(second)}, small);
  titleLabel->setAttributedText(title);
  panel->addSubview(titleLabel);

  static const char* const kSteps[] = {"让朋友打开手机的WiFi列表\n慢慢靠近路由器", "把手机放在路由器上方\n晃动Tesk两次",
                                       "WiFi列表出现“OrbTesk上网“时\n连上就能上网了"};
  const Image line = Image::named("seperator_line").stretchable(3, 0);
  // The title ends at 30 + 70 = 100, so the rows begin at 125, 210 and 295, and the closing line
  // lies at 380.
  double y = titleLabel->frame().maxY() + 25;
  for (int i = 1; i <= 3; ++i) {
    auto row = make<View>(Rect{0, y, W, 85});
    row->setBackgroundColor(Color::clear());
    auto number = make<Label>(Rect{5, 0, 30, 85});
    number->setText(std::to_string(i));
    number->setFont(Font::system(27 * k));
    number->setTextAlignment(TextAlignment::Center);
    number->setTextColor(Color::rgb(139, 180, 243));
    number->setBackgroundColor(Color::clear());
    row->addSubview(number);
    const Image picture = Image::named("help_view0" + std::to_string(i));
    // Pictures are drawn at nine tenths of their size, cut to whole points, and centred in the
    // 85-point row.
    const double pw = std::trunc(picture.size().width * 0.9), ph = std::trunc(picture.size().height * 0.9);
    // The second picture touches the panel's right edge, while the other two stop 18 points short
    // of it.
    const double px = i == 2 ? W - pw : W - pw - 18;
    auto image = make<ImageView>(Rect{px, (85 - ph) / 2, pw, ph});
    image->setImage(picture);
    image->setContentMode(ContentMode::ScaleToFill);
    row->addSubview(image);
    // The text fills what is left between the number, which ends at 35, and the picture. With a
    // wide picture in a narrow panel that could turn negative, so the width stops at 0.
    auto text = make<Label>(Rect{number->frame().maxX() + 1, 0, std::max(0.0, px - number->frame().maxX() - 1), 85});
    text->setNumberOfLines(2);
    text->setFont(Font::system(12 * k));
    text->setTextColor(kInk);
    text->setBackgroundColor(Color::clear());
    UILabelAttributeStr::setCustmoizedText(*text, kSteps[i - 1], 4, TextAlignment::Left);
    row->addSubview(text);
    auto sep = make<ImageView>(Rect{0, 0, W, 0.5});
    sep->setImage(line);
    row->addSubview(sep);
    panel->addSubview(row);
    stepViews.push_back(row);
    y = row->frame().maxY();
  }
  auto last = make<ImageView>(Rect{0, y, W, 0.5});
  last->setImage(line);
  panel->addSubview(last);
  // The close controls were made before the rows, so they are raised again to stay above them and
  // keep receiving taps.
  panel->bringSubviewToFront(closeBtn());
  panel->bringSubviewToFront(closeClickButton());
  closeClickButton()->setAccessibilityIdentifier("quicklink.help.close");
}

// ============================================================================
// Start page
// ============================================================================

void VELKQuickLinkStartViewController::viewDidLoad() {
  VELKQuickLinkBaseViewController::viewDidLoad();
  styleBar(*this, "topbar_btn_gray_back", "topbar_btn_gray_back_pre");
  const Rect whole = view()->bounds();
  bgView = fullBackground(*this, whole);
  const double k = scale();
  const double W = whole.width();

  // Screens up to 480 points high leave 10 points under the button instead of 20. On a 667-point
  // view the button's top is 667 - 20 - 44 = 603.
  const double bottomGap = screen::bounds().height() <= 480 ? 10 : 20;
  start_btn = make<Button>(Rect{27, whole.height() - bottomGap - 44, W - 54, 44}, ButtonType::Custom);
  const Image mark = Image::named("device_admin_mark").stretchable(15, 8);
  start_btn->setBackgroundImage(mark, StateNormal);
  start_btn->setBackgroundImage(mark, StateHighlighted);
  start_btn->setTitle("开启Tesk上网");
  start_btn->setTitleColor(Color::whiteColor());
  start_btn->setAccessibilityIdentifier("quicklink.start");
  // The button belongs to this screen, so a strong capture in its handler would form a cycle and
  // the screen would not be released.
  std::weak_ptr<VELKQuickLinkStartViewController> weak = weakAs<VELKQuickLinkStartViewController>();
  start_btn->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->startup();
  }, TouchUpInside);
  view()->addSubview(start_btn);

  desc_label = label(Rect{0, 0, W, 70}, "", Font::system(16 * k), 0);
  UILabelAttributeStr::setCustmoizedText(*desc_label, "朋友的手机Tesk路由器\n就能免密码上网", 4);
  const Image cartoon = Image::named("cartoon_all");
  introduceView = make<ImageView>(Rect{(W - cartoon.size().width) / 2, 90, cartoon.size().width, cartoon.size().height});
  introduceView->setImage(cartoon);
  const double top = getRealLayoutFrameByIsInnerNavigationBar(false).y();
  const double blockHeight = introduceView->frame().maxY();
  // Label and picture are first placed as a block starting at 0, then moved down together to sit
  // midway between the bar and the button. With the bar ending at 64, the button at 603 and a
  // block 390 high, the shift is 64 + (603 - 64 - 390) / 2 = 138.5. When the block is taller than
  // the space, max keeps it directly below the bar.
  const double blockTop = top + std::max(0.0, (start_btn->frame().y() - top - blockHeight) / 2);
  desc_label->setFrame(desc_label->frame().offsetBy(0, blockTop));
  introduceView->setFrame(introduceView->frame().offsetBy(0, blockTop));
  view()->addSubview(desc_label);
  view()->addSubview(introduceView);

  // The read itself starts later, from viewWillAppear, and quietly, so the loading toast for the
  // first one is shown here. switchToStartQLVC sets shouldHideLoading on the page it makes, to
  // come back without it.
  if (!shouldHideLoading) ShowToast::showToastAutoDismiss(*this, 2, "", false);
}

void VELKQuickLinkStartViewController::viewWillAppear(bool animated) {
  VELKQuickLinkBaseViewController::viewWillAppear(animated);
  std::weak_ptr<VELKQuickLinkStartViewController> weak = weakAs<VELKQuickLinkStartViewController>();
  // Runs at every appearance, so a return from the list or another screen reads the switch state
  // afresh. The delayed task holds the page weakly and does nothing if it has been released in the
  // meantime.
  velk::RunLoop::main().postAfter(0.5, [weak] {
    if (auto s = weak.lock()) s->loadData(true);
  });
}

// Reads the feature's state and acts on it: on opens the guest list, off is stored for the current
// router and the page stays. quiet leaves out only the loading toast; a failed read still reports
// its error, and config then keeps its former value.
void VELKQuickLinkStartViewController::loadData(bool quiet) {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  if (!quiet) ShowToast::showToastAutoDismiss(*this, 2, "", false);
  std::weak_ptr<VELKQuickLinkStartViewController> weak = weakAs<VELKQuickLinkStartViewController>();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIQueryQLConfCommand>(), std::make_shared<VELKWebOrbQuickLinkConfigParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        ++self->loadCount_;
        ShowToast::dismissToast(*self);
        const auto* conf = velkResultAs<std::shared_ptr<VELKWebOrbQLConfig>>(result);
        // A missing or mistyped result leaves config null, which the test below treats as off.
        self->config = conf ? *conf : nullptr;
        if (self->config && self->config->switch_set != 0) {
          self->switchToListViewController();
        } else {
          VELKSecurityDataPersister::sharedInstance().setQuickLinkState(0, currentRouterMac());
        }
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        ++self->loadCount_;
        CommonHandleError::doCommonHandleForErrorWithCustmizedMsg(*self, error, kReadFailed);
      });
}

// Switching on needs the router to be in the remote state; otherwise the sign-in is presented with
// kNeedAccount and no command is sent.
void VELKQuickLinkStartViewController::startup() {
  if (VELKRouterCheck::currentrRouterIsInRemoteState()) {
    setQLSwitch(true);
    return;
  }
  velk::uikit::presentSignIn(*this, kNeedAccount);
}

// setQLSwitch calls this after both commands, when config already holds the new value, so a
// successful switch-on leads straight to the list.
void VELKQuickLinkStartViewController::setQLSwitchChanged() {
  if (config && config->switch_set == 1) switchToListViewController();
}

void VELKQuickLinkStartViewController::switchToListViewController(
    std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>> list) {
  // A list already on top (a quiet read that found the feature on again) is not pushed twice.
  auto nav = navigationController();
  // Leaves before the state is stored, so a late answer for a page that is covered or off the
  // stack changes nothing.
  if (!nav || nav->topViewController().get() != this) return;
  VELKSecurityDataPersister::sharedInstance().setQuickLinkState(1, currentRouterMac());
  auto next = std::make_shared<VELKQuickLinkDeviceListViewController>();
  next->setDevices(std::move(list));
  // The list keeps this page by shared pointer, because it later takes the page off the navigation
  // stack and may need to put it back.
  next->setStartController(std::static_pointer_cast<VELKQuickLinkBaseViewController>(shared_from_this()));
  nav->pushViewController(next, true);
}

// ============================================================================
// Guest list
// ============================================================================

void VELKQuickLinkListBgView::draw(DrawContext& ctx, const Rect&) {
  const Rect b = bounds();
  ctx.setStrokeColor(Color::rgb(0, 0, 0, 0.15));
  ctx.setLineWidth(0.5);
  // Used only when no radius was set: a third of the width less 10, so 110 for a view 360 wide.
  // The centre falls back in the same way to the middle of the bottom edge.
  if (radius == 0) radius = static_cast<int>(b.width() / 6 * 2 - 10);
  if (center_radius.x == 0 && center_radius.y == 0) center_radius = {b.width() / 2, b.height()};
  ctx.beginPath();
  for (int i = 0; i < 5; ++i) {
    // Five circles, each a sixth of the width larger than the one before. With radius 65 and a
    // width of 360 they are 65, 125, 185, 245 and 305; parts beyond the bounds are simply not
    // seen.
    const double r = radius + i * b.width() / 6;
    // Starts a new subpath at angle 0 of the circle. Without it the arc would be joined to the end
    // of the last one by a straight line.
    ctx.moveTo({center_radius.x + r, center_radius.y});
    ctx.addArc(center_radius, r, 0, 2 * std::numbers::pi, false);
  }
  ctx.strokePath();
}

VELKQuickLinkSelectController::VELKQuickLinkSelectController() { setItems(); }

// Runs from the constructor and again from viewDidLoad; clearing first keeps the menu at its
// single entry.
void VELKQuickLinkSelectController::setItems() {
  items.clear();
  items.push_back({"", VELKQuickLinkDeviceListViewController::kMenuEntry});
}

void VELKQuickLinkSelectController::viewDidLoad() {
  VELKAboutSelectorViewController::viewDidLoad();
  // Done after the base's viewDidLoad and followed by a reload, so the table shows this entry
  // whatever the base has set up.
  setItems();
  if (tableView()) tableView()->reloadData();
}

std::shared_ptr<TableViewCell> VELKQuickLinkSelectController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<SelectorCell>(tv.dequeueReusableCell("selector cell"));
  if (cell) {
    // A reused cell may still carry lines under these two tags; they are removed here, while
    // colours and font were set when the cell was made and stay.
    for (int tag : {10000, 10001})
      if (auto line = UITableViewCellSeperator::findSubView(tag, *cell)) line->removeFromSuperview();
  } else {
    cell = make<SelectorCell>();
    cell->setBackgroundColor(Color::clear());
    cell->contentView()->setBackgroundColor(Color::clear());
    cell->nameLB->setTextColor(Color::rgb(255, 127, 102));
    cell->nameLB->setFont(Font::system(16 * scale()));
  }
  // A row outside items gives a cell that is not bound, rather than an access past the end.
  if (ip.row >= 0 && ip.row < static_cast<int>(items.size())) cell->bindModel(items[static_cast<std::size_t>(ip.row)]);
  cell->setAccessibilityIdentifier("quicklink.menu." + std::to_string(ip.row));
  return cell;
}

VELKQuickLinkDeviceListViewController::~VELKQuickLinkDeviceListViewController() {
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
  // The menu hangs in the window, not in this screen's view, so it would stay visible after the
  // screen has gone if it were not taken down here.
  if (menuPopover) menuPopover->removeFromSuperview();
}

void VELKQuickLinkDeviceListViewController::viewDidLoad() {
  VELKQuickLinkBaseViewController::viewDidLoad();
  auto bar = navigationBar();
  bar->styledBar({std::vector<Image>{Image::named("topbar_ic_black_back"), Image::named("topbar_ic_black_back_pre")},
                  std::string("Tesk上网"),
                  std::vector<Image>{Image::named("btn_settings_tesk"), Image::named("btn_settings_pre_tesk")}});
  bar->setTitle("Tesk上网", kInk);
  bar->setBackgroundColor(Color::clear());
  if (auto bg = bar->backgroundImageView()) bg->setHidden(true);
  if (auto right = bar->rightBarButtonItem()) right->setAccessibilityIdentifier("quicklink.menu");

  const Rect whole = view()->bounds();
  const double W = whole.width();
  const double k = scale();
  const Rect content = getRealLayoutFrameByIsInnerNavigationBar(false);
  fullBackground(*this, content);

  helpShowBtn = make<Button>(Rect{27, whole.height() - 30 - 44, W - 54, 44}, ButtonType::Custom);
  helpShowBtn->setBackgroundImage(Image::named("btn_white").stretchable(4, 4), StateNormal);
  helpShowBtn->setBackgroundImage(Image::named("btn_white_pre").stretchable(4, 4), StateHighlighted);
  helpShowBtn->setTitle("如何Tesk上网");
  helpShowBtn->setTitleColor(kInk);
  std::weak_ptr<VELKQuickLinkDeviceListViewController> weak = weakAs<VELKQuickLinkDeviceListViewController>();
  helpShowBtn->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->showHelp();
  }, TouchUpInside);

  const Rect area{0, content.y(), W, whole.height() - content.y()};
  // The ripple centre lies 95 points above the help button in screen coordinates; local is the
  // same point inside area, where the ripple, the empty state and the list state are all placed.
  // With a height of 667 and content from 64, the button is at 593, the centre at 498 and local.y
  // at 434.
  rippleCenter_ = {W / 2, helpShowBtn->frame().y() - 95};
  const Point local{rippleCenter_.x, rippleCenter_.y - area.y()};
  bgRippleView = make<VELKQuickLinkListBgView>(area);
  bgRippleView->setBackgroundColor(Color::clear());
  bgRippleView->setUserInteractionEnabled(false);
  bgRippleView->radius = 65;
  bgRippleView->center_radius = local;
  view()->addSubview(bgRippleView);

  // The empty state.
  introduceView = make<View>(area);
  introduceView->setBackgroundColor(Color::clear());
  const Image icon = Image::named("icon_tapweave");
  const double iw = icon.size().width * 0.9, ih = icon.size().height * 0.9;
  auto iconView = make<ImageView>(Rect{local.x - iw / 2, local.y - ih / 2, iw, ih});
  iconView->setImage(icon);
  introduceView->addSubview(iconView);
  auto none = label(Rect{0, 100, W, 20}, "还没有朋友Tesk上网", Font::system(18 * k));
  introduceView->addSubview(none);
  auto hint = label(Rect{0, none->frame().maxY() + 5, W, 40}, "", Font::system(13 * k), 0);
  UILabelAttributeStr::setCustmoizedText(*hint, "赶快点击下方按钮\n告诉朋友如何Tesk上网吧", 4);
  introduceView->addSubview(hint);
  view()->addSubview(introduceView);

  // The list state.
  listView = make<View>(area);
  listView->setBackgroundColor(Color::clear());
  // The list state starts transparent over the visible empty state. switchIntroduce reads these
  // alphas to tell which of the two is showing.
  listView->setAlpha(0);
  const double headerHeight = 24 + 10 + 20;
  // The count and its caption are centred on the ripple: 54 points high around a local.y of 434
  // gives a top of 407.
  auto header = make<View>(Rect{0, local.y - headerHeight / 2, W, headerHeight});
  header->setBackgroundColor(Color::clear());
  countLabel = label(Rect{0, 0, W, 24}, velk::devices::friendsCountText(0), Font::boldSystem(22 * k));
  introduceLabel = label(Rect{0, 34, W, 20}, "Tesk上网中", Font::system(16 * k));
  header->addSubview(countLabel);
  header->addSubview(introduceLabel);
  listView->addSubview(header);
  // Guests get the space above the header, from 20 down to 35 points before it. With the header at
  // 407 the height is 352 and the bottom 372; on a very low screen the height stops at 0.
  layoutView = make<VELKDeviceLayoutView>(Rect{0, 20, W, std::max(0.0, header->frame().y() - 55)});
  layoutView->setBackgroundColor(Color::clear());
  listView->addSubview(layoutView);
  view()->addSubview(listView);
  view()->addSubview(helpShowBtn);
  view()->bringSubviewToFront(navigationBar());

  // Shows what devices holds before any answer is in. It uses the count label, the layout view and
  // both state views, so it has to come after they are built.
  deviceChanged();
  // Coming from the start page the feature is known to be on and polling begins at once. Opened by
  // name it is not, so polling waits until the state read confirms it.
  if (shouldCheckState) {
    checkStateOfQuickLink();
  } else {
    startLoadQLDevices();
  }
  // Half a second later the start page is taken out from under the list, so back skips it: a stack
  // of home, start, list becomes home, list. startController still owns the page for a later
  // switch-off. If the page is no longer on the stack, nothing changes.
  velk::RunLoop::main().postAfter(0.5, [weak] {
    auto s = weak.lock();
    if (!s || !s->startController) return;
    auto nav = s->navigationController();
    if (!nav) return;
    auto stack = nav->viewControllers();
    auto it = std::find(stack.begin(), stack.end(), std::static_pointer_cast<ViewController>(s->startController));
    if (it == stack.end()) return;
    stack.erase(it);
    nav->setViewControllers(stack, false);
  });
  // The first visit ever shows the help, once the screen is on the window.
  auto& persister = VELKSecurityDataPersister::sharedInstance();
  if (persister.isFirstUseTesk()) {
    // Only noted here and acted on in viewDidAppear; the stored flag is cleared straight away, so
    // later visits do not show the help by themselves.
    helpOnAppear_ = true;
    persister.setFirstUseTesk(false);
  }
}

void VELKQuickLinkDeviceListViewController::viewDidAppear(bool animated) {
  VELKQuickLinkBaseViewController::viewDidAppear(animated);
  if (!helpOnAppear_) return;
  // Cleared before the help opens, so coming back to this screen does not open it again.
  helpOnAppear_ = false;
  showHelp();
}

void VELKQuickLinkDeviceListViewController::viewWillDisappear(bool animated) {
  VELKQuickLinkBaseViewController::viewWillDisappear(animated);
  closeMenu();
}

// Decides between the list and the start page for a list opened without one. Polling starts only
// when switch_set is 1; an unavailable router or a failed read leaves the list as it is, without
// polling.
void VELKQuickLinkDeviceListViewController::checkStateOfQuickLink() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  ShowToast::showToastAutoDismiss(*this, 2, kStateReading, false);
  std::weak_ptr<VELKQuickLinkDeviceListViewController> weak = weakAs<VELKQuickLinkDeviceListViewController>();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIQueryQLConfCommand>(), std::make_shared<VELKWebOrbQuickLinkConfigParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* conf = velkResultAs<std::shared_ptr<VELKWebOrbQLConfig>>(result);
        self->config = conf ? *conf : nullptr;
        if (self->config && self->config->switch_set == 1) {
          ShowToast::dismissToast(*self);
          self->startLoadQLDevices();
          return;
        }
        // When the feature is not on, the list stays for 2 more seconds before it gives way to the
        // start page. The screen is held weakly during the wait, as the user may leave it.
        velk::RunLoop::main().postAfter(2, [weak] {
          auto s = weak.lock();
          if (!s) return;
          ShowToast::dismissToast(*s);
          s->switchToStartQLVC();
        });
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock())
          CommonHandleError::doCommonHandleForErrorWithCustmizedMsg(*self, error,
                                                                    VELKQuickLinkStartViewController::kReadFailed);
      });
}

// Rebuilds the guests from devices after each poll and brings the screen in line. Fresh answers
// again lack the missing names, so names found earlier are put back from identifiedNames_; a guest
// not yet identified shows the general name until nameTheNameless has an answer.
void VELKQuickLinkDeviceListViewController::deviceChanged() {
  visitorDevices = velk::devices::touchLinkGuests(devices);
  // A guest the router gives no name is named as the device list names it.
  namelessMacs_.clear();
  std::vector<std::string> toIdentify;
  for (const auto& g : visitorDevices) {
    if (!g || !g->host_name.empty()) continue;
    const std::string key = VELKCommonUtility::macKey(g->mac);
    auto known = identifiedNames_.find(key);
    g->host_name = known != identifiedNames_.end() ? known->second : velk::devices::namelessGuestName(nullptr);
    // Without a MAC there is nothing to ask about, so such a guest keeps the general name.
    if (g->mac.empty()) continue;
    // Marks the guests whose name may be replaced later; a name given by the router is not touched
    // by nameTheNameless.
    namelessMacs_.insert(key);
    if (known == identifiedNames_.end()) toIdentify.push_back(lowerMac(g->mac));
  }
  if (!toIdentify.empty()) nameTheNameless(toIdentify);
  if (visitorDevices.empty()) {
    switchIntroduce(true);
    return;
  }
  layoutView->setDeviceList(visitorDevices);
  countLabel->setText(velk::devices::friendsCountText(visitorDevices.size()));
  switchIntroduce(false);
}

// Fades between the empty state and the list. The alpha tests make it a change of state only: a
// poll that finds the same state again starts no animation.
void VELKQuickLinkDeviceListViewController::switchIntroduce(bool empty) {
  if (introduceView->alpha() == 0 && empty) {
    View::animate(0.25, [this] {
      introduceView->setAlpha(1);
      listView->setAlpha(0);
    });
  } else if (introduceView->alpha() == 1 && !empty) {
    View::animate(0.25, [this] {
      introduceView->setAlpha(0);
      listView->setAlpha(1);
    });
  }
}

// Off is the usual way here, through close. Anything but a config with switch_set 1, including no
// config at all, is taken as off.
void VELKQuickLinkDeviceListViewController::setQLSwitchChanged() {
  if (config && config->switch_set == 1) {
    startLoadQLDevices();
    return;
  }
  // Polling stops before the screen changes, so an answer still on its way does not redraw the
  // list while it leaves.
  endLoadQLDevices();
  if (startController && startController->config) {
    // The start page has its own config, read when the feature was still on; it is set to off to
    // match before the page shows again.
    startController->config->switch_set = 0;
    startController->config->def_link = 0;
  }
  switchToStartQLVC();
}

// Goes back to the start page even when it is not on the stack: home, list becomes home, start,
// list without animation, and the pop then leaves home, start with the usual backward movement. A
// list opened by name has no start page yet, so one is made first.
void VELKQuickLinkDeviceListViewController::switchToStartQLVC() {
  auto nav = navigationController();
  if (!nav) return;
  auto stack = nav->viewControllers();
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  auto at = std::find(stack.begin(), stack.end(), self);
  if (!startController) {
    auto start = std::make_shared<VELKQuickLinkStartViewController>();
    start->setShouldHideLoading(true);
    startController = start;
  }
  auto start = std::static_pointer_cast<ViewController>(startController);
  // Inserting at the list's own position puts the start page directly beneath it, which the pop
  // below depends on. A page that is still on the stack is not inserted twice.
  if (std::find(stack.begin(), stack.end(), start) == stack.end()) stack.insert(at, start);
  nav->setViewControllers(stack, false);
  nav->popToViewController(start, true);
}

void VELKQuickLinkDeviceListViewController::close() { setQLSwitch(false); }

void VELKQuickLinkDeviceListViewController::rightNavItemPressed() {
  // While a toast is showing, the button does nothing, so the menu cannot open over a running read
  // or switch command.
  if (auto toast = hud(); toast && toast->alpha() > 0 && !toast->isHidden() && toast->superview()) return;
  // A second press closes the open menu instead of stacking another one.
  if (menuPopover) {
    closeMenu();
    return;
  }
  auto window = view()->window();
  auto anchor = navigationBar()->rightBarButtonItem();
  if (!window || !anchor) return;
  // Only the controller's view goes into the panel; menuContent owns the controller itself for as
  // long as the menu is open.
  menuContent = std::make_shared<VELKQuickLinkSelectController>();
  menuContent->delegate = std::static_pointer_cast<VELKAboutSelectorViewControllerDelegate>(
      std::static_pointer_cast<VELKQuickLinkDeviceListViewController>(shared_from_this()));
  const Rect a = anchor->frameInWindow().offsetBy(3, 0);
  auto backdrop = make<MenuBackdrop>(window->bounds());
  backdrop->setBackgroundColor(Color::clear());
  std::weak_ptr<VELKQuickLinkDeviceListViewController> weak = weakAs<VELKQuickLinkDeviceListViewController>();
  backdrop->tapped = [weak] {
    if (auto s = weak.lock()) s->closeMenu();
  };
  const Size size{125, 45};
  // Centres the panel under the button but keeps it 5 points from the right edge. In a window 375
  // wide with the button's centre at 350, 287.5 is cut to 245. std::clamp needs its upper limit to
  // be no lower than 0, so the window must be at least 130 wide.
  const double x = std::clamp(a.center().x - size.width / 2, 0.0, window->bounds().width() - 5 - size.width);
  auto panel = make<View>(Rect{x, a.maxY() + 10, size.width, size.height});
  panel->setBackgroundColor(Color::whiteColor());
  panel->layer().cornerRadius = 4;
  panel->setClipsToBounds(true);
  menuContent->view()->setFrame(panel->bounds());
  panel->addSubview(menuContent->view());
  backdrop->addSubview(panel);
  window->addSubview(backdrop);
  menuPopover = backdrop;
}

// Can be called with no menu open, as viewWillDisappear does: both resets then have no effect.
void VELKQuickLinkDeviceListViewController::closeMenu() {
  if (menuPopover) menuPopover->removeFromSuperview();
  menuPopover.reset();
  menuContent.reset();
}

void VELKQuickLinkDeviceListViewController::selectorControllerSelectItem(VELKAboutSelectorViewController&,
                                                                         const std::string&, long) {
  // The menu goes first; the switch flow runs once it has gone.
  auto self = std::static_pointer_cast<VELKQuickLinkDeviceListViewController>(shared_from_this());
  // Posted because closeMenu releases menuContent, the controller this call comes from; it can
  // finish its own work first. The strong self keeps the screen alive until the task has run.
  velk::RunLoop::main().post([self] {
    self->closeMenu();
    self->close();
  });
}

// Asks the cloud query about the devices that have a MAC and lets touchLinkGuestName form a new
// name from product, model and the present name. Only entries in visitorDevices are renamed. The
// strong self keeps the screen alive until the answer.
void VELKQuickLinkDeviceListViewController::startCloudQuery() {
  std::vector<std::string> macs;
  for (const auto& d : devices)
    if (d && !d->mac.empty()) macs.push_back(lowerMac(d->mac));
  if (macs.empty()) return;
  auto self = std::static_pointer_cast<VELKQuickLinkDeviceListViewController>(shared_from_this());
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [self](std::vector<CloudDeviceInfoRef> results) {
    for (const auto& r : results) {
      // Results are matched by MAC, not by position, so one without a MAC cannot be assigned and
      // is passed over.
      if (!r || !r->mac) continue;
      for (const auto& g : self->visitorDevices) {
        if (!g || !VELKCommonUtility::compareMac(*r->mac, g->mac)) continue;
        g->host_name =
            velk::devices::touchLinkGuestName(r->product_name.value_or(""), r->model.value_or(""), g->host_name);
      }
    }
    self->layoutView->setDeviceList(self->visitorDevices);
    self->countLabel->setText(velk::devices::friendsCountText(self->visitorDevices.size()));
    self->switchIntroduce(false);
  });
}

void VELKQuickLinkDeviceListViewController::nameTheNameless(const std::vector<std::string>& macs) {
  std::weak_ptr<VELKQuickLinkDeviceListViewController> weak = weakAs<VELKQuickLinkDeviceListViewController>();
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [weak](std::vector<CloudDeviceInfoRef> results) {
    auto self = weak.lock();
    if (!self) return;
    bool renamed = false;
    for (const auto& r : results) {
      if (!r || !r->mac) continue;
      const std::string key = VELKCommonUtility::macKey(*r->mac);
      const std::string name = velk::devices::namelessGuestName(r.get());
      // Stored even if the guest has left the list by now, so that later polls find the name
      // without asking again.
      self->identifiedNames_[key] = name;
      // The guest list may have changed since the question was sent, so the test is against the
      // present set of nameless guests: one the router has named since then keeps that name.
      if (!self->namelessMacs_.count(key)) continue;
      for (const auto& g : self->visitorDevices) {
        if (!g || VELKCommonUtility::macKey(g->mac) != key || g->host_name == name) continue;
        g->host_name = name;
        renamed = true;
      }
    }
    // The layout is rebuilt only if a shown name really changed.
    if (renamed) self->layoutView->setDeviceList(self->visitorDevices);
  });
}

namespace velk::devices {
// Makes the screens available by name. The start page needs nothing more, while the list and the
// help each need their own way of being made or opened.
void registerTouchLinkScreens() {
  ui::registerScreen<VELKQuickLinkStartViewController>("VELKQuickLinkStartViewController");
  // Made by name (the app centre, for a router whose state was kept on), the
  // list first reads the feature's state from the router.
  ui::ScreenFactory::shared().registerMaker("VELKQuickLinkDeviceListViewController", [] {
    auto list = std::make_shared<VELKQuickLinkDeviceListViewController>();
    list->setShouldCheckState(true);
    return std::static_pointer_cast<ui::ViewController>(list);
  });
  ui::registerScreen<VELKQuickLinkHelpViewController>("VELKQuickLinkHelpViewController");
  // Opened by name, the help shows as a pop-up on the screen the user sees.
  ui::ScreenFactory::shared().registerOpener(
      "VELKQuickLinkHelpViewController", [](const std::shared_ptr<ui::ViewController>& made, ui::ViewController* top) {
        // A screen of this feature shows its own help, and the one made by the factory is not
        // used. On another VELKBaseViewController the made one is presented, with that screen as
        // the delegate that closes it; over any other kind of screen nothing opens.
        if (auto* screen = dynamic_cast<VELKQuickLinkBaseViewController*>(top)) {
          screen->showHelp();
          return;
        }
        auto* host = dynamic_cast<VELKBaseViewController*>(top);
        auto help = std::dynamic_pointer_cast<VELKQuickLinkHelpViewController>(made);
        if (!host || !help) return;
        help->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(
            std::static_pointer_cast<VELKBaseViewController>(host->shared_from_this()));
        PopupPresenter::setRemoveBackgroundEvent(*host, true);
        PopupPresenter::presentPopupViewController(*host, help, 1, true);
      });
}
}  // namespace velk::devices
