/*
 * Turns the touches on a view into events for registered actions, and builds buttons, switches,
 * segmented controls, sliders and page controls on top of that. The base control follows a touch
 * from began through moved to ended or cancelled; a tracking flag set in began gates the later
 * calls. A release inside first runs the tapped hook, where the value controls change their value
 * and send ValueChanged, and only then sends TouchUpInside. Value setters called from code store
 * and redraw but send no event. A button keeps its content per state and copies what fits the
 * current state into a label and an image view made on demand.
 */
#include "platform/view/controls.h"

#include <algorithm>
#include <cmath>

namespace velk::ui {

// ---- Control --------------------------------------------------------------------------

void Control::addTarget(const void* target, Action action, unsigned events) {
  // An empty action could not be called and a zero mask could never match, so neither is stored.
  // There is no check for duplicates: adding the same target twice makes its action run twice.
  if (!action || events == 0) return;
  actions_.push_back({target, std::move(action), events});
}

// Clears the given event bits and drops a registration once no bit is left, so an action
// registered for two events survives the removal of one. A null target matches every registration.
void Control::removeTarget(const void* target, unsigned events) {
  for (auto& r : actions_)
    if (!target || r.target == target) r.events &= ~events;
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Registration& r) { return r.events == 0; }),
                 actions_.end());
}

bool Control::hasActions(unsigned events) const {
  return std::any_of(actions_.begin(), actions_.end(), [events](const Registration& r) { return r.events & events; });
}

// Runs the matching actions in the order they were added. An action whose mask shares several bits
// with `events` still runs once per call.
void Control::sendActions(unsigned events) {
  // An action may release the last outside reference to this control; this one keeps it alive
  // until the loop ends, since each action receives *this.
  auto keep = shared_from_this();
  // Actions may change the registrations; run the ones present now.
  auto regs = actions_;
  for (auto& r : regs)
    if (r.events & events) r.action(*this);
}

void Control::setEnabled(bool e) {
  enabled_ = e;
  setNeedsDisplay();
}
void Control::setSelected(bool s) {
  selected_ = s;
  setNeedsDisplay();
}
void Control::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}

// Builds a bit mask, so states combine: a selected control under a finger answers StateHighlighted
// | StateSelected. Button uses this mask as the key of its content tables.
unsigned Control::state() const {
  unsigned s = StateNormal;
  if (highlighted_) s |= StateHighlighted;
  if (!enabled_) s |= StateDisabled;
  if (selected_) s |= StateSelected;
  return s;
}

bool Control::touchesBegan(Point) {
  // A disabled control still answers true but does not start tracking, so the moved, ended and
  // cancelled calls that follow return early and send nothing.
  if (!enabled_) return true;
  tracking_ = true;
  setHighlighted(true);
  sendActions(TouchDown);
  return true;
}

void Control::touchesMoved(Point, bool inside) {
  if (!tracking_) return;
  // The highlight follows the finger in and out of the control; it is set only on a crossing, not
  // on each move.
  if (inside != isHighlighted()) setHighlighted(inside);
  sendActions(inside ? TouchDragInside : TouchDragOutside);
}

void Control::touchesEnded(Point local, bool inside) {
  if (!tracking_) return;
  // Tracking ends before any action runs, so a cancel arriving from within one finds nothing to
  // do.
  tracking_ = false;
  // Both tapped and the event after it can run actions that drop the control. The reference inside
  // sendActions covers only its own run, so this one has to span the two.
  auto keep = shared_from_this();
  setHighlighted(false);
  if (inside) {
    // The hook comes first, so a TouchUpInside action already sees the new value of a switch or
    // page control.
    tapped(local);
    sendActions(TouchUpInside);
  } else {
    sendActions(TouchUpOutside);
  }
}

void Control::touchesCancelled() {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActions(TouchCancel);
}

std::vector<std::string> Control::dumpFacts() const {
  std::vector<std::string> f;
  if (!enabled_) f.push_back("disabled");
  if (selected_) f.push_back("selected");
  if (highlighted_) f.push_back("highlighted");
  return f;
}

// ---- Button ------------------------------------------------------------------------------

Button::Button(ButtonType type) : Button(Rect{}, type) {}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) { setOpaque(false); }

