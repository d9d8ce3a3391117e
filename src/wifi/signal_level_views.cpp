/*
 * Implements the slider that picks a signal level and the header that shows one. A touch is
 * converted to track coordinates and clamped; on release it becomes a stop, which is stored in
 * position_, animated and reported to the delegate. setPosition moves the thumb through the same
 * updatePosition but reports nothing. The header turns a stop into texts, colours and waves in
 * setStrength, while setErrMsg decides which labels are visible. The two views do not know each
 * other, so whoever owns them has to carry the stop across.
 */
#include "wifi/signal_level_views.h"

#include <cmath>

#include "platform/strings.h"
#include "platform/view/application.h"
#include "wifi/rules/radio_power_rules.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wifi_screens::legible;
using velk::wifi_screens::wide;

namespace {

AttributedString spaced(const std::string& text, const Font& font) {
  TextAttributes whole;
  whole.font = font;
  whole.color = Color::whiteColor();
  whole.lineSpacing = 5;
  whole.alignment = TextAlignment::Center;
  return AttributedString(text, whole);
}

}  // namespace

// ---- the slider -----------------------------------------------------------------------

VELKSignalAdjustingControlView::VELKSignalAdjustingControlView(const Rect& frame, std::vector<std::string> titles)
    : View(frame), titleArray_(std::move(titles)) {
  setBackgroundColor(Color::clear());
  bgView_ = make<ImageView>(Image::named("xhtj_bar"));
  // The track keeps the size the view took from its image, so this is read before the frame is
  // replaced.
  const Size track = bgView_->frame().size;
  const double H = frame.height();
  // The track is centred in the height left after 25 points for the names above and 16 below. With
  // a height of 100 and a track 10 high, y is 25 + (100 - 25 - 10 - 16) / 2 = 49.5.
  bgView_->setFrame({(frame.width() - track.width) / 2, 25 + (H - 25 - track.height - 16) / 2, track.width,
                     track.height});
  bgView_->setUserInteractionEnabled(false);
  addSubview(bgView_);
  adjustImageView_ = make<ImageView>(Image::named("xhtj_btn"));
  const Size thumb = adjustImageView_->frame().size;
  // The thumb is a child of the track, so its x counts from the track's left end, and its centre
  // starts exactly on that end.
  adjustImageView_->setFrame({-thumb.width / 2, track.height / 2 + 4 - thumb.height / 2, thumb.width, thumb.height});
  bgView_->addSubview(adjustImageView_);

  const Rect t = bgView_->frame();
  const double boxHeight = H - t.height();
  const Color ink = legible(Color::rgb(68, 68, 68), Color::rgb(241, 241, 241));
  // The outer boxes stay 5 points inside the ends of the track: the last one starts at maxX - 45
  // and is 40 wide.
  const Rect boxes[] = {{t.x() + 5, 0, 40, boxHeight}, {t.midX() - 20, 0, 40, boxHeight}, {t.maxX() - 45, 0, 40, boxHeight}};
  const TextAlignment aligns[] = {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right};
  for (std::size_t i = 0; i < 3; ++i) {
    // With fewer than three titles the remaining labels are empty, so titleLabels_ still holds
    // three.
    auto label = velk::wifi_screens::makeLabel(boxes[i], i < titleArray_.size() ? titleArray_[i] : "", 14, ink,
                                               aligns[i]);
    label->setLineBreakMode(LineBreakMode::TruncateMiddle);
    // The names sit in the upper part; the track and thumb take the touches.
    label->setFrame({boxes[i].x(), 0, 40, std::min(boxHeight, 25.0)});
    label->setUserInteractionEnabled(false);
    addSubview(label);
    titleLabels_.push_back(label);
  }
  setPosition(-1);
}

void VELKSignalAdjustingControlView::placeThumb(double trackX) {
  // Only x changes; the thumb keeps the vertical offset it was given in the constructor.
  Point c = adjustImageView_->center();
  c.x = trackX;
  adjustImageView_->setCenter(c);
}

