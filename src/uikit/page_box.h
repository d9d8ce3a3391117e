// A grid of tappable cells, a fixed number of columns and rows per page,
// pages side by side in a horizontally paging scroll area; the owner supplies
// the cells and hears taps and page changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"

class VELKBoxViewCell;
class VELKPageBoxView;

class VELKBoxViewCellDelegate {
 public:
  virtual ~VELKBoxViewCellDelegate() = default;
  virtual void cellDidClick(VELKBoxViewCell& cell) = 0;
};

class VELKBoxViewDataSource {
 public:
  virtual ~VELKBoxViewDataSource() = default;
  virtual long numberOfItems() = 0;
  virtual std::shared_ptr<VELKBoxViewCell> boxViewCellAtIndex(VELKPageBoxView& boxView, long index) = 0;
};

class VELKBoxViewDelegate {
 public:
  virtual ~VELKBoxViewDelegate() = default;
  virtual void boxViewDidSelectCellAtIndex(VELKPageBoxView& boxView, long index) {}
  virtual void boxViewScrolledToPageIndex(VELKPageBoxView& boxView, long page) {}
};

// An image above a title, a grey press overlay and a hairline border.
class VELKBoxViewCell : public velk::ui::Control {
 public:
  explicit VELKBoxViewCell(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKBoxViewCell"; }

  std::shared_ptr<velk::ui::ImageView> imageView();
  std::shared_ptr<velk::ui::Label> titleLabel();
  double intervalV = 5;
  const std::shared_ptr<velk::ui::View>& backgroundView() const { return backgroundView_; }
  std::weak_ptr<VELKBoxViewCellDelegate> delegate;

  virtual void itemTouchedDown();
  virtual void itemTouchedUpInside();
  virtual void itemTouchedUpOutside();
  virtual void itemTouchedCancel();
  // The platform's highlight and selection change nothing of the look.
  void setHighlighted(bool h) override { Control::setHighlighted(h); }
  void setSelected(bool s) override { Control::setSelected(s); }
  void layoutSubviews() override;

 private:
  friend class VELKPageBoxView;
  std::shared_ptr<velk::ui::ImageView> imageView_;
  std::shared_ptr<velk::ui::Label> titleLabel_;
  std::shared_ptr<velk::ui::View> backgroundView_;
  // Where the grid last placed this cell (-1: not placed by a grid).
  long placedIndex_ = -1;
};

class VELKPageBoxView : public velk::ui::View,
                        public velk::ui::ScrollViewDelegate,
                        public VELKBoxViewCellDelegate {
 public:
  explicit VELKPageBoxView(const velk::ui::Rect& frame = {});
  static std::shared_ptr<VELKPageBoxView> boxViewWithPerPageColumnCount(long columns, long rowCount);
  static std::shared_ptr<VELKPageBoxView> boxViewWithPerPageColumnCount(long columns, long rowCount,
                                                                        double itemRowMargin, double itemColumnMargin);
  std::string className() const override { return "VELKPageBoxView"; }

  long columnInPerPage() const { return columns_; }
  long rowInPerPage() const { return rows_; }
  double itemRowMargin() const { return rowMargin_; }
  double itemColumnMargin() const { return columnMargin_; }
  void setColumnInPerPage(long v);
  void setRowInPerPage(long v);
  void setItemRowMargin(double v);
  void setItemColumnMargin(double v);
  std::weak_ptr<VELKBoxViewDataSource> dataSource;
  std::weak_ptr<VELKBoxViewDelegate> delegate;

  void setFrame(const velk::ui::Rect& frame) override;
  void reloadData();
  void layoutSubviews() override;
  const std::shared_ptr<velk::ui::ScrollView>& containerScrollView() const { return scroll_; }
  const std::vector<std::shared_ptr<VELKBoxViewCell>>& allCells() const { return cells_; }
  bool canNeedsLayout() const { return canNeedsLayout_; }
  // The page of a scroll offset: the nearest, a half-way position counting as the next.
  long pageIndexForOffset(double x) const;

  void cellDidClick(VELKBoxViewCell& cell) override;
  void scrollViewDidEndDecelerating(velk::ui::ScrollView& sv) override;

 private:
  void askLayout();
  std::shared_ptr<velk::ui::ScrollView> scroll_;
  std::vector<std::shared_ptr<VELKBoxViewCell>> cells_;
  long columns_ = 1, rows_ = 1;
  double rowMargin_ = 0, columnMargin_ = 0;
  bool canNeedsLayout_ = false;
};