// Looks for the exact state mask, then for StateNormal, and nothing in between. With entries for
// normal and selected, a button that is both selected and highlighted gets the normal entry; the
// combination needs an entry of its own.
template <typename V>
std::optional<V> Button::lookup(const std::map<unsigned, V>& table, unsigned state) {
  if (auto it = table.find(state); it != table.end()) return it->second;
  if (auto it = table.find(StateNormal); it != table.end()) return it->second;
  return std::nullopt;
}

void Button::setTitle(const std::string& title, unsigned state) {
  titles_[state] = title;
  refreshContent();
}
void Button::setTitleColor(const Color& color, unsigned state) {
  titleColors_[state] = color;
  refreshContent();
}
void Button::setImage(const Image& image, unsigned state) {
  images_[state] = image;
  refreshContent();
}
void Button::setBackgroundImage(const Image& image, unsigned state) {
  backgrounds_[state] = image;
  refreshContent();
}

// The ForState getters return only what was set for exactly that mask, without the fallback to
// StateNormal that the current... getters have.
std::optional<std::string> Button::titleForState(unsigned state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::nullopt : std::optional<std::string>(it->second);
}
std::optional<Color> Button::titleColorForState(unsigned state) const {
  auto it = titleColors_.find(state);
  return it == titleColors_.end() ? std::nullopt : std::optional<Color>(it->second);
}
std::optional<Image> Button::imageForState(unsigned state) const {
  auto it = images_.find(state);
  return it == images_.end() ? std::nullopt : std::optional<Image>(it->second);
}
std::optional<Image> Button::backgroundImageForState(unsigned state) const {
  auto it = backgrounds_.find(state);
  return it == backgrounds_.end() ? std::nullopt : std::optional<Image>(it->second);
}

std::string Button::currentTitle() const { return lookup(titles_, state()).value_or(""); }

// A colour set for the state, or for normal, wins. Without one, a System button uses its tint, or
// gray while disabled, and other types use white.
Color Button::currentTitleColor() const {
  if (auto c = lookup(titleColors_, state())) return *c;
  if (type_ == ButtonType::System) return isEnabled() ? tintColor() : Color::gray();
  return Color::whiteColor();
}

Image Button::currentImage() const { return lookup(images_, state()).value_or(Image()); }
Image Button::currentBackgroundImage() const { return lookup(backgrounds_, state()).value_or(Image()); }

// Makes the label on first use, even for a button without a title; refreshContent then hides it.
std::shared_ptr<Label> Button::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(titleFont_);
    addSubview(titleLabel_);
    // titleLabel_ is already set here, so refreshContent does not call back into this method and
    // the recursion stops.
    refreshContent();
  }
  return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    // Whichever of the two views is made first, the picture ends up beneath the title.
    if (titleLabel_) insertSubviewBelow(imageView_, titleLabel_);
    else addSubview(imageView_);
    refreshContent();
  }
  return imageView_;
}

void Button::setTitleFont(const Font& f) {
  // Kept apart from the label because the label may not exist yet, and sizeThatFits measures with
  // this font without making one.
  titleFont_ = f;
  if (titleLabel_) titleLabel_->setFont(f);
  setNeedsLayout();
}

// Brings the label and image view in line with the current state. Every setter of content or state
// must end here, or the subviews keep showing the previous state. Views that are not needed are
// hidden rather than removed, and layoutSubviews gives hidden ones no size.
void Button::refreshContent() {
  std::string title = currentTitle();
  if (!title.empty() && !titleLabel_) titleLabel();
  if (titleLabel_) {
    titleLabel_->setText(title);
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setHidden(title.empty());
  }
  Image img = currentImage();
  bool hasImage = img.kind() != Image::Kind::None;  // a missing picture shows (and is reported) too
  if (hasImage && !imageView_) imageView();
  if (imageView_) {
    imageView_->setImage(img);
    imageView_->setHidden(!hasImage);
  }
  setNeedsLayout();
  setNeedsDisplay();
}

// The base call comes first because refreshContent picks the content by state(), which must
// already hold the new flag. The same order applies to setSelected and setHighlighted.
void Button::setEnabled(bool e) {
  Control::setEnabled(e);
  refreshContent();
}
void Button::setSelected(bool s) {
  Control::setSelected(s);
  refreshContent();
}
void Button::setHighlighted(bool h) {
  Control::setHighlighted(h);
  refreshContent();
}