void VELKSignalAdjustingControlView::setPosition(int position) { setPosition(position, true); }

void VELKSignalAdjustingControlView::setPosition(int position, bool animation) {
  if (position == position_) return;
  // Stored before the slide begins, so position() already answers the new stop while the thumb is
  // still moving.
  position_ = position;
  updatePosition(animation ? 0.3 : 0);
}

void VELKSignalAdjustingControlView::updatePosition(double duration) {
  // A negative position means no stop is chosen and puts the thumb's centre half its width left of
  // the track: a thumb 30 wide goes to x = -15.
  const double x = position_ < 0 ? -adjustImageView_->frame().width() / 2
                                 : velk::wifi_rules::stopPlace(position_, bgView_->frame().width());
  if (duration <= 0) return placeThumb(x);
  // The animation holds the view weakly, so a pending step neither keeps it alive nor touches it
  // after it is gone.
  std::weak_ptr<View> weak = weak_from_this();
  View::animate(duration, [weak, x] {
    if (auto self = std::static_pointer_cast<VELKSignalAdjustingControlView>(weak.lock())) self->placeThumb(x);
  });
}

void VELKSignalAdjustingControlView::update(double trackX, bool end) {
  const double W = bgView_->frame().width();
  const double x = velk::wifi_rules::clampToTrack(trackX, W);
  placeThumb(x);
  // While dragging, only the thumb moves; position_ keeps the last stop until the release.
  if (!end) return;
  // Assigned directly because setPosition returns early for an unchanged stop, which would leave
  // the thumb where the finger let go instead of snapping it back.
  position_ = velk::wifi_rules::stopForRelease(x, W);
  updatePosition(0.1);
  // Told last, so a delegate that reads position() gets the new stop.
  if (auto d = delegate.lock()) d->adjustControl(*this, position_);
}

// Pressing moves nothing yet; a tap without a drag takes effect in touchesEnded.
bool VELKSignalAdjustingControlView::touchesBegan(Point) { return true; }

// The touch arrives in this view's coordinates: with the track at x = 20, a touch at 120 is 100 on
// the track. The inside flag is ignored, so a drag that leaves the view still counts.
void VELKSignalAdjustingControlView::touchesMoved(Point local, bool) { update(local.x - bgView_->frame().x(), false); }

void VELKSignalAdjustingControlView::touchesEnded(Point local, bool) { update(local.x - bgView_->frame().x(), true); }

std::vector<std::string> VELKSignalAdjustingControlView::dumpFacts() const {
  return {"position=" + std::to_string(position_)};
}

// ---- the rings ----------------------------------------------------------------------

CirecleLineView::CirecleLineView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

void CirecleLineView::draw(DrawContext& ctx, const Rect&) {
  const Rect b = bounds();
  // The same centre as the header's middle area, so the rings and the waves stay concentric;
  // change both offsets together.
  const Point c{b.midX(), b.midY() + 25};
  ctx.setStrokeColor(Color::whiteColor().withAlpha(0.1));
  ctx.setLineWidth(1);
  for (double r : {74.0, 119.0, 164.0}) ctx.strokeEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
}

// ---- the header ---------------------------------------------------------------------

