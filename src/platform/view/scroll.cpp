/*
 * Scrolls content by moving the origin of a view's bounds, and builds tables of reusable cells on
 * top of that. A drag comes either whole through dragTo or in steps through beginDragging, dragBy
 * and endDragging; both end within the content's range and tell the delegate along the way. A
 * table asks its data source for sections and rows in reloadData, stacks their frames in placeAll,
 * and takes cells from pools keyed by reuse identifier. With cellsOnlyInSight set, rows get cells
 * as they enter the bounds and give them back on leaving. Delegates are called in the middle of
 * these steps, so the methods guard against re-entry and hold the view alive.
 */
#include "platform/view/scroll.h"

#include <algorithm>
#include <cmath>

#include "platform/view/application.h"

namespace velk::ui {

// ---- ScrollView -----------------------------------------------------------------------

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

// The offset is the origin of the bounds, taken as given: callers clamp it. The content jumps at
// once even when animated; that flag only adds the end-of-animation call 0.3 s later, which also
// comes when the offset did not change.
void ScrollView::setContentOffset(Point p, bool animated) {
  Rect b = bounds();
  if (b.origin != p) {
    setBounds({p, b.size});
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
  }
  if (animated) {
    // The view may be gone before the delay is over, so the task holds it weakly and then does
    // nothing.
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::main().postAfter(0.3, [weak] {
      auto v = std::static_pointer_cast<ScrollView>(weak.lock());
      if (!v) return;
      if (auto d = v->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*v);
    });
  }
}

// A top inset of 64 gives a least offset of -64: at rest the content begins 64 below the view's
// top edge.
Point ScrollView::minContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maxContentOffset() const {
  Size b = size();
  Point min = minContentOffset();
  // Never less than the minimum, so clamping to this range is valid for short content too. Without
  // insets, content 300 high in a view 500 high gives max(0, -200) = 0, and the content stays at
  // the top.
  return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
          std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

// How far a drag may go, as opposed to where it may rest. A negative inset hides an edge of the
// content: a top inset of -50 makes the resting minimum 50, yet a drag still reaches 0.
Point ScrollView::minReachOffset() const {
  const Point lo = minContentOffset();
  return {std::min(lo.x, 0.0), std::min(lo.y, 0.0)};
}

Point ScrollView::maxReachOffset() const {
  const Point hi = maxContentOffset();
  const Size b = size();
  // The same at the far end: content 1000 high in a view 400 high with a bottom inset of -60 rests
  // at 540 at most, but can be dragged to 600.
  return {std::max(hi.x, contentSize_.width - b.width), std::max(hi.y, contentSize_.height - b.height)};
}

// A whole drag in one call. The offset is first held to the reach, so the delegate sees the
// content there; then the resting place is worked out and taken. A decelerate of true reports a
// deceleration even when nothing is left to move.
bool ScrollView::dragTo(Point offset, bool decelerate) {
  if (!scrollEnabled_) return false;
  // The delegate may drop the last other reference to this view; this one keeps it alive until the
  // method returns.
  auto keep = shared_from_this();
  const Point reachLo = minReachOffset(), reachHi = maxReachOffset();
  dragging_ = true;
  if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
  setContentOffset({std::clamp(offset.x, reachLo.x, reachHi.x), std::clamp(offset.y, reachLo.y, reachHi.y)});
  dragging_ = false;
  // Into the range as the delegate left it.
  auto clamp = [this](Point p) {
    const Point lo = minContentOffset(), hi = maxContentOffset();
    return Point{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
  };
  Point target = contentOffset();
  if (paging_) {
    Size b = size();
    // The nearest page wins: with a width of 320, an offset of 250 goes to 320 and one of 150 to
    // 0. A side of zero is left out, as it would divide by zero.
    if (b.width > 0) target.x = std::round(target.x / b.width) * b.width;
    if (b.height > 0) target.y = std::round(target.y / b.height) * b.height;
  }
  // Clamped after paging, since the last page may begin beyond the furthest resting offset.
  target = clamp(target);
  bool snaps = target != contentOffset();
  decelerating_ = decelerate || snaps;
  if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, decelerating_);
  // The target was fixed before the delegate heard of the end of the drag, and is applied even if
  // the delegate moved the content then; endDragging differs in this.
  if (snaps) setContentOffset(target);
  if (decelerating_) {
    decelerating_ = false;
    if (auto d = scrollDelegate()) d->scrollViewDidEndDecelerating(*this);
  }
  return true;
}

namespace {

// Where a finger's drag by `d` takes the content on one axis from `at`: the
// finger's place is found from the content's (past an end the content lies
// a fraction of the finger's way out), moved, and mapped back the same way,
// so that the range may change between steps (a delegate setting insets).
double pulled(double at, double d, double lo, double hi, bool bounce) {
  const double f = ScrollView::kBounceFraction;
  // std::clamp needs its bounds in order, so an upper end below the lower one is raised to it.
  if (!bounce) return std::clamp(at + d, lo, std::max(lo, hi));
  // With a fraction of 0.5 and lo at 0, content at -20 means a finger at -40. Moving it by -20
  // gives -60, which maps back to -30. Pulling the finger back to 0 returns the content exactly to
  // the end.
  double finger = at < lo ? lo - (lo - at) / f : at > hi ? hi + (at - hi) / f : at;
  finger += d;
  return finger < lo ? lo - (lo - finger) * f : finger > hi ? hi + (finger - hi) * f : finger;
}

}  // namespace

bool ScrollView::beginDragging() {
  if (!scrollEnabled_) return false;
  auto keep = shared_from_this();
  dragging_ = true;
  decelerating_ = false;
  // endDragging measures a paged drag from here. It is taken before the delegate is told, so an
  // offset set in that call counts as part of the drag.
  dragStart_ = contentOffset();
  if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
  return true;
}

void ScrollView::dragBy(Point delta) {
  // Steps count only between beginDragging and endDragging; turning scrolling off in between stops
  // them as well.
  if (!dragging_ || !scrollEnabled_) return;
  auto keep = shared_from_this();
  // The range is read anew at each step, because the delegate may have changed insets or content
  // size during the previous one.
  Point at = contentOffset(), lo = minReachOffset(), hi = maxReachOffset();
  Point to = at;
  // An axis the content neither scrolls nor bounces on stays as it is.
  if (delta.x != 0 && (scrollsHorizontally() || bouncesHorizontally()))
    to.x = pulled(at.x, delta.x, lo.x, hi.x, bouncesHorizontally());
  if (delta.y != 0 && (scrollsVertically() || bouncesVertically()))
    to.y = pulled(at.y, delta.y, lo.y, hi.y, bouncesVertically());
  setContentOffset(to);
}

void ScrollView::endDragging() {
  if (!dragging_) return;
  auto keep = shared_from_this();
  // Cleared before any delegate call, so a second endDragging made from one returns at once.
  dragging_ = false;
  // Where the content comes to rest: on a page, else within the range.
  auto rest = [this] {
    Point at = contentOffset(), lo = minContentOffset(), hi = maxContentOffset();
    Point target = at;
    if (paging_) {
      Size b = size();
      // A quarter of a page is enough to turn it, and one drag turns one page at most. With a side
      // of 320 and a start at 320, ending at 410 (90 moved, at least 80) goes to page 2 at 640,
      // while ending at 390 falls back to 320.
      auto page = [](double from, double now, double side) {
        if (side <= 0) return now;
        double start = std::round(from / side);
        double moved = now - from;
        if (std::abs(moved) >= side / 4) start += moved > 0 ? 1 : -1;
        return start * side;
      };
      target = {page(dragStart_.x, at.x, b.width), page(dragStart_.y, at.y, b.height)};
    }
    return Point{std::clamp(target.x, lo.x, hi.x), std::clamp(target.y, lo.y, hi.y)};
  };
  const Point lifted = contentOffset();
  // Worked out before the delegate is told, because the call passes on whether the content will
  // still move.
  decelerating_ = rest() != lifted;
  if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, decelerating_);
  // A delegate that moved the content itself (a swipe button opening) keeps it there.
  if (contentOffset() == lifted) {
    // Asked again rather than reused: the delegate may have just changed the insets, for example
    // to hold a refresh area open, and the content must rest within the new range.
    const Point target = rest();
    if (target != lifted) {
      decelerating_ = true;
      setContentOffset(target);
    }
  }
  if (decelerating_) {
    // Reset before the call, so a delegate that looks at the state finds the content at rest.
    decelerating_ = false;
    if (auto d = scrollDelegate()) d->scrollViewDidEndDecelerating(*this);
  }
}

// Only the content size is given every time; the other facts appear when they differ from the
// plain state.
std::vector<std::string> ScrollView::dumpFacts() const {
  std::vector<std::string> f = {"content=" + describe(contentSize_)};
  if (contentOffset() != Point{}) f.push_back("offset=" + describe(contentOffset()));
  if (contentInset_ != EdgeInsets{})
    f.push_back("inset=(" + formatNumber(contentInset_.top) + "," + formatNumber(contentInset_.left) + "," +
                formatNumber(contentInset_.bottom) + "," + formatNumber(contentInset_.right) + ")");
  if (paging_) f.push_back("paging");
  if (!scrollEnabled_) f.push_back("scroll=off");
  return f;
}

// ---- TableViewCell ----------------------------------------------------------------------

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseId_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::whiteColor());
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setAutoresizingMask(FlexibleSize);
  addSubview(contentView_);
}

