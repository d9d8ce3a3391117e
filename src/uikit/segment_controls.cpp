/*
 * Builds segment rows from a list of titles and a separate two-button switch. In the rows, a tap
 * goes through segmentControlValueChanged and setSelectedIndex, which stores the new index, starts
 * the slide of the selection view and then sends ValueChanged. Sizes come from segmentFrames in
 * both layout and slide, so the two must use the same segSpace. The extended row adds its looks on
 * top of the base styling and layout. The switch keeps its choice in the selected state of its
 * buttons, and layout puts the highlight under the chosen one.
 */
#include "uikit/segment_controls.h"

#include <algorithm>
#include <cmath>

#include "uikit/metrics.h"

using namespace velk::ui;

namespace {

// The segments' frames: each width is recomputed from the space left, so the
// truncation remainders go to the later segments and the row fills the width.
std::vector<Rect> segmentFrames(double W, double H, std::size_t n, int s) {
  std::vector<Rect> out;
  if (n == 0) return out;
  double nn = static_cast<double>(n);
  // With W 320, three segments and no space, the first width is trunc(106.67) = 106; the 214 left
  // give 107 and 107, and the row ends at exactly 320.
  double w = std::trunc((W - (nn - 1) * s) / nn);
  double x = 0;
  for (std::size_t k = 0; k < n; ++k) {
    out.push_back({x, 0, w, H});
    x += w + s;
    // After the last segment nothing is left to share, and left would be 0 in the division.
    if (k + 1 < n) {
      double left = static_cast<double>(n - k - 1);
      w = std::trunc((W - x - s * (left - 1)) / left);
    }
  }
  return out;
}

}  // namespace

// ---- SVSegmentControl -----------------------------------------------------------------------

SVSegmentControl::SVSegmentControl(const Rect& frame) : Control(frame) {
  setBackgroundColor(Color::clear());
  double wide = velk::uikit::wideFactor();
  normalFont = Font::system(16 * wide);
  hightlightFont = Font::system(18 * wide);
}

std::shared_ptr<SVSegmentControl> SVSegmentControl::initWithTitleArray(const nlohmann::json& titles) {
  auto control = make<SVSegmentControl>(Rect{});
  // Building waits until make has returned, because weak_from_this gives an empty pointer while
  // the constructor runs and the tap handlers need it.
  control->build(titles);
  return control;
}

void SVSegmentControl::styleItem(SegmentItem& item, const Font& font, const Color& color) {
  item.button->setTitleFont(font);
  item.button->setTitleColor(color, StateNormal);
}

void SVSegmentControl::build(const nlohmann::json& titles) {
  std::weak_ptr<View> weak = weak_from_this();
  if (titles.is_array()) {
    for (const auto& t : titles) {
      if (!t.is_string()) continue;
      auto item = std::make_shared<SegmentItem>();
      item->bgView = make<ImageView>(Rect{});
      item->button = make<Button>(ButtonType::Custom);
      item->button->setTitle(t.get<std::string>(), StateNormal);
      // The first accepted string is highlighted, not entry 0: for [7, "A", "B"] that is "A",
      // which becomes segment 0 and matches selectedIndex_.
      bool first = contolView_.empty();
      styleItem(*item, first ? hightlightFont : normalFont, first ? hightlightColor : normalColor);
      // The handler holds the control weakly: the control owns the button, so a strong pointer
      // would form a cycle and keep both alive.
      item->button->addTarget(this, [weak](Control& sender) {
        if (auto self = std::static_pointer_cast<SVSegmentControl>(weak.lock()))
          self->segmentControlValueChanged(static_cast<Button&>(sender));
      }, TouchUpInside);
      contolView_.push_back(item);
      // One separator per segment, at the same index. They stay at zero size in this class; the
      // extended row gives them frames.
      seperatorViews_.push_back(make<View>(Rect{}));
    }
  }
  // Bottom to top: the backgrounds, the selection view, each button with its separator.
  for (auto& item : contolView_) addSubview(item->bgView);
  selectedIndexView_ = make<ImageView>(Rect{});
  selectedIndexView_->setBackgroundColor(Color::rgb(0, 170, 255));
  addSubview(selectedIndexView_);
  for (std::size_t i = 0; i < contolView_.size(); ++i) {
    addSubview(contolView_[i]->button);
    addSubview(seperatorViews_[i]);
  }
  selectedIndex_ = 0;
  setNeedsLayout();
}

