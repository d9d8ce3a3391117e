/*
 * Runs a wait of a fixed number of seconds, driven by a repeating one-second timer on the main run
 * loop. Appearing starts the hands and the timer, and each tick passes through updateTimeout, the
 * one place that ends the wait. Going to the background stops the timer, and coming back adds the
 * time away to the same count before the timer resumes. Timer and posted tasks hold the screen
 * weakly, so a pending one cannot keep it alive.
 */
#include "uikit/waiting.h"

#include <cmath>

#include "platform/settings.h"
#include "session/current_router.h"
#include "uikit/metrics.h"
#include "uikit/popup_presenter.h"
#include "core/settings_keys.h"
#include "session/local_device_detector.h"

using namespace velk::ui;

VELKWaitingViewController::~VELKWaitingViewController() {
  if (timer_) timer_->invalidate();
  // The restart is noted when the screen is destroyed, whether the countdown ran out or not.
  if (isRouterRestart) noteRouterRestart();
}

void VELKWaitingViewController::noteRouterRestart() {
  // The detector knows the router that is about to come back reset.
  auto router = VELKRouterManager::manager().currentRouter();
  // Without a current router or its bind information, an empty text is passed on.
  std::string bssid = router && router->routerBindInfo ? router->routerBindInfo->bssid : "";
  VELKLocalRouterTypeDetector::shareInstance().setRestartLocalBSSID(bssid);
}

void VELKWaitingViewController::setTextContent(const std::string& text) {
  if (bigLabel_) bigLabel_->setText(text);
}

void VELKWaitingViewController::setDetailContent(const std::string& text) {
  if (smallLabel_) smallLabel_->setText(text);
}

void VELKWaitingViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setShowNavigationBar(false);
  auto root = view();
  Rect b = root->bounds();
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  const double wide = velk::uikit::wideFactor();

  auto veil = make<View>(b);
  veil->setBackgroundColor(Color::whiteColor().withAlpha(0.9));
  veil->setAutoresizingMask(FlexibleSize);
  root->addSubview(veil);

  Image clock = Image::named("settings_restart_clock");
  Size cs = clock.size();
  // Lifts the clock above the middle in proportion to the height: 568 points give 30, 667 points
  // give 35 (35.2 cut to whole points).
  double centerY = b.midY() - std::trunc(b.height() * 30 / 568);
  auto face = make<ImageView>(Rect{b.midX() - cs.width / 2, centerY - cs.height / 2, cs.width, cs.height});
  face->setImage(clock);
  root->addSubview(face);

  // Both hands take the clock's frame so that they share its centre, and they are added after it
  // so that they lie on top. Their different durations keep them from turning in step.
  line1_ = make<VELKCircleView>(face->frame());
  line1_->circleImageView()->setImage(Image::named("settings_restart_pointer01"));
  line1_->rotationDuration = 3;
  root->addSubview(line1_);
  line2_ = make<VELKCircleView>(face->frame());
  line2_->circleImageView()->setImage(Image::named("settings_restart_pointer02"));
  line2_->rotationDuration = 5;
  root->addSubview(line2_);

  double bigH = 40 * wide, smallH = 70 * wide;
  // Each label is placed from the frame above it, so the hands, headline and detail text must be
  // created in this order.
  bigLabel_ = make<Label>(Rect{area.x() + 15, line2_->frame().maxY() + 10, area.width() - 30, bigH});
  bigLabel_->setTextAlignment(TextAlignment::Center);
  bigLabel_->setFont(Font::system(30 * wide));
  bigLabel_->setTextColor(Color::rgb(68, 68, 68));
  bigLabel_->setBackgroundColor(Color::clear());
  root->addSubview(bigLabel_);

  smallLabel_ = make<Label>(Rect{area.x() + 15, bigLabel_->frame().maxY() + 10, area.width() - 30, smallH});
  smallLabel_->setTextAlignment(TextAlignment::Center);
  smallLabel_->setFont(Font::system(14 * wide));
  smallLabel_->setTextColor(Color::rgb(68, 68, 68));
  smallLabel_->setBackgroundColor(Color::clear());
  smallLabel_->setNumberOfLines(0);
  root->addSubview(smallLabel_);
}

void VELKWaitingViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // No router-change pop-up while the wait runs.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKWaitingViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  // Clears the flag that viewWillAppear set, whatever value it had before the wait.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

void VELKWaitingViewController::viewDidAppear(bool animated) {
  VELKBaseViewController::viewDidAppear(animated);
  std::weak_ptr<ViewController> weak = weak_from_this();
  // The start is put off to a later turn of the main loop; if the screen is gone by then, nothing
  // starts.
  velk::RunLoop::main().post([weak] {
    auto self = std::static_pointer_cast<VELKWaitingViewController>(weak.lock());
    if (!self) return;
    self->refreshPictures();
    self->startCounter();
  });
}

void VELKWaitingViewController::refreshPictures() {
  if (blur) blur->setNeedsDisplay();
  if (line1_) line1_->startAnimation();
  if (line2_) line2_->startAnimation();
}

void VELKWaitingViewController::startCounter() {
  updateRestTimeLabel(seconds);
  startTimer();
}

void VELKWaitingViewController::startTimer() {
  // Ends a timer still running, because two timers would count each second twice.
  if (timer_) timer_->invalidate();
  std::weak_ptr<ViewController> weak = weak_from_this();
  timer_ = velk::RunLoop::main().scheduleTimer(1.0, true, [weak](velk::Timer& t) {
    // The locked pointer also keeps the screen alive through the whole tick, including the
    // delegate call that may dismiss it.
    auto self = std::static_pointer_cast<VELKWaitingViewController>(weak.lock());
    if (!self) {
      // The run loop would go on repeating the timer after the screen is gone, so the timer ends
      // itself.
      t.invalidate();
      return;
    }
    self->updateTimeout();
  });
}

void VELKWaitingViewController::updateTimeout() {
  // Counts first and compares afterwards: with seconds at 3 the ticks report 2, 1 and 0 remaining,
  // and the third ends the wait.
  ++currentTimeoutCount_;
  updateRestTimeLabel(seconds - currentTimeoutCount_);
  if (currentTimeoutCount_ < seconds) return;
  // The timer is gone before the delegate hears of the end, so isCounting is already false inside
  // waitingExit.
  if (timer_) timer_->invalidate();
  timer_.reset();
  pausedInBackground_ = false;
  if (auto d = delegate.lock()) d->waitingExit(*this);
  // Its time over, the wait never stays: a screen that has gone meanwhile
  // or that did not take the wait away would leave the person under it with
  // no way on. Once the screen's own dismissal would have ended, a wait still
  // shown takes itself away, through that screen while it is there, else on
  // its own.
  std::weak_ptr<ViewController> weak = weak_from_this();
  velk::RunLoop::main().postAfter(velk::uikit::PopupPresenter::kAnimationDuration + 0.5, [weak] {
    if (auto self = weak.lock()) velk::uikit::PopupPresenter::dismissPopup(*self, 4);
  });
}

// Ends the count without telling the delegate and sets it back to zero, so a later startCounter
// begins afresh.
void VELKWaitingViewController::stopCounter() {
  currentTimeoutCount_ = 0;
  if (timer_) timer_->invalidate();
  timer_.reset();
}

// A phone does not run the screen's timer while the application is in the
// background; the return catches up with the time spent there instead.
void VELKWaitingViewController::handleBackgroundEvent() {
  // Only a running timer sets the flag, so a countdown that was not running gets no timer on
  // return.
  if (timer_ && timer_->isValid()) {
    timer_->invalidate();
    timer_.reset();
    pausedInBackground_ = true;
  }
}

void VELKWaitingViewController::handleForgroundEvent() {
  double away = intervalInBackground();
  // Compares before converting, so a very long absence cannot overflow the int. With 60 seconds,
  // 20 counted and 100 away, the count becomes 60 and updateTimeout below ends the wait.
  if (away > seconds - currentTimeoutCount_) currentTimeoutCount_ = seconds;
  else currentTimeoutCount_ = static_cast<int>(std::trunc(away + currentTimeoutCount_));
  refreshPictures();
  // Read before updateTimeout, which clears the flag when the wait ends.
  bool resume = pausedInBackground_;
  updateTimeout();
  if (resume && currentTimeoutCount_ < seconds) startTimer();
  pausedInBackground_ = false;
}
