#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/view/render.h"
#include "view_fixture.h"

namespace velk::ui::test {
namespace {

// Two sections of rows named "s.r", a header view on section 1, taller rows in
// section 0; every call is logged.
class Source : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<int> rows = {2, 3};
  std::vector<std::string> calls;
  int made = 0;
  std::function<std::shared_ptr<TableViewCell>()> makeCell;  // else a plain cell

  int numberOfSections(TableView&) override {
    calls.push_back("sections");
    return static_cast<int>(rows.size());
  }
  int numberOfRows(TableView&, int s) override {
    calls.push_back("rows " + std::to_string(s));
    return rows[s];
  }
  std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath ip) override {
    calls.push_back("cell " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    auto cell = tv.dequeueReusableCell("row");
    if (!cell) {
      cell = makeCell ? makeCell() : std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
      ++made;
    }
    cell->textLabel()->setText(std::to_string(ip.section) + "." + std::to_string(ip.row));
    return cell;
  }
  std::optional<double> heightForRow(TableView&, IndexPath ip) override {
    calls.push_back("height " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    return ip.section == 0 ? std::optional<double>(60) : std::nullopt;
  }
  std::shared_ptr<View> viewForHeader(TableView&, int s) override {
    if (s != 1) return nullptr;
    auto v = make<Label>(Rect{0, 0, 10, 10});
    v->setText("Header 1");
    return v;
  }
  std::optional<double> heightForHeader(TableView&, int s) override { return s == 1 ? std::optional<double>(30) : 0.0; }
  void willDisplayCell(TableView&, TableViewCell&, IndexPath ip) override {
    calls.push_back("display " + std::to_string(ip.section) + "." + std::to_string(ip.row));
  }
  void didSelectRow(TableView&, IndexPath ip) override {
    calls.push_back("select " + std::to_string(ip.section) + "." + std::to_string(ip.row));
  }
  void didDeselectRow(TableView&, IndexPath ip) override {
    calls.push_back("deselect " + std::to_string(ip.section) + "." + std::to_string(ip.row));
  }
};

class TableTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    table = make<TableView>(root->view()->bounds());
    table->setDataSource(source);
    table->setDelegate(source);
    root->view()->addSubview(table);
  }
  std::shared_ptr<ViewController> root;
  std::shared_ptr<TableView> table;
  std::shared_ptr<Source> source = std::make_shared<Source>();
};

TEST_F(TableTest, LoadsOnFirstLayoutAskingForEveryRowInOrder) {
  EXPECT_FALSE(table->hasLoadedData());
  driver.settle();  // the update pass lays the table out, which loads it
  EXPECT_EQ(source->calls,
            (std::vector<std::string>{"sections", "rows 0", "height 0.0", "cell 0.0", "height 0.1", "cell 0.1", "rows 1",
                                      "height 1.0", "cell 1.0", "height 1.1", "cell 1.1", "height 1.2", "cell 1.2",
                                      "display 0.0", "display 0.1", "display 1.0", "display 1.1", "display 1.2"}));
  // 2 rows of 60, a header of 30, 3 rows of the default 44.
  EXPECT_EQ(table->rectForRow({1, 0}), (Rect{0, 150, 320, 44}));
  EXPECT_EQ(table->contentSize(), (Size{320, 120 + 30 + 132}));
  EXPECT_EQ(table->headerView(1)->frame(), (Rect{0, 120, 320, 30}));
  EXPECT_EQ(table->cellForRow({1, 2})->textLabel()->text(), "1.2");
  EXPECT_EQ(table->cellForRow({2, 0}), nullptr);
}

TEST_F(TableTest, ReloadReusesCellsByIdentifier) {
  table->reloadData();
  EXPECT_EQ(source->made, 5);
  source->rows = {1, 1};
  table->reloadData();
  EXPECT_EQ(source->made, 5);  // both rows came from the pool
  EXPECT_EQ(table->pooledCellCount("row"), 3u);
  EXPECT_EQ(table->visibleCells().size(), 2u);
  source->rows = {4, 4};
  table->reloadData();
  EXPECT_EQ(source->made, 8);
  EXPECT_EQ(table->numberOfRows(1), 4);
}

