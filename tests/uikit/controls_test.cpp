// Buttons, segment controls and the paged box grid.
#include <gtest/gtest.h>

#include <cmath>

#include "uikit/buttons.h"
#include "uikit/page_box.h"
#include "uikit/segment_controls.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::test::UIKitTest;

namespace {

// Drives the controls through touches, state changes and layout, and checks the colours, frames
// and callbacks that result. Simple buttons are built and read directly, while controls that need
// touches or animation are added to the window and moved on by the driver. settle() comes before
// frames are read there, and advance() lets slides and delayed taps run out. Callbacks write into
// vectors or counters, so that the number and order of calls can be compared.
class ControlsTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    window->makeKeyAndVisible();
  }
};

TEST_F(ControlsTest, ColourButtonPaintsItsStateDisabledOverHighlightedOverSelected) {
  const Color normal = Color::rgb(66, 139, 239), down = Color::rgb(46, 107, 190), off = Color::rgb(204, 204, 204);
  auto only = make<KZColorButton>(Rect{0, 0, 100, 40});
  only->setBackgroundColor_Normal(normal);
  only->setHighlighted(true);
  only->setSelected(true);
  only->setEnabled(false);
  EXPECT_EQ(only->backgroundColor(), normal);  // no state colours: the normal one everywhere

  auto b = make<KZColorButton>(Rect{0, 0, 100, 40});
  b->setBackgroundColor_Normal(normal);
  b->setBackgroundColorForState(down, StateHighlighted);
  b->setBackgroundColorForState(off, StateDisabled);
  b->setBackgroundColorForState(Color::red(), StateSelected | StateHighlighted);  // stores nothing
  b->setSelected(true);
  EXPECT_EQ(b->backgroundColor(), normal);  // selected without its own colour
  // The button is already selected, so storing the colour has to repaint it at once, without
  // another state change.
  b->setBackgroundColor_Selected(Color::rgb(0, 170, 255));
  EXPECT_EQ(b->backgroundColor(), Color::rgb(0, 170, 255));
  // Selected stays on here and highlighted stays on below, so each step shows the stronger state
  // winning over those already set.
  b->setHighlighted(true);
  EXPECT_EQ(b->backgroundColor(), down);
  b->setEnabled(false);
  EXPECT_EQ(b->backgroundColor(), off);
  // The combined state set above must not leave red in the highlighted slot.
  EXPECT_FALSE(b->backgroundColor_Highlighted() == std::optional<Color>(Color::red()));
}

TEST_F(ControlsTest, StaticLongTitleAndCircleButtons) {
  auto s = KZStaticButton::buttonWithType();
  // The button's own image and title are made invisible through alpha, and the static views show
  // the content in their place. Those views still have to follow the highlighted and enabled
  // states, as checked below.
  EXPECT_EQ(s->imageView()->alpha(), 0);
  EXPECT_EQ(s->titleLabel()->alpha(), 0);
  EXPECT_EQ(s->staticImageView()->frame(), Rect(0, 0, 40, 40));
  s->setBackgroundColor_Normal(Color::clear());
  s->setHighlighted(true);
  EXPECT_TRUE(s->staticImageView()->isHighlighted());
  EXPECT_TRUE(s->staticTitleLabel()->isHighlighted());
  s->setEnabled(false);
  EXPECT_FALSE(s->staticTitleLabel()->isEnabled());

  auto longButton = make<VELKLongButton>(Rect{20, 0, 280, 44});
  longButton->setTitle("登录");
  longButton->doDefaultConfig();
  EXPECT_EQ(longButton->currentBackgroundImage().name(), "device_admin_mark");
  EXPECT_EQ(longButton->currentBackgroundImage().capInsets(), (EdgeInsets{8, 15, 8, 15}));
  EXPECT_EQ(longButton->currentTitleColor(), Color::whiteColor());

  // An empty frame must not give the label a negative or fixed size. With a real frame the two
  // labels overlap: the first ends at 30 and the second starts at 24.
  auto early = make<VELKTitleExtendButton>(Rect{});
  EXPECT_EQ(early->titleExtendLabel()->frame(), Rect(0, 0, 0, 0));
  auto timeButton = make<VELKTitleExtendButton>(Rect{0, 0, 100, 40});
  EXPECT_EQ(timeButton->titleExtendLabel()->frame(), Rect(0, 0, 100, 30));
  EXPECT_EQ(timeButton->subTitleLabel()->frame(), Rect(0, 24, 100, 10));

  auto circle = make<VELKZQCircleButton>(Rect{0, 0, 100, 100});
  // c is half the side of the square inscribed in the circle: 100 * 1.414 / 4 = 35.36. With the
  // margin of 3 the labels run from 17.64 to the middle at 50 and on to 82.36, and their width is
  // the full side, 70.71.
  double c = 100 * std::sqrt(2.0) / 4;
  EXPECT_NEAR(circle->upLabel()->frame().y(), 50 - c + 3, 1e-9);
  EXPECT_NEAR(circle->upLabel()->frame().maxY(), 50, 1e-9);
  EXPECT_NEAR(circle->downLabel()->frame().maxY(), 50 + c - 3, 1e-9);
  EXPECT_NEAR(circle->downLabel()->frame().width(), 70.71, 0.01);
  EXPECT_EQ(circle->layer().cornerRadius, 50);
  EXPECT_EQ(circle->layer().borderWidth, 3);
  // A title takes the place of the two labels, and an empty title brings them back.
  circle->setTitle("优化");
  EXPECT_TRUE(circle->upLabel()->isHidden());
  circle->setTitle("");
  EXPECT_FALSE(circle->downLabel()->isHidden());
  circle->setBorderSize(2);
  EXPECT_EQ(circle->layer().borderWidth, 2);
}

