#include <gtest/gtest.h>

#include "view_fixture.h"

namespace velk::ui::test {
namespace {

class LayoutTest : public ViewTest {};

TEST_F(LayoutTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
  struct Case {
    const char* what;
    unsigned mask;
    Rect expected;  // child (20, 30, 60, 40) in a 100 x 100 parent that becomes 200 x 150
  };
  std::vector<Case> cases = {
      {"none", AutoresizingNone, {20, 30, 60, 40}},
      {"width", FlexibleWidth, {20, 30, 160, 40}},
      {"height", FlexibleHeight, {20, 30, 60, 90}},
      {"left margin", FlexibleLeftMargin, {120, 30, 60, 40}},
      {"right margin", FlexibleRightMargin, {20, 30, 60, 40}},
      {"both horizontal margins", FlexibleLeftMargin | FlexibleRightMargin, {70, 30, 60, 40}},
      {"size", FlexibleSize, {20, 30, 160, 90}},
      {"top and bottom margins", FlexibleTopMargin | FlexibleBottomMargin, {20, 30 + 50 * 30.0 / 60, 60, 40}},
      {"width and right margin", FlexibleWidth | FlexibleRightMargin, {20, 30, 60 + 100 * 60.0 / 80, 40}},
  };
  for (auto& c : cases) {
    auto parent = make<View>(Rect{0, 0, 100, 100});
    auto child = make<View>(Rect{20, 30, 60, 40});
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(child->frame(), c.expected) << c.what;
  }
  // The change reaches grandchildren through the resized child, and not when switched off.
  auto parent = make<View>(Rect{0, 0, 100, 100});
  auto child = make<View>(Rect{0, 0, 100, 100});
  auto grandchild = make<View>(Rect{0, 0, 100, 10});
  child->setAutoresizingMask(FlexibleSize);
  grandchild->setAutoresizingMask(FlexibleWidth);
  parent->addSubview(child);
  child->addSubview(grandchild);
  parent->setFrame({0, 0, 300, 100});
  EXPECT_EQ(grandchild->frame().width(), 300);
  parent->setAutoresizesSubviews(false);
  parent->setFrame({0, 0, 100, 100});
  EXPECT_EQ(child->frame().width(), 300);
}

class CountingView : public View {
 public:
  using View::View;
  int layouts = 0;
  void layoutSubviews() override { ++layouts; }
  void draw(DrawContext& ctx, const Rect& rect) override {
    ctx.setStrokeColor(Color::whiteColor().withAlpha(0.5));
    ctx.setLineWidth(0.5);
    ctx.strokeLineSegments({{110, 25}, {110, 45}, {210, 25}, {210, 45}});
  }
};

TEST_F(LayoutTest, LayoutAndDrawingRunOncePerTurnOfTheRunLoop) {
  auto v = make<CountingView>(Rect{0, 0, 320, 70});
  window->addSubview(v);
  driver.settle();
  EXPECT_EQ(v->layouts, 1);
  EXPECT_EQ(v->drawCount(), 1);
  for (int i = 0; i < 5; ++i) {
    v->setNeedsLayout();
    v->setNeedsDisplay();
  }
  EXPECT_EQ(v->layouts, 1);
  driver.settle();
  EXPECT_EQ(v->layouts, 2);
  EXPECT_EQ(v->drawCount(), 2);
  v->setNeedsLayout();
  v->layoutIfNeeded();  // at once
  EXPECT_EQ(v->layouts, 3);
  driver.settle();
  EXPECT_EQ(v->layouts, 3);
  // A size change lays out again; the drawn list is kept for readers.
  v->setFrame({0, 0, 320, 80});
  driver.settle();
  EXPECT_EQ(v->layouts, 4);
  ASSERT_EQ(v->displayList().size(), 1u);
  EXPECT_EQ(v->displayList()[0].describe(), "segments (110,25) (110,45) (210,25) (210,45) rgba(255,255,255,0.5) w0.5");
}

// A view that keeps one of its subviews in front on every layout (as the
// screens keep their bars over their content) is laid out once a turn: a
// view already in front (or at the back) stays where it is.
TEST_F(LayoutTest, KeepingASubviewInFrontDoesNotLayOutAgain) {
  struct FrontKeeper : CountingView {
    using CountingView::CountingView;
    std::shared_ptr<View> bar, content;
    void layoutSubviews() override {
      CountingView::layoutSubviews();
      bringSubviewToFront(bar);
      sendSubviewToBack(content);
    }
  };
  auto v = make<FrontKeeper>(Rect{0, 0, 320, 70});
  v->content = make<View>(Rect{0, 0, 320, 70});
  v->bar = make<View>(Rect{0, 0, 320, 20});
  v->addSubview(v->content);
  v->addSubview(v->bar);
  window->addSubview(v);
  driver.settle();
  EXPECT_EQ(v->layouts, 1);
  v->setNeedsLayout();
  driver.settle();
  EXPECT_EQ(v->layouts, 2);
  // A new subview over the bar: the layout moves the bar back in front,
  // which lays out once more, and then the order holds.
  v->addSubview(make<View>(Rect{0, 0, 10, 10}));
  driver.settle();
  EXPECT_EQ(v->layouts, 4);
  EXPECT_EQ(v->subviews().back(), v->bar);
  EXPECT_EQ(v->subviews().front(), v->content);
}

TEST_F(LayoutTest, ControllerHearsAroundItsViewsLayout) {
  struct Screen : ViewController {
    std::vector<std::string> calls;
    void viewWillLayoutSubviews() override { calls.push_back("will"); }
    void viewDidLayoutSubviews() override { calls.push_back("did"); }
  };
  auto s = std::make_shared<Screen>();
  window->setRootViewController(s);
  driver.settle();
  EXPECT_EQ(s->calls, (std::vector<std::string>{"will", "did"}));
}

TEST_F(LayoutTest, TagSearchTestsEachViewBeforeItsSubviewsAndTreeOrderIsKept) {
  auto root = make<View>();
  auto a = make<View>(), a1 = make<View>(), b = make<View>();
  a1->setTag(7);
  b->setTag(7);
  root->addSubview(a);
  a->addSubview(a1);
  root->addSubview(b);
  EXPECT_EQ(root->viewWithTag(7), a1);  // depth first: a's subtree before b
  b->setTag(0);
  root->setTag(7);
  EXPECT_EQ(root->viewWithTag(7), root);

  auto c = make<View>();
  root->insertSubview(c, 0);
  root->insertSubviewAbove(a1, b);  // moves a1 from a to root
  root->sendSubviewToBack(b);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a, a1}));
  EXPECT_EQ(a1->superview(), root);
  EXPECT_TRUE(a->subviews().empty());
  std::vector<const Layer*> layers;
  for (auto& l : root->layer().sublayers()) layers.push_back(l.get());
  EXPECT_EQ(layers, (std::vector<const Layer*>{&b->layer(), &c->layer(), &a->layer(), &a1->layer()}));
  root->addSubview(root);  // a view cannot hold itself or an ancestor
  a->addSubview(root);
  EXPECT_EQ(root->superview(), nullptr);
}