void SVSegmentControl::segmentControlValueChanged(Button& button) {
  for (std::size_t i = 0; i < contolView_.size(); ++i) {
    if (contolView_[i]->button.get() != &button) continue;
    // A tap on the segment already chosen neither slides nor sends ValueChanged, whereas a direct
    // call of setSelectedIndex with the same index does both.
    if (static_cast<long>(i) != selectedIndex_) setSelectedIndex(static_cast<long>(i));
    return;
  }
}

void SVSegmentControl::setSelectedIndex(long index) {
  // The index changes before the event goes out, so a listener reads the new selectedIndex while
  // the view is still sliding.
  setSelectedIndexAnimation(static_cast<unsigned long>(index), true);
  sendActions(ValueChanged);
}

void SVSegmentControl::setSelectedIndexAnimation(unsigned long index, bool animation) {
  // A negative index from setSelectedIndex has become a huge unsigned number here, so this one
  // test also rejects -1.
  if (index >= contolView_.size()) return;
  long old = selectedIndex_;
  selectedIndex_ = static_cast<long>(index);
  indexChangedAnimation(old, animation);
}

// Moves the selection view to the stored index; the old index is not used. With no segments the
// frame list is empty and the range test returns.
void SVSegmentControl::indexChangedAnimation(long, bool animation) {
  if (!selectedIndexView_) return;
  auto frames = segmentFrames(bounds().width(), bounds().height(), contolView_.size(), segSpace);
  if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<long>(frames.size())) return;
  Rect f = selectedIndexView_->frame();
  // Only x moves here; width and height are those of the last layout.
  f.origin.x = frames[static_cast<std::size_t>(selectedIndex_)].x();
  if (!animation) {
    selectedIndexView_->setFrame(f);
    updateSelectedItem();
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  // During the slide the segments not chosen turn normal, and the chosen one gets its highlight
  // when the slide ends. The completion holds the control weakly, since it may be gone by then.
  View::animate(0.3, [this, f] {
    selectedIndexView_->setFrame(f);
    updateUnSelectedItem();
  }, [weak](bool) {
    if (auto self = std::static_pointer_cast<SVSegmentControl>(weak.lock())) self->updateSelectedItem();
  });
}

// Restyles all segments from the current fonts and colours, so a change to those fields shows
// after this runs. The overrides come in a second pass and win over both the normal and the
// highlighted look.
void SVSegmentControl::updateSelectedItem() {
  for (std::size_t i = 0; i < contolView_.size(); ++i) {
    bool selected = static_cast<long>(i) == selectedIndex_;
    styleItem(*contolView_[i], selected ? hightlightFont : normalFont, selected ? hightlightColor : normalColor);
  }
  for (auto& item : contolView_)
    if (item->currentSetItemFont || item->currentSetItemColor) {
      if (item->currentSetItemFont) item->button->setTitleFont(*item->currentSetItemFont);
      if (item->currentSetItemColor) item->button->setTitleColor(*item->currentSetItemColor, StateNormal);
    }
}

void SVSegmentControl::updateUnSelectedItem() {
  // The chosen segment is left as it is; updateSelectedItem highlights it later.
  for (std::size_t i = 0; i < contolView_.size(); ++i)
    if (static_cast<long>(i) != selectedIndex_) styleItem(*contolView_[i], normalFont, normalColor);
  for (auto& item : contolView_)
    if (item->currentSetItemFont || item->currentSetItemColor) {
      if (item->currentSetItemFont) item->button->setTitleFont(*item->currentSetItemFont);
      if (item->currentSetItemColor) item->button->setTitleColor(*item->currentSetItemColor, StateNormal);
    }
}

void SVSegmentControl::layoutSubviews() { layoutCustomViews(); }