TEST_F(ControlsTest, SegmentWidthsFillTheRowAndTheSelectionSlides) {
  // Without a gap the edges are cut to whole points: 320 / 3 gives 106 and 213, so the widths are
  // 106, 107 and 107 and still add up to 320. With a gap of 1 the items share 320 - 2 = 318, which
  // is 106 each.
  struct Case {
    int space;
    std::vector<double> xs, widths;
  } cases[] = {{0, {0, 106, 213}, {106, 107, 107}}, {1, {0, 107, 214}, {106, 106, 106}}};
  for (const auto& c : cases) {
    auto seg = SVExtendSegControl::initWithTitleArray({"静态IP", 3, "拨号", "动态IP"});
    seg->segSpace = c.space;
    seg->seperatorColor = Color::rgb(229, 229, 229);
    seg->setFrame({0, 0, 320, 40});
    seg->layoutIfNeeded();
    ASSERT_EQ(seg->numberOfItems(), 3);  // the number is no title
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(seg->items()[k]->button->frame().x(), c.xs[k]) << c.space;
      EXPECT_EQ(seg->items()[k]->button->frame().width(), c.widths[k]) << c.space;
    }
    if (c.space == 1) {
      // The separators sit in the one-point gaps after items 0 and 1. The last item has no gap
      // after it, so the third view keeps an empty frame.
      EXPECT_EQ(seg->seperatorViews()[0]->frame(), Rect(106, 0, 1, 40));
      EXPECT_EQ(seg->seperatorViews()[1]->frame(), Rect(213, 0, 1, 40));
      EXPECT_EQ(seg->seperatorViews()[2]->frame(), Rect());
    }
  }

  auto seg = SVExtendSegControl::initWithTitleArray({"静态IP", "拨号", "动态IP"});
  seg->setFrame({0, 0, 320, 40});
  window->addSubview(seg);
  seg->setSelectedIndexLineViewBgColor(Color::rgb(66, 139, 239));
  driver.settle();
  // The line is 3 high and ends at the bottom edge, 37 + 3 = 40, with the width of the first item.
  EXPECT_EQ(seg->selectedIndexLineView()->frame(), Rect(0, 37, 106, 3));
  std::vector<long> changes;
  seg->addTarget(this, [&changes](Control& c) { changes.push_back(static_cast<SVSegmentControl&>(c).selectedIndex()); },
                 ValueChanged);
  ASSERT_TRUE(driver.pressButton("动态IP"));
  EXPECT_EQ(changes, (std::vector<long>{2}));  // told at once, before the slide ends
  // The frame holds its end value as soon as the slide starts, while the title colours wait for
  // the slide to finish.
  EXPECT_EQ(seg->selectedIndexView()->frame().x(), 213);
  EXPECT_EQ(seg->items()[0]->button->currentTitleColor(), seg->normalColor);
  EXPECT_EQ(seg->items()[2]->button->currentTitleColor(), seg->normalColor);  // highlighted at the end
  driver.advance(0.3);
  EXPECT_EQ(seg->items()[2]->button->currentTitleColor(), seg->hightlightColor);
  EXPECT_EQ(seg->items()[2]->button->titleFont(), seg->hightlightFont);
  ASSERT_TRUE(driver.pressButton("动态IP"));  // the selected one: nothing
  seg->setSelectedIndex(3);                    // out of range: told, unchanged
  // The second 2 comes from the out-of-range call, which reports the index that is still selected.
  // The repeated press adds nothing.
  EXPECT_EQ(changes, (std::vector<long>{2, 2}));

  // The current-setting item keeps its own look, selected or not.
  seg->currentSetItemFont = Font::boldSystem(12);
  seg->currentSetItemColor = Color::rgb(255, 127, 102);
  seg->setCurrentSetItemIndex(3);
  // Three items have indexes 0 to 2, so marking index 3 must not give its font to the first item.
  EXPECT_FALSE(seg->items()[0]->currentSetItemFont);
  seg->setCurrentSetItemIndex(0);
  // Selecting without animation lets the frame and colour be read at once. Item 0 is now both
  // selected and the current setting, and the current-setting colour wins.
  seg->setSelectedIndexAnimation(0, false);
  EXPECT_EQ(seg->selectedIndexView()->frame().x(), 0);
  EXPECT_EQ(seg->items()[0]->button->currentTitleColor(), Color::rgb(255, 127, 102));
  // Moving the mark has to restore item 0 to the ordinary selected look and style item 1, although
  // item 1 is not selected.
  seg->setCurrentSetItemIndex(1);
  EXPECT_EQ(seg->items()[0]->button->currentTitleColor(), seg->hightlightColor);
  EXPECT_EQ(seg->items()[1]->button->titleFont(), Font::boldSystem(12));
}