// Lays picture and title side by side as one group and aligns the group within the content insets.
// With a content width of 100 starting at 0, a picture 20 wide and a title 40 wide, the total is
// 60 and x0 is 50 - 30 = 20: the picture takes 20 to 40 and the title 40 to 80.
void Button::layoutSubviews() {
  Rect content = bounds().inset(contentEdgeInsets);
  Size is = imageView_ && !imageView_->isHidden() ? imageView_->image().size() : Size{};
  Size ts = titleLabel_ && !titleLabel_->isHidden() ? titleLabel_->sizeThatFits({}) : Size{};
  // The picture keeps its full width and the title gives way: in a content width of 100, a picture
  // of 20 cuts a title of 90 down to 80. The outer max stops the width going negative when the
  // picture alone is too wide.
  ts.width = std::max(0.0, std::min(ts.width, content.width() - is.width));
  double total = is.width + ts.width;
  double x0 = content.midX() - total / 2;
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left:
    // Fill places the group like Left; nothing is stretched.
    case ContentHorizontalAlignment::Fill: x0 = content.x(); break;
    case ContentHorizontalAlignment::Right: x0 = content.maxX() - total; break;
    default: break;
  }
  auto yFor = [&](double h) {
    switch (contentVerticalAlignment()) {
      case ContentVerticalAlignment::Top:
      case ContentVerticalAlignment::Fill: return content.y();
      case ContentVerticalAlignment::Bottom: return content.maxY() - h;
      default: return content.midY() - h / 2;
    }
  };
  // The edge insets only move the frame, by the difference of opposite sides: left 10 and right 0
  // shift it by 10, while 5 and 5 leave it in place. The size does not change, and the title does
  // not follow a shifted picture.
  if (imageView_)
    imageView_->setFrame(Rect{x0, yFor(is.height), is.width, is.height}.offsetBy(
        imageEdgeInsets.left - imageEdgeInsets.right, imageEdgeInsets.top - imageEdgeInsets.bottom));
  if (titleLabel_)
    titleLabel_->setFrame(Rect{x0 + is.width, yFor(ts.height), ts.width, ts.height}.offsetBy(
        titleEdgeInsets.left - titleEdgeInsets.right, titleEdgeInsets.top - titleEdgeInsets.bottom));
}

// Ignores the offered size and works from the current content, so the answer changes with the
// state. A picture 20 wide and a title measuring 40.2 give 20 + 41 = 61; a background widens that
// only if it is larger, and content insets of 10 on each side make it 81. Image and title edge
// insets are not counted.
Size Button::sizeThatFits(Size) const {
  Image img = currentImage();
  std::string title = currentTitle();
  Size ts = title.empty() ? Size{} : text::measure(title, titleFont_);
  double w = img.size().width + std::ceil(ts.width);
  double h = std::max(img.size().height, std::ceil(ts.height));
  Image bg = currentBackgroundImage();
  w = std::max(w, bg.size().width);
  h = std::max(h, bg.size().height);
  // An empty button gets this fixed size, without the content insets, instead of collapsing to
  // nothing.
  if (w == 0 && h == 0) return {30, 34};
  return {w + contentEdgeInsets.left + contentEdgeInsets.right, h + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

void Button::draw(DrawContext& ctx, const Rect& rect) {
  // The background covers the whole bounds; the content insets apply only to the picture and
  // title.
  if (Image bg = currentBackgroundImage(); bg.kind() != Image::Kind::None) ctx.drawImage(bg, bounds());
}

std::vector<std::string> Button::shownTexts() const {
  std::string t = currentTitle();
  if (t.empty()) return {};
  return {t};
}

std::vector<Image> Button::shownImages() const {
  std::vector<Image> out;
  // Goes through the pictures of all states, not just the one now on display, unlike shownTexts,
  // which gives the current title alone.
  for (auto* table : {&images_, &backgrounds_})
    for (auto& [state, img] : *table)
      if (img) out.push_back(img);
  auto base = View::shownImages();
  out.insert(out.end(), base.begin(), base.end());
  return out;
}

std::vector<std::string> Button::dumpFacts() const {
  auto f = Control::dumpFacts();
  if (Image bg = currentBackgroundImage()) f.push_back("background=" + bg.describe());
  if (!currentTitle().empty()) f.push_back("titleColor=" + currentTitleColor().describe());
  return f;
}

// ---- Switch --------------------------------------------------------------------------------

std::optional<Color>& Switch::defaultOnTintColor() {
  static std::optional<Color> color;
  return color;
}

Switch::Switch() : Switch(Rect{}) {}

Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, {51, 31}}) { onTint_ = defaultOnTintColor(); }

