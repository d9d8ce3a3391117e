/*
 * Runs the navigation stack and fills the bars above the screens. The controller hides the
 * platform bar and picks the status-bar style from a table keyed by the class name of the top
 * screen. VELKNavigationBar is the bar a screen draws itself: styledBar hands its elements to
 * setters that build buttons or labels, and these end in place, which computes the frame, connects
 * the side's action and stores the view in its slot. CustomNavBar instead writes to the screen's
 * navigation item, for screens that show the platform bar.
 */
#include "uikit/navigation.h"

#include "platform/view/tab_bar.h"

#include <algorithm>
#include <mutex>

#include "platform/view/application.h"
#include "platform/view/text.h"
#include "platform/view/widgets.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"

using namespace velk::ui;
using velk::uikit::barColor;
using velk::uikit::systemAtLeast7;
using velk::uikit::wideFactor;

// ---- VELKNavigationController ----------------------------------------------------------------

VELKNavigationController::VELKNavigationController() { initialize(); }

VELKNavigationController::VELKNavigationController(const std::shared_ptr<ViewController>& root)
    : NavigationController(root) {
  initialize();
}

// Both constructors call this, and it may also be called directly beforehand; the once flag lets
// only the first call write the shared appearance, so later changes to that appearance are not
// overwritten by a new controller.
void VELKNavigationController::initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& look = NavigationController::barAppearance();
    look.backgroundImage = UIImageUtil::imageWithColor(barColor());
    look.tintColor = Color::whiteColor();
    look.titleColor = Color::whiteColor();
    // On a screen 414 points wide or more the title font is 18 x 1.15 = 20.7 points; on narrower
    // ones it is 18.
    if (systemAtLeast7()) look.titleFont = Font::boldSystem(18 * wideFactor());
    // An empty shadow picture: no hairline under the bar.
    look.shadowImage = Image();
  });
}

void VELKNavigationController::viewDidLoad() {
  NavigationController::viewDidLoad();
  setNavigationBarHidden(true);
  // Asks the platform to read preferredStatusBarStyle again.
  setNeedsStatusBarAppearanceUpdate();
}

void VELKNavigationController::setDisabelInteractivePopGestureRecognizer(bool disable) {
  disabelInteractivePopGestureRecognizer_ = disable;
  setInteractivePopGestureEnabled(!disable);
}

// With an empty stack the lookup runs on an empty class name, which is not in the table, so the
// style falls back to light text.
int VELKNavigationController::preferredStatusBarStyle() const {
  auto top = viewControllers().empty() ? nullptr : viewControllers().back();
  return VELKStatusTextColorUtility::sharedInstance().getStatusBarStyleByViewControllerName(top ? top->className()
                                                                                                 : std::string());
}

// ---- VELKStatusTextColorUtility ---------------------------------------------------------------

VELKStatusTextColorUtility& VELKStatusTextColorUtility::sharedInstance() {
  static VELKStatusTextColorUtility shared;
  return shared;
}

VELKStatusTextColorUtility::VELKStatusTextColorUtility()
    : colorDic_{
          {"VELKJoinRouterViewController", "Black"},
          {"VELKHomeViewController", "White"},
          {"VELKDeviceListViewController", "White"},
          {"VELKRouterInitStartViewController", "Black"},
          {"VELKRouterInitLoadingViewController", "Black"},
          {"VELKRouterInitSettingViewController", "Black"},
          {"VELKRouterInitWiFiSettingViewController", "Black"},
          {"VELKRouterInitErrViewController", "Black"},
          {"VELKRouterInitCompleteViewController", "Black"},
          {"VELKQuickLinkDeviceListViewController", "Black"},
          {"VELKQuickLinkStartViewController", "Black"},
      } {}

std::optional<std::string> VELKStatusTextColorUtility::getColorState(const std::string& className) const {
  auto it = colorDic_.find(className);
  if (it == colorDic_.end()) return std::nullopt;
  return it->second;
}

// Compares optionals, so a class missing from the table simply differs from "Black" and gets light
// text, the same as a "White" entry. Only screens that need dark text have to be listed for this
// method.
int VELKStatusTextColorUtility::getStatusBarStyleByViewControllerName(const std::string& className) const {
  return getColorState(className) == std::optional<std::string>("Black") ? StatusBarStyleDefault
                                                                         : StatusBarStyleLightContent;
}

// ---- VELKNavigationBar ----------------------------------------------------------------------------

