/*
 * Draws and drives the paged picture flow, the time wheels and the picker built from them, and
 * builds the tip view and card face. The two scroll controls are their own delegates, which takes
 * a shared_ptr to themselves, so setUp() must follow construction before taps and drags have any
 * effect; the picker passes its setUp() on to its wheels. In the flow the scroll offset is the
 * state: pages are placed from it and the resting page is read from it. A wheel keeps its value as
 * a number instead, using the offset only to measure a drag before putting it back.
 */
#include "security/family_widgets.h"

#include <algorithm>
#include <cmath>

#include "uikit/metrics.h"

using namespace velk::ui;

// ---- the page flow -----------------------------------------------------------------

VELKPageFlowView::VELKPageFlowView(const Rect& frame, std::vector<std::string> images, double pageWidth)
    : ScrollView(frame), pageWidth_(pageWidth) {
  setPagingEnabled(true);
  showsHorizontalScrollIndicator = false;
  showsVerticalScrollIndicator = false;
  // One full view width per picture, whatever pageWidth is: paging stops at multiples of the
  // view's width, so offset divided by width gives the page.
  setContentSize({frame.width() * static_cast<double>(images.size()), frame.height()});
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto page = make<Button>(Rect{});
    page->setImage(Image::named(images[i]));
    page->setAccessibilityIdentifier("flow.page." + std::to_string(i));
    addSubview(page);
    pages_.push_back(page);
  }
}

void VELKPageFlowView::setUp() {
  setDelegate(std::static_pointer_cast<ScrollViewDelegate>(
      std::static_pointer_cast<VELKPageFlowView>(shared_from_this())));
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    std::weak_ptr<VELKPageFlowView> weak = std::static_pointer_cast<VELKPageFlowView>(shared_from_this());
    const int index = static_cast<int>(i);
    // The view holds the buttons and the buttons hold these handlers, so capturing the view
    // strongly would form a cycle and it would never be freed.
    pages_[i]->addTarget(this, [weak, index](Control&) {
      auto self = weak.lock();
      if (!self) return;
      // Called before the scroll starts, so currentPage() still gives the page the flow last
      // rested on.
      if (self->didTapPage) self->didTapPage(index);
      self->scrollToPage(index, true);
    }, TouchUpInside);
  }
  placePages();
}

// Leaves page_ to settle(): an animated move gets there through the end-of-animation callback, an
// immediate one calls it directly. Without pages nothing moves and nothing is reported.
void VELKPageFlowView::scrollToPage(int page, bool animated) {
  if (pages_.empty()) return;
  page = std::clamp(page, 0, static_cast<int>(pages_.size()) - 1);
  setContentOffset({page * size().width, 0}, animated);
  if (!animated) settle();
}

void VELKPageFlowView::layoutSubviews() {
  ScrollView::layoutSubviews();
  setContentSize({size().width * static_cast<double>(pages_.size()), size().height});
  placePages();
}

// Each page sits relative to the visible centre: the page at the offset full
// size, the others a page width to the side, faded and smaller by distance.
void VELKPageFlowView::placePages() {
  const double W = size().width, H = size().height;
  // Before the view has a width, the division below would have no meaning.
  if (W <= 0) return;
  const double at = contentOffset().x / W;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const double distance = std::min(1.0, std::fabs(static_cast<double>(i) - at));
    const double scale = 1 - (1 - minimumPageScale) * distance;
    const double alpha = 1 - (1 - minimumPageAlpha) * distance;
    // Frames are in content coordinates, so the offset is added back to stay at the visible
    // centre. With W 300, pageWidth_ 200 and offset 150, at is 0.5: pages 0 and 1 are centred at
    // 200 and 400, 100 either side of the visible centre 300, each at scale 0.845 and alpha 0.75
    // by default.
    const double cx = contentOffset().x + W / 2 + (static_cast<double>(i) - at) * pageWidth_;
    const double w = pageWidth_ * scale, h = H * scale;
    pages_[i]->setFrame({cx - w / 2, (H - h) / 2, w, h});
    pages_[i]->setAlpha(alpha);
  }
}

void VELKPageFlowView::settle() {
  const double W = size().width;
  const int page = W > 0 ? static_cast<int>(std::lround(contentOffset().x / W)) : 0;
  // A bounce past either end can round to a page that doesn't exist; the inner max keeps the upper
  // bound at 0 when there are no pages.
  page_ = std::clamp(page, 0, std::max(0, static_cast<int>(pages_.size()) - 1));
  placePages();
  if (didScrollToPage) didScrollToPage(page_);
}

void VELKPageFlowView::scrollViewDidScroll(ScrollView&) { placePages(); }
void VELKPageFlowView::scrollViewDidEndDecelerating(ScrollView&) { settle(); }
void VELKPageFlowView::scrollViewDidEndScrollingAnimation(ScrollView&) { settle(); }