// The label is made on first use. Code within the cell tests textLabel_ itself instead of calling
// this, so that looking does not create one.
std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  if (!detailLabel_) {
    detailLabel_ = std::make_shared<Label>();
    detailLabel_->setFont(Font::system(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
    detailLabel_->setTextColor(style_ == TableViewCellStyle::Value1 ? Color::rgb(142, 142, 147) : Color::black());
    contentView_->addSubview(detailLabel_);
    setNeedsLayout();
  }
  return detailLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

// The tap button exists just as long as the type is DetailDisclosureButton. Setting that type
// again keeps the button there is, so its target is not added twice.
void TableViewCell::setAccessoryType(TableViewCellAccessory a) {
  accessory_ = a;
  if (a == TableViewCellAccessory::DetailDisclosureButton && !accessoryButton_) {
    // Drawn as the accessory's mark; the button only takes the tap.
    accessoryButton_ = std::make_shared<Button>();
    accessoryButton_->addTarget(this, [this](Control&) { accessoryButtonTapped(); }, TouchUpInside);
    addSubview(accessoryButton_);
  } else if (a != TableViewCellAccessory::DetailDisclosureButton && accessoryButton_) {
    accessoryButton_->removeFromSuperview();
    accessoryButton_.reset();
  }
  setNeedsLayout();
}

// Looks up the view tree for the nearest table and stops there, whether or not the row is found. A
// cell the table holds in no row has no index path, and its tap is dropped.
void TableViewCell::accessoryButtonTapped() {
  for (auto v = superview(); v; v = v->superview()) {
    auto table = std::dynamic_pointer_cast<TableView>(v);
    if (!table) continue;
    auto ip = table->indexPathForCell(*this);
    auto delegate = table->delegate();
    if (ip && delegate) delegate->accessoryButtonTappedForRow(*table, *ip);
    return;
  }
}

void TableViewCell::setAccessoryView(const std::shared_ptr<View>& v) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = v;
  if (v) addSubview(v);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(const std::shared_ptr<View>& v) {
  if (selectedBackground_) selectedBackground_->removeFromSuperview();
  selectedBackground_ = v;
  if (v) {
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleSize);
    // The new view takes over the current state, so one set on an already selected cell shows at
    // once.
    v->setHidden(!(selected_ || highlighted_));
    insertSubviewBelow(v, contentView_);
  }
}

void TableViewCell::setBackgroundView(const std::shared_ptr<View>& v) {
  if (background_) background_->removeFromSuperview();
  background_ = v;
  if (v) {
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleSize);
    // At the very back, while the selected background goes directly below the content view: the
    // two stack the same way whichever is set first.
    insertSubview(v, 0);
  }
}