// A cell that counts its moves into and out of a window.
class MovingCell : public TableViewCell {
 public:
  MovingCell() : TableViewCell(TableViewCellStyle::Default, "row") {}
  void willMoveToWindow(Window*) override { ++moves; }
  int moves = 0;
};

TEST_F(TableTest, AReloadKeepsTheCellsItTakesAgainInTheWindowAndInRowOrder) {
  source->makeCell = [] { return std::make_shared<MovingCell>(); };
  source->rows = {3, 0};
  driver.settle();
  std::vector<std::shared_ptr<MovingCell>> before;
  for (int r = 0; r < 3; ++r) before.push_back(std::static_pointer_cast<MovingCell>(table->cellForRow({0, r})));
  for (auto& c : before) EXPECT_EQ(c->moves, 1);

  source->rows = {2, 0};
  table->reloadData();
  EXPECT_EQ(source->made, 3);
  int kept = 0;
  for (auto& c : before) {
    if (c->superview() == table) {
      ++kept;
      EXPECT_EQ(c->moves, 1) << "a cell taken again did not leave the window";
    } else {
      EXPECT_EQ(c->window(), nullptr) << "the cell left in the pool left the table";
    }
  }
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(table->pooledCellCount("row"), 1u);
  // The rows keep their order among the table's subviews, with their texts.
  auto& subs = table->subviews();
  auto at = [&](IndexPath ip) { return std::find(subs.begin(), subs.end(), table->cellForRow(ip)) - subs.begin(); };
  EXPECT_LT(at({0, 0}), at({0, 1}));
  EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "0.0");
  EXPECT_EQ(table->cellForRow({0, 1})->textLabel()->text(), "0.1");

  // A cell holding the keyboard leaves the window on a reload, and the keyboard goes.
  auto field = make<TextField>(Rect{0, 0, 100, 30});
  table->cellForRow({0, 1})->contentView()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  auto holder = std::static_pointer_cast<MovingCell>(table->cellForRow({0, 1}));
  table->reloadData();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(holder->moves, 3);  // out and back in
}

TEST_F(TableTest, RowsOutOfSightDrawWhenFirstRead) {
  source->rows = {40, 0};  // rows of 60: the table shows the first ten
  driver.settle();
  auto near = table->cellForRow({0, 0})->textLabel();
  auto far = table->cellForRow({0, 39})->textLabel();
  EXPECT_EQ(near->drawCount(), 1);
  EXPECT_EQ(far->drawCount(), 0);
  // Read (by a render or a dump), the far row draws then, once, with its latest text.
  far->setText("changed");
  driver.settle();
  EXPECT_EQ(far->drawCount(), 0);
  EXPECT_NE(dumpView(*table).find("text=\"changed\""), std::string::npos);
  const auto& ops = far->displayList().ops;
  EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const DrawOp& op) { return op.text == "changed"; }));
  EXPECT_EQ(far->drawCount(), 1);
  (void)far->displayList();
  EXPECT_EQ(far->drawCount(), 1);
  // Scrolled into sight, a row drawn by a render is the same as one drawn by the pass.
  table->setContentOffset({0, table->rectForRow({0, 30}).y()});
  driver.settle();
  auto scrolled = table->cellForRow({0, 31})->textLabel();
  EXPECT_FALSE(flatten(*window).ops.empty());
  EXPECT_EQ(scrolled->drawCount(), 1);
  EXPECT_EQ(scrolled->displayList().ops.size(), near->displayList().ops.size());
}