void SVSegmentControl::layoutCustomViews() {
  auto frames = segmentFrames(bounds().width(), bounds().height(), contolView_.size(), segSpace);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    contolView_[k]->button->setFrame(frames[k]);
    contolView_[k]->bgView->setFrame(frames[k]);
  }
  // The selection view takes the full frame of its segment, which also corrects its width after a
  // slide between segments of unequal width.
  if (selectedIndexView_ && selectedIndex_ >= 0 && selectedIndex_ < static_cast<long>(frames.size()))
    selectedIndexView_->setFrame(frames[static_cast<std::size_t>(selectedIndex_)]);
  // Must follow the selection view's own frame, as the line is measured from its bounds: a height
  // of 40 puts the line at y 37.
  if (selectedIndexLineView_) {
    Rect s = selectedIndexView_->bounds();
    selectedIndexLineView_->setFrame({0, s.height() - 3, s.width(), 3});
  }
}

// ---- SVExtendSegControl ---------------------------------------------------------------------

std::shared_ptr<SVExtendSegControl> SVExtendSegControl::initWithTitleArray(const nlohmann::json& titles) {
  auto control = make<SVExtendSegControl>(Rect{});
  control->build(titles);
  return control;
}

void SVExtendSegControl::setSelectedImage(const Image& image) {
  if (selectedIndexView_) selectedIndexView_->setImage(image);
}

void SVExtendSegControl::setNormalImage(const Image& image) {
  for (auto& item : contolView_) item->bgView->setImage(image);
}

// Moves the special look to another segment. The old segment's overrides are dropped first, and
// the restyling at the end gives it back its ordinary look.
void SVExtendSegControl::setCurrentSetItemIndex(int index) {
  if (index < 0 || index >= static_cast<int>(contolView_.size())) return;
  if (currentSetItemIndex_ >= 0 && currentSetItemIndex_ < static_cast<int>(contolView_.size())) {
    auto& old = *contolView_[static_cast<std::size_t>(currentSetItemIndex_)];
    old.currentSetItemFont.reset();
    old.currentSetItemColor.reset();
  }
  currentSetItemIndex_ = index;
  auto& item = *contolView_[static_cast<std::size_t>(index)];
  // The values are copied, so a later change of currentSetItemFont or currentSetItemColor needs
  // another call, for which the same index will do.
  item.currentSetItemFont = currentSetItemFont;
  item.currentSetItemColor = currentSetItemColor;
  updateSelectedItem();
}

void SVExtendSegControl::setSelectedIndexViewBgColor(const Color& c) {
  if (selectedIndexView_) selectedIndexView_->setBackgroundColor(c);
}

void SVExtendSegControl::setSelectedIndexLineViewBgColor(const Color& c) {
  lineColor_ = c;
  if (!selectedIndexView_) return;
  if (!selectedIndexLineView_) {
    // Before the first layout the selection view has no size, so the line starts at y -3;
    // layoutCustomViews places it again.
    Rect s = selectedIndexView_->bounds();
    selectedIndexLineView_ = make<ImageView>(Rect{0, s.height() - 3, s.width(), 3});
    selectedIndexLineView_->setAutoresizingMask(FlexibleWidth);
    selectedIndexView_->addSubview(selectedIndexLineView_);
  }
  selectedIndexLineView_->setBackgroundColor(c);
}

void SVExtendSegControl::layoutCustomViews() {
  // The base goes first, because the separators are placed from the button frames it sets.
  SVSegmentControl::layoutCustomViews();
  double H = bounds().height();
  for (std::size_t k = 0; k < seperatorViews_.size(); ++k) {
    auto& sep = seperatorViews_[k];
    // Nothing follows the last segment, so its separator gets an empty frame.
    if (k + 1 == seperatorViews_.size()) {
      sep->setFrame(Rect{});
      continue;
    }
    sep->setBackgroundColor(seperatorColor.value_or(Color::clear()));
    // The separator fills the gap between two segments: with W 320, three segments and segSpace 1
    // the first button ends at 106, the line covers 106 to 107 and the next button starts at 107.
    // With segSpace 0 it has no width.
    sep->setFrame({contolView_[k]->button->frame().maxX(), 0, static_cast<double>(segSpace), H});
  }
}

// ---- VELKSegmentControll --------------------------------------------------------------------