void TableViewCell::setSelected(bool selected, bool animated) {
  // The state is stored even with selection style None; only its display is left out. The
  // background shows while the cell is selected or highlighted, whereas the label follows
  // selection alone.
  selected_ = selected;
  if (selectedBackground_ && selectionStyle_ != TableViewCellSelectionStyle::None)
    selectedBackground_->setHidden(!(selected_ || highlighted_));
  if (textLabel_) textLabel_->setHighlighted(selected_ && selectionStyle_ != TableViewCellSelectionStyle::None);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  highlighted_ = highlighted;
  if (selectedBackground_ && selectionStyle_ != TableViewCellSelectionStyle::None)
    selectedBackground_->setHidden(!(selected_ || highlighted_));
}

// Works from the right edge inwards: the accessory takes its width, the content view gets the
// rest, and image and labels share that. In a cell 320 wide with a standard accessory the content
// is 287 wide, and without an image the text gets 287 - 15 - 15 = 257.
void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  double accessoryWidth = 0;
  if (accessoryView_) {
    Size s = accessoryView_->size();
    accessoryView_->setFrame({b.maxX() - 15 - s.width, b.midY() - s.height / 2, s.width, s.height});
    accessoryWidth = s.width + 15;
  } else if (accessory_ != TableViewCellAccessory::None) {
    accessoryWidth = 33;
  }
  contentView_->setFrame({0, 0, b.width() - accessoryWidth, b.height()});
  if (accessoryButton_) {
    // A custom accessory view replaces the standard mark, so the button must not take taps over
    // it.
    accessoryButton_->setHidden(accessoryView_ != nullptr);
    accessoryButton_->setFrame({b.maxX() - 44, 0, 44, b.height()});
  }
  Rect c = contentView_->bounds();
  double x = 15;
  // An image view without an image takes no room: the text then starts at 15. An image 40 wide
  // moves it to 70.
  if (imageView_ && imageView_->image()) {
    Size s = imageView_->image().size();
    imageView_->setFrame({15, c.midY() - s.height / 2, s.width, s.height});
    x = 15 + s.width + 15;
  }
  double w = std::max(0.0, c.width() - x - 15);
  if (style_ == TableViewCellStyle::Subtitle && detailLabel_) {
    // The two lines meet at the middle: in a cell 44 high the title takes 1 to 22 and the detail
    // 22 to 38. A Subtitle cell whose detail label was never asked for uses the full-height layout
    // below.
    if (textLabel_) textLabel_->setFrame({x, c.midY() - 21, w, 21});
    detailLabel_->setFrame({x, c.midY(), w, 16});
  } else {
    if (textLabel_) textLabel_->setFrame({x, 0, w, c.height()});
    if (detailLabel_) {
      // Rounded up, so the frame is not narrower than the measured text.
      double dw = std::ceil(detailLabel_->sizeThatFits({}).width);
      detailLabel_->setFrame({c.maxX() - 15 - dw, 0, dw, c.height()});
    }
  }
}

