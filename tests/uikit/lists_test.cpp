// Table screens from layout files, setting cells and their separator lines.
#include <gtest/gtest.h>

#include "uikit/appearance.h"
#include "uikit/refresh_header.h"
#include "uikit/setting_cells.h"
#include "uikit/table_config.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::test::UIKitTest;

namespace {

class ListsTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    applyAppearanceDefaults();
  }
};

// A table screen with two named operations that count their runs. The names must match those in
// the layout file's rows, because a tap finds its operation by name. The handlers capture this, so
// they are good for as long as the screen lives. The base asks tableViewConfigFile() for the name,
// so a test can change the file member and force a reload.
class SampleTable : public VELKBaseTableViewController {
 public:
  SampleTable() {
    registerOperation("openWifi", [this] { ++wifi; });
    registerOperation("checkFirmware", [this] { ++firmware; });
  }
  std::string className() const override { return "SampleTable"; }
  std::string tableViewConfigFile() const override { return file; }
  void viewDidLoad() override {
    // The base's viewDidLoad goes first, because tableView() is dereferenced right after it.
    VELKBaseTableViewController::viewDidLoad();
    tableView()->setFrame(getRealLayoutFrameByIsInnerNavigationBar(false));
  }
  std::string file = "kit_settings_demo.plist";
  int wifi = 0, firmware = 0;
};

TEST_F(ListsTest, LayoutFilesGiveSectionsRowsTextsAndOperations) {
  VELKTableViewConfigUtility config("kit_settings_demo.plist");
  ASSERT_EQ(config.sectionCount(), 2u);
  EXPECT_EQ(config.rowCountInSection(0), 3u);
  EXPECT_EQ(config.rowCountInSection(1), 5u);
  EXPECT_EQ(config.rowCountInSection(2), 0u);
  // These getters take the row first and the section second, the reverse of the {section, row}
  // index paths and of selectRow used in the tap test. getEventHandler(4, 1) is row 4 of section
  // 1; section 0 has just 3 rows. A row or section out of range gives nullopt instead of failing.
  EXPECT_EQ(config.getTitle(0, 0), std::optional<std::string>("无线设置"));
  EXPECT_EQ(config.getIconStr(0, 0), std::optional<std::string>("settings_ic_wifi"));
  EXPECT_EQ(config.getEventHandler(0, 0), std::optional<std::string>("openWifi"));
  EXPECT_EQ(config.getEventHandler(1, 0), std::nullopt);  // "none"
  EXPECT_EQ(config.getEventHandler(4, 1), std::nullopt);  // no "func"
  EXPECT_EQ(config.getValueText(0, 1), std::optional<std::string>("1.0.8.138"));
  EXPECT_EQ(config.getValueText(0, 0), std::optional<std::string>(""));  // a row without the key
  EXPECT_EQ(config.getSubTitle(7, 0), std::nullopt);
  EXPECT_EQ(config.getTitle(0, 5), std::nullopt);
  // A name that gives no usable layout leaves a reader with no sections, so callers needn't handle
  // a failure separately.
  for (const char* unusable : {"no_such_layout.plist", "Info.plist"})
    EXPECT_EQ(VELKTableViewConfigUtility(unusable).sectionCount(), 0u) << unusable;
}

TEST_F(ListsTest, ATapRunsTheRowsNamedOperationAndReloadingSwapsTheRows) {
  auto table = std::make_shared<SampleTable>();
  showRoot(table);
  auto tv = table->tableView();
  ASSERT_EQ(tv->numberOfSections(), 2);
  EXPECT_EQ(tv->cellForRow({0, 0})->textLabel()->text(), "无线设置");
  EXPECT_EQ(tv->rectForRow({1, 2}).height(), 44);
  ASSERT_TRUE(driver.selectRow(tv, 0, 0));
  ASSERT_TRUE(driver.selectRow(tv, 1, 0));
  // Rows without a matching operation can still be selected; the tap just runs nothing, which the
  // two counters below confirm by staying at 1.
  for (int row : {1, 2}) ASSERT_TRUE(driver.selectRow(tv, 0, row));  // "none" and an unknown name
  ASSERT_TRUE(driver.selectRow(tv, 1, 4));                              // no "func"
  EXPECT_EQ(table->wifi, 1);
  EXPECT_EQ(table->firmware, 1);
  // The row is deselected after its tap, so no highlight is left behind.
  EXPECT_FALSE(tv->indexPathForSelectedRow());

  table->file = "";
  table->forceReloadTableViewConfigFile();
  EXPECT_EQ(tv->numberOfSections(), 2);  // no name: the reader stays
  // This name does replace the reader, and since the file yields no sections the old rows must go
  // too.
  table->file = "Info.plist";
  table->forceReloadTableViewConfigFile();
  EXPECT_EQ(tv->numberOfSections(), 0);
}

