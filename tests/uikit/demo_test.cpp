#include <gtest/gtest.h>

#include "platform/view/render.h"
#include "uikit/demo.h"
#include "uikit_fixture.h"

using velk::uikit::test::UIKitTest;

namespace {

class DemoTest : public UIKitTest {};

TEST_F(DemoTest, SceneHasBarToastPopupAndAlert) {
  auto scene = velk::uikit::buildDemoScene();
  EXPECT_TRUE(scene.toast->isOnScreen());
  EXPECT_TRUE(scene.popup->contentView()->isOnScreen());
  EXPECT_TRUE(scene.alert && scene.alert->isVisible());
  std::string dump = velk::ui::dumpApplication();
  for (const char* part : {"VELKNavigationBar", "Saved", "Pop-up container", "Turn Wi-Fi off?", "VELKHUD"})
    EXPECT_NE(dump.find(part), std::string::npos) << part;
}

}  // namespace