std::vector<std::string> TableViewCell::dumpFacts() const {
  std::vector<std::string> f;
  if (!reuseId_.empty()) f.push_back("reuse=" + reuseId_);
  if (selected_) f.push_back("selected");
  if (accessory_ != TableViewCellAccessory::None) f.push_back("accessory=" + std::to_string(static_cast<int>(accessory_)));
  return f;
}

// ---- TableView ---------------------------------------------------------------------------

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  // A table bounces up and down however few its rows: it can always be pulled.
  alwaysBounceVertical = true;
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb(239, 239, 244) : Color::whiteColor());
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
  delegate_ = d;
  // The base class keeps its own pointer to the same object, which is how scroll and drag events
  // reach a table's delegate. Both are weak: the caller owns the delegate.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TableView::setTableHeaderView(const std::shared_ptr<View>& v) {
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = v;
  if (v) addSubview(v);
  // The header's height moves each row below it, so everything is placed again.
  placeAll();
}

void TableView::setTableFooterView(const std::shared_ptr<View>& v) {
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = v;
  if (v) addSubview(v);
  placeAll();
}

void TableView::setBackgroundView(const std::shared_ptr<View>& v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = v;
  if (v) {
    // The bounds move with the offset and placeAll sets this frame again, so the background
    // follows the visible part instead of scrolling away.
    v->setFrame(bounds());
    insertSubview(v, 0);
  }
}