VELKNavigationBar::VELKNavigationBar(const Rect& frame) : View(frame) {
  // Added before any item, so the picture lies beneath the buttons and the title.
  backgroundImageView_ = make<ImageView>(bounds());
  backgroundImageView_->setUserInteractionEnabled(true);
  addSubview(backgroundImageView_);
}

// Only the background follows the bar's size. Items keep the frame that place computed from the
// width at that moment, so after a change of width they have to be placed again.
void VELKNavigationBar::layoutSubviews() { backgroundImageView_->setFrame(bounds()); }

void VELKNavigationBar::setBackgroundImage(const Image& image) { backgroundImageView_->setImage(image); }

// Target and action may come before or after the item: they are stored here for place to pick up,
// and an item already in the slot is rewired at once.
void VELKNavigationBar::addTarget(const void* target, Action action, int ofSide) {
  if (ofSide != 0 && ofSide != 1) return;
  const void*& slotTarget = ofSide == 0 ? leftTarget_ : rightTarget_;
  Action& slotAction = ofSide == 0 ? leftAction_ : rightAction_;
  // An item placed before the target came takes the new action in place of the old one.
  if (auto control = std::dynamic_pointer_cast<Control>(ofSide == 0 ? leftBarButtonItem_ : rightBarButtonItem_)) {
    // The old registration is found by the old target, so it has to go before slotTarget is
    // overwritten below. An empty new action leaves the control with none.
    if (slotAction) control->removeTarget(slotTarget, TouchUpInside);
    if (action) control->addTarget(target, [action](Control&) { action(); }, TouchUpInside);
  }
  slotTarget = target;
  slotAction = std::move(action);
}

void VELKNavigationBar::setLeftBarButtonItem(const std::shared_ptr<View>& item) { place(Place::Left, item); }
void VELKNavigationBar::setRightBarButtonItem(const std::shared_ptr<View>& item) { place(Place::Right, item); }
void VELKNavigationBar::setTitleView(const std::shared_ptr<View>& view) { place(Place::Title, view); }

// All three setters meet here. A different view already in the slot is taken off the bar first,
// and a null view just empties the slot. The view must have its final size before the call,
// because only its position is computed.
void VELKNavigationBar::place(Place where, const std::shared_ptr<View>& view) {
  auto& slot = where == Place::Left ? leftBarButtonItem_ : where == Place::Right ? rightBarButtonItem_ : titleView_;
  if (slot && slot != view) slot->removeFromSuperview();
  if (!view) {
    slot = nullptr;
    return;
  }
  Size s = view->size();
  // Centres in the 44-point area: an item 40 high gets y = 2, or 22 where the status bar takes 20
  // points.
  double y = (44 - s.height) / 2 + velk::uikit::statusBarInset();
  // Sides keep 2 points from the edge. On a bar 320 wide, a right item 46 wide starts at 272 and a
  // title 100 wide at 110.
  double x = where == Place::Left ? 2 : where == Place::Right ? bounds().width() - 2 - s.width
                                                               : (bounds().width() - s.width) / 2;
  view->setFrame({x, y, s.width, s.height});
  if (where != Place::Title) {
    if (auto control = std::dynamic_pointer_cast<Control>(view)) {
      const void* target = where == Place::Left ? leftTarget_ : rightTarget_;
      Action action = where == Place::Left ? leftAction_ : rightAction_;
      if (action) {
        // Placing the same control again would otherwise register the action a second time and run
        // it twice for one tap.
        if (target) control->removeTarget(target, TouchUpInside);
        control->addTarget(target, [action](Control&) { action(); }, TouchUpInside);
      }
    }
  }
  addSubview(view);
  slot = view;
}