// A view whose layout gives its child its own width.
class Stretching : public CountingView {
 public:
  using CountingView::CountingView;
  std::shared_ptr<CountingView> child;
  void layoutSubviews() override {
    CountingView::layoutSubviews();
    if (child) child->setFrame({0, 0, size().width, 10});
  }
};

TEST_F(LayoutTest, APassGoesDownOnlyTheBranchesWhereAViewAskedAndMissesNone) {
  auto a = make<CountingView>(Rect{0, 0, 100, 100});
  auto b = make<CountingView>(Rect{0, 100, 100, 100});
  auto deep = make<CountingView>(Rect{0, 0, 50, 50});
  window->addSubview(a);
  window->addSubview(b);
  a->addSubview(deep);
  driver.settle();
  EXPECT_EQ(a->layouts + b->layouts + deep->layouts, 3);
  deep->setNeedsLayout();
  driver.settle();
  EXPECT_EQ(deep->layouts, 2);
  EXPECT_EQ(a->layouts, 1);
  EXPECT_EQ(b->layouts, 1);
  // A branch built apart and then attached is laid out whole.
  auto branch = make<CountingView>(Rect{0, 0, 20, 20});
  auto leaf = make<CountingView>(Rect{0, 0, 10, 10});
  branch->addSubview(leaf);
  b->addSubview(branch);
  driver.settle();
  EXPECT_EQ(branch->layouts, 1);
  EXPECT_EQ(leaf->layouts, 1);
  // A child that its parent's layout resizes is laid out in the same pass.
  auto parent = make<Stretching>(Rect{0, 200, 100, 50});
  parent->child = make<CountingView>(Rect{0, 0, 100, 10});
  parent->addSubview(parent->child);
  window->addSubview(parent);
  driver.settle();
  EXPECT_EQ(parent->child->layouts, 1);
  parent->setFrame({0, 200, 300, 50});
  View::runUpdatePass();
  EXPECT_EQ(parent->layouts, 2);
  EXPECT_EQ(parent->child->frame().width(), 300);
  EXPECT_EQ(parent->child->layouts, 2);
}

// Subviews built in a constructor, before the view is held by a shared pointer.
class Composite : public View {
 public:
  Composite() : View(Rect{0, 0, 200, 40}) {
    label = std::make_shared<Label>(Rect{10, 10, 100, 20});
    label->setText("inside");
    addSubview(label);
  }
  std::shared_ptr<Label> label;
};

TEST_F(LayoutTest, SubviewsAddedInAConstructorJoinTheTree) {
  auto c = make<Composite>();
  EXPECT_EQ(c->label->superview(), c);
  window->addSubview(c);
  driver.settle();
  EXPECT_EQ(c->label->window(), window);
  EXPECT_EQ(c->label->drawCount(), 1);
  EXPECT_EQ(c->label->frameInWindow(), (Rect{10, 10, 100, 20}));
  std::weak_ptr<Label> weakLabel = c->label;
  c->removeFromSuperview();
  c.reset();
  EXPECT_TRUE(weakLabel.expired());
}

TEST_F(LayoutTest, LabelsAndImageViewsSizeThemselves) {
  auto label = make<Label>();
  label->setFont(Font::system(20));
  label->setText("Hello 路由器");
  label->sizeToFit();
  // "Hello " 50.3 (its letters' own widths) + 3 wide (20 each), rounded up; one line of 24.
  EXPECT_EQ(label->size(), (Size{111, 24}));
  label->setNumberOfLines(0);
  EXPECT_EQ(label->sizeThatFits({70, 0}), (Size{60, 48}));  // "Hello" / "路由器"
  auto image = make<ImageView>(Image::named("settings_arrows"));
  EXPECT_EQ(image->frame(), (Rect{0, 0, 8, 13}));
  auto missing = make<ImageView>(Image::named("no_such_picture"));
  EXPECT_EQ(missing->size(), (Size{0, 0}));
  EXPECT_FALSE(missing->image());
  EXPECT_EQ(missing->image().describe(), "missing(no_such_picture)");
}

}  // namespace
}  // namespace velk::ui::test
