/*
 * Draws the round button of the guest screen and runs its countdown. startCounter() switches from
 * the invitation to the number of guests, the remaining time and, on firmware that supports it,
 * the auto-close box; stopCounter() switches back. A repeating timer drives updateTimeout(), which
 * leaves the arithmetic to countdownAfter() and reports the end to the delegate. The ring sends
 * nothing to the router: the screen acts on the delegate call, on switchBlock and on taps.
 */
#include "wifi/guest_ring.h"

#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/metrics.h"
#include "wifi/rules/guest_rules.h"

using namespace velk::ui;
using velk::localizedString;

namespace guest_ring_parts {

double ringScale() { return velk::uikit::wideFactor(); }

std::string ringReplaceFirst(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace guest_ring_parts
using namespace guest_ring_parts;

VELKVisitModeProgress::VELKVisitModeProgress(const Rect& frame) : Button(frame) {
  setBackgroundColor(Color::clear());
  const double w = frame.width(), h = frame.height();
  // The disc leaves 53 free on both sides and 106 below for the time and the check box. A frame of
  // 240 by 240 gives a disc of 134 by 134. The corner radius comes from the height, so a round
  // disc needs a square frame.
  bgView_ = make<View>(Rect{53, 0, w - 106, h - 106});
  bgView_->setBackgroundColor(Color::whiteColor());
  bgView_->layer().cornerRadius = bgView_->bounds().height() / 2;
  // The disc, circle and labels take no touches, so a tap on them counts as a tap on the ring. The
  // check box is the exception and has its own action.
  bgView_->setUserInteractionEnabled(false);
  addSubview(bgView_);

  const Rect disc = bgView_->frame();
  progressView_ = make<VELKCircleProgressView>(Rect{6, 6, disc.width() - 12, disc.height() - 12});
  progressView_->layer().cornerRadius = progressView_->bounds().width() / 2;
  progressView_->setClipsToBounds(true);
  progressView_->setUserInteractionEnabled(false);
  progressView_->setBackgroundColor(blue());
  progressView_->progressColor = blue();
  progressView_->trackColor = Color::clear();
  progressView_->borderWidth = 0;
  progressView_->borderColor = Color::clear();
  progressView_->innerRadius = progressView_->bounds().width() / 2 - 2;
  progressView_->setProgress(1);
  bgView_->addSubview(progressView_);

  promotiomLabel_ = make<Label>(disc);
  promotiomLabel_->setTextAlignment(TextAlignment::Center);
  promotiomLabel_->setTextColor(Color::whiteColor());
  promotiomLabel_->setFont(Font::boldSystem(16 * ringScale()));
  promotiomLabel_->setText(localizedString("start visitor immediately"));
  promotiomLabel_->setUserInteractionEnabled(false);
  addSubview(promotiomLabel_);

  deviceNumberLabel_ = make<Label>(disc);
  deviceNumberLabel_->setTextAlignment(TextAlignment::Center);
  deviceNumberLabel_->setTextColor(blue());
  deviceNumberLabel_->setNumberOfLines(0);
  deviceNumberLabel_->setHidden(true);
  deviceNumberLabel_->setUserInteractionEnabled(false);
  // Drawn at half height, in the blank middle line of the text that setDeviceNum() builds from the
  // number, an empty line and the hide request.
  auto line = make<ImageView>(Rect{30, disc.height() / 2, disc.width() - 60, 1});
  line->setImage(Image::named("guest_line").resizable({0, 1, 0, 1}));
  deviceNumberLabel_->addSubview(line);
  addSubview(deviceNumberLabel_);

  restTimeLabel_ = make<Label>(Rect{0, disc.maxY() + 5, w, 30 * ringScale()});
  restTimeLabel_->setTextAlignment(TextAlignment::Center);
  restTimeLabel_->setTextColor(blue());
  restTimeLabel_->setFont(Font::system(12 * ringScale()));
  restTimeLabel_->setHidden(true);
  restTimeLabel_->setUserInteractionEnabled(false);
  addSubview(restTimeLabel_);

  autoSwitchText_ = make<Label>(Rect{30, disc.maxY() + 45, w - 30, 30 * ringScale()});
  autoSwitchText_->setTextColor(Color::rgb(102, 102, 102));
  autoSwitchText_->setFont(Font::system(12 * ringScale()));
  autoSwitchText_->setText("朋友专享网络无人使用时自动关闭");
  autoSwitchText_->setHidden(true);
  autoSwitchText_->setUserInteractionEnabled(false);
  addSubview(autoSwitchText_);

  autoSwitchButton_ = make<Button>(Rect{0, disc.maxY() + 46, 30 * ringScale(), 30 * ringScale()});
  autoSwitchButton_->setImage(Image::named("checkAuto_unSelect"));
  autoSwitchButton_->setAccessibilityIdentifier("auto close");
  // The check box belongs to the ring; its registration goes with the ring.
  autoSwitchButton_->addTarget(this, [this](Control&) { upInside(); }, TouchUpInside);
  autoSwitchButton_->setHidden(true);
  addSubview(autoSwitchButton_);
  isClickSwitch_ = false;
}

VELKVisitModeProgress::~VELKVisitModeProgress() {
  autoSwitchButton_->removeTarget(this);
  // Ends the timer. The views it also resets still exist, because members are destroyed only after
  // this body.
  stopCounter();
}

void VELKVisitModeProgress::startCounter(int seconds, bool isAutoClose) {
  progressView_->setBackgroundColor(Color::clear());
  progressView_->setProgress(1);
  promotiomLabel_->setHidden(true);
  deviceNumberLabel_->setHidden(false);
  restTimeLabel_->setHidden(false);
  auto router = VELKRouterManager::manager().currentRouter();
  // Without a current router the rule is asked with an empty version. The box is only ever
  // revealed here; stopCounter() hides it again.
  if (velk::wifi::guestRingShowsAutoClose(router ? router->version : std::string())) {
    autoSwitchButton_->setHidden(false);
    autoSwitchText_->setHidden(false);
  }
  // Sets the box without calling switchBlock, so starting a count does not trigger another write
  // of the settings.
  changeAutoClickStatus(isAutoClose);
  startCounter(seconds);
}

void VELKVisitModeProgress::startCounter(int seconds) {
  // counter_ keeps the full length during the whole count; the elapsed part is in
  // currentTimeoutCount_. That one is cleared in stopCounter() and not here, so a new count has to
  // follow a stop.
  counter_ = seconds;
  setDeviceNum(0);
  updateRestTimeLabel(seconds);
  // An earlier timer left running would advance the same tick count, and the time would pass twice
  // as fast.
  if (timer_) timer_->invalidate();
  // The ring is found through a weak reference: the timer never keeps it.
  std::weak_ptr<View> weak = weak_from_this();
  timer_ = velk::RunLoop::main().scheduleTimer(kTick, true, [weak](velk::Timer& t) {
    auto self = std::static_pointer_cast<VELKVisitModeProgress>(weak.lock());
    if (!self) {
      t.invalidate();
      return;
    }
    self->updateTimeout();
  });
}

void VELKVisitModeProgress::stopCounter() {
  counter_ = 0;
  progressView_->setBackgroundColor(blue());
  progressView_->setProgress(1);
  promotiomLabel_->setHidden(false);
  deviceNumberLabel_->setHidden(true);
  restTimeLabel_->setHidden(true);
  autoSwitchButton_->setHidden(true);
  autoSwitchText_->setHidden(true);
  currentTimeoutCount_ = 0;
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void VELKVisitModeProgress::updateTimeout() {
  ++currentTimeoutCount_;
  // Derived from the total and the ticks instead of being counted down: after 30 ticks of a 120
  // second count the rule is asked with 120 and 30.
  const auto state = velk::wifi::countdownAfter(counter_, currentTimeoutCount_);
  updateRestTimeLabel(state.restSeconds);
  progressView_->setProgress(state.progress);
  if (!state.ended) return;
  // The timer goes before the delegate is told, so no further tick can report the end twice.
  // counter_ stays set until the delegate's handling calls stopCounter().
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (auto d = delegate.lock()) d->timeout(*this);
}

void VELKVisitModeProgress::setDeviceNum(unsigned long count) {
  // For 3 guests "%lu 朋友" becomes "3 朋友". Replacing the placeholder as text avoids passing a
  // translated string to printf as its format.
  const std::string friends = ringReplaceFirst(localizedString("%lu 朋友"), "%lu", std::to_string(count));
  deviceNumberLabel_->setFont(Font::system(16 * ringScale()));
  deviceNumberLabel_->setText(friends + "\n\n" + localizedString("立即隐藏"));
}

void VELKVisitModeProgress::updateRestTimeLabel(int seconds) {
  restTimeLabel_->setText(ringReplaceFirst(localizedString("%d stop visitor desc"), "%d", std::to_string(seconds)));
}

void VELKVisitModeProgress::changeAutoClickStatus(bool ticked) {
  autoSwitchButton_->setImage(Image::named(ticked ? "checkAuto_select" : "checkAuto_unSelect"));
  isClickSwitch_ = ticked;
}

void VELKVisitModeProgress::upInside() {
  const bool ticked = !isClickSwitch_;
  // The box changes before switchBlock runs, because the screen reads isClickSwitch() while
  // preparing its write.
  changeAutoClickStatus(ticked);
  if (switchBlock) switchBlock(ticked);
}

std::vector<std::string> VELKVisitModeProgress::dumpFacts() const {
  auto facts = Button::dumpFacts();
  facts.push_back("counter=" + std::to_string(counter_));
  facts.push_back("ticks=" + std::to_string(currentTimeoutCount_));
  return facts;
}