TEST_F(ControlsTest, TwoButtonSwitchRunsItsBlocksAndSlidesItsHighlight) {
  auto sw = VELKSegmentControll::initWithFrame({0, 0, 999, 999});
  EXPECT_EQ(sw->frame(), Rect(0, 0, 200, 32));  // the frame argument is not applied
  sw->setFrame({60, 100, 200, 32});
  sw->firstBtn()->setTitle("2.4G");
  sw->secondBtn()->setTitle("5G");
  window->addSubview(sw);
  driver.settle();
  int first = 0, second = 0;
  sw->firstTapBlock = [&first] { ++first; };
  sw->secondTapBlock = [&second] { ++second; };
  ASSERT_TRUE(driver.pressButton("5G"));
  EXPECT_TRUE(sw->secondBtn()->isSelected());
  EXPECT_FALSE(sw->firstBtn()->isSelected());
  driver.advance(0.2);
  // The second half starts at 200 / 2 = 100, and the highlight lies 2 points inside it.
  EXPECT_EQ(sw->whiteImageView()->frame().x(), 102);
  ASSERT_TRUE(driver.pressButton("5G"));  // again: the block runs again
  EXPECT_EQ(second, 2);
  sw->setBtnEnable(false);
  EXPECT_FALSE(sw->firstBtn()->isEnabled());
  // The first button was never pressed, so neither the presses on the other button nor disabling
  // both may run its block.
  EXPECT_EQ(first, 0);
}

// Serves as data source and delegate of the grid at once. A test changes count and then calls
// reloadData to have it read again, and the vectors keep the reported indexes in call order.
class Grid : public VELKBoxViewDataSource, public VELKBoxViewDelegate {
 public:
  long numberOfItems() override { return count; }
  std::shared_ptr<VELKBoxViewCell> boxViewCellAtIndex(VELKPageBoxView&, long index) override {
    // A new cell is built on each call, so after a reload the cells are other objects than the one
    // that was tapped.
    auto cell = make<VELKBoxViewCell>();
    cell->titleLabel()->setText("item " + std::to_string(index));
    return cell;
  }
  void boxViewDidSelectCellAtIndex(VELKPageBoxView&, long index) override { taps.push_back(index); }
  void boxViewScrolledToPageIndex(VELKPageBoxView&, long page) override { pages.push_back(page); }
  long count = 7;
  std::vector<long> taps, pages;
};