TEST_F(TableTest, ATableOfCellsInSightAsksOnlyForTheRowsItShowsAndFollowsItsContent) {
  source->rows = {40, 3};  // rows of 60 in section 0
  table->cellsOnlyInSight = true;
  driver.settle();
  auto asked = [&](const std::string& what) {
    std::vector<int> rows;
    for (const auto& c : source->calls)
      if (c.rfind(what + " 0.", 0) == 0) rows.push_back(std::stoi(c.substr(what.size() + 3)));
    source->calls.clear();
    return rows;
  };
  auto rowsOfCells = [&] {
    std::vector<std::string> out;
    for (const auto& cell : table->visibleCells()) out.push_back(cell->textLabel()->text());
    return out;
  };
  const int shown = static_cast<int>(std::ceil(table->bounds().height() / 60));
  ASSERT_GT(shown, 3);
  ASSERT_LT(shown, 40);
  EXPECT_EQ(table->numberOfRows(0), 40);
  EXPECT_EQ(table->contentSize().height, 40 * 60 + 30 + 3 * 44) << "every row has its place";
  std::vector<int> firstRows(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) firstRows[static_cast<std::size_t>(i)] = i;
  const auto calls = source->calls;
  EXPECT_EQ(asked("height").size(), 40u) << "heights for all";
  source->calls = calls;
  EXPECT_EQ(asked("cell"), firstRows) << "cells only for the rows in sight";
  EXPECT_FALSE(table->cellForRow({0, shown}));
  EXPECT_EQ(rowsOfCells().size(), static_cast<std::size_t>(shown));

  // Scrolled on, the rows coming into sight are asked for (and told), the
  // cells of those that left are taken again, and only cells in sight stay
  // in the table.
  table->selectRow({0, 39});
  const double top = table->rectForRow({0, 20}).y();
  ASSERT_TRUE(driver.scrollTo(table, {0, top}, false));
  driver.settle();
  const auto cells = asked("cell");
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.front(), 20);
  EXPECT_TRUE(table->cellForRow({0, 20}));
  EXPECT_FALSE(table->cellForRow({0, 0}));
  EXPECT_EQ(rowsOfCells().front(), "0.20");
  EXPECT_LE(source->made, shown + 2) << "cells are reused as they leave sight";
  for (const auto& v : table->subviews())
    if (auto cell = std::dynamic_pointer_cast<TableViewCell>(v)) {
      EXPECT_TRUE(table->indexPathForCell(*cell));
    }
  // A row selected out of sight shows selected when it comes.
  ASSERT_TRUE(driver.scrollTo(table, table->maxContentOffset(), false));
  driver.settle();
  ASSERT_TRUE(table->cellForRow({0, 39}));
  EXPECT_TRUE(table->cellForRow({0, 39})->isSelected());
  EXPECT_TRUE(table->cellForRow({1, 2}));

  // A reload where the content stands asks again only for what is in sight.
  source->calls.clear();
  table->reloadData();
  const auto again = asked("cell");
  ASSERT_FALSE(again.empty());
  EXPECT_GT(again.front(), 20);
  EXPECT_EQ(again.back(), 39);
  EXPECT_LE(source->made, shown + 2);
}

TEST_F(TableTest, TappingARowSelectsItAndDeselectsThePreviousOne) {
  driver.settle();
  source->calls.clear();
  // Row 1.1 lies at y 150 + 44 in the table, which fills the window.
  EXPECT_TRUE(driver.tapAt({100, 200}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 1}));
  EXPECT_TRUE(table->cellForRow({1, 1})->isSelected());
  EXPECT_TRUE(driver.selectRow(table, 0, 0));
  EXPECT_EQ(source->calls, (std::vector<std::string>{"select 1.1", "deselect 1.1", "select 0.0"}));
  EXPECT_FALSE(table->cellForRow({1, 1})->isSelected());
  // A header takes no selection; rows beyond the data do not exist.
  source->calls.clear();
  driver.tapAt({100, 130});
  EXPECT_FALSE(driver.selectRow(table, 5, 0));
  EXPECT_TRUE(source->calls.empty());
  // Programmatic selection calls no delegate; reloading clears it.
  table->deselectRow({0, 0});
  table->selectRow({0, 1});
  EXPECT_TRUE(source->calls.empty());
  table->reloadData();
  EXPECT_FALSE(table->indexPathForSelectedRow());
  table->allowsSelection = false;
  EXPECT_FALSE(driver.selectRow(table, 0, 0));
}

TEST_F(TableTest, ControlsInsideCellsTakeTheirOwnTaps) {
  driver.settle();
  auto cell = table->cellForRow({0, 0});
  auto sw = make<Switch>(Rect{250, 10, 0, 0});
  cell->contentView()->addSubview(sw);
  source->calls.clear();
  EXPECT_TRUE(driver.tap(sw));
  EXPECT_TRUE(sw->isOn());
  EXPECT_TRUE(source->calls.empty());
}

