// The photo grids' table row (the phone photos and an album's files): up to
// four squares with 10-point gaps and insets, on the page's grey.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "platform/view/scroll.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"

namespace velk::storage_screens::parts {

// The side of a grid square: four to a row with 10-point gaps and insets.
inline double gridSide(double width) { return std::floor((width - 50) / 4); }

class GridRowCell : public ui::TableViewCell {
 public:
  GridRowCell() : TableViewCell(ui::TableViewCellStyle::Default, "gridRow") {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(grey(241));
  }
  std::string className() const override { return "GridRowCell"; }
  std::vector<std::shared_ptr<VELKStorageAssetViewCell>> items;
  // Lays the four squares out for the table's width and shows the first `count`.
  void fit(double width, std::size_t count) {
    const double s = gridSide(width);
    while (items.size() < 4) {
      auto item = ui::make<VELKStorageAssetViewCell>(ui::Rect{0, 0, s, s});
      contentView()->addSubview(item);
      items.push_back(item);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i]->setFrame({10 + static_cast<double>(i) * (s + 10), 5, s, s});
      items[i]->setHidden(i >= count);
    }
  }
};

// A reused grid row of the table, or a new one.
inline std::shared_ptr<GridRowCell> gridRow(ui::TableView& tv) {
  auto cell = std::dynamic_pointer_cast<GridRowCell>(tv.dequeueReusableCell("gridRow"));
  return cell ? cell : ui::make<GridRowCell>();
}

}  // namespace velk::storage_screens::parts