VELKSignalAdjustingHeaderView::VELKSignalAdjustingHeaderView(const Rect& frame) : View(frame) {
  const Rect b = bounds();
  bgGradientView = make<VELKGradientView>(b);
  bgGradientView->setTopToBottom(true);
  bgGradientView->setBackgroundColor(Color::rgb(46, 107, 190));
  addSubview(bgGradientView);
  auto highlight = make<ImageView>(Image::named("home_bg_highlight"));
  highlight->setContentMode(ContentMode::TopLeft);
  highlight->setFrame({0, 0, highlight->frame().width(), highlight->frame().height()});
  addSubview(highlight);
  auto rings = make<CirecleLineView>(b);
  addSubview(rings);

  // Centred 25 points below the middle: for a height of 300, y is 150 + 25 - 137.5 = 37.5 and the
  // height 275, which puts the centre at 175.
  const Rect middle{0, b.midY() + 25 - (b.height() - 25) / 2, b.width(), b.height() - 25};
  waveView = make<VELKRadioWaveView>(middle);
  waveView->setNumberOfWav(3);
  rings->addSubview(waveView);
  titleView = make<Label>(middle);
  titleView->setTextColor(Color::whiteColor());
  titleView->setTextAlignment(TextAlignment::Center);
  titleView->setNumberOfLines(0);
  titleView->setBackgroundColor(Color::clear());
  rings->addSubview(titleView);
  // The gap grows with the screen height from 15 points at 568: a height of 667 gives 17.6,
  // rounded down to 17.
  const double bottomGap = std::floor(15 * screen::bounds().height() / 568);
  introduceLabel = velk::wifi_screens::makeLabel({10, b.height() - bottomGap - 65, b.width() - 20, 65}, "", 14, Color::whiteColor(),
                                                 TextAlignment::Center);
  introduceLabel->setNumberOfLines(0);
  rings->addSubview(introduceLabel);
  errorLabel = velk::wifi_screens::makeLabel({20, middle.y(), b.width() - 40, middle.height()}, "", 16, Color::whiteColor(),
                                             TextAlignment::Center);
  errorLabel->setNumberOfLines(0);
  errorLabel->setHidden(true);
  rings->addSubview(errorLabel);

  // Both callbacks hold a bare this, so the registrations must not outlive the view.
  addObserverForName(velk::ui::kApplicationDidBecomeActiveNotification, nullptr, nullptr,
                     [this](const velk::Notification&) { startAnimation(); });
  addObserverForName(velk::ui::kApplicationWillResignActiveNotification, nullptr, nullptr,
                     [this](const velk::Notification&) { endAnimation(); });
}

void VELKSignalAdjustingHeaderView::setStrength(int stop) {
  // Running waves are left alone, so a change of stop does not restart them.
  if (!waveView->isAnimating()) startAnimation();
  // The wave view is the only place the stop is kept; strength() reads it back from there.
  waveView->setCurrentWavsShow(stop);
  const auto& level = velk::wifi_rules::signalLevel(stop);
  introduceLabel->setAttributedText(spaced(localizedString(level.descKey), Font::system(wide(14))));
  const std::string lead = localizedString("current is") + "\n";
  AttributedString title(lead + localizedString(level.nameKey));
  TextAttributes small, big;
  small.font = Font::system(wide(14));
  small.color = Color::whiteColor();
  small.alignment = TextAlignment::Center;
  big.font = Font::boldSystem(wide(27));
  big.color = Color::whiteColor();
  big.alignment = TextAlignment::Center;
  // Attribute ranges count UTF-16 units, not bytes: a Chinese character is three bytes in UTF-8
  // but one unit. A lead of 4 units and a name of 2 give the ranges {0, 4} and {4, 2}.
  const std::size_t leadUnits = velk::ui::utf16::length(lead);
  title.addAttributes({0, leadUnits}, small);
  title.addAttributes({leadUnits, title.length() - leadUnits}, big);
  titleView->setAttributedText(title);
  // The label steps its lines by its own font: the larger one, so that the
  // name's line does not run into the line above it.
  titleView->setFont(big.font.value());
  bgGradientView->changeTopLeftColor(legible(level.top, Color::whiteColor()), legible(level.bottom, Color::whiteColor()), true);
}

void VELKSignalAdjustingHeaderView::setErrMsg(const std::string& text) {
  // setStrength does not clear this: during an error it fills the hidden labels, and they show
  // once an empty text arrives here.
  errMsg_ = text;
  const bool error = !text.empty();
  titleView->setHidden(error);
  introduceLabel->setHidden(error);
  errorLabel->setHidden(!error);
  if (error) errorLabel->setAttributedText(spaced(text, Font::system(wide(16))));
}

void VELKSignalAdjustingHeaderView::startAnimation() { waveView->startAnimation(3, 60, 3); }
void VELKSignalAdjustingHeaderView::endAnimation() { waveView->stopAnimation(); }
