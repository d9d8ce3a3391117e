/*
 * Turns lists of guest devices into bubbles in two ways, a paged grid and a random scatter. Both
 * views match bubbles to devices by MAC: a new list drops the bubbles it no longer names,
 * refreshes the ones it still does and adds bubbles for the rest. The paged view then lays its
 * pages out again from the bubble order, and its page control and scroll view keep each other in
 * step. The scatter view places just the new bubbles, marked by a special x, and records the
 * quarters taken so that two bubbles don't share one.
 */
#include "wifi/guest_bubbles.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/runloop.h"
#include "platform/strings.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace guest_bubbles_parts {

// The MAC copied here is the key by which later lists find the bubble again. The connected tag
// starts hidden.
std::shared_ptr<VELKVisitorIndicator> makeBubble(const Rect& frame, const std::shared_ptr<VELKCGIVisitorDevice>& d) {
  auto bubble = make<VELKVisitorIndicator>(frame);
  bubble->visitorMac = d->mac;
  bubble->device = d;
  bubble->hasConnectedLabel()->setHidden(true);
  bubble->vistorNameLabel()->setText(d->host_name);
  bubble->iconView()->setImage(Image::named("devicelist_ic_phone"));
  return bubble;
}

// Null entries are passed over and the text must match exactly. An empty list matches nothing, so
// a caller that prunes by it drops every bubble.
bool listHasMac(const std::vector<std::shared_ptr<VELKCGIVisitorDevice>>& list, const std::string& mac) {
  return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d && d->mac == mac; });
}

}  // namespace guest_bubbles_parts
using namespace guest_bubbles_parts;

// ---- bubble --------------------------------------------------------------------------

VELKVisitorIndicator::VELKVisitorIndicator(const Rect& frame) : Control(frame) {
  setBackgroundColor(Color::clear());
  setClipsToBounds(true);
  const double w = frame.width(), h = frame.height();
  const double k = velk::uikit::wideFactor();
  // These frames are provisional; layoutSubviews computes them again from the current bounds.
  iconView_ = make<ImageView>(Rect{(w - kIconSize) / 2, 0, kIconSize, kIconSize});
  iconView_->setContentMode(ContentMode::ScaleAspectFit);
  addSubview(iconView_);
  vistorNameLabel_ = make<Label>(Rect{0, h - 16, w, 16});
  vistorNameLabel_->setTextColor(Color::rgb(68, 68, 68));
  vistorNameLabel_->setFont(Font::system(14 * k));
  vistorNameLabel_->setTextAlignment(TextAlignment::Center);
  vistorNameLabel_->setBackgroundColor(Color::clear());
  addSubview(vistorNameLabel_);
  hasConnectedLabel_ = make<Label>(Rect{0, h - kTagHeight, kTagWidth, kTagHeight});
  hasConnectedLabel_->setText(velk::localizedString("visitor has connected"));
  hasConnectedLabel_->setTextColor(Color::whiteColor());
  hasConnectedLabel_->setFont(Font::system(11 * k));
  hasConnectedLabel_->setTextAlignment(TextAlignment::Center);
  hasConnectedLabel_->setBackgroundColor(Color::rgb(68, 68, 68, 0.5));
  hasConnectedLabel_->layer().cornerRadius = 3;
  hasConnectedLabel_->setClipsToBounds(true);
  addSubview(hasConnectedLabel_);
}

void VELKVisitorIndicator::layoutSubviews() {
  Control::layoutSubviews();
  const Rect b = bounds();
  iconView_->setFrame({(b.width() - kIconSize) / 2, 0, kIconSize, kIconSize});
  // With a name, a 90-high bubble stacks exactly: icon 0 to 54, name 54 to 72, tag 72 to 90.
  // Without one the tag moves up to y 59, five below the icon, instead of leaving a gap.
  const bool named = !vistorNameLabel_->text().empty();
  const double tagY = named ? b.height() - kTagHeight : iconView_->frame().maxY() + 5;
  hasConnectedLabel_->setFrame({(b.width() - kTagWidth) / 2, tagY, kTagWidth, kTagHeight});
  vistorNameLabel_->setFrame({0, b.height() - kTagHeight - 18, b.width(), 18});
}

// ---- paged view ------------------------------------------------------------------------

VELKDeviceLayoutView::VELKDeviceLayoutView(const Rect& frame) : View(frame) {}

std::shared_ptr<VELKVisitorIndicator> VELKDeviceLayoutView::hasExist(const VELKCGIVisitorDevice& device) const {
  for (const auto& b : indicators_) {
    if (b->visitorMac == device.mac) return b;
  }
  return nullptr;
}

