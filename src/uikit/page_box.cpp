/*
 * Lays cells out in side-by-side pages of a paging scroll area and turns taps and page turns into
 * delegate calls. Each layout pass throws the old cells away, asks the data source for every item
 * again and places what it returns. Setters, frame changes and reloads only ask for such a pass. A
 * tap travels from the cell's touch handlers, after a short delay, to the grid's cellDidClick,
 * which finds the index and tells the grid's delegate.
 */
#include "uikit/page_box.h"

#include <cmath>

#include "platform/view/text.h"
#include "uikit/metrics.h"

using namespace velk::ui;

// ---- VELKBoxViewCell -------------------------------------------------------------------------

VELKBoxViewCell::VELKBoxViewCell(const Rect& frame) : Control(frame) {
  layer().borderWidth = 0.5;
  layer().borderColor = Color::rgb(229, 229, 229);
  backgroundView_ = make<View>(bounds());
  backgroundView_->setBackgroundColor(Color::rgb(68, 68, 68));
  // The overlay stays in the cell for good, and a press only moves its alpha between 0 and 0.1.
  backgroundView_->setAlpha(0);
  // Touches must reach the cell itself, not the overlay that covers it.
  backgroundView_->setUserInteractionEnabled(false);
  insertSubview(backgroundView_, 0);
  addTarget(this, [this](Control&) { itemTouchedDown(); }, TouchDown);
  addTarget(this, [this](Control&) { itemTouchedUpInside(); }, TouchUpInside);
  addTarget(this, [this](Control&) { itemTouchedUpOutside(); }, TouchUpOutside);
  addTarget(this, [this](Control&) { itemTouchedCancel(); }, TouchCancel);
}

// Made on first call, so merely asking for it changes the layout: layoutSubviews then places the
// title below the image's frame, even if no image was set.
std::shared_ptr<ImageView> VELKBoxViewCell::imageView() {
  if (!imageView_) {
    imageView_ = make<ImageView>(Rect{});
    imageView_->setBackgroundColor(Color::clear());
    addSubview(imageView_);
  }
  return imageView_;
}

std::shared_ptr<Label> VELKBoxViewCell::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = make<Label>(Rect{});
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setFont(Font::system(14 * velk::uikit::wideFactor()));
    addSubview(titleLabel_);
  }
  return titleLabel_;
}

void VELKBoxViewCell::itemTouchedDown() { backgroundView_->setAlpha(0.1); }
void VELKBoxViewCell::itemTouchedUpOutside() { backgroundView_->setAlpha(0); }
void VELKBoxViewCell::itemTouchedCancel() { backgroundView_->setAlpha(0); }

void VELKBoxViewCell::itemTouchedUpInside() {
  // The press shows for a moment; the cell stays alive until the click is told.
  auto self = std::static_pointer_cast<VELKBoxViewCell>(shared_from_this());
  // The delegate is looked up when the delay ends, so a grid that went away in between gets no
  // click.
  velk::RunLoop::main().postAfter(0.02, [self] {
    self->backgroundView_->setAlpha(0);
    if (auto d = self->delegate.lock()) d->cellDidClick(*self);
  });
}

// Centres image, gap and title as one block. In a cell 100 high with an image of 40, a title of 15
// and intervalV 5, the image starts at (100 - 60) / 2 = 20 and the title at 60 + 5 = 65. The gap
// counts even without a title.
void VELKBoxViewCell::layoutSubviews() {
  Rect b = bounds();
  backgroundView_->setFrame(b);
  Size is = imageView_ ? imageView_->image().size() : Size{};
  double th = 0;
  if (titleLabel_ && !titleLabel_->text().empty())
    th = text::measure(titleLabel_->text(), titleLabel_->font(), Size{0, 30}).height;
  if (imageView_)
    imageView_->setFrame({std::trunc((b.width() - is.width) / 2), std::trunc((b.height() - (is.height + th + intervalV)) / 2),
                          std::trunc(is.width), std::trunc(is.height)});
  if (titleLabel_) {
    double top = imageView_ ? imageView_->frame().maxY() : std::trunc((b.height() - (th + intervalV)) / 2);
    titleLabel_->setFrame({0, top + intervalV, std::trunc(b.width()), std::trunc(th)});
  }
}

// ---- VELKPageBoxView -------------------------------------------------------------------------

VELKPageBoxView::VELKPageBoxView(const Rect& frame) : View(frame) {
  scroll_ = make<ScrollView>(bounds());
  scroll_->setPagingEnabled(true);
  scroll_->showsHorizontalScrollIndicator = false;
  scroll_->showsVerticalScrollIndicator = false;
  addSubview(scroll_);
  setMultipleTouchEnabled(false);
  setExclusiveTouch(true);
}

std::shared_ptr<VELKPageBoxView> VELKPageBoxView::boxViewWithPerPageColumnCount(long columns, long rowCount) {
  return boxViewWithPerPageColumnCount(columns, rowCount, 0, 0);
}

std::shared_ptr<VELKPageBoxView> VELKPageBoxView::boxViewWithPerPageColumnCount(long columns, long rowCount,
                                                                               double itemRowMargin,
                                                                               double itemColumnMargin) {
  auto box = make<VELKPageBoxView>(Rect{});
  box->columns_ = columns;
  box->rows_ = rowCount;
  box->rowMargin_ = itemRowMargin;
  box->columnMargin_ = itemColumnMargin;
  // Set here and not in the constructor, because a weak pointer to the box needs the shared_ptr
  // that make returns. A box made without this factory gets its delegate in layoutSubviews.
  box->scroll_->setDelegate(std::weak_ptr<ScrollViewDelegate>(box));
  return box;
}