// ---- the time wheels ---------------------------------------------------------------

namespace {

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// A count below 1 is raised to 1, because values are taken modulo count_.
VELKTimeWheel::VELKTimeWheel(const Rect& frame, int count) : ScrollView(frame), count_(std::max(1, count)) {
  showsVerticalScrollIndicator = false;
  alwaysBounceVertical = true;
  const double f = velk::uikit::wideFactor();
  above_ = make<Button>(Rect{});
  below_ = make<Button>(Rect{});
  for (auto& b : {above_, below_}) {
    b->setTitleColor(Color::rgb(118, 118, 118));
    b->setTitleFont(Font::system(17 * f));
    addSubview(b);
  }
  current_ = make<Label>(Rect{});
  current_->setFont(Font::boldSystem(22 * f));
  current_->setTextColor(Color::rgb(68, 68, 68));
  current_->setTextAlignment(TextAlignment::Center);
  addSubview(current_);
  show();
}

void VELKTimeWheel::setUp() {
  std::weak_ptr<VELKTimeWheel> weak = std::static_pointer_cast<VELKTimeWheel>(shared_from_this());
  setDelegate(std::static_pointer_cast<ScrollViewDelegate>(weak.lock()));
  above_->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->step(-1);
  }, TouchUpInside);
  below_->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->step(1);
  }, TouchUpInside);
}

void VELKTimeWheel::setValue(int v) {
  // In C++ the remainder of a negative number is negative, hence the added count_: with 24 values,
  // -1 becomes 23 and 24 becomes 0.
  value_ = ((v % count_) + count_) % count_;
  show();
}

void VELKTimeWheel::step(int rows) {
  setValue(value_ + rows);
  // Only steps by tap or drag report a change; setValue() alone is silent, so a caller can preset
  // a wheel without hearing back.
  if (changed) changed();
}

void VELKTimeWheel::show() {
  above_->setTitle(twoDigits((value_ + count_ - 1) % count_));
  below_->setTitle(twoDigits((value_ + 1) % count_));
  current_->setText(twoDigits(value_));
}

// The rows stand in the middle third of a content three times the wheel's
// height, so that a drag can go either way; the wheel rests on that third.
void VELKTimeWheel::layoutSubviews() {
  ScrollView::layoutSubviews();
  const double W = size().width, H = size().height, row = H / 3;
  setContentSize({W, 3 * H});
  // Skipped during a drag, since resetting the offset then would undo the finger's movement.
  if (!isDragging() && contentOffset().y != H) setContentOffset({0, H}, false);
  above_->setFrame({0, H, W, row});
  current_->setFrame({0, H + row, W, row});
  below_->setFrame({0, H + 2 * row, W, row});
}

// A drag turns the wheel by the rows it covered (a drag up shows later values).
void VELKTimeWheel::scrollViewDidEndDragging(ScrollView&, bool) {
  const double H = size().height, row = std::max(1.0, H / 3);
  // Rounds to the nearest row: with H 150 a row is 50, so ending at offset 230 gives 80 / 50 =
  // 1.6, two values later. Less than half a row changes nothing.
  const int rows = static_cast<int>(std::lround((contentOffset().y - H) / row));
  // The offset returns to rest and the new value is written into the same three rows, so the next
  // drag is measured from H again.
  setContentOffset({0, H}, false);
  if (rows != 0) step(rows);
}

VELKTimeSpanPicker::VELKTimeSpanPicker(const Rect& frame) : View(frame) {
  startHour = make<VELKTimeWheel>(Rect{}, 24);
  startMinute = make<VELKTimeWheel>(Rect{}, 60);
  endHour = make<VELKTimeWheel>(Rect{}, 24);
  endMinute = make<VELKTimeWheel>(Rect{}, 60);
  startHour->setAccessibilityIdentifier("picker.startHour");
  startMinute->setAccessibilityIdentifier("picker.startMinute");
  endHour->setAccessibilityIdentifier("picker.endHour");
  endMinute->setAccessibilityIdentifier("picker.endMinute");
  for (auto& w : {startHour, startMinute, endHour, endMinute}) addSubview(w);
}

void VELKTimeSpanPicker::setUp() {
  for (auto& w : {startHour, startMinute, endHour, endMinute}) w->setUp();
}

// 7:30 reads as 450. Nothing here orders the two ends, so from() may be later than to().
int VELKTimeSpanPicker::from() const { return startHour->value() * 60 + startMinute->value(); }
int VELKTimeSpanPicker::to() const { return endHour->value() * 60 + endMinute->value(); }