void VELKNavigationBar::setBarButtonItemText(const std::string& text, const Image& withNormImage,
                                             const Image& andHighlightImage, int atSide) {
  Font font = Font::system(16 * wideFactor());
  // Measured on one line in the font the button gets below, so the width fits the title.
  double textWidth = text.empty() ? 0 : text::measure(text, font, {0, 40}, 1, LineBreakMode::TruncateTail).width;
  double width = std::max(textWidth, withNormImage.size().width);
  // The minimum width grows with the screen: 40 points at 320, 46.875 at 375, and 51.75 x 1.15 =
  // 59.5 at 414, where the wide factor joins in. It keeps buttons with a short text or a small
  // picture easy to hit.
  double minWidth = 40 * (screen::bounds().width() / 320) * wideFactor();
  width = std::max(width, minWidth);
  auto button = make<Button>(Rect{0, 0, width, 40}, ButtonType::Custom);
  button->setBackgroundColor(Color::clear());
  button->setTitleFont(font);
  if (!text.empty()) {
    button->setTitle(text, StateNormal);
    button->setTitleColor(Color::whiteColor(), StateNormal);
  }
  if (withNormImage) button->setImage(withNormImage, StateNormal);
  if (andHighlightImage) button->setImage(andHighlightImage, StateHighlighted);
  // For a side other than 0 or 1 the button is dropped and the bar stays as it was.
  if (atSide == 0)
    setLeftBarButtonItem(button);
  else if (atSide == 1)
    setRightBarButtonItem(button);
}

void VELKNavigationBar::setTitle(const std::string& title, std::optional<Color> withTextColor) {
  Font font = Font::boldSystem(18 * wideFactor());
  // The text may take the bar's width less 100 points, so 220 on a bar 320 wide. The label is
  // sized to the measured text, which lets place centre it.
  Size s = text::measure(title, font, {bounds().width() - 100, 30});
  auto label = make<Label>(Rect{0, 0, s.width, s.height}.integral());
  label->setFont(font);
  label->setBackgroundColor(Color::clear());
  label->setText(title);
  label->setTextAlignment(TextAlignment::Center);
  label->setTextColor(withTextColor.value_or(Color::whiteColor()));
  setTitleView(label);
}

// Turns one element into an item by the type it holds. An element without a value matches no
// branch and leaves that side untouched, whereas a null view reaches place and clears it.
void VELKNavigationBar::styledItem(const BarElement& e, int side) {
  if (auto* text = std::get_if<std::string>(&e)) {
    setBarButtonItemText(*text, Image(), Image(), side);
  } else if (auto* image = std::get_if<Image>(&e)) {
    setBarButtonItemText("", *image, Image(), side);
  } else if (auto* view = std::get_if<std::shared_ptr<View>>(&e)) {
    if (side == 0) setLeftBarButtonItem(*view);
    else setRightBarButtonItem(*view);
  } else if (auto* pair = std::get_if<std::vector<Image>>(&e)) {
    // A list with fewer than two pictures is filled up with empty ones, and setBarButtonItemText
    // skips those.
    Image normal = pair->size() > 0 ? (*pair)[0] : Image();
    Image highlighted = pair->size() > 1 ? (*pair)[1] : Image();
    setBarButtonItemText("", normal, highlighted, side);
  }
}

// Positions the list does not reach keep what they showed: one element sets only the left side,
// two set left and title. In the middle position only a text or a view has an effect; pictures
// there are ignored.
void VELKNavigationBar::styledBar(const std::vector<BarElement>& items) {
  if (items.empty()) return;
  styledItem(items[0], 0);
  if (items.size() > 2) styledItem(items[2], 1);
  if (items.size() > 1) {
    if (auto* text = std::get_if<std::string>(&items[1]))
      setTitle(*text, Color::whiteColor());
    else if (auto* view = std::get_if<std::shared_ptr<View>>(&items[1]))
      setTitleView(*view);
  }
}

// Uses the same formula as place, for views a screen adds to the bar by itself: a view 30 high
// gets 7, or 27 with the status-bar inset.
double VELKNavigationBar::getYPositionInNavigationBar(const View& view) const {
  return (44 - view.size().height) / 2 + velk::uikit::statusBarInset();
}

// ---- CustomNavBar ---------------------------------------------------------------------------------

