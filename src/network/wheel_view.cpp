/*
 * Draws the wheel with five fixed buttons, each tagged with its offset from the middle. Turning it
 * moves no view: a tap changes the selected number and refresh() retitles the same buttons. The
 * row count and titles are read only then, so after changing them call selectRow() or cause a
 * layout.
 */
#include "network/wheel_view.h"

#include <algorithm>

namespace velk::network {

using namespace velk::ui;

namespace {
constexpr int kShownAround = 2;  // rows shown above and below the selected one
}

WheelView::WheelView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  setClipsToBounds(true);
  for (int i = -kShownAround; i <= kShownAround; ++i) {
    auto row = make<Button>(Rect{});
    row->setTag(i);
    // The tag is an offset: with row 7 selected, a tap on tag -2 selects row 5.
    row->addTarget(this, [this](Control& c) { selectRow(selected_ + c.tag()); }, TouchUpInside);
    addSubview(row);
    rows_.push_back(row);
  }
  bandTop_ = make<View>(Rect{});
  bandBottom_ = make<View>(Rect{});
  // Added after the rows, the lines lie on top, so they must let touches through.
  for (const auto& band : {bandTop_, bandBottom_}) {
    band->setBackgroundColor(Color::rgb(204, 204, 204));
    band->setUserInteractionEnabled(false);
    addSubview(band);
  }
}

void WheelView::selectRow(int row) {
  // The empty wheel is handled apart because std::clamp needs its low bound not above its high
  // one.
  selected_ = rowCount > 0 ? std::clamp(row, 0, rowCount - 1) : 0;
  refresh();
}

void WheelView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  const double middle = (b.height() - rowHeight) / 2;
  // At height 250 and row height 50, middle is 100 and the rows start at 0 to 200.
  for (const auto& row : rows_) row->setFrame({0, middle + row->tag() * rowHeight, b.width(), rowHeight});
  bandTop_->setFrame({0, middle, b.width(), 0.5});
  bandBottom_->setFrame({0, middle + rowHeight, b.width(), 0.5});
  refresh();
}

void WheelView::refresh() {
  for (const auto& row : rows_) {
    const int r = selected_ + row->tag();
    const bool shown = r >= 0 && r < rowCount && titleForRow;
    row->setHidden(!shown);
    if (!shown) continue;
    row->setTitle(titleForRow(r));
    // The rows away from the middle fade to grey, still readable on white.
    row->setTitleColor(row->tag() == 0 ? Color::rgb(34, 34, 34) : Color::rgb(110, 110, 110));
    row->setTitleFont(row->tag() == 0 ? font : Font::system(font.size * 0.85));
  }
}

std::vector<std::string> WheelView::dumpFacts() const { return {"row=" + std::to_string(selected_)}; }

}  // namespace velk::network