void VELKDeviceLayoutView::setDeviceList(const std::vector<std::shared_ptr<VELKCGIVisitorDevice>>& list) {
  // Built on the first list rather than in the constructor, because shared_from_this needs a
  // shared_ptr that already owns the view.
  if (!scrollView_) {
    scrollView_ = make<ScrollView>(bounds());
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->setPagingEnabled(true);
    scrollView_->bounces = false;
    scrollView_->setDelegate(std::static_pointer_cast<VELKDeviceLayoutView>(shared_from_this()));
    addSubview(scrollView_);
  }
  View::animate(0.3, [&] {
    for (auto it = indicators_.begin(); it != indicators_.end();) {
      if (listHasMac(list, (*it)->visitorMac)) {
        ++it;
        continue;
      }
      (*it)->removeFromSuperview();
      it = indicators_.erase(it);
    }
  });
  // A device already shown keeps its bubble and place in the order. If a MAC occurs twice in the
  // list, the second entry finds the bubble just made, so the later name and device win.
  for (const auto& d : list) {
    if (!d) continue;
    if (auto bubble = hasExist(*d)) {
      bubble->device = d;
      bubble->vistorNameLabel()->setText(d->host_name);
      continue;
    }
    auto bubble = makeBubble({0, 0, kBubbleSize, kBubbleSize}, d);
    scrollView_->addSubview(bubble);
    indicators_.push_back(bubble);
  }
  updateView();
}

// Needs the scroll view made by setDeviceList. X0 centres two columns and their gap: for a width
// of 360 it is (360 - 180 - 70) / 2 = 55, so the columns start at 55 and 215 and leave 55 on the
// right.
void VELKDeviceLayoutView::updateView() {
  const double W = bounds().width(), H = bounds().height();
  const int n = static_cast<int>(indicators_.size());
  const double X0 = std::trunc((W - 2 * kBubbleSize - kGap) / 2);
  const double Y0 = std::trunc((H - 2 * kBubbleSize) / 2);
  const int full = std::min(n / 4, kMaxFullPages);
  for (int i = 0; i < 4 * full; ++i) {
    auto& b = indicators_[i];
    // Bubbles fill a page row by row. Index 6 gives page 1, q 2, hence row 1 and column 0.
    const int p = i / 4, q = i - 4 * p, row = q / 2, column = q % 2;
    const Size s = b->bounds().size;
    b->setFrame({std::trunc(X0 + p * W + column * (s.width + kGap)), std::trunc(Y0 + row * (Y0 + s.height)), s.width,
                 s.height});
  }
  // The bubbles left over get a page of their own: six bubbles make one full page and a second
  // page holding two.
  const int rest = n - 4 * full;
  allPageCount_ = full + (rest > 0 ? 1 : 0);
  const double P = std::trunc(full * W);
  const int last = rest % 4;
  if (last > 0) {
    std::vector<std::shared_ptr<VELKVisitorIndicator>> tail(indicators_.end() - last, indicators_.end());
    const Size s = tail[0]->bounds().size;
    // A part-filled page is centred by its count: one bubble in the middle, two side by side at
    // mid-height, three as a triangle with the single one on top.
    if (last == 1) {
      tail[0]->setFrame({P + (W - s.width) / 2, (H - s.height) / 2, s.width, s.height});
    } else if (last == 2) {
      tail[0]->setFrame({P + X0, (H - s.height) / 2, s.width, s.height});
      tail[1]->setFrame({tail[0]->frame().maxX() + kGap, (H - s.height) / 2, s.width, s.height});
    } else {
      tail[0]->setFrame({P + (W - s.width) / 2, 0, s.width, s.height});
      tail[1]->setFrame({P + X0, Y0 + s.height, s.width, s.height});
      tail[2]->setFrame({tail[1]->frame().maxX() + kGap, Y0 + s.height, s.width, s.height});
    }
  }
  scrollView_->setContentSize({allPageCount_ * W, H});
  if (!pageControl_) {
    pageControl_ = make<PageControl>(Rect{0, H - 15, W, 10});
    pageControl_->currentPageIndicatorTintColor = Color::rgb(107, 107, 107);
    pageControl_->pageIndicatorTintColor = Color::rgb(98, 98, 98, 0.5);
    pageControl_->setHidesForSinglePage(true);
    // The view owns the page control, which holds this handler; a strong pointer here would form a
    // cycle and keep both alive.
    std::weak_ptr<View> weak = weak_from_this();
    pageControl_->addTarget(this, [weak](Control&) {
      if (auto self = std::static_pointer_cast<VELKDeviceLayoutView>(weak.lock())) self->pageChanged();
    }, ValueChanged);
    addSubview(pageControl_);
  }
  pageControl_->setNumberOfPages(allPageCount_);
  pageControl_->setCurrentPage(currentIndexPage);
}

void VELKDeviceLayoutView::pageChanged() {
  if (!scrollView_ || !pageControl_) return;
  scrollView_->setContentOffset({pageControl_->currentPage() * bounds().width(), 0}, true);
}

// Rounds to the nearest page: at width 360, an offset of 500 is 1.39 pages and selects page 1. The
// width check prevents a division by zero.
void VELKDeviceLayoutView::pageFromScroll() {
  if (!pageControl_ || bounds().width() <= 0) return;
  pageControl_->setCurrentPage(static_cast<int>(std::lround(scrollView_->contentOffset().x / bounds().width())));
}