void TableView::registerCell(const std::string& identifier, CellMaker maker) { makers_[identifier] = std::move(maker); }

// Takes the cell last put into the pool and clears its selection and highlight, then lets it
// prepare itself. Null when the pool is empty. During a reload the cell may still be a subview of
// the table.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
  auto it = pools_.find(identifier);
  if (it == pools_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  cell->setSelected(false, false);
  cell->setHighlighted(false, false);
  cell->prepareForReuse();
  return cell;
}

// Unlike the form without an index path, this one gives a cell in any case: from the pool, else
// from the registered maker, else a default one. The index path has no influence.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, IndexPath) {
  if (auto cell = dequeueReusableCell(identifier)) return cell;
  auto it = makers_.find(identifier);
  if (it != makers_.end() && it->second)
    if (auto cell = it->second(identifier)) return cell;
  return std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
}

std::size_t TableView::pooledCellCount(const std::string& identifier) const {
  auto it = pools_.find(identifier);
  return it == pools_.end() ? 0 : it->second.size();
}

void TableView::reloadData() {
  // Data source and delegate are called throughout the rebuild; a reloadData from one of them
  // would clear the sections being built, so it is ignored.
  if (reloading_) return;
  reloading_ = true;
  auto keep = shared_from_this();
  // Set before the data source is asked, so that a layout during or after the rebuild does not
  // start the first load again.
  loaded_ = true;
  selected_.reset();
  // A reusable cell stays in the table until the rebuild knows whether it is
  // taken again: moving it out of the window and back would tell its whole
  // tree twice for nothing. One that holds the keyboard leaves at once.
  auto responder = window() ? window()->firstResponder() : nullptr;
  for (auto& s : sections_) {
    for (auto& r : s.rows) {
      if (!r.cell) continue;
      const bool reusable = !r.cell->reuseIdentifier().empty();
      // Cells without a reuse identifier cannot come back through a pool, so they leave now. The
      // others go into their pool below and may be handed out again by cellFromSource.
      if (!reusable || (responder && responder->isDescendantOf(r.cell.get()))) r.cell->removeFromSuperview();
      if (reusable) pools_[r.cell->reuseIdentifier()].push_back(r.cell);
    }
    if (s.header) s.header->removeFromSuperview();
    if (s.footer) s.footer->removeFromSuperview();
  }
  sections_.clear();
  auto ds = dataSource();
  auto dg = delegate();
  double width = bounds().width();
  // Negative counts from the data source are taken as zero, here and for rows.
  int count = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
  auto titleView = [&](const std::string& title, double h) -> std::shared_ptr<View> {
    if (title.empty()) return nullptr;
    auto l = std::make_shared<Label>(Rect{0, 0, width, h});
    l->setText(title);
    l->setFont(Font::boldSystem(17));
    return l;
  };
  for (int s = 0; s < count; ++s) {
    Section sec;
    auto header = dg ? dg->viewForHeader(*this, s) : nullptr;
    std::string headerTitle = header ? "" : ds->titleForHeader(*this, s);
    std::optional<double> hh = dg ? dg->heightForHeader(*this, s) : std::nullopt;
    // A height from the delegate wins, even with nothing to show. Otherwise the default applies if
    // there is a view or a title, and a section with neither gets 0. The footer follows the same
    // rule.
    double headerHeight = hh ? *hh : (header || !headerTitle.empty()) ? sectionHeaderHeight : 0;
    if (!header) header = titleView(headerTitle, headerHeight);
    sec.header = header;
    // Only the height matters yet; placeAll gives the frames their vertical position.
    sec.headerFrame = {0, 0, width, headerHeight};
    int rows = std::max(0, ds->numberOfRows(*this, s));
    sec.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      IndexPath ip{s, r};
      std::optional<double> rh = dg ? dg->heightForRow(*this, ip) : std::nullopt;
      sec.rows.push_back({cellsOnlyInSight ? nullptr : cellFromSource(ip), {0, 0, width, rh ? *rh : rowHeight}});
    }
    auto footer = dg ? dg->viewForFooter(*this, s) : nullptr;
    std::string footerTitle = footer ? "" : ds->titleForFooter(*this, s);
    std::optional<double> fh = dg ? dg->heightForFooter(*this, s) : std::nullopt;
    double footerHeight = fh ? *fh : (footer || !footerTitle.empty()) ? sectionFooterHeight : 0;
    if (!footer) footer = titleView(footerTitle, footerHeight);
    sec.footer = footer;
    sec.footerFrame = {0, 0, width, footerHeight};
    sections_.push_back(std::move(sec));
  }
  // Must come before followSight: until now each row frame starts at 0, so the test against the
  // visible bounds would mean nothing.
  placeAll();
  if (cellsOnlyInSight) followSight();
  // Pooled cells that were not taken again leave the table.
  for (auto& [identifier, pool] : pools_)
    for (auto& cell : pool)
      if (cell->superview().get() == this) cell->removeFromSuperview();
  for (auto& sec : sections_)
    for (auto& row : sec.rows)
      // A cell taken again moves to its row's place in the order.
      if (row.cell && row.cell->superview().get() == this) row.cell->setNeedsLayout();
  // Cells made during the rebuild become subviews here; cellFromSource and followSight only create
  // and place them.
  orderSubviews();
  // Told last, when cells have their frames and are in the table. Rows without a cell are skipped;
  // fillSight reports them when they come into sight.
  if (dg)
    for (int s = 0; s < numberOfSections(); ++s)
      for (int r = 0; r < numberOfRows(s); ++r)
        if (auto cell = sections_[s].rows[r].cell) dg->willDisplayCell(*this, *cell, {s, r});
  reloading_ = false;
}