TEST_F(ControlsTest, PagedGridPlacesItemsByPageAndReportsTapsAndPages) {
  auto grid = std::make_shared<Grid>();
  auto box = VELKPageBoxView::boxViewWithPerPageColumnCount(3, 2);
  box->setFrame({0, 100, 300, 200});
  box->dataSource = grid;
  box->delegate = grid;
  window->addSubview(box);
  driver.settle();
  ASSERT_EQ(box->allCells().size(), 7u);
  // Cells are 300 / 3 by 200 / 2 and fill a page row by row. Six fit on a page, so index 6 opens
  // the next one at x 300, and index 4 is row 4 / 3 = 1, column 4 % 3 = 1.
  EXPECT_EQ(box->allCells()[6]->frame(), Rect(300, 0, 100, 100));  // page 2, column 0, row 0
  EXPECT_EQ(box->allCells()[4]->frame(), Rect(100, 100, 100, 100));
  EXPECT_EQ(box->containerScrollView()->contentSize(), (Size{600, 200}));
  grid->count = 6;
  box->reloadData();
  driver.settle();
  // Exactly six items fill one page, and no empty second page may be added.
  EXPECT_EQ(box->containerScrollView()->contentSize(), (Size{300, 200}));

  // A tap reports the cell's index of its last placement, 20 ms later.
  ASSERT_TRUE(driver.tap(box->allCells()[4]));
  EXPECT_TRUE(grid->taps.empty());
  driver.advance(0.02);
  EXPECT_EQ(grid->taps, (std::vector<long>{4}));
  // A reload within those 20 ms (new cells) does not lose the tap.
  ASSERT_TRUE(driver.tap(box->allCells()[2]));
  box->reloadData();
  driver.settle();
  driver.advance(0.02);
  EXPECT_EQ(grid->taps, (std::vector<long>{4, 2}));
  grid->taps.clear();
  // A finger slid off shows the press and then nothing.
  auto cell = box->allCells()[1];
  ASSERT_TRUE(driver.pressAndSlideOff(cell));
  EXPECT_EQ(cell->backgroundView()->alpha(), 0);
  // This waits five times the tap delay, so a report that was merely late would still be caught.
  driver.advance(0.1);
  EXPECT_TRUE(grid->taps.empty());

  // Seven items three to a page: a scroll that rests at 1.5 widths is page 2.
  grid->count = 7;
  box->setRowInPerPage(1);
  driver.settle();
  // One row takes the whole height of 200. Seven items now need three pages, so page 2, counted
  // from 0, is the last.
  EXPECT_EQ(box->allCells()[0]->frame().height(), 200);
  ASSERT_TRUE(driver.scrollTo(box->containerScrollView(), {450, 0}, true));
  EXPECT_EQ(grid->pages, (std::vector<long>{2}));
  // The offset is rounded to the nearest page and a half goes up: 447 / 300 = 1.49 gives 1, 450 /
  // 300 = 1.5 gives 2.
  EXPECT_EQ(box->pageIndexForOffset(300 * 1.49), 1);
  EXPECT_EQ(box->pageIndexForOffset(300 * 1.5), 2);

  // A grid without a data source has to lay itself out with no cells and no content width.
  auto empty = make<VELKPageBoxView>(Rect{0, 0, 300, 100});
  window->addSubview(empty);
  driver.settle();
  EXPECT_TRUE(empty->allCells().empty());
  EXPECT_EQ(empty->containerScrollView()->contentSize().width, 0);
}

TEST_F(ControlsTest, BoxCellCentresImageAndTitleAsOneBlock) {
  // The layout needs just the picture's size, so a name with a size of 40 by 40 is registered for
  // this test.
  ImageAssets::add("box_icon_test", {40, 40});
  auto cell = make<VELKBoxViewCell>(Rect{0, 0, 100, 100});
  cell->imageView()->setImage(Image::named("box_icon_test"));
  cell->layoutIfNeeded();
  // The gap of 5 counts even without a title: (100 - 45) / 2 = 27.5, cut to 27.
  EXPECT_EQ(cell->imageView()->frame(), Rect(30, 27, 40, 40));  // (100 - (40 + 0 + 5)) / 2
  cell->titleLabel()->setText("设备");
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  // The text is measured with the cell's own font, so the expected position follows the font and
  // no text height is written down here.
  double th = text::measure("设备", cell->titleLabel()->font(), Size{0, 30}).height;
  EXPECT_EQ(cell->imageView()->frame().y(), std::trunc((100 - (40 + th + 5)) / 2));
  EXPECT_EQ(cell->titleLabel()->frame().y(), cell->imageView()->frame().maxY() + 5);
  EXPECT_EQ(cell->layer().borderColor, Color::rgb(229, 229, 229));
}

}  // namespace