// A swipe ends by decelerating, while the scroll started by pageChanged ends as an animation, so
// both callbacks are needed to update the page control.
void VELKDeviceLayoutView::scrollViewDidEndDecelerating(ScrollView&) { pageFromScroll(); }
void VELKDeviceLayoutView::scrollViewDidEndScrollingAnimation(ScrollView&) { pageFromScroll(); }

void VELKDeviceLayoutView::dismiss() { removeFromSuperview(); }

// ---- net view ------------------------------------------------------------------------

VELKVisitorNetView::VELKVisitorNetView(const Rect& frame) : View(frame) {
  indicators_.reserve(6);
  // The engine is static, so the net views share one sequence, seeded once, instead of each
  // seeding its own.
  random = [] {
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
  };
}

std::shared_ptr<VELKVisitorIndicator> VELKVisitorNetView::hasExist(const VELKCGIVisitorDevice& device) const {
  for (const auto& b : indicators_) {
    if (b->visitorMac == device.mac) return b;
  }
  return nullptr;
}

void VELKVisitorNetView::setGuesterList(const std::vector<std::shared_ptr<VELKCGIVisitorDevice>>& list) {
  View::animate(0.3, [&] {
    for (auto it = indicators_.begin(); it != indicators_.end();) {
      if (listHasMac(list, (*it)->visitorMac)) {
        ++it;
        continue;
      }
      (*it)->removeFromSuperview();
      // Gives the quarter back before new bubbles are added, so they can take it in the same
      // update. The range check skips bubbles still at -1, which hold no quarter.
      if ((*it)->posIndex >= 0 && (*it)->posIndex < 4) postion_[(*it)->posIndex] = 0;
      it = indicators_.erase(it);
    }
  });
  for (const auto& d : list) {
    if (!d) continue;
    if (auto bubble = hasExist(*d)) {
      bubble->device = d;
      bubble->vistorNameLabel()->setText(d->host_name);
      continue;
    }
    const double h = std::min(bounds().height() / 2, 90.0);
    // The x of kUnplaced keeps the bubble out of sight and tells layoutSubviews that it still
    // needs a quarter.
    auto bubble = makeBubble({kUnplaced, 0, 90, h}, d);
    addSubview(bubble);
    indicators_.push_back(bubble);
  }
  // Forces the layout now, so that new bubbles get their places before this call returns.
  setNeedsLayout();
  layoutIfNeeded();
}

std::vector<int> VELKVisitorNetView::unusedPostion() const {
  std::vector<int> free;
  for (int q = 0; q < 4; ++q) {
    if (postion_[q] == 0) free.push_back(q);
  }
  return free;
}

void VELKVisitorNetView::layoutSubviews() {
  View::layoutSubviews();
  const double W = bounds().width(), H = bounds().height();
  // Bubbles past the fourth stay unplaced; when an earlier one is removed by a new list, the next
  // moves into the first four and gets the freed quarter.
  const std::size_t count = std::min<std::size_t>(indicators_.size(), 4);
  for (std::size_t i = 0; i < count; ++i) {
    auto& b = indicators_[i];
    // A placed bubble is left alone, so repeated layouts don't make it jump to another random
    // spot.
    if (b->frame().x() != kUnplaced) continue;
    const auto free = unusedPostion();
    // Also keeps the modulo below from dividing by zero.
    if (free.empty()) return;
    const int q = free[random() % free.size()];
    postion_[q] = 1;
    const Size s = b->bounds().size;
    // A 90-high bubble is shifted down by 0 to 29 within its quarter. Below a height of 3 the
    // third is 0, and the offset is fixed at 0 to avoid a modulo by zero.
    const double third = std::floor(s.height / 3);
    const double x = (q % 2) * std::ceil(W / 2) + random() % 90;
    const double y = (q / 2) * (H / 2) + (third >= 1 ? random() % static_cast<std::uint32_t>(third) : 0);
    b->setFrame({x, y, s.width, s.height});
    b->posIndex = q;
  }
}

void VELKVisitorNetView::dismiss(bool animated) {
  if (animated) {
    dismissIndicator();
  } else {
    removeFromSuperview();
  }
}

// Removes the front bubble and calls itself again 0.2 seconds later, until none is left and the
// view itself goes. Three placed bubbles leave at about 0, 0.2 and 0.4 seconds, the view at 0.6.
void VELKVisitorNetView::dismissIndicator() {
  if (indicators_.empty()) {
    removeFromSuperview();
    return;
  }
  auto first = indicators_.front();
  if (first->frame().x() == kUnplaced) return;
  View::animate(0.1, [&] { first->removeFromSuperview(); });
  indicators_.erase(indicators_.begin());
  // The weak pointer lets the view be destroyed while a step is pending; that step then does
  // nothing.
  std::weak_ptr<View> weak = weak_from_this();
  velk::RunLoop::main().postAfter(0.2, [weak] {
    if (auto self = std::static_pointer_cast<VELKVisitorNetView>(weak.lock())) self->dismissIndicator();
  });
}

// The delegate is held weakly, so the call is dropped once it is gone.
void VELKVisitorNetView::showOperation(Control& control) {
  if (auto d = delegate.lock()) d->visitorNetView(*this, control);
}