// A list of plain cells with the kit's separators.
class SeparatedList : public TableViewDataSource {
 public:
  int numberOfRows(TableView&, int) override { return rows; }
  std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath ip) override {
    auto cell = make<TableViewCell>(TableViewCellStyle::Default, "c");
    cell->setFrame({0, 0, 320, 44});
    // The frame is set before the lines are placed, so the positions follow from a 320 x 44 cell.
    // The index path and table let the helper tell the first and last rows from those between.
    UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
    return cell;
  }
  int rows = 3;
};

TEST_F(ListsTest, SeparatorsRunFullWidthAroundASectionAndInsetBetweenRows) {
  namespace sep = UITableViewCellSeperator;
  auto list = std::make_shared<SeparatedList>();
  auto tv = make<TableView>(Rect{0, 0, 320, 400});
  tv->setDataSource(list);
  window->addSubview(tv);
  tv->reloadData();
  driver.settle();
  // Finds a line in a visible row of section 0 by its tag; the result is empty when the row has no
  // such line.
  auto line = [&](int row, int tag) { return sep::findSubView(tag, *tv->cellForRow({0, row})); };
  EXPECT_EQ(line(0, sep::kTopLineTag)->frame(), Rect(0, 0, 320, 0.5));
  // Between rows the line is inset by 14 and shortened to match: 320 - 14 = 306. A middle row has
  // no bottom line, since the next row's top line already divides them.
  EXPECT_EQ(line(1, sep::kTopLineTag)->frame(), Rect(14, 0, 306, 0.5));
  EXPECT_FALSE(line(1, sep::kBottomLineTag));
  // The last row closes the section with a half-point line at 44 - 0.5 = 43.5.
  EXPECT_EQ(line(2, sep::kBottomLineTag)->frame(), Rect(0, 43.5, 320, 0.5));
  auto image = std::dynamic_pointer_cast<ImageView>(line(0, sep::kTopLineTag))->image();
  EXPECT_EQ(image.name(), "seperator_line");
  EXPECT_EQ(image.capInsets().left, 3);

  // Again on the same cell: the same line views; a colour replaces the picture.
  auto cell = tv->cellForRow({0, 2});
  // The new inset must be set before the lines are shown again to take effect: x = 12 and width
  // 320 - 12 = 308.
  sep::setSpace_internal_alignment(*cell, 12);
  sep::showSeparatorLine(*cell, true, {0, 2}, *tv);
  int tagged = 0;
  // Counts both tags over all subviews; a call that added fresh lines to the old ones would give
  // more than 2.
  for (auto& v : cell->subviews()) tagged += v->tag() == sep::kTopLineTag || v->tag() == sep::kBottomLineTag;
  EXPECT_EQ(tagged, 2);
  EXPECT_EQ(sep::findSubView(sep::kTopLineTag, *cell)->frame(), Rect(12, 0, 308, 0.5));
  auto coloured = make<TableViewCell>();
  // The colour is set before the line exists, so the line is made with a solid picture instead of
  // the named one.
  sep::setSeperatorColor(*coloured, Color::rgb(229, 229, 229));
  sep::showTopSeperatorLine(*coloured, true);
  auto colouredLine = std::dynamic_pointer_cast<ImageView>(sep::findSubView(sep::kTopLineTag, *coloured));
  EXPECT_EQ(colouredLine->image().kind(), Image::Kind::Solid);
  EXPECT_EQ(colouredLine->image().size(), (Size{6, 1}));
  // The bottom line follows the cell's final height on the next turn.
  cell->setFrame({0, 0, 320, 60});
  sep::showBottomSeperatorLine(*cell, true, 15);
  // The cell grows after the line was asked for but before the turn ends. settle() runs that later
  // turn, and the line lands at 80 - 0.5 = 79.5, not at the 59.5 of the earlier height.
  cell->setFrame({0, 0, 320, 80});
  driver.settle();
  EXPECT_EQ(sep::findSubView(sep::kBottomLineTag, *cell)->frame(), Rect(15, 79.5, 320, 0.5));
  // Hiding on a cell without lines makes none.
  auto bare = make<TableViewCell>();
  sep::showSeparatorLine(*bare, false, {0, 0}, *tv);
  sep::showBottomSeperatorLine(*bare, false);
  EXPECT_FALSE(sep::findSubView(sep::kTopLineTag, *bare));
  EXPECT_FALSE(sep::findSubView(sep::kBottomLineTag, *bare));
}