// A switch is always 51 by 31: only the origin of a requested frame is used, here as in the
// constructor.
void Switch::setFrame(const Rect& frame) { Control::setFrame({frame.origin, {51, 31}}); }

void Switch::setOn(bool on, bool animated) {
  on_ = on;
  setNeedsDisplay();
}

Color Switch::onTintColor() const { return onTint_.value_or(Color::rgb(76, 217, 100)); }

void Switch::tapped(Point) {
  setOn(!on_, true);
  sendActions(ValueChanged);
}

std::vector<std::string> Switch::dumpFacts() const {
  auto f = Control::dumpFacts();
  f.insert(f.begin(), on_ ? "on" : "off");
  f.push_back("onTint=" + onTintColor().describe());
  return f;
}

// ---- SegmentedControl -------------------------------------------------------------------------

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) {
  for (auto& t : titles) segments_.push_back({t, Image(), true, 0});
}

void SegmentedControl::insertSegment(const std::string& title, int index) {
  index = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + index, Segment{title, Image(), true, 0});
  // Keeps the same segment selected when one is inserted at or before it: with segment 1 selected,
  // an insert at 1 moves the selection to 2.
  if (selected_ >= index) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::insertSegment(const Image& image, int index) {
  index = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + index, Segment{"", image, true, 0});
  if (selected_ >= index) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeSegment(int index) {
  if (index < 0 || index >= numberOfSegments()) return;
  segments_.erase(segments_.begin() + index);
  // Removing the selected segment leaves none selected; removing an earlier one shifts the index,
  // so selection 3 becomes 2 after segment 1 is removed.
  if (selected_ == index) selected_ = kNoSegment;
  else if (selected_ > index) --selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = kNoSegment;
  setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int index) const {
  return index >= 0 && index < numberOfSegments() ? segments_[index].title : "";
}

void SegmentedControl::setTitle(const std::string& title, int index) {
  if (index >= 0 && index < numberOfSegments()) segments_[index].title = title;
  setNeedsDisplay();
}

Image SegmentedControl::imageForSegment(int index) const {
  return index >= 0 && index < numberOfSegments() ? segments_[index].image : Image();
}

void SegmentedControl::setImage(const Image& image, int index) {
  if (index >= 0 && index < numberOfSegments()) segments_[index].image = image;
  setNeedsDisplay();
}

void SegmentedControl::setEnabled(bool enabled, int index) {
  if (index >= 0 && index < numberOfSegments()) segments_[index].enabled = enabled;
}

bool SegmentedControl::isSegmentEnabled(int index) const {
  return index >= 0 && index < numberOfSegments() && segments_[index].enabled;
}

void SegmentedControl::setWidth(double width, int index) {
  // A width of 0 means automatic, as segmentFrame reads it, so a negative width also becomes
  // automatic.
  if (index >= 0 && index < numberOfSegments()) segments_[index].width = std::max(0.0, width);
}

double SegmentedControl::widthForSegment(int index) const {
  return index >= 0 && index < numberOfSegments() ? segments_[index].width : 0;
}

// Segments with a width of their own keep it, and the others share the rest equally. In bounds 320
// wide with widths 120, 0 and 0, each automatic segment gets (320 - 120) / 2 = 100, so segment 2
// starts at 220. When the fixed widths use up the bounds, automatic segments shrink to 0.
Rect SegmentedControl::segmentFrame(int index) const {
  if (index < 0 || index >= numberOfSegments()) return {};
  double fixed = 0;
  int autoCount = 0;
  for (auto& s : segments_) {
    if (s.width > 0) fixed += s.width;
    else ++autoCount;
  }
  double autoWidth = autoCount > 0 ? std::max(0.0, bounds().width() - fixed) / autoCount : 0;
  double x = 0;
  for (int i = 0; i < index; ++i) x += segments_[i].width > 0 ? segments_[i].width : autoWidth;
  double w = segments_[index].width > 0 ? segments_[index].width : autoWidth;
  return {x, 0, w, bounds().height()};
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  // An index out of range clears the selection rather than being clamped to the nearest segment.
  selected_ = (index >= 0 && index < numberOfSegments()) ? index : kNoSegment;
  setNeedsDisplay();
}

