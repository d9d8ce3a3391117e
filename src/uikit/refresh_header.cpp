/*
 * Runs a pull-to-refresh header that sits above the rows of a scroll view. The owner forwards
 * scroll and end-of-drag events: pulling past the trigger distance changes the state from normal
 * to pulling, and letting go there starts loading. Loading opens room at the top and tells the
 * delegate, or the action if there is none, and lasts until the owner reports the end. The state
 * drives the text, spinner and date, while the top inset is changed separately on the scroll view
 * passed in.
 */
#include "uikit/refresh_header.h"

#include <algorithm>

#include "platform/strings.h"

using namespace velk::ui;

namespace {

const Color kTextColor = Color::rgb(110, 110, 110);

std::string stateText(VELKRefreshTableHeaderView::State s) {
  switch (s) {
    case VELKRefreshTableHeaderView::State::Pulling: return velk::localizedString("松开立即刷新");
    case VELKRefreshTableHeaderView::State::Loading: return velk::localizedString("正在刷新...");
    case VELKRefreshTableHeaderView::State::Normal: break;
  }
  return velk::localizedString("下拉可以刷新");
}

// The other edges keep their values. Scroll events call this repeatedly, so an inset that already
// fits isn't set again.
void setTopInset(ScrollView& sv, double top) {
  EdgeInsets inset = sv.contentInset();
  if (inset.top == top) return;
  inset.top = top;
  sv.setContentInset(inset);
}

}  // namespace

// The header is as tall as the table and ends where the rows begin. For a table of 320 by 480 it
// starts at y = -480, and the status label at 432 inside it lies 48 above the first row, so a
// short pull uncovers the texts.
VELKRefreshTableHeaderView::VELKRefreshTableHeaderView(const Rect& tableFrame)
    : View(Rect{0, -tableFrame.height(), tableFrame.width(), tableFrame.height()}) {
  setAutoresizingMask(FlexibleWidth);
  const double W = tableFrame.width(), H = tableFrame.height();
  lastUpdatedLabel_ = make<Label>(Rect{0, H - 30, W, 20});
  lastUpdatedLabel_->setAutoresizingMask(FlexibleWidth);
  lastUpdatedLabel_->setFont(Font::system(12));
  lastUpdatedLabel_->setTextColor(kTextColor);
  lastUpdatedLabel_->setTextAlignment(TextAlignment::Center);
  addSubview(lastUpdatedLabel_);
  statusLabel_ = make<Label>(Rect{0, H - 48, W, 20});
  statusLabel_->setAutoresizingMask(FlexibleWidth);
  statusLabel_->setFont(Font::boldSystem(13));
  statusLabel_->setTextColor(kTextColor);
  statusLabel_->setTextAlignment(TextAlignment::Center);
  addSubview(statusLabel_);
  spinner_ = make<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  spinner_->setFrame({25, H - 38, 20, 20});
  spinner_->setHidesWhenStopped(true);
  addSubview(spinner_);
  // Comes last because it writes to the labels and the spinner made above.
  setState(State::Normal);
}

// A delegate that gives no time empties the label, while having no delegate at all shows the
// present time.
void VELKRefreshTableHeaderView::refreshLastUpdatedDate() {
  std::optional<std::time_t> when;
  if (auto d = delegate.lock()) when = d->refreshTableHeaderDataSourceLastUpdated(*this);
  else when = std::time(nullptr);
  if (!when) {
    lastUpdatedLabel_->setText("");
    return;
  }
  std::tm tm{};
  localtime_r(&*when, &tm);
  char text[32];
  // The result is short, such as "03-07 09:05" with 11 characters, so the buffer is ample.
  std::strftime(text, sizeof text, "%m-%d %H:%M", &tm);
  lastUpdatedLabel_->setText(velk::localizedString("最后更新") + ": " + text);
}

// The date is read again only on the way to Normal, so it stays unchanged while the person pulls
// or a load runs.
void VELKRefreshTableHeaderView::setState(State s) {
  state_ = s;
  statusLabel_->setText(stateText(s));
  if (s == State::Loading) {
    spinner_->startAnimating();
  } else {
    spinner_->stopAnimating();
    if (s == State::Normal) refreshLastUpdatedDate();
  }
}

// A delegate's answer outranks the header's own state, so a load started elsewhere also holds off
// a new pull.
bool VELKRefreshTableHeaderView::loading() {
  if (auto d = delegate.lock()) return d->refreshTableHeaderDataSourceIsLoading(*this);
  return state_ == State::Loading;
}

void VELKRefreshTableHeaderView::refreshScrollViewDidScroll(ScrollView& sv) {
  const double y = sv.contentOffset().y;
  if (state_ == State::Loading) {
    // The room above the rows stays while the header is in sight.
    setTopInset(sv, std::min(std::max(-y, 0.0), kLoadingInset));
    return;
  }
  // Movement without a finger, such as a bounce or a scroll from code, must not change the state.
  if (!sv.isDragging()) return;
  const bool busy = loading();
  if (state_ == State::Pulling && y > -kTriggerDistance && y < 0 && !busy) {
    setState(State::Normal);
  } else if (state_ == State::Normal && y < -kTriggerDistance && !busy) {
    setState(State::Pulling);
  }
  // Room left from a load that ended while the rows were pulled down goes.
  if (sv.contentInset().top > 0) setTopInset(sv, 0);
}

void VELKRefreshTableHeaderView::refreshScrollViewDidEndDragging(ScrollView& sv) {
  // Decided by the offset and not by the Pulling state. Exactly at the trigger distance a release
  // starts a load, although scrolling there changes no state.
  if (state_ == State::Loading || sv.contentOffset().y > -kTriggerDistance || loading()) return;
  trigger(sv);
}

void VELKRefreshTableHeaderView::trigger(ScrollView& sv) {
  // The delegate or action may drop the last reference to this view during the call.
  auto keep = shared_from_this();
  // Loading first: a delegate that finishes at once ends it again.
  setState(State::Loading);
  setTopInset(sv, kLoadingInset);
  if (auto d = delegate.lock()) d->refreshTableHeaderDidTriggerRefresh(*this);
  else if (refreshingAction) refreshingAction();
}

void VELKRefreshTableHeaderView::beginRefreshing(ScrollView& sv) {
  if (state_ == State::Loading) return;
  // Brings the header into sight as a pull would, since the person hasn't moved the rows.
  sv.setContentOffset({sv.contentOffset().x, -kLoadingInset});
  trigger(sv);
}

void VELKRefreshTableHeaderView::refreshScrollViewDataSourceDidFinishedLoading(ScrollView& sv) {
  // A repeated or late report of the end changes nothing.
  if (state_ != State::Loading) return;
  // The state leaves Loading before the inset is cleared; otherwise a scroll event in between
  // could open the room again.
  setState(State::Normal);
  setTopInset(sv, 0);
  // The rows go back to the top, unless the person holds them pulled down.
  if (!sv.isDragging() && sv.contentOffset().y < 0) sv.setContentOffset({sv.contentOffset().x, 0}, true);
}

std::vector<std::string> VELKRefreshTableHeaderView::dumpFacts() const {
  return {std::string("refresh=") + (state_ == State::Loading ? "loading" : state_ == State::Pulling ? "pulling" : "normal")};
}