TEST_F(TableTest, CellWidthsFollowTheTable) {
  driver.settle();
  table->setFrame({0, 0, 414, 500});
  driver.settle();
  EXPECT_EQ(table->cellForRow({0, 1})->frame(), (Rect{0, 60, 414, 60}));
  EXPECT_EQ(table->cellForRow({0, 1})->contentView()->frame().width(), 414);
}

TEST_F(TableTest, ScrollingTellsTheDelegateAndSnapsToPages) {
  struct Pager : ScrollViewDelegate {
    std::vector<std::string> calls;
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("begin"); }
    void scrollViewDidScroll(ScrollView& s) override { calls.push_back("scroll " + formatNumber(s.contentOffset().x)); }
    void scrollViewDidEndDragging(ScrollView&, bool d) override { calls.push_back(d ? "end+decel" : "end"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("stopped"); }
  };
  auto pager = std::make_shared<Pager>();
  auto sv = make<ScrollView>(Rect{0, 0, 320, 200});
  sv->setContentSize({960, 200});
  sv->setPagingEnabled(true);
  sv->setDelegate(pager);
  root->view()->addSubview(sv);
  EXPECT_TRUE(driver.scrollTo(sv, {500, 0}));
  EXPECT_EQ(pager->calls, (std::vector<std::string>{"begin", "scroll 500", "end+decel", "scroll 640", "stopped"}));
  EXPECT_EQ(sv->contentOffset(), (Point{640, 0}));
  driver.scrollTo(sv, {5000, 0});  // clamped to the last page
  EXPECT_EQ(sv->contentOffset(), (Point{640, 0}));
  sv->setScrollEnabled(false);
  EXPECT_FALSE(driver.scrollTo(sv, {0, 0}));
}

// A finger's drag past an end: the content follows by half the finger's way
// (the delegate sees every step) and springs back on release, into the range
// as the delegate left it. A pull-to-refresh header that made room above the
// rows keeps them there; a delegate that moved the content itself keeps its
// place; a view that does not bounce stays within its range; a paged one
// settles on the page a quarter-page drag reached, however many steps it took.
TEST_F(TableTest, AFingerPullsPastTheEndsAndTheContentSpringsBack) {
  struct Watcher : ScrollViewDelegate {
    std::vector<std::string> calls;
    std::function<void(ScrollView&)> onEnd;
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("begin"); }
    void scrollViewDidScroll(ScrollView& s) override {
      calls.push_back("scroll " + formatNumber(s.contentOffset().x) + "," + formatNumber(s.contentOffset().y));
    }
    void scrollViewDidEndDragging(ScrollView& s, bool d) override {
      calls.push_back(std::string(d ? "end+decel " : "end ") + formatNumber(s.contentOffset().y));
      if (onEnd) onEnd(s);
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("stopped"); }
  };
  using Calls = std::vector<std::string>;
  struct Case {
    const char* what;
    Size content;
    bool bounces, paging;
    std::vector<Point> steps;
    std::function<void(ScrollView&)> onEnd;
    Calls calls;
    Point rest;
  };
  const Case cases[] = {
      {"pulled down at the top of a short table", {320, 100}, true, false, {{0, -40}, {0, -60}}, nullptr,
       {"begin", "scroll 0,-20", "scroll 0,-50", "end+decel -50", "scroll 0,0", "stopped"}, {0, 0}},
      {"past the bottom, back in range on the way", {320, 400}, true, false, {{0, 250}, {0, -120}}, nullptr,
       {"begin", "scroll 0,225", "scroll 0,130", "end 130"}, {0, 130}},
      {"room kept above the rows", {320, 100}, true, false, {{0, -140}},
       [](ScrollView& s) { s.setContentInset({60, 0, 0, 0}); },
       {"begin", "scroll 0,-70", "end+decel -70", "scroll 0,-60", "stopped"}, {0, -60}},
      {"moved by the delegate", {320, 100}, true, false, {{0, -100}},
       [](ScrollView& s) { s.setContentOffset({0, 20}); },
       {"begin", "scroll 0,-50", "end+decel -50", "scroll 0,20", "stopped"}, {0, 20}},
      {"no bounce", {320, 400}, false, false, {{0, -50}, {0, 500}}, nullptr,
       {"begin", "scroll 0,200", "end 200"}, {0, 200}},
      {"pages in small steps", {960, 200}, true, true, {{30, 0}, {30, 0}, {30, 0}}, nullptr,
       {"begin", "scroll 30,0", "scroll 60,0", "scroll 90,0", "end+decel 0", "scroll 320,0", "stopped"}, {320, 0}},
  };
  for (const auto& c : cases) {
    auto watcher = std::make_shared<Watcher>();
    watcher->onEnd = c.onEnd;
    auto sv = c.paging ? make<ScrollView>(Rect{0, 0, 320, 200}) : make<TableView>(Rect{0, 0, 320, 200});
    sv->setContentSize(c.content);
    sv->bounces = c.bounces;
    sv->setPagingEnabled(c.paging);
    sv->setDelegate(watcher);
    root->view()->addSubview(sv);
    ASSERT_TRUE(sv->beginDragging()) << c.what;
    for (Point step : c.steps) sv->dragBy(step);
    EXPECT_TRUE(sv->isDragging()) << c.what;
    sv->endDragging();
    EXPECT_EQ(watcher->calls, c.calls) << c.what;
    EXPECT_EQ(sv->contentOffset(), c.rest) << c.what;
    EXPECT_FALSE(sv->isDragging() || sv->isDecelerating()) << c.what;
    sv->removeFromSuperview();
  }
  // A plain scroll view as short as itself neither scrolls nor bounces; always
  // bouncing sideways lets it be pulled that way.
  auto plain = make<ScrollView>(Rect{0, 0, 320, 200});
  plain->setContentSize({320, 200});
  plain->beginDragging();
  plain->dragBy({-40, -40});
  EXPECT_EQ(plain->contentOffset(), Point{});
  plain->alwaysBounceHorizontal = true;
  plain->dragBy({-40, -40});
  EXPECT_EQ(plain->contentOffset(), (Point{-20, 0}));
  plain->endDragging();
  EXPECT_EQ(plain->contentOffset(), Point{});
}

