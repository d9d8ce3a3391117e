/*
 * Draws a bottom bar of tabs with icons, titles and badges, and swaps the view of the chosen child
 * controller in above it. A tap goes from the bar's touchesEnded through onSelect to userSelected,
 * which asks the delegate, changes the index and tells the delegate; a change by program enters at
 * setSelectedIndex and skips the delegate. Bar and controller hold their own selected index, and
 * the controller writes its own to the bar. The bar can exist before the view is loaded, so items
 * and index may be set early, and loadView then shows the current tab.
 */
#include "platform/view/tab_bar.h"

#include <algorithm>

#include "platform/view/application.h"
#include "platform/view/text.h"

namespace velk::ui {

namespace {
constexpr double kIconSide = 26;
constexpr double kBadgeDot = 10;
constexpr double kBadgeHeight = 18;
const Font kTitleFont = Font::system(10);
const Font kBadgeFont = Font::system(12);
}  // namespace

TabBar::TabBar(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::rgb(250, 250, 250));
  setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
}

// Keeps the selected index within the new items: with index 3 and two items it becomes 1, with no
// items 0.
void TabBar::setItems(std::vector<TabBarItem> items) {
  items_ = std::move(items);
  selected_ = std::clamp(selected_, 0, std::max(0, static_cast<int>(items_.size()) - 1));
  setNeedsDisplay();
}

// An index out of range is ignored. onSelect is not called, so the controller can set the index
// without being called back.
void TabBar::setSelectedIndex(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  selected_ = index;
  setNeedsDisplay();
}

void TabBar::setBadgeValue(int index, std::optional<std::string> value) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  items_[static_cast<std::size_t>(index)].badgeValue = std::move(value);
  setNeedsDisplay();
}

// Equal shares of the width; counting at least one item avoids a division by zero on an empty bar.
// The index is not checked here.
Rect TabBar::itemFrame(int index) const {
  double n = std::max<double>(1, static_cast<double>(items_.size()));
  double w = bounds().width() / n;
  return {w * index, 0, w, bounds().height()};
}

// An empty rect means no badge, while an empty string means a plain dot. In a 320 wide bar with
// four items, item 1 spans 80 to 160, its icon ends at 133, and the dot starts at 128, centred on
// that edge.
Rect TabBar::badgeFrame(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return {};
  const auto& badge = items_[static_cast<std::size_t>(index)].badgeValue;
  if (!badge) return {};
  Rect item = itemFrame(index);
  double iconRight = item.midX() + kIconSide / 2;
  double top = 4;
  if (badge->empty()) return {iconRight - kBadgeDot / 2, top, kBadgeDot, kBadgeDot};
  // Short texts get a width equal to the height, which the half-height corner radius in draw turns
  // into a circle.
  double w = std::max(kBadgeHeight, text::width(*badge, kBadgeFont) + 10);
  return {iconRight - 6, top - 2, w, kBadgeHeight};
}

void TabBar::touchesEnded(Point local, bool inside) {
  if (!inside || items_.empty()) return;
  // With items 80 wide, x = 250 gives 3.125, so index 3. The divisor is at least 1 for a bar
  // without width, and the clamp below catches x = 320, which would give 4.
  int index = static_cast<int>(local.x / std::max(1.0, itemFrame(0).width()));
  index = std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
  if (onSelect) onSelect(index);
}

void TabBar::draw(DrawContext& ctx, const Rect& rect) {
  Rect b = bounds();
  ctx.setFillColor(Color::rgb(221, 221, 221));
  ctx.fillRect({b.x(), b.y(), b.width(), 0.5});
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const auto& item = items_[static_cast<std::size_t>(i)];
    Rect f = itemFrame(i);
    bool selected = i == selected_;
    Image img = selected && item.selectedImage ? item.selectedImage : item.image;
    if (img) ctx.drawImage(img, {f.midX() - kIconSide / 2, f.y() + 5, kIconSide, kIconSide});
    ctx.drawText(item.title, {f.x(), f.maxY() - 16, f.width(), 12}, kTitleFont, selected ? tintColor : unselectedColor,
                 TextAlignment::Center);
    Rect badge = badgeFrame(i);
    // Also skips items without a badge value, so the dereference further down has one.
    if (badge.isEmpty()) continue;
    ctx.setFillColor(Color::rgb(255, 59, 48));
    ctx.beginPath();
    ctx.addPath(Path::roundedRect(badge, badge.height() / 2));
    ctx.fillPath();
    if (!item.badgeValue->empty())
      ctx.drawText(*item.badgeValue, badge, kBadgeFont, Color::whiteColor(), TextAlignment::Center);
  }
}

std::vector<std::string> TabBar::shownTexts() const {
  std::vector<std::string> out;
  for (const auto& item : items_) {
    out.push_back(item.title);
    // Dot badges carry no text and are left out.
    if (item.badgeValue && !item.badgeValue->empty()) out.push_back(*item.badgeValue);
  }
  return out;
}

std::vector<Image> TabBar::shownImages() const {
  std::vector<Image> out;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const auto& item = items_[static_cast<std::size_t>(i)];
    Image img = i == selected_ && item.selectedImage ? item.selectedImage : item.image;
    if (img) out.push_back(img);
  }
  return out;
}

std::vector<std::string> TabBar::dumpFacts() const {
  std::vector<std::string> f = {"selected=" + std::to_string(selected_)};
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].badgeValue) f.push_back("badge" + std::to_string(i) + "=\"" + *items_[i].badgeValue + "\"");
  return f;
}