void VELKPageBoxView::askLayout() {
  // Requests before the first finished pass are dropped, since that pass reads the current values
  // anyway.
  if (canNeedsLayout_) setNeedsLayout();
}

void VELKPageBoxView::setColumnInPerPage(long v) {
  // The request comes before the store, which relies on setNeedsLayout only marking the view, with
  // the pass running later.
  askLayout();
  columns_ = v;
}
void VELKPageBoxView::setRowInPerPage(long v) {
  askLayout();
  rows_ = v;
}
void VELKPageBoxView::setItemRowMargin(double v) {
  askLayout();
  rowMargin_ = v;
}
void VELKPageBoxView::setItemColumnMargin(double v) {
  askLayout();
  columnMargin_ = v;
}

void VELKPageBoxView::setFrame(const Rect& frame) {
  // The base goes first, so that the pass finds the new bounds.
  View::setFrame(frame);
  askLayout();
}

void VELKPageBoxView::reloadData() { askLayout(); }

void VELKPageBoxView::layoutSubviews() {
  if (!scroll_->scrollDelegate())
    scroll_->setDelegate(std::weak_ptr<ScrollViewDelegate>(std::static_pointer_cast<VELKPageBoxView>(shared_from_this())));
  // The loop runs over a copy, as removal changes the scroll view's own list. Subviews that are
  // not cells stay.
  for (auto& sub : std::vector<std::shared_ptr<View>>(scroll_->subviews()))
    if (std::dynamic_pointer_cast<VELKBoxViewCell>(sub)) sub->removeFromSuperview();
  cells_.clear();
  scroll_->setFrame(bounds());
  double W = scroll_->bounds().width(), H = scroll_->bounds().height();
  auto source = dataSource.lock();
  long n = source ? source->numberOfItems() : 0;
  // Counts below 1 are taken as 1, which keeps the divisions by columns and perPage from dividing
  // by zero.
  long columns = std::max(1L, columns_), rows = std::max(1L, rows_);
  long perPage = columns * rows;
  // The margins lie between cells, not at the page's edges: a width of 320 with 3 columns and a
  // margin of 10 gives cells 100 wide at 0, 110 and 220.
  double w = (W - static_cast<double>(columns - 1) * columnMargin_) / static_cast<double>(columns);
  double h = (H - static_cast<double>(rows - 1) * rowMargin_) / static_cast<double>(rows);
  auto self = std::static_pointer_cast<VELKPageBoxView>(shared_from_this());
  for (long i = 0; i < n; ++i) {
    // Items fill a page row by row before the next page starts: with 3 columns and 2 rows, item 8
    // is on page 1 with k = 2, so row 0, column 2.
    long page = i / perPage, k = i - page * perPage;
    long row = k / columns, column = k % columns;
    auto cell = source->boxViewCellAtIndex(*this, i);
    if (!cell) continue;
    cell->delegate = std::weak_ptr<VELKBoxViewCellDelegate>(self);
    cell->placedIndex_ = i;
    cell->setFrame({static_cast<double>(page) * W + static_cast<double>(column) * (w + columnMargin_),
                    static_cast<double>(row) * (h + rowMargin_), w, h});
    scroll_->addSubview(cell);
    cells_.push_back(cell);
  }
  // Rounds up, so 7 items at 6 per page need 2 pages and 12 also need 2; no items give a content
  // width of 0.
  long pages = n / perPage + (n % perPage != 0 ? 1 : 0);
  scroll_->setContentSize({W * static_cast<double>(pages), H});
  canNeedsLayout_ = true;
}

long VELKPageBoxView::pageIndexForOffset(double x) const {
  double w = scroll_->frame().width();
  if (w <= 0) return 0;
  // With a width of 320, offset 159 gives floor(-1 / 320) + 1 = 0 and offset 160 gives 0 + 1 = 1.
  return static_cast<long>(std::floor((x - w / 2) / w)) + 1;
}

void VELKPageBoxView::cellDidClick(VELKBoxViewCell& cell) {
  long index = -1;
  for (std::size_t i = 0; i < cells_.size() && index < 0; ++i)
    if (cells_[i].get() == &cell) index = static_cast<long>(i);
  // A reload during the press's 20 ms replaced the cell: the tap still means
  // the place it was made on, while the grid has that place.
  if (index < 0 && cell.placedIndex_ >= 0 && cell.placedIndex_ < static_cast<long>(cells_.size()))
    index = cell.placedIndex_;
  // A cell that is neither in the grid nor has a usable place is ignored, such as one placed at 5
  // before a reload left 3 cells.
  if (index < 0) return;
  if (auto d = delegate.lock()) d->boxViewDidSelectCellAtIndex(*this, index);
}

void VELKPageBoxView::scrollViewDidEndDecelerating(ScrollView& sv) {
  // Nothing remembers the last page, so the delegate also hears of a scroll that settles back on
  // the same one.
  if (auto d = delegate.lock()) d->boxViewScrolledToPageIndex(*this, pageIndexForOffset(sv.contentOffset().x));
}
