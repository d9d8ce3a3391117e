#include <gtest/gtest.h>

#include "view_fixture.h"

namespace velk::ui::test {
namespace {

class TitledScreen : public ViewController {
 public:
  std::string className() const override { return "VELKDemoViewController"; }
  void viewDidLoad() override {
    setTitle("Demo");
    view()->setBackgroundColor(Color::rgb(241, 241, 241));
    auto bar = make<View>(Rect{0, 0, 320, 64});
    bar->setBackgroundColor(Color::rgb(46, 107, 190));
    bar->setTag(100);
    auto back = make<Button>(Rect{2, 22, 40, 40});
    back->setImage(Image::named("topbar_ic_back"));
    back->setImage(Image::named("topbar_ic_back_pre"), StateHighlighted);
    bar->addSubview(back);
    auto title = make<Label>(Rect{110, 30, 100, 22});
    title->setText("设置");
    title->setFont(Font::boldSystem(18));
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::Center);
    bar->addSubview(title);
    view()->addSubview(bar);
    auto ring = std::make_shared<ShapeLayer>();
    ring->frame = {10, 80, 40, 40};
    ring->path = Path::arc({20, 20}, 18, 0, 3.14, true);
    ring->fillColor = Color::clear();
    ring->strokeColor = Color::rgb(66, 139, 239);
    ring->lineWidth = 2;
    view()->layer().addSublayer(ring);
    auto hint = make<Label>(Rect{0, 500, 320, 20});
    hint->setText("hidden hint");
    hint->setHidden(true);
    hint->layer().cornerRadius = 5;
    view()->addSubview(hint);
  }
};

class DumpTest : public ViewTest {};

TEST_F(DumpTest, TheWindowStackDumpIsStable) {
  auto nav = std::make_shared<NavigationController>(std::make_shared<TitledScreen>());
  window->setRootViewController(nav);
  driver.settle();
  std::string first = driver.dump();
  driver.advance(1);
  EXPECT_EQ(driver.dump(), first);
  EXPECT_EQ(first,
            "statusBar shown style=0\n"
            "Window level=0 key (0,0,320,568)\n"
            "  screens:\n"
            "    NavigationController appeared\n"
            "      VELKDemoViewController \"Demo\" appeared\n"
            "  views:\n"
            "    View (0,0,320,568) bg=rgb(255,255,255)\n"
            "      View (0,0,320,568) bg=rgb(241,241,241)\n"
            "        View #100 (0,0,320,64) bg=rgb(46,107,190)\n"
            "          Button (2,22,40,40) image=topbar_ic_back image=topbar_ic_back_pre\n"
            "            ImageView (9,9,22,22) image=topbar_ic_back drawn=1\n"
            "          Label (110,30,100,22) text=\"设置\" font=bold 18 color=rgb(255,255,255) align=center drawn=1\n"
            "        layer ShapeLayer (10,80,40,40) fill=rgba(0,0,0,0) stroke=rgb(66,139,239) width=2 "
            "path=[A 20,20 r18 0..3.14 cw]\n"
            "        Label (0,500,320,20) hidden text=\"hidden hint\" font=system 17 color=rgb(0,0,0) radius=5 drawn=1\n");
}

TEST_F(DumpTest, PresentedScreensAndHigherWindowsFollowInOrder) {
  auto home = std::make_shared<TitledScreen>();
  window->setRootViewController(home);
  home->presentViewController(makeScreen("VELKWebViewController"), false);
  auto alertWindow = std::make_shared<Window>();
  alertWindow->setWindowLevel(1999);
  auto ok = make<Button>(Rect{100, 300, 120, 44});
  ok->setTitle("确定");
  alertWindow->addSubview(ok);
  alertWindow->makeKeyAndVisible();
  driver.settle();
  std::string d = driver.dump();
  auto at = [&](const std::string& s) { return d.find(s); };
  ASSERT_NE(at("presented:\n        VELKWebViewController \"VELKWebViewController\" appeared placeholder"), std::string::npos)
      << d;
  EXPECT_LT(at("Window level=0 ("), at("Window level=1999 key"));
  EXPECT_NE(at("Button (100,300,120,44) text=\"确定\""), std::string::npos);
  // The top-most window takes the press.
  int pressed = 0;
  ok->addTarget(nullptr, [&](Control&) { ++pressed; }, TouchUpInside);
  EXPECT_TRUE(driver.pressButton("确定"));
  EXPECT_EQ(pressed, 1);
  Application::shared().removeWindow(alertWindow.get());
  EXPECT_EQ(Application::shared().keyWindow(), window);
}

TEST_F(DumpTest, DrawingOrderWalkGivesAbsoluteFramesAndSnapshotsFreezeIt) {
  auto outer = make<View>(Rect{10, 20, 100, 100});
  outer->setClipsToBounds(true);
  auto inner = make<View>(Rect{5, 5, 10, 10});
  inner->setBackgroundColor(Color::red());
  inner->setAlpha(0.5);
  outer->addSubview(inner);
  window->addSubview(outer);
  std::vector<std::string> seen;
  walkDrawingOrder(*window, [&](const RenderItem& item) {
    if (item.view == inner.get())
      seen.push_back(describe(item.frame) + " " + formatNumber(item.opacity) + " " + describe(*item.clip));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"(15,25,10,10) 0.5 (10,20,100,100)"}));
  Image snap = snapshotOf(*outer);
  EXPECT_EQ(snap.size(), (Size{100, 100}));
  EXPECT_TRUE(snap.opaque());
  ASSERT_EQ(snap.content()->size(), 1u);
  EXPECT_EQ((*snap.content())[0].rect, (Rect{5, 5, 10, 10}));
  EXPECT_FALSE(snapshotOf(*make<View>(Rect{0, 0, 10, 0})));
}

// A view whose own layer is a gradient layer.
class GradientView : public View {
 public:
  GradientView() : View(std::make_shared<GradientLayer>(), Rect{0, 0, 200, 100}) {}
  std::string className() const override { return "GradientView"; }
};

TEST_F(DumpTest, LayerRecordsKeepTheirTreeNamesAndMasks) {
  auto g = make<GradientView>();
  ASSERT_NE(g->layerAs<GradientLayer>(), nullptr);
  g->layerAs<GradientLayer>()->colors = {Color::whiteColor(), Color::rgb(241, 241, 241)};
  EXPECT_EQ(g->layer().view(), g.get());
  auto a = std::make_shared<ShapeLayer>(), b = std::make_shared<ShapeLayer>();
  a->tag = 1;
  b->name = "lightsLayer";
  g->layer().addSublayer(a);
  g->layer().addSublayer(b);
  g->layer().addSublayer(a);  // already there: moves to the top
  EXPECT_EQ(g->layer().sublayers(), (std::vector<std::shared_ptr<Layer>>{b, a}));
  EXPECT_EQ(g->layer().sublayerNamed("lightsLayer"), b);
  auto mask = std::make_shared<Layer>();
  mask->frame = {25, 0, 50, 100};
  b->setMask(mask);
  b->removeFromSuperlayer();
  EXPECT_EQ(g->layer().sublayerNamed("lightsLayer"), nullptr);
  window->addSubview(g);
  EXPECT_NE(driver.dump().find("GradientView (0,0,200,100)\n      layer ShapeLayer (0,0,0,0) fill=rgb(0,0,0) "
                               "stroke=rgba(0,0,0,0) width=1 layerTag=1\n"),
            std::string::npos)
      << driver.dump();
}

}  // namespace
}  // namespace velk::ui::test
