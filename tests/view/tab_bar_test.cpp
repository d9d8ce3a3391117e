/*
 * Checks a controller with two tabs: views load on first selection, a tap on the bar switches
 * screens with ordered appearance calls, and indexes beyond the tabs change nothing.
 */
#include <gtest/gtest.h>

#include "platform/view/tab_bar.h"
#include "view_fixture.h"

namespace velk::ui::test {
namespace {

using TabBarTest = ViewTest;

TEST_F(TabBarTest, TabsSwitchScreensWithTheirAppearanceCallsAndKeepBadges) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto a = std::make_shared<LoggingScreen>("a", log);
  auto b = std::make_shared<LoggingScreen>("b", log);
  a->setTitle("设备");
  b->setTitle("传输");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({a, b});
  window->setRootViewController(tabs);
  driver.settle();
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(b->isViewLoaded());
  EXPECT_EQ(tabBarControllerOf(*b), tabs);
  EXPECT_EQ(tabs->tabBar()->items()[1].title, "传输");

  log->clear();
  // Two tabs share the 320 width, so x 240 falls in the second one, 160 to 320.
  ASSERT_TRUE(driver.tapAt({240, 568 - 20}));
  EXPECT_EQ(tabs->selectedIndex(), 1);
  // The old screen finishes disappearing before the new one even loads its view.
  EXPECT_EQ(*log, (std::vector<std::string>{"a.willDisappear", "a.didDisappear", "b.load", "b.willAppear",
                                            "b.didAppear"}));
  EXPECT_EQ(b->view()->frame(), (Rect{0, 0, 320, 568 - TabBar::kHeight}));

  tabs->tabBar()->setBadgeValue(1, "");
  // Valid indexes are 0 and 1, so 5 here and 7 below are out of range.
  tabs->tabBar()->setBadgeValue(5, "9");
  EXPECT_EQ(tabs->tabBar()->items()[1].badgeValue, std::optional<std::string>(""));
  EXPECT_NE(driver.dump().find("badge1=\"\""), std::string::npos);
  tabs->setSelectedIndex(7);
  EXPECT_EQ(tabs->selectedIndex(), 1);
}

}  // namespace
}  // namespace velk::ui::test
