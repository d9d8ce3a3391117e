// The update progress display on the view layer, and its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "cloud_query/update_progress_hud.h"
#include "platform/device.h"
#include "platform/render/png.h"
#include "platform/render/svg.h"
#include "platform/view/application.h"
#include "support/loop_fixture.h"

namespace velk::test {
namespace {

using ui::Application;

// Drives the update progress panel and its spinner on a virtual clock, so delays, ticks and fades
// move on when a test advances the loop. The fixture resets the application and makes a key
// window, and the panel attaches itself to that window when shown. The tests then read frames,
// subviews and animation state, and one of them also renders the screen to a picture. Calls from
// another thread take effect once the main loop is drained.
class ProgressHudTest : public VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    // The device is chosen before the window is made, because the window gets no frame here and
    // the layout test expects it to measure 320 x 568.
    setCurrentDevice(deviceProfile("320x568"));
    Application::shared().reset();
    window = std::make_shared<ui::Window>();
    window->setBackgroundColor(ui::Color::whiteColor());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    Application::shared().reset();
    window.reset();
    VirtualClockTest::TearDown();
  }
  // Every picture the view and its subviews show (a missing one is a fault).
  static void collectImages(ui::View& view, std::vector<ui::Image>& out) {
    for (const auto& i : view.shownImages()) out.push_back(i);
    for (const auto& s : view.subviews()) collectImages(*s, out);
  }
  std::shared_ptr<ui::Window> window;
};

TEST_F(ProgressHudTest, PanelIsLaidOutOnTheWindowAndDrawn) {
  auto hud = std::make_shared<UpdateProgressHud_V5>();
  hud->setText("正在更新");
  hud->setDetailText("设备识别库 2.4.0");
  hud->progressView()->setProgress(0.4);
  hud->show(false);
  hud->show(false);  // added once, the spinner started once
  ui::View::runUpdatePass();
  ASSERT_EQ(window, hud->superview());
  EXPECT_EQ(1, std::count(window->subviews().begin(), window->subviews().end(), hud));
  EXPECT_TRUE(hud->indicator()->isAnimating());

  // (320 - 280) / 2 = 20 and (568 - 140) / 2 = 214. The bar is centred in the panel the same way:
  // (280 - 160) / 2 = 60.
  EXPECT_EQ((ui::Rect{20, 214, 280, 140}), hud->frame());  // centred on the 320 x 568 window
  EXPECT_EQ((ui::Rect{60, 100, 160, 9}), hud->progressView()->frame());
  EXPECT_EQ((ui::Size{37, 37}), hud->indicator()->size());  // the ring's size
  EXPECT_EQ((ui::Point{140, 40}), hud->indicator()->center());
  ASSERT_TRUE(hud->textLabel());
  EXPECT_EQ(70, hud->textLabel()->frame().origin.y);
  EXPECT_DOUBLE_EQ(140, hud->textLabel()->center().x);
  EXPECT_EQ(100, hud->detailTextLabel()->frame().origin.y);
  EXPECT_TRUE(hud->textLabel()->font().bold);
  EXPECT_EQ(20, hud->textLabel()->font().size);
  EXPECT_EQ(11, hud->detailTextLabel()->font().size);
  EXPECT_EQ(hud->subviews().front()->className(), "ImageView");  // the background is behind everything

  std::vector<ui::Image> images;
  collectImages(*hud, images);
  // Guards the loop below, which would pass without checking anything if no picture had been
  // collected.
  ASSERT_GE(images.size(), 3u);
  for (const auto& image : images) EXPECT_NE(ui::Image::Kind::Missing, image.kind()) << image.describe();

  loop().advance(0.2);
  ui::View::runUpdatePass();
  const std::string svg = ui::renderScreenSvg();
  EXPECT_NE(std::string::npos, svg.find("正在更新"));
  const std::filesystem::path dir = VELK_PICTURES_DIR;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "update-progress.svg") << svg;
  // The PNG is written only where the converter is installed, so the test also passes without it.
  if (ui::findRsvgConvert()) {
    EXPECT_TRUE(ui::writePng(svg, dir / "update-progress.png"));
  }
}

TEST_F(ProgressHudTest, SpinnerSteps) {
  auto spinner = std::make_shared<ActivityIndicator>(ui::Rect{5, 6, 0, 0});
  ui::View::runUpdatePass();
  EXPECT_EQ((ui::Rect{5, 6, 37, 37}), spinner->frame());  // keeps its origin
  // Slow: 0, 5, 10 ... past 36 without starting again.
  for (int i = 0; i < 8; ++i) spinner->timerMethod(0.1);
  // Each call with the interval 0.1 adds 5, so eight calls give 40.
  EXPECT_EQ(40, spinner->steps());
  // Fast: from 0 up to 35, then 0 again.
  auto fast = std::make_shared<ActivityIndicator>();
  for (int i = 0; i < 35; ++i) fast->timerMethod(0.01);
  // Each call with the interval 0.01 adds 1; the 36th call goes back to 0 instead of reaching 36.
  EXPECT_EQ(35, fast->steps());
  fast->timerMethod(0.01);
  EXPECT_EQ(0, fast->steps());

  fast->startLowAnimating();
  loop().advance(0.35);
  // Three ticks of 0.1 s fit into 0.35 s, and each adds 5 to the 0 left by the last call.
  EXPECT_EQ(15, fast->steps());
  fast->stopAnimating();
  EXPECT_FALSE(fast->isAnimating());
  // A further second without a step shows that the timer itself has stopped, not just the flag.
  loop().advance(1);
  EXPECT_EQ(15, fast->steps());
}

TEST_F(ProgressHudTest, AutoDismissHidesAfterTheDelayAndTheFade) {
  auto hud = std::make_shared<UpdateProgressHud_V5>();
  // Switched off beforehand, so that the check at the end can show that the panel's departure
  // switches it on again.
  window->setUserInteractionEnabled(false);
  hud->show(true, 2);
  loop().advance(2.4);
  EXPECT_EQ(window, hud->superview());
  EXPECT_EQ(1, hud->alpha());
  loop().advance(0.2);  // 2.5 s: the fade-out begins
  EXPECT_FALSE(hud->indicator()->isAnimating());
  // The alpha reads 0 as soon as the fade starts, so it cannot tell whether the fade is over; the
  // superview can.
  EXPECT_EQ(0, hud->alpha());
  EXPECT_EQ(window, hud->superview());  // until the fade ends
  loop().advance(0.6);
  EXPECT_FALSE(hud->superview());
  EXPECT_TRUE(window->isUserInteractionEnabled());

  // From another thread the calls hop to the main thread.
  auto other = std::make_shared<UpdateProgressHud_V5>();
  std::thread([other] {
    other->setText("off the main thread");
    other->show(false);
  }).join();
  // The thread has been joined, so both calls are already waiting, but neither has run yet.
  EXPECT_FALSE(other->textLabel());
  loop().drain();
  ASSERT_TRUE(other->textLabel());
  EXPECT_EQ("off the main thread", other->textLabel()->text());
  EXPECT_EQ(window, other->superview());
  other->hide(false);
  EXPECT_FALSE(other->superview());
}

}  // namespace
}  // namespace velk::test