std::shared_ptr<TableViewCell> TableView::cellFromSource(IndexPath ip) {
  auto ds = dataSource();
  // A data source that gives no cell gets an empty one rather than a crash.
  auto cell = ds ? ds->cellForRow(*this, ip) : nullptr;
  return cell ? cell : std::make_shared<TableViewCell>();
}

// Cells in row order, section headers and footers above them, the table's
// own header and footer above all.
void TableView::orderSubviews() {
  // Goes through the rows in order, so cells newly created or taken from a pool stand in row order
  // rather than in the order they arrived.
  for (auto& sec : sections_)
    for (auto& row : sec.rows)
      if (row.cell) addSubview(row.cell);
  for (auto& sec : sections_) {
    if (sec.header) addSubview(sec.header);
    if (sec.footer) addSubview(sec.footer);
  }
  if (tableHeader_) bringSubviewToFront(tableHeader_);
  if (tableFooter_) bringSubviewToFront(tableFooter_);
}

// Gives cells to rows that came into sight and pools those of rows that left. The caller must
// still add the new cells with orderSubviews and tell the delegate about the returned rows.
std::vector<IndexPath> TableView::followSight() {
  const Rect sight = bounds();
  // A cell holding the keyboard focus keeps its place even out of sight; removing it would take
  // the field being edited out of the window.
  auto responder = window() ? window()->firstResponder() : nullptr;
  std::vector<IndexPath> came;
  // Rows are visited from the top, so on scrolling down the cells that leave are pooled before the
  // rows below ask for theirs and can be used again in the same pass.
  for (int s = 0; s < numberOfSections(); ++s)
    for (int r = 0; r < numberOfRows(s); ++r) {
      Row& row = sections_[s].rows[r];
      const bool inSight = row.frame.intersects(sight);
      if (inSight && !row.cell) {
        row.cell = cellFromSource({s, r});
        row.cell->setFrame(row.frame);
        // A selection made or kept while the row had no cell is shown on the new one.
        if (selected_ == IndexPath{s, r}) row.cell->setSelected(true, false);
        came.push_back({s, r});
      } else if (!inSight && row.cell && !(responder && responder->isDescendantOf(row.cell.get()))) {
        row.cell->removeFromSuperview();
        // A cell without an identifier is not pooled; the table lets go of it with the reset
        // below.
        if (!row.cell->reuseIdentifier().empty()) pools_[row.cell->reuseIdentifier()].push_back(row.cell);
        row.cell.reset();
      }
    }
  return came;
}