VELKSegmentControll::VELKSegmentControll() : View(Rect{0, 0, 200, 32}) {
  // The switch's own look: a band of the bar's blue holding an outlined pill,
  // with a white highlight under the chosen button. The pill keeps clear of
  // the band's ends, so that a switch as wide as the screen shows its rounded
  // ends whole.
  setBackgroundColor(velk::uikit::barColor());
  trackView_ = make<View>(Rect{});
  trackView_->layer().borderWidth = 1;
  trackView_->layer().borderColor = Color::whiteColor();
  trackView_->setUserInteractionEnabled(false);
  addSubview(trackView_);
  whiteImageView_ = make<ImageView>(Rect{});
  whiteImageView_->setBackgroundColor(Color::whiteColor());
  whiteImageView_->layer().cornerRadius = 14;
  // Added before the buttons, so that it lies under their titles.
  addSubview(whiteImageView_);
  for (int i = 0; i < 2; ++i) {
    auto b = make<Button>(ButtonType::Custom);
    b->setTitleFont(Font::system(14 * velk::uikit::wideFactor()));
    b->setTitleColor(Color::whiteColor(), StateNormal);
    b->setTitleColor(velk::uikit::barColor(), StateSelected);
    addSubview(b);
    (i == 0 ? firstBtn_ : secondBtn_) = b;
  }
  firstBtn_->setSelected(true);
}

std::shared_ptr<VELKSegmentControll> VELKSegmentControll::initWithFrame(const Rect&) {
  auto control = make<VELKSegmentControll>();
  std::weak_ptr<VELKSegmentControll> weak = control;
  // The taps are connected here rather than in the constructor, where no weak pointer to the
  // control exists yet; a switch made without this function has no tap handlers.
  control->firstBtn_->addTarget(control.get(), [weak](Control&) {
    if (auto self = weak.lock()) self->onFirstBtnClick();
  }, TouchUpInside);
  control->secondBtn_->addTarget(control.get(), [weak](Control&) {
    if (auto self = weak.lock()) self->onSecondBtnClick();
  }, TouchUpInside);
  return control;
}

// Sets both buttons before the block runs, so the block already sees the new choice. A tap on the
// chosen button runs its block again.
void VELKSegmentControll::choose(bool first) {
  firstBtn_->setSelected(first);
  secondBtn_->setSelected(!first);
  if (first && firstTapBlock) firstTapBlock();
  if (!first && secondTapBlock) secondTapBlock();
  // The 2 points match the inset that layoutSubviews gives the highlight, so the slide ends where
  // a layout would put it.
  double x = (first ? firstBtn_ : secondBtn_)->frame().x() + 2;
  View::animate(0.2, [this, x] {
    Rect f = whiteImageView_->frame();
    f.origin.x = x;
    whiteImageView_->setFrame(f);
  });
}

void VELKSegmentControll::onFirstBtnClick() { choose(true); }
void VELKSegmentControll::onSecondBtnClick() { choose(false); }

void VELKSegmentControll::setBtnEnable(bool enable) {
  firstBtn_->setEnabled(enable);
  secondBtn_->setEnabled(enable);
}

void VELKSegmentControll::layoutSubviews() {
  const Rect b = bounds();
  // For 320 by 32 the insets are min(12, 40) = 12 and round(4.48) = 4, which gives a track of 296
  // by 24. A narrow switch uses an eighth of its width instead, 5 points for 40.
  const Rect track = b.insetBy(std::min(12.0, b.width() / 8), std::round(b.height() * 0.14));
  trackView_->setFrame(track);
  trackView_->layer().cornerRadius = track.height() / 2;
  // The second button takes the remainder: a track 297 wide splits into 148 and 149.
  const double half = std::floor(track.width() / 2);
  firstBtn_->setFrame({track.minX(), track.minY(), half, track.height()});
  secondBtn_->setFrame({track.minX() + half, track.minY(), track.width() - half, track.height()});
  // The highlight is 2 points smaller on each side, so its radius is 2 less than the track's: 10
  // for a height of 24. A very low track stops at 0.
  whiteImageView_->layer().cornerRadius = std::max(0.0, track.height() / 2 - 2);
  Rect chosen = (secondBtn_->isSelected() ? secondBtn_ : firstBtn_)->frame();
  whiteImageView_->setFrame(chosen.insetBy(2, 2));
}