namespace CustomNavBar {
namespace {

// Makes the button that text and picture items share, at least 44 points wide however small the
// content is.
std::shared_ptr<Button> barButton(bool left, double contentWidth, std::function<void()> action) {
  double width = std::max(contentWidth, 44.0);
  auto button = make<Button>(Rect{0, 0, width, 44}, ButtonType::Custom);
  button->setContentHorizontalAlignment(left ? ContentHorizontalAlignment::Left : ContentHorizontalAlignment::Right);
  button->setContentVerticalAlignment(ContentVerticalAlignment::Center);
  // Before system version 7 the content is pushed 10 points in from the outer edge, and the button
  // is widened by the same 10 so the content keeps its room: 60 becomes 70.
  if (!systemAtLeast7()) {
    if (left) button->contentEdgeInsets.left = 10;
    else button->contentEdgeInsets.right = 10;
    button->setFrame({0, 0, width + 10, 44});
  }
  // An empty action is not registered, since calling an empty std::function on a tap would throw.
  if (action) button->addTarget(nullptr, [action = std::move(action)](Control&) { action(); }, TouchUpInside);
  return button;
}

void placeItem(ViewController& vc, bool left, const std::shared_ptr<Button>& button) {
  if (left) vc.navigationItem().leftBarButtonItem = button;
  else vc.navigationItem().rightBarButtonItem = button;
}

void textButton(ViewController& vc, bool left, const std::string& title, std::function<void()> action) {
  Font font = Font::boldSystem(17);
  // The measuring font must be the one set on the button below, or the title could be cut off.
  auto button = barButton(left, text::measure(title, font, {0, 44}).width, std::move(action));
  button->setTitleFont(font);
  button->setTitle(title, StateNormal);
  button->setTitle(title, StateHighlighted);
  button->setTitleColor(Color::whiteColor(), StateNormal);
  button->setTitleColor(Color::whiteColor(), StateHighlighted);
  placeItem(vc, left, button);
}

void imageButton(ViewController& vc, bool left, const Image& image, const Image& hImage,
                 std::function<void()> action) {
  // The width comes from the normal picture alone; the highlighted one does not count.
  auto button = barButton(left, image.size().width, std::move(action));
  button->setImage(image, StateNormal);
  if (hImage) button->setImage(hImage, StateHighlighted);
  placeItem(vc, left, button);
}

}  // namespace

// Changes the bar of this screen's own controller, not the shared appearance, so the other screens
// on that stack see it too. Outside a navigation controller nothing happens.
void setNavbarBgImage(ViewController& vc, const Image& image) {
  if (auto nav = vc.navigationController()) nav->navigationBar().backgroundImage = image;
}
void setLeftButtonWithTitle(ViewController& vc, const std::string& title, std::function<void()> action) {
  textButton(vc, true, title, std::move(action));
}
void setRightButtonWithTitle(ViewController& vc, const std::string& title, std::function<void()> action) {
  textButton(vc, false, title, std::move(action));
}
void setLeftButtonWithImage(ViewController& vc, const Image& image, const Image& hImage,
                            std::function<void()> action) {
  imageButton(vc, true, image, hImage, std::move(action));
}
void setRightButtonWithImage(ViewController& vc, const Image& image, const Image& hImage,
                             std::function<void()> action) {
  imageButton(vc, false, image, hImage, std::move(action));
}
std::shared_ptr<SegmentedControl> setTitles(ViewController& vc, const std::vector<std::string>& titles,
                                            int selectAtIndex, std::function<void(int)> action) {
  auto control = make<SegmentedControl>(titles);
  control->setFrame({0, 0, 150, 44});
  // With three titles, indexes 0 to 2 are accepted; -1 or 3 starts with no segment chosen.
  control->setSelectedSegmentIndex(selectAtIndex >= 0 && selectAtIndex < control->numberOfSegments()
                                       ? selectAtIndex
                                       : SegmentedControl::kNoSegment);
  if (action)
    control->addTarget(nullptr, [action = std::move(action)](Control& c) {
      // The cast holds because this handler is registered only on the segmented control made
      // above.
      action(static_cast<SegmentedControl&>(c).selectedSegmentIndex());
    }, ValueChanged);
  vc.navigationItem().titleView = control;
  return control;
}
void setBackButtonWithTitle(ViewController& vc, const std::string& title) {
  vc.navigationItem().backBarButtonTitle = title;
}
void setNavbarTitleView(ViewController& vc, const std::shared_ptr<View>& view) {
  vc.navigationItem().titleView = view;
}
}  // namespace CustomNavBar

namespace VELKTabbarBadge {
void tabbarBadgeAtIndex(ViewController& vc, long index, bool Hidden) {
  auto tabs = tabBarControllerOf(vc);
  // The range check works on the long value before it is narrowed to int below, so a huge index
  // cannot wrap round to a valid tab. With four items, 0 to 3 pass.
  if (!tabs || index < 0 || index >= static_cast<long>(tabs->tabBar()->items().size())) return;
  tabs->tabBar()->setBadgeValue(static_cast<int>(index), Hidden ? std::nullopt : std::optional<std::string>(""));
}
}  // namespace VELKTabbarBadge