// ---- TabBarController ---------------------------------------------------------------

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  if (selected_ < 0 || selected_ >= static_cast<int>(tabs_.size())) return nullptr;
  return tabs_[static_cast<std::size_t>(selected_)];
}

// Takes the old tab's view out while tabs_ still holds the old list, since selectedViewController
// reads it, then exchanges the children and starts again at tab 0.
void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list,
                                          std::vector<TabBarItem> items) {
  bool visible = isVisible();
  if (auto old = selectedViewController(); old && old->isViewLoaded()) {
    if (visible) old->beginAppearanceTransition(false, false);
    old->view()->removeFromSuperview();
    if (visible) old->endAppearanceTransition();
  }
  for (auto& c : tabs_) {
    c->willMoveToParentViewController(nullptr);
    c->removeFromParentViewController();
  }
  tabs_ = std::move(list);
  // Controllers without an item get one from their title, and surplus items are cut: three
  // controllers with one item gain two, with five items lose two.
  for (std::size_t i = items.size(); i < tabs_.size(); ++i) items.push_back(TabBarItem{tabs_[i]->title(), {}, {}, {}});
  items.resize(tabs_.size());
  for (auto& c : tabs_) {
    addChildViewController(c);
    c->didMoveToParentViewController(this);
  }
  // Set directly, because setSelectedIndex returns early when the index is already 0 and would not
  // show the new controller.
  selected_ = 0;
  if (!tabBar_) tabBar_ = make<TabBar>();
  tabBar_->setItems(std::move(items));
  tabBar_->setSelectedIndex(0);
  if (isViewLoaded()) showSelected(-1);
}

// selected_ changes before showSelected, which reads the new controller from it and needs the old
// index to remove the former view.
void TabBarController::setSelectedIndex(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size()) || index == selected_) return;
  int previous = selected_;
  selected_ = index;
  if (tabBar_) tabBar_->setSelectedIndex(index);
  if (isViewLoaded()) showSelected(previous);
}

void TabBarController::userSelected(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
  // This copy keeps the controller alive even if the delegate replaces the tabs during the calls
  // below.
  auto vc = tabs_[static_cast<std::size_t>(index)];
  if (auto d = delegate_.lock(); d && !d->shouldSelectViewController(*this, *vc)) return;
  setSelectedIndex(index);
  // Told also when the tab was already selected, although setSelectedIndex then does nothing.
  if (auto d = delegate_.lock()) d->didSelectViewController(*this, *vc);
}

void TabBarController::loadView() {
  auto root = make<View>(screen::bounds());
  root->setBackgroundColor(Color::whiteColor());
  setView(root);
  if (!tabBar_) tabBar_ = make<TabBar>();
  Rect b = root->bounds();
  tabBar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
  // The controller owns the bar and the bar owns this handler, so a strong pointer here would form
  // a cycle and keep both alive.
  std::weak_ptr<ViewController> weak = weak_from_this();
  tabBar_->onSelect = [weak](int index) {
    if (auto self = std::static_pointer_cast<TabBarController>(weak.lock())) self->userSelected(index);
  };
  root->addSubview(tabBar_);
  showSelected(-1);
}

// A previous of -1 means there is no view to take out. Appearance calls are made only while this
// controller is visible, and they enclose the removal of the old view.
void TabBarController::showSelected(int previous) {
  bool visible = isVisible();
  if (previous >= 0 && previous < static_cast<int>(tabs_.size())) {
    auto old = tabs_[static_cast<std::size_t>(previous)];
    // A view that was never loaded, or that now sits elsewhere, is left alone.
    if (old->isViewLoaded() && old->view()->superview() == view()) {
      if (visible) old->beginAppearanceTransition(false, false);
      old->view()->removeFromSuperview();
      if (visible) old->endAppearanceTransition();
    }
  }
  auto vc = selectedViewController();
  if (!vc) return;
  auto v = vc->view();
  Rect b = view()->bounds();
  v->setFrame({0, 0, b.width(), b.height() - TabBar::kHeight});
  v->setAutoresizingMask(FlexibleSize);
  // Placed below the bar, so tabBar_ must already be in the view; loadView adds it before calling
  // here.
  view()->insertSubviewBelow(v, tabBar_);
  if (visible) {
    vc->beginAppearanceTransition(true, false);
    vc->endAppearanceTransition();
  }
}

void TabBarController::viewWillLayoutSubviews() {
  if (tabBar_) view()->bringSubviewToFront(tabBar_);
}

// Names the selected child only once its view is inside this controller's view; the other tabs are
// not on screen and get no forwarded appearance calls.
std::vector<std::shared_ptr<ViewController>> TabBarController::childrenForAppearanceForwarding() const {
  std::vector<std::shared_ptr<ViewController>> out;
  if (auto vc = selectedViewController(); vc && vc->isViewLoaded() && isViewLoaded() &&
                                           vc->viewIfLoaded()->isDescendantOf(viewIfLoaded().get()))
    out.push_back(vc);
  return out;
}

// Walks up from the parent, so the nearest enclosing tab bar controller wins and vc itself is
// never the answer.
std::shared_ptr<TabBarController> tabBarControllerOf(const ViewController& vc) {
  for (auto p = vc.parentViewController(); p; p = p->parentViewController())
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(p)) return tabs;
  return nullptr;
}

}  // namespace velk::ui