TEST_F(ListsTest, StatusCellPlacesIconTitleStatusBadgeAndArrow) {
  ImageAssets::add("cell_icon_test", {24, 24});
  auto cell = make<VELKStatusCell>("s");
  cell->setFrame({0, 0, 320, 44});
  cell->iconImage()->setImage(Image::named("cell_icon_test"));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->left_space, 11);
  // Sizes come from the picture and rows are centred: (44 - 24) / 2 = 10. The title starts 10
  // points after the icon: 11 + 24 + 10 = 45. The 8 x 13 arrow ends 11 points from the right, at x
  // = 320 - 11 - 8 = 301. The badge ends 10 before it: 247 + 44 = 291.
  EXPECT_EQ(cell->iconImage()->frame(), Rect(11, 10, 24, 24));
  EXPECT_EQ(cell->settingTitle()->frame().x(), 45);
  EXPECT_EQ(cell->arrowView()->frame(), Rect(301, 15.5, 8, 13));
  EXPECT_EQ(cell->statusLabel()->frame(), Rect(193, 0, 100, 44));  // ends 8 before the arrow
  EXPECT_EQ(cell->flagImage()->frame(), Rect(247, 0, 44, 44));
  cell->arrowView()->setHidden(true);
  cell->iconImage()->setImage(Image());
  // Marks the cell so that layoutIfNeeded places everything again. Without an icon the title moves
  // to the left margin, and without an arrow the status text runs to the right margin.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->settingTitle()->frame().x(), 11);
  EXPECT_EQ(cell->statusLabel()->frame().maxX(), 320 - 11);

  // In this mode the icon keeps the size the caller gave it and is just positioned: y = (44 - 30)
  // / 2 = 7. The status label is 120 wide and ends right at the arrow: 181 + 120 = 301.
  cell->manualLayout = true;
  cell->iconImage()->setFrame({0, 0, 30, 30});
  cell->arrowView()->setHidden(false);
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->iconImage()->frame(), Rect(11, 7, 30, 30));
  EXPECT_EQ(cell->statusLabel()->frame(), Rect(181, 0, 120, 44));

  useDevice("414x736");
  // The cells are made after the device changes, so their spacing is the one for the wider screen.
  EXPECT_EQ(make<VELKStatusCell>()->left_space, 12);
  EXPECT_EQ(make<VELKSwitchCell>()->space_between, 12);
}

class SwitchListener : public VELKSwitchCellDelegate {
 public:
  void onSwithChanged(Switch& s, VELKSwitchCell& cell) override { heard.push_back(s.isOn()); }
  std::vector<bool> heard;
};

TEST_F(ListsTest, SwitchCellReportsItsSwitchToItsDelegate) {
  auto cell = make<VELKSwitchCell>("w");
  cell->setFrame({0, 0, 320, 44});
  window->addSubview(cell);
  window->makeKeyAndVisible();
  driver.settle();
  EXPECT_EQ(cell->settingTitle()->frame().x(), 22);  // no icon: the gap still counts
  // The 51 x 31 switch keeps the 11-point right margin: x = 320 - 11 - 51 = 258, y = (44 - 31) / 2
  // = 6.5.
  EXPECT_EQ(cell->switchControl()->frame(), Rect(258, 6.5, 51, 31));
  ASSERT_TRUE(driver.tap(cell->switchControl()));  // no delegate: nothing else
  auto listener = std::make_shared<SwitchListener>();
  cell->delegate = listener;
  ASSERT_TRUE(driver.tap(cell->switchControl()));
  // The first tap turned the switch on with nobody listening, so the one reported change is the
  // second, back to off.
  EXPECT_EQ(listener->heard, (std::vector<bool>{false}));
}

