// Scroll view and table view.
//
// The table view is headless: reloadData asks its data source for every row
// of every section in order, places the cells one under the other and sets
// the content size. Cells given back by reloadData go to reuse pools by
// identifier, from which dequeue hands them out again (after prepareForReuse).
// A table with cellsOnlyInSight set asks only for the rows in sight, and as
// its content moves, for those coming into sight, giving those that leave it
// back to their pools: its other rows have a place and a height, no cell.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/controls.h"
#include "platform/view/widgets.h"

namespace velk::ui {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& sv) {}
  virtual void scrollViewWillBeginDragging(ScrollView& sv) {}
  virtual void scrollViewDidEndDragging(ScrollView& sv, bool decelerate) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& sv) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& sv) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  std::string className() const override { return "ScrollView"; }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s) { contentSize_ = s; }
  // The content offset is the origin of the bounds.
  Point contentOffset() const { return bounds().origin; }
  // Moves the content (unclamped, as programs may) and tells the delegate;
  // animated, the end of the scrolling animation is told after 0.3 s.
  void setContentOffset(Point p, bool animated = false);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& e) { contentInset_ = e; }
  EdgeInsets scrollIndicatorInsets;
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e) { scrollEnabled_ = e; }
  bool bounces = true;
  bool alwaysBounceVertical = false, alwaysBounceHorizontal = false;
  bool showsHorizontalScrollIndicator = true, showsVerticalScrollIndicator = true;
  bool scrollsToTop = true;
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  // The range a user drag can reach, insets included.
  Point minContentOffset() const;
  Point maxContentOffset() const;
  // How far a drag or a wheel moves the content without pulling it past an
  // end: the range, and beyond it the content that a negative inset hides. A
  // delegate may widen the range as that content shows (a header that scrolls
  // away with the rows comes back so); else it springs back into the range.
  Point minReachOffset() const;
  Point maxReachOffset() const;

  void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
  std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

  // A user drag that ends at the offset (clamped to the reach):
  // will-begin-dragging, did-scroll, did-end-dragging; the offset then comes
  // back into the range as the delegate left it, and with paging snaps to the
  // nearest page; with deceleration (or a snap) did-end-decelerating follows.
  // Returns false when scrolling is off.
  bool dragTo(Point offset, bool decelerate);

  // A finger's drag, step by step as the finger moves. beginDragging puts it
  // down (will-begin-dragging). Each dragBy moves the content by the finger's
  // way (positive: on toward the end): within the reach point for point,
  // past an end where the view bounces by kBounceFraction of it, and
  // not at all past an end where it does not (did-scroll after each step).
  // endDragging lifts it: did-end-dragging, then a paging view settles on a
  // page (the next one that way once the drag covered a quarter page) and
  // content pulled past an end springs back into the range as the delegate
  // left it (a pull-to-refresh header may have made room above), with
  // did-scroll and did-end-decelerating; content the delegate moved itself
  // stays where it put it. False when scrolling is off.
  static constexpr double kBounceFraction = 0.5;
  bool beginDragging();
  void dragBy(Point delta);
  void endDragging();
  // Whether the content can move along an axis within its range, and whether
  // a drag pulls it past its ends there (bounces and scrolls that way, or
  // always bounces that way).
  bool scrollsHorizontally() const { return maxContentOffset().x > minContentOffset().x; }
  bool scrollsVertically() const { return maxContentOffset().y > minContentOffset().y; }
  bool bouncesHorizontally() const { return bounces && (scrollsHorizontally() || alwaysBounceHorizontal); }
  bool bouncesVertically() const { return bounces && (scrollsVertically() || alwaysBounceVertical); }

  std::vector<std::string> dumpFacts() const override;

 private:
  Size contentSize_;
  EdgeInsets contentInset_;
  bool paging_ = false, scrollEnabled_ = true, dragging_ = false, decelerating_ = false;
  Point dragStart_;
  std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
};

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
  std::string className() const override { return "TableViewCell"; }

  const std::string& reuseIdentifier() const { return reuseId_; }
  TableViewCellStyle style() const { return style_; }
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // Made on first use, inside the content view.
  std::shared_ptr<Label> textLabel();
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  TableViewCellAccessory accessoryType() const { return accessory_; }
  // DetailDisclosureButton brings its button (accessoryButton): a tap on it
  // goes to the table delegate's accessoryButtonTappedForRow and selects nothing.
  void setAccessoryType(TableViewCellAccessory a);
  const std::shared_ptr<Button>& accessoryButton() const { return accessoryButton_; }
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(const std::shared_ptr<View>& v);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackground_; }
  void setSelectedBackgroundView(const std::shared_ptr<View>& v);
  const std::shared_ptr<View>& backgroundView() const { return background_; }
  void setBackgroundView(const std::shared_ptr<View>& v);
  std::optional<EdgeInsets> separatorInset;

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated);
  virtual void prepareForReuse() {}

  void layoutSubviews() override;
  std::vector<std::string> dumpFacts() const override;

 private:
  TableViewCellStyle style_;
  std::string reuseId_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_, detailLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessory accessory_ = TableViewCellAccessory::None;
  std::shared_ptr<View> accessoryView_, selectedBackground_, background_;
  std::shared_ptr<Button> accessoryButton_;
  void accessoryButtonTapped();
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false, highlighted_ = false;
};