void TableView::fillSight() {
  // While reloadData runs it does this work itself, and the sections may be half built. Without
  // cellsOnlyInSight the rows got their cells at the reload.
  if (!cellsOnlyInSight || reloading_) return;
  const auto came = followSight();
  if (came.empty()) return;
  orderSubviews();
  // Cells are looked up again for each call, because a delegate may change the table in an earlier
  // one; a row that is gone by then is skipped.
  if (auto dg = delegate())
    for (auto ip : came)
      if (auto cell = cellForRow(ip)) dg->willDisplayCell(*this, *cell, ip);
}

// Stacks everything from the top with the stored heights and the current width. With a table
// header of 50, a section header of 28 and rows of 44, the first row starts at 78 and the second
// at 122. The delegate is not asked again, so new heights need a reloadData.
void TableView::placeAll() {
  double width = bounds().width();
  double y = 0;
  if (tableHeader_) {
    tableHeader_->setFrame({0, 0, width, tableHeader_->size().height});
    y = tableHeader_->size().height;
  }
  for (auto& sec : sections_) {
    sec.headerFrame = {0, y, width, sec.headerFrame.height()};
    if (sec.header) sec.header->setFrame(sec.headerFrame);
    y += sec.headerFrame.height();
    for (auto& row : sec.rows) {
      row.frame = {0, y, width, row.frame.height()};
      if (row.cell) row.cell->setFrame(row.frame);
      y += row.frame.height();
    }
    sec.footerFrame = {0, y, width, sec.footerFrame.height()};
    if (sec.footer) sec.footer->setFrame(sec.footerFrame);
    y += sec.footerFrame.height();
  }
  if (tableFooter_) {
    tableFooter_->setFrame({0, y, width, tableFooter_->size().height});
    y += tableFooter_->size().height;
  }
  setContentSize({width, y});
  if (backgroundView_) backgroundView_->setFrame(bounds());
}

// The first layout that finds a data source loads the table; later ones only place the frames and
// fill the rows in sight.
void TableView::layoutSubviews() {
  if (!loaded_ && dataSource()) {
    reloadData();
  } else {
    placeAll();
    fillSight();
  }
}

int TableView::numberOfRows(int section) const {
  // An unknown section has 0 rows, so callers that check a row against this have checked the
  // section too.
  return section >= 0 && section < numberOfSections() ? static_cast<int>(sections_[section].rows.size()) : 0;
}

// Null has two meanings here: no such row, or a row that has no cell at the moment, as happens out
// of sight with cellsOnlyInSight.
std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath ip) const {
  if (ip.row < 0 || ip.row >= numberOfRows(ip.section)) return nullptr;
  return sections_[ip.section].rows[ip.row].cell;
}

// Gives the cells that rows hold, in row order. Without cellsOnlyInSight that is the whole table,
// not just the part within the bounds.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  std::vector<std::shared_ptr<TableViewCell>> out;
  for (auto& sec : sections_)
    for (auto& row : sec.rows)
      if (row.cell) out.push_back(row.cell);
  return out;
}