void VELKTimeSpanPicker::setFrom(int minutes) {
  // 450 sets 7 and 30; 1440 sets hour 24, which the wheel wraps to 0, so it reads back as 0.
  startHour->setValue(minutes / 60);
  startMinute->setValue(minutes % 60);
}

void VELKTimeSpanPicker::setTo(int minutes) {
  endHour->setValue(minutes / 60);
  endMinute->setValue(minutes % 60);
}

// Five equal columns; the middle one is the gap where "至" stands.
void VELKTimeSpanPicker::layoutSubviews() {
  const double col = size().width / 5, H = size().height;
  startHour->setFrame({0, 0, col, H});
  startMinute->setFrame({col, 0, col, H});
  endHour->setFrame({3 * col, 0, col, H});
  endMinute->setFrame({4 * col, 0, col, H});
}

VELKDimmingOverlay::VELKDimmingOverlay(const Rect& frame) : Control(frame) {
  setBackgroundColor(Color::rgb(0, 0, 0, 0.6));
}

namespace velk::family_widgets {

std::shared_ptr<ImageView> makeTipView(const Rect& frame, std::shared_ptr<Label>* label) {
  auto tip = make<ImageView>(Image::named("devicelist_yichangbg"));
  tip->setFrame(frame);
  tip->setUserInteractionEnabled(true);
  auto icon = make<ImageView>(Image::named("yichang_ic01_tan"));
  const Size s = icon->image().size();
  // Centres the icon on a point 40 above the middle: in a frame 400 high, a 60-high icon spans 130
  // to 190 and the label starts at 197.
  icon->setFrame({(frame.width() - s.width) / 2, frame.height() / 2 - 40 - s.height / 2, s.width, s.height});
  tip->addSubview(icon);
  const double w = velk::uikit::isWideScreen() ? 310.5 : 270;
  auto l = make<Label>(Rect{(frame.width() - w) / 2, icon->frame().maxY() + 7, w, 60});
  l->setFont(Font::system(16 * velk::uikit::wideFactor()));
  // A deeper grey than 153: the tip stays legible on its light picture.
  l->setTextColor(Color::rgb(110, 110, 110));
  l->setTextAlignment(TextAlignment::Center);
  l->setNumberOfLines(0);
  tip->addSubview(l);
  if (label) *label = l;
  return tip;
}

void showTip(Label& label, const std::string& text) {
  AttributedString a(text);
  a.addAttributes({0, a.length()}, TextAttributes{std::nullopt, std::nullopt, 8.0, TextAlignment::Center});
  label.setAttributedText(a);
  // As high as its lines, from under the icon down: a longer tip grows away
  // from the icon instead of over it.
  Rect f = label.frame();
  // Measured at the label's current width, so its frame must be set first. The floor of 60 also
  // brings the label back to its usual height when a short text follows a long one.
  f.size.height = std::max(60.0, label.sizeThatFits({f.width(), 0}).height);
  label.setFrame(f);
}

CardFace addCardFace(velk::ui::View& container, const std::string& headImage, const std::string& arrowImage) {
  using namespace velk::ui;
  CardFace f;
  f.gradient = make<VELKGradientView>(Rect{});
  f.gradient->setTopToBottom(true);
  // Added first so that it lies behind everything else on the card.
  container.addSubview(f.gradient);
  f.head = headImage.empty() ? make<ImageView>(Rect{}) : make<ImageView>(Image::named(headImage));
  // Half of 55: the head is a true circle only if the caller frames it 55 by 55.
  f.head->layer().cornerRadius = 27.5;
  f.head->layer().borderWidth = 2;
  f.head->layer().borderColor = Color::whiteColor();
  f.head->setClipsToBounds(true);
  container.addSubview(f.head);
  f.name = make<Label>(Rect{});
  f.name->setFont(Font::system(16 * velk::uikit::wideFactor()));
  f.name->setTextColor(Color::whiteColor());
  container.addSubview(f.name);
  // The 14-point edges keep their shape while the middle stretches, so the badge can take whatever
  // larger size the caller gives it.
  f.badge = make<ImageView>(Image::named("time_bg").resizable({14, 14, 14, 14}));
  container.addSubview(f.badge);
  f.firstLine = make<Label>(Rect{});
  f.secondLine = make<Label>(Rect{});
  for (auto& l : {f.firstLine, f.secondLine}) {
    l->setFont(Font::system(13 * velk::uikit::wideFactor()));
    l->setTextColor(Color::whiteColor());
    container.addSubview(l);
  }
  f.arrow = arrowImage.empty() ? make<ImageView>(Rect{}) : make<ImageView>(Image::named(arrowImage));
  container.addSubview(f.arrow);
  return f;
}

}  // namespace velk::family_widgets
