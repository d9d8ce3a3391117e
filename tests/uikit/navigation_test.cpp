/*
 * Checks the bar that screens draw for themselves, the styling helpers for the platform's own bar,
 * the status text colour and the tab badges. Screens are shown through the fixture's navigation
 * controller, and driver.advance lets an animated push or pop finish before the stack is read. Bar
 * buttons are fired either by a tap on screen or directly with sendActions, which needs no window.
 * The status colour table and the platform bar's look are shared by the whole process, so changes
 * to them outlast a single test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/view/tab_bar.h"
#include "uikit/image_utils.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

class NavigationTest : public UIKitTest {};

TEST_F(NavigationTest, PushedScreenShowsBlueBarWithBackImageAndWhiteTitle) {
  auto home = std::make_shared<SampleScreen>("VELKHomeViewController");
  showRoot(home);
  auto screen = std::make_shared<SampleScreen>();
  nav->pushViewController(screen, true);
  driver.advance(0.35);
  ASSERT_EQ(nav->topViewController(), screen);
  // The platform's bar must be hidden, or it would show together with the one the screen draws.
  EXPECT_TRUE(nav->isNavigationBarHidden());

  auto bar = screen->navigationBar();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isOnScreen());
  EXPECT_EQ(bar->frame(), Rect(0, 0, 320, 64));
  EXPECT_EQ(bar->backgroundColor(), Color::rgb(46, 107, 190));
  EXPECT_EQ(screen->view()->backgroundColor(), Color::rgb(241, 241, 241));
  // The bar is the last subview, so it lies above the screen's other content.
  EXPECT_EQ(screen->view()->subviews().back(), bar);

  auto back = std::dynamic_pointer_cast<Button>(bar->leftBarButtonItem());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->imageForState(StateNormal)->name(), "topbar_ic_back");
  EXPECT_EQ(back->imageForState(StateHighlighted)->name(), "topbar_ic_back_pre");
  EXPECT_EQ(back->frame().x(), 2);
  // The button is centred in the 44 points below the top 20 of the 64-point bar. A button 30 high
  // would sit at (44 - 30) / 2 + 20 = 27.
  EXPECT_EQ(back->frame().y(), (44 - back->frame().height()) / 2 + 20);

  auto title = std::dynamic_pointer_cast<Label>(bar->titleView());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "Title");
  EXPECT_EQ(title->textColor(), Color::whiteColor());
  EXPECT_EQ(title->font(), Font::boldSystem(18));
  EXPECT_DOUBLE_EQ(title->frame().midX(), 160);
  EXPECT_FALSE(bar->rightBarButtonItem());

  // The back button pops the stack.
  EXPECT_TRUE(driver.tap(back));
  driver.advance(0.35);
  EXPECT_EQ(nav->topViewController(), home);
}

TEST_F(NavigationTest, BarButtonHasAMinimumWidthThatGrowsWithTheScreen) {
  struct Case {
    const char* device;
    double width;
  };
  // On the wider screen the minimum grows with the width and by a further 1.15: 40 * 414 / 320 =
  // 51.75, times 1.15 = 59.5125. The right item keeps 2 points from the edge, so its x is 414 - 2
  // - 59.5125 = 352.4875. The comparisons allow for rounding in these products.
  for (Case c : {Case{"320x568", 40}, Case{"414x736", 40 * 414.0 / 320 * 1.15}}) {
    useDevice(c.device);
    // Read after useDevice, because the bar must span the device now in use.
    double barWidth = screen::bounds().width();
    auto bar = make<VELKNavigationBar>(Rect{0, 0, barWidth, 64});
    bar->setBarButtonItemText("OK", Image(), Image(), 1);
    auto item = bar->rightBarButtonItem();
    ASSERT_TRUE(item) << c.device;
    EXPECT_NEAR(item->frame().width(), c.width, 1e-9) << c.device;
    EXPECT_NEAR(item->frame().x(), barWidth - 2 - c.width, 1e-9) << c.device;
    // Other sides build nothing visible.
    bar->setBarButtonItemText("OK", Image(), Image(), 2);
    EXPECT_EQ(bar->subviews().size(), 2u) << c.device;
  }
}

TEST_F(NavigationTest, PlacingItemsReplacesOnlyADifferentView) {
  auto barPtr = make<VELKNavigationBar>(Rect{0, 0, 320, 64});
  auto& bar = *barPtr;
  auto a = make<Button>(Rect{0, 0, 30, 30});
  auto b = make<Button>(Rect{0, 0, 30, 30});
  int taps = 0;
  // The target comes before the items here, so the bar wires a button as it is placed.
  bar.addTarget(&bar, [&taps] { ++taps; }, 0);
  bar.setLeftBarButtonItem(a);
  bar.setLeftBarButtonItem(b);
  EXPECT_FALSE(a->superview());
  // Placing the view that is already there must neither remove it nor wire it again; a second
  // wiring would count one tap twice.
  bar.setLeftBarButtonItem(b);
  EXPECT_TRUE(b->superview());
  b->sendActions(TouchUpInside);
  EXPECT_EQ(taps, 1);  // placed twice, wired once

  // An empty list leaves the items already placed alone.
  bar.styledBar({});
  EXPECT_EQ(bar.leftBarButtonItem(), b);
  // The elements go left, title, right, so the third one becomes the right button.
  bar.styledBar({std::string("Back"), std::string("Settings"), std::string("Save")});
  auto right = std::dynamic_pointer_cast<Button>(bar.rightBarButtonItem());
  ASSERT_TRUE(right);
  EXPECT_EQ(right->currentTitle(), "Save");
  EXPECT_EQ(right->currentTitleColor(), Color::whiteColor());
}

TEST_F(NavigationTest, ATargetAddedAfterTheItemsWiresThemAndReplacesTheOldAction) {
  auto bar = make<VELKNavigationBar>(Rect{0, 0, 320, 64});
  // The items are placed before there is a target, so addTarget must also wire the buttons already
  // in the bar.
  bar->styledBar({VELKNavigationBar::backElement(), std::string("Title")});
  auto back = std::dynamic_pointer_cast<Button>(bar->leftBarButtonItem());
  ASSERT_TRUE(back);
  int first = 0, second = 0;
  bar->addTarget(bar.get(), [&first] { ++first; }, 0);
  back->sendActions(TouchUpInside);
  EXPECT_EQ(first, 1) << "the arrow placed before the target came";
  // Its address serves as a target different from the bar; the value is not used.
  int other = 0;
  bar->addTarget(&other, [&second] { ++second; }, 0);
  // The new action replaces the old one: first stays at 1 although the button fires again.
  back->sendActions(TouchUpInside);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(NavigationTest, StatusTextColourFollowsTheTopScreenClass) {
  auto& table = VELKStatusTextColorUtility::sharedInstance();
  EXPECT_EQ(table.getStatusBarStyleByViewControllerName("VELKRouterInitStartViewController"), 0);
  EXPECT_EQ(table.getStatusBarStyleByViewControllerName("VELKHomeViewController"), 1);
  // A class not in the table gets style 1, the same as a listed one can have. getColorState is
  // what tells the two apart, as it is empty for an unlisted class.
  EXPECT_EQ(table.getStatusBarStyleByViewControllerName("NotInTheTable"), 1);
  EXPECT_FALSE(table.getColorState("NotInTheTable"));

  showRoot(std::make_shared<SampleScreen>("VELKRouterInitStartViewController"));
  EXPECT_EQ(nav->preferredStatusBarStyle(), 0);
  // Pushed without animation, so the new top screen decides the style at once and the clock
  // needn't move.
  nav->pushViewController(std::make_shared<SampleScreen>("VELKHomeViewController"), false);
  EXPECT_EQ(nav->preferredStatusBarStyle(), 1);

  // Turns off the edge swipe as well as the reported state, so the swipe below has to fail.
  nav->setDisabelInteractivePopGestureRecognizer(true);
  EXPECT_FALSE(nav->interactivePopGestureEnabled());
  EXPECT_FALSE(driver.swipeBack());
}

TEST_F(NavigationTest, PlatformBarLookAndColourPictures) {
  // Sets the shared look that platform bars take: a 1 x 1 picture of the bar colour and white
  // titles.
  VELKNavigationController::initialize();
  auto& look = NavigationController::barAppearance();
  ASSERT_TRUE(look.backgroundImage);
  EXPECT_EQ(look.backgroundImage->kind(), Image::Kind::Solid);
  EXPECT_EQ(look.backgroundImage->color(), Color::rgb(46, 107, 190));
  EXPECT_EQ(look.backgroundImage->size(), (Size{1, 1}));
  EXPECT_EQ(look.titleColor, Color::whiteColor());

  auto screen = std::make_shared<SampleScreen>();
  showRoot(screen);
  int taps = 0;
  CustomNavBar::setRightButtonWithTitle(*screen, "Done", [&taps] { ++taps; });
  auto right = std::dynamic_pointer_cast<Button>(screen->navigationItem().rightBarButtonItem);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->frame().height(), 44);
  // 44 is a lower limit for the width, and a longer title may widen the button; the height is
  // fixed.
  EXPECT_GE(right->frame().width(), 44);
  right->sendActions(TouchUpInside);
  EXPECT_EQ(taps, 1);
}

}  // namespace

namespace {

TEST_F(NavigationTest, PlatformBarTitleControlsBackButtonAndTitleView) {
  auto screen = std::make_shared<SampleScreen>();
  showRoot(screen);
  std::vector<int> chosen;
  auto control = CustomNavBar::setTitles(*screen, {"2.4G", "5G"}, 1, [&chosen](int i) { chosen.push_back(i); });
  EXPECT_EQ(screen->navigationItem().titleView, control);
  EXPECT_EQ(control->frame(), Rect(0, 0, 150, 44));
  EXPECT_EQ(control->selectedSegmentIndex(), 1);
  // Added straight to the window with its frame at (0, 0), so window coordinates are also the
  // control's own.
  window->addSubview(control);
  // The two segments share 150 points, 75 apiece, so x = 37 falls in the first. Segment 1 was
  // selected at the start, so the tap is a real change and reports 0.
  driver.tapAt({37, 22});
  EXPECT_EQ(chosen, (std::vector<int>{0}));
  // Index 3 doesn't exist with a single title, so nothing is selected.
  EXPECT_EQ(CustomNavBar::setTitles(*screen, {"a"}, 3, {})->selectedSegmentIndex(), SegmentedControl::kNoSegment);

  CustomNavBar::setBackButtonWithTitle(*screen, "返回");
  EXPECT_EQ(screen->navigationItem().backBarButtonTitle, std::optional<std::string>("返回"));
  auto title = make<Label>(Rect{0, 0, 100, 30});
  CustomNavBar::setNavbarTitleView(*screen, title);
  EXPECT_EQ(screen->navigationItem().titleView, title);
}

TEST_F(NavigationTest, TabBadgesMarkAnItemOrClearIt) {
  auto devices = std::make_shared<SampleScreen>("Devices");
  auto transfers = std::make_shared<SampleScreen>("Transfers");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({devices, transfers});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  driver.settle();
  // A reference, so the checks below see the badges as they change.
  auto& items = tabs->tabBar()->items();

  // Any screen inside the tab bar can reach all its items: here the first screen marks the second
  // one's item. The last argument tells whether to clear the badge (true) or set it (false).
  VELKTabbarBadge::tabbarBadgeAtIndex(*devices, 1, false);
  EXPECT_EQ(items[1].badgeValue, std::optional<std::string>(""));  // a bare mark
  // Valid indexes run from 0 to 1 with two items. Both 2 and -1 are ignored, so item 0 stays
  // without a badge.
  VELKTabbarBadge::tabbarBadgeAtIndex(*devices, 2, false);        // the item count: nothing
  VELKTabbarBadge::tabbarBadgeAtIndex(*devices, -1, false);
  EXPECT_FALSE(items[0].badgeValue);
  VELKTabbarBadge::tabbarBadgeAtIndex(*transfers, 1, true);
  EXPECT_FALSE(items[1].badgeValue);
  // A screen outside any tab bar changes nothing.
  auto alone = std::make_shared<SampleScreen>();
  // Index 0 would be valid in the tab bar above, so it is the screen's lack of one that stops the
  // call.
  VELKTabbarBadge::tabbarBadgeAtIndex(*alone, 0, false);
  EXPECT_FALSE(items[0].badgeValue);
}

}  // namespace