// Compares by identity, so a cell waiting in a pool belongs to no row.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  for (int s = 0; s < numberOfSections(); ++s)
    for (int r = 0; r < numberOfRows(s); ++r)
      if (sections_[s].rows[r].cell.get() == &cell) return IndexPath{s, r};
  return std::nullopt;
}

// The point is in the table's own coordinates, like the row frames, so the offset is already part
// of it. Headers and footers give no row.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (int s = 0; s < numberOfSections(); ++s)
    for (int r = 0; r < numberOfRows(s); ++r)
      if (sections_[s].rows[r].frame.contains(p)) return IndexPath{s, r};
  return std::nullopt;
}

Rect TableView::rectForRow(IndexPath ip) const {
  if (ip.row < 0 || ip.row >= numberOfRows(ip.section)) return {};
  return sections_[ip.section].rows[ip.row].frame;
}

std::shared_ptr<View> TableView::headerView(int section) const {
  return section >= 0 && section < numberOfSections() ? sections_[section].header : nullptr;
}

std::shared_ptr<View> TableView::footerView(int section) const {
  return section >= 0 && section < numberOfSections() ? sections_[section].footer : nullptr;
}

// Selects without telling the delegate; selectRowByUser is the path that does.
void TableView::selectRow(IndexPath ip, bool animated) {
  if (ip.row < 0 || ip.row >= numberOfRows(ip.section)) return;
  if (selected_ && *selected_ != ip)
    if (auto old = cellForRow(*selected_)) old->setSelected(false, animated);
  selected_ = ip;
  // A row out of sight is selected when its cell comes.
  if (auto cell = cellForRow(ip)) cell->setSelected(true, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
  if (auto cell = cellForRow(ip)) cell->setSelected(false, animated);
  if (selected_ == ip) selected_.reset();
}

void TableView::selectRowByUser(IndexPath ip) {
  if (!allowsSelection || ip.row < 0 || ip.row >= numberOfRows(ip.section)) return;
  // The delegate may release the table while handling the selection.
  auto keep = shared_from_this();
  auto dg = delegate();
  // The old row is deselected and reported before the new one is selected. Tapping the row already
  // selected skips this and reports only the selection again.
  if (selected_ && *selected_ != ip) {
    IndexPath old = *selected_;
    deselectRow(old, false);
    if (dg) dg->didDeselectRow(*this, old);
  }
  selectRow(ip, false);
  if (dg) dg->didSelectRow(*this, ip);
}

bool TableView::touchesBegan(Point local) {
  // Remembered for touchesEnded even when selection is off; the highlight is shown only when it is
  // on.
  touchRow_ = indexPathForRowAtPoint(local);
  if (!touchRow_) return false;
  if (auto cell = cellForRow(*touchRow_); cell && allowsSelection) cell->setHighlighted(true, false);
  return true;
}

void TableView::touchesEnded(Point local, bool inside) {
  auto row = touchRow_;
  // Cleared before the selection is reported, so a delegate that acts on the table finds no touch
  // pending.
  touchRow_.reset();
  if (!row) return;
  if (auto cell = cellForRow(*row)) cell->setHighlighted(false, false);
  // The finger must lift on the row it came down on; sliding to another row only removes the
  // highlight.
  if (inside && indexPathForRowAtPoint(local) == row) selectRowByUser(*row);
}

std::vector<std::string> TableView::dumpFacts() const {
  auto f = ScrollView::dumpFacts();
  // Row counts per section: two sections of 3 and 5 rows give "rows=3,5", and the third row of the
  // second one selected gives "selectedRow=1.2".
  std::string rows = "rows=";
  for (int s = 0; s < numberOfSections(); ++s) {
    if (s) rows += ',';
    rows += std::to_string(numberOfRows(s));
  }
  f.push_back(rows);
  if (selected_) f.push_back("selectedRow=" + std::to_string(selected_->section) + "." + std::to_string(selected_->row));
  return f;
}

}  // namespace velk::ui