// The pull-to-refresh header over a table, driven by a finger: a pull short
// of the trigger springs back; one past it shows "松开立即刷新", starts one
// load when let go and holds the rows below the "正在刷新..." room; no pull
// starts another while it loads; the end of the load closes the room.
TEST_F(ListsTest, ThePullToRefreshHeaderStartsOneLoadPerPull) {
  // Plays the table's data source, its scroll delegate and the header's delegate at once. Scroll
  // events pass from the table through here to the header, which calls back to start a load and to
  // ask whether one is running. The scroll callbacks use header unchecked, so it must be set
  // before this object becomes the table's delegate.
  struct Owner : TableViewDataSource, TableViewDelegate, VELKRefreshTableHeaderDelegate {
    std::shared_ptr<VELKRefreshTableHeaderView> header;
    int loads = 0;
    bool loading = false;
    int numberOfRows(TableView&, int) override { return 2; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath) override {
      return tv.dequeueReusableCell("row", {});
    }
    void scrollViewDidScroll(ScrollView& sv) override { header->refreshScrollViewDidScroll(sv); }
    void scrollViewDidEndDragging(ScrollView& sv, bool) override { header->refreshScrollViewDidEndDragging(sv); }
    void refreshTableHeaderDidTriggerRefresh(VELKRefreshTableHeaderView&) override {
      ++loads;
      loading = true;
    }
    bool refreshTableHeaderDataSourceIsLoading(VELKRefreshTableHeaderView&) override { return loading; }
  };
  auto root = std::make_shared<velk::uikit::test::SampleScreen>("Pulled");
  showRoot(root);
  const Rect frame{0, 64, 320, 504};
  auto table = make<TableView>(frame);
  auto owner = std::make_shared<Owner>();
  owner->header = make<VELKRefreshTableHeaderView>(frame);
  owner->header->delegate = owner;
  table->addSubview(owner->header);
  table->setDataSource(owner);
  table->setDelegate(owner);
  root->view()->addSubview(table);
  driver.settle();
  auto status = [&] { return owner->header->statusLabel()->text(); };
  EXPECT_EQ(status(), "下拉可以刷新");
  // rfind with position 0 tests for a prefix; the rest of the text is the time and changes from
  // run to run.
  EXPECT_EQ(owner->header->lastUpdatedLabel()->text().rfind("最后更新: ", 0), 0u);

  driver.beginDrag({160, 300});
  driver.dragBy({0, -120});  // 60 points down: short of the trigger
  // The pull past the top moves the content half as far as the finger: 120 gives 60.
  EXPECT_EQ(table->contentOffset(), (Point{0, -60}));
  EXPECT_EQ(status(), "下拉可以刷新");
  driver.endDrag();
  EXPECT_EQ(owner->loads, 0);
  EXPECT_EQ(table->contentOffset(), Point{});

  driver.beginDrag({160, 300});
  // At that half rate 160 comes to 80 points, past the trigger. The text changes during the drag,
  // but the load waits for the finger to lift.
  driver.dragBy({0, -160});
  EXPECT_EQ(status(), "松开立即刷新");
  driver.endDrag();
  EXPECT_EQ(owner->loads, 1);
  EXPECT_EQ(status(), "正在刷新...");
  EXPECT_EQ(table->contentOffset(), (Point{0, -VELKRefreshTableHeaderView::kLoadingInset}));

  // A long pull during a load must neither start another nor lose the room held open for the
  // loading text.
  driver.dragAt({160, 300}, {0, -200});
  EXPECT_EQ(owner->loads, 1) << "no second load while one runs";
  EXPECT_EQ(table->contentOffset(), (Point{0, -VELKRefreshTableHeaderView::kLoadingInset}));

  // The flag is cleared before the header is told, because the header learns from it whether a
  // load is running; left true, it would hold back the next pull.
  owner->loading = false;
  owner->header->refreshScrollViewDataSourceDidFinishedLoading(*table);
  EXPECT_EQ(status(), "下拉可以刷新");
  EXPECT_EQ(table->contentInset().top, 0);
  EXPECT_EQ(table->contentOffset(), Point{});
  // A further full pull shows that the header is ready again after a finished load.
  driver.dragAt({160, 300}, {0, -160});
  EXPECT_EQ(owner->loads, 2);
}

}  // namespace