// Content a negative inset hides (a header that scrolls away with the rows)
// is content: a wheel or a finger moves into it point for point, and it stays
// shown when the delegate widens the range as it shows, else it springs back.
TEST_F(TableTest, ContentANegativeInsetHidesIsReachedAndStaysAsTheDelegateLeavesTheRange) {
  struct AwayHeader : ScrollViewDelegate {
    bool follows = true;
    void scrollViewDidScroll(ScrollView& s) override {
      const double y = s.contentOffset().y;
      if (!follows || y < 0) return;
      EdgeInsets inset = s.contentInset();
      inset.top = -std::min(y, 40.0);
      s.setContentInset(inset);
    }
  };
  for (const bool follows : {true, false}) {
    SCOPED_TRACE(follows ? "the delegate widens the range" : "the range stays");
    auto header = std::make_shared<AwayHeader>();
    header->follows = follows;
    auto sv = make<ScrollView>(Rect{0, 0, 320, 200});
    sv->setContentSize({320, 1000});
    sv->setContentInset({-40, 0, 0, 0});
    sv->setContentOffset({0, 40});
    sv->setDelegate(header);
    root->view()->addSubview(sv);
    EXPECT_EQ(sv->minReachOffset(), Point{});
    ASSERT_TRUE(sv->dragTo({0, -100}, false));  // a wheel's turn stops at the content's top
    EXPECT_EQ(sv->contentOffset(), (Point{0, follows ? 0.0 : 40.0}));
    sv->setContentInset({-40, 0, 0, 0});
    sv->setContentOffset({0, 40});
    ASSERT_TRUE(sv->beginDragging());
    sv->dragBy({0, -30});
    EXPECT_EQ(sv->contentOffset(), (Point{0, 10})) << "point for point";
    sv->endDragging();
    EXPECT_EQ(sv->contentOffset(), (Point{0, follows ? 10.0 : 40.0}));
    sv->removeFromSuperview();
  }
}

}  // namespace
}  // namespace velk::ui::test