class TableView;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView& tv) { return 1; }
  virtual int numberOfRows(TableView& tv, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath ip) = 0;
  virtual std::string titleForHeader(TableView& tv, int section) { return ""; }
  virtual std::string titleForFooter(TableView& tv, int section) { return ""; }
};

// Optional answers are std::nullopt / null when the delegate does not give them.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> heightForRow(TableView& tv, IndexPath ip) { return std::nullopt; }
  virtual std::optional<double> heightForHeader(TableView& tv, int section) { return std::nullopt; }
  virtual std::optional<double> heightForFooter(TableView& tv, int section) { return std::nullopt; }
  virtual std::shared_ptr<View> viewForHeader(TableView& tv, int section) { return nullptr; }
  virtual std::shared_ptr<View> viewForFooter(TableView& tv, int section) { return nullptr; }
  virtual void willDisplayCell(TableView& tv, TableViewCell& cell, IndexPath ip) {}
  virtual void didSelectRow(TableView& tv, IndexPath ip) {}
  virtual void didDeselectRow(TableView& tv, IndexPath ip) {}
  // The detail button of a DetailDisclosureButton row was tapped.
  virtual void accessoryButtonTappedForRow(TableView& tv, IndexPath ip) {}
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewSeparatorStyle { None, SingleLine };

class TableView : public ScrollView {
 public:
  explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
  std::string className() const override { return "TableView"; }
  TableViewStyle style() const { return style_; }

  void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
  void setDelegate(std::weak_ptr<TableViewDelegate> d);
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

  double rowHeight = 44;
  double sectionHeaderHeight = 22, sectionFooterHeight = 22;
  TableViewSeparatorStyle separatorStyle = TableViewSeparatorStyle::SingleLine;
  Color separatorColor = Color::rgb(200, 199, 204);
  EdgeInsets separatorInset{0, 15, 0, 0};
  bool allowsSelection = true;
  // Set before the first reload: cells only for the rows that the table's
  // bounds show (cellForRow answers null for the others, visibleCells lists
  // only these), as a long list needs.
  bool cellsOnlyInSight = false;
  void setTableHeaderView(const std::shared_ptr<View>& v);
  void setTableFooterView(const std::shared_ptr<View>& v);
  const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
  const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
  void setBackgroundView(const std::shared_ptr<View>& v);
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }

  // Reuse.
  using CellMaker = std::function<std::shared_ptr<TableViewCell>(const std::string& identifier)>;
  void registerCell(const std::string& identifier, CellMaker maker);
  // A pooled cell of the identifier (after prepareForReuse), or null.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
  // The same, made by the registered maker when the pool is empty.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier, IndexPath ip);
  std::size_t pooledCellCount(const std::string& identifier) const;

  // Asks the data source and delegate again for everything; clears the selection.
  void reloadData();
  bool hasLoadedData() const { return loaded_; }
  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRows(int section) const;
  std::shared_ptr<TableViewCell> cellForRow(IndexPath ip) const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  Rect rectForRow(IndexPath ip) const;
  std::shared_ptr<View> headerView(int section) const;
  std::shared_ptr<View> footerView(int section) const;

  // Selection without delegate calls.
  void selectRow(IndexPath ip, bool animated = false);
  void deselectRow(IndexPath ip, bool animated = false);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  // A user's selection: the previous row is deselected (did-deselect), the row
  // selected, then did-select.
  void selectRowByUser(IndexPath ip);

  void layoutSubviews() override;
  bool touchesBegan(Point local) override;
  void touchesEnded(Point local, bool inside) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  struct Row {
    std::shared_ptr<TableViewCell> cell;
    Rect frame;
  };
  struct Section {
    std::shared_ptr<View> header, footer;
    Rect headerFrame, footerFrame;
    std::vector<Row> rows;
  };
  void placeAll();
  // Cells for the rows in sight that have none, back to the pools for those
  // that left it; the rows that got one.
  std::vector<IndexPath> followSight();
  // The same as the content moves (cellsOnlyInSight): the new cells ordered and told.
  void fillSight();
  void orderSubviews();
  std::shared_ptr<TableViewCell> cellFromSource(IndexPath ip);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::shared_ptr<View> tableHeader_, tableFooter_, backgroundView_;
  std::map<std::string, CellMaker> makers_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pools_;
  std::vector<Section> sections_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> touchRow_;
  bool loaded_ = false;
  bool reloading_ = false;
};

}  // namespace velk::ui