std::optional<TextAttributes> SegmentedControl::titleTextAttributes(unsigned state) const {
  auto it = titleAttributes_.find(state);
  return it == titleAttributes_.end() ? std::nullopt : std::optional<TextAttributes>(it->second);
}

// Finds the segment by the same frames segmentFrame reports. A tap on a disabled segment ends the
// search without a change, and outside momentary mode so does a tap on the segment already
// selected.
void SegmentedControl::tapped(Point local) {
  for (int i = 0; i < numberOfSegments(); ++i) {
    if (!segmentFrame(i).contains(local)) continue;
    if (!segments_[i].enabled) return;
    if (i == selected_ && !momentary_) return;
    selected_ = momentary_ ? kNoSegment : i;
    setNeedsDisplay();
    sendActions(ValueChanged);
    return;
  }
}

std::vector<std::string> SegmentedControl::shownTexts() const {
  std::vector<std::string> out;
  for (auto& s : segments_)
    if (!s.title.empty()) out.push_back(s.title);
  return out;
}

std::vector<Image> SegmentedControl::shownImages() const {
  std::vector<Image> out;
  for (auto& s : segments_)
    if (s.image) out.push_back(s.image);
  return out;
}

std::vector<std::string> SegmentedControl::dumpFacts() const {
  auto f = Control::dumpFacts();
  f.push_back("selectedSegment=" + std::to_string(selected_));
  return f;
}

// ---- Slider ------------------------------------------------------------------------------

void Slider::setValue(double v, bool) {
  // std::clamp is undefined when the upper bound lies below the lower, hence the inner max.
  value_ = std::clamp(v, min_, std::max(min_, max_));
  setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
  min_ = v;
  // The limit set last wins and pulls the other along: a minimum of 20 on a range ending at 10
  // makes both 20. Setting the value again then clamps it to the new range.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void Slider::setMaximumValue(double v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

// Maps the position across the full width linearly to the range: x = 50 of 200 in a range from 0
// to 10 gives 2.5. Positions beyond the ends give the end values, and a slider without width gives
// the minimum.
double Slider::valueAt(Point local) const {
  double w = bounds().width();
  double t = w > 0 ? std::clamp(local.x / w, 0.0, 1.0) : 0;
  return min_ + (max_ - min_) * t;
}

// Takes the place of Control's handler, so a drag changes the value instead of sending drag events
// or toggling the highlight. The finger may leave the slider; valueAt clamps the position.
void Slider::touchesMoved(Point local, bool inside) {
  if (!isTracking()) return;
  double v = valueAt(local);
  if (v != value_) {
    setValue(v);
    if (continuous_) sendActions(ValueChanged);
  }
}

void Slider::tapped(Point local) {
  double v = valueAt(local);
  if (v == value_) return;
  setValue(v);
  sendActions(ValueChanged);
}

std::vector<std::string> Slider::dumpFacts() const {
  auto f = Control::dumpFacts();
  f.push_back("value=" + formatNumber(value_));
  return f;
}

// ---- PageControl ------------------------------------------------------------------------------

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(0, n);
  // Clamps the current page to the new count: page 4 becomes 2 when the count drops to 3.
  setCurrentPage(current_);
}

void PageControl::setCurrentPage(int page) {
  // Without pages the upper bound would be -1, which std::clamp does not allow, so that case is 0.
  current_ = pages_ > 0 ? std::clamp(page, 0, pages_ - 1) : 0;
  setNeedsDisplay();
}

// Counts 7 per page and 9 between neighbours: 3 pages give 21 + 18 = 39. The test for n > 0 avoids
// a negative width for no pages.
Size PageControl::sizeForNumberOfPages(int n) { return {n > 0 ? n * 7.0 + (n - 1) * 9.0 : 0, 37}; }

void PageControl::tapped(Point local) {
  // The left half steps back and the right half, including the exact middle, steps forward. There
  // is no wrap-around: a step past either end changes nothing and sends no event, which also
  // covers a control with no pages.
  int page = local.x < bounds().width() / 2 ? current_ - 1 : current_ + 1;
  if (page < 0 || page >= pages_) return;
  current_ = page;
  setNeedsDisplay();
  sendActions(ValueChanged);
}

std::vector<std::string> PageControl::dumpFacts() const {
  auto f = Control::dumpFacts();
  f.push_back("page=" + std::to_string(current_) + "/" + std::to_string(pages_));
  return f;
}

}  // namespace velk::ui
