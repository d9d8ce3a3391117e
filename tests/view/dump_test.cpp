/*
 * Checks what can be read back from a view tree: the text dump of the window stack, the walk in
 * drawing order, snapshots, and the bookkeeping of layers. The tests build small trees with known
 * frames, settle the driver so that layout, drawing and the appearance of screens are done, and
 * compare the result with literal text or values. The last one puts awkward texts into the tree
 * and uses unescaped() to turn the dumped form back into the text that went in.
 */
#include <gtest/gtest.h>

#include <random>

#include "view_fixture.h"

namespace velk::ui::test {
namespace {

// A screen with one sample of several things the dump has to print. Its numbers, colours and texts
// reappear literally in the expected dump of TheWindowStackDumpIsStable, so the two must be
// changed together.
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
    // The ring is a bare layer without a view. It is added between the bar and the hint, and the
    // dump lists it in just that place, so the order of these calls matters.
    view()->layer().addSublayer(ring);
    auto hint = make<Label>(Rect{0, 500, 320, 20});
    hint->setText("hidden hint");
    // A hidden view is still dumped, with the word "hidden" on its line.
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
  // A second passes with nothing changed. The text must stay identical, so nothing that depends on
  // the clock may enter the dump.
  driver.advance(1);
  EXPECT_EQ(driver.dump(), first);
  // The button's image view is not set up by the screen: the button makes it and centres the 22 x
  // 22 picture in its 40 x 40 frame, (40 - 22) / 2 = 9. It shows the normal picture, while the
  // button's own line names both.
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
  // Takes the key status from the first window, which is why that one is searched for below
  // without the word "key".
  alertWindow->makeKeyAndVisible();
  driver.settle();
  std::string d = driver.dump();
  auto at = [&](const std::string& s) { return d.find(s); };
  ASSERT_NE(at("presented:\n        VELKWebViewController \"VELKWebViewController\" appeared placeholder"), std::string::npos)
      << d;
  // Offsets in the text stand for order: the lower window is printed before the higher one.
  EXPECT_LT(at("Window level=0 ("), at("Window level=1999 key"));
  EXPECT_NE(at("Button (100,300,120,44) text=\"确定\""), std::string::npos);
  // The top-most window takes the press.
  int pressed = 0;
  ok->addTarget(nullptr, [&](Control&) { ++pressed; }, TouchUpInside);
  EXPECT_TRUE(driver.pressButton("确定"));
  EXPECT_EQ(pressed, 1);
  // Removing the key window hands the key status back to the remaining one.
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
    // The filter comes before the clip is dereferenced, so it is read only for the inner view,
    // which lies in a clipping parent. The frame adds up the offsets: (10 + 5, 20 + 5) = (15, 25),
    // and the clip is the parent's own rectangle.
    if (item.view == inner.get())
      seen.push_back(describe(item.frame) + " " + formatNumber(item.opacity) + " " + describe(*item.clip));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"(15,25,10,10) 0.5 (10,20,100,100)"}));
  Image snap = snapshotOf(*outer);
  EXPECT_EQ(snap.size(), (Size{100, 100}));
  EXPECT_TRUE(snap.opaque());
  ASSERT_EQ(snap.content()->size(), 1u);
  // Inside a snapshot, positions count from the snapped view, so the inner view is at (5, 5) and
  // not at (15, 25).
  EXPECT_EQ((*snap.content())[0].rect, (Rect{5, 5, 10, 10}));
  // A view without height gives an empty image.
  EXPECT_FALSE(snapshotOf(*make<View>(Rect{0, 0, 10, 0})));
}

// A view whose own layer is a gradient layer.
class GradientView : public View {
 public:
  // The layer is handed to the base constructor, so the view is built around it from the start and
  // layerAs() can find the gradient type again.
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
  // Taking the layer out also removes it from the search by name. In the dump below only the other
  // shape layer is left, with its tag and the default fill, stroke and width.
  b->removeFromSuperlayer();
  EXPECT_EQ(g->layer().sublayerNamed("lightsLayer"), nullptr);
  window->addSubview(g);
  EXPECT_NE(driver.dump().find("GradientView (0,0,200,100)\n      layer ShapeLayer (0,0,0,0) fill=rgb(0,0,0) "
                               "stroke=rgba(0,0,0,0) width=1 layerTag=1\n"),
            std::string::npos)
      << driver.dump();
}

// A view and a screen that carry a text of their own among their facts.
class FactView : public View {
 public:
  explicit FactView(std::string fact) : View(Rect{0, 0, 10, 10}), fact_(std::move(fact)) {}
  std::string className() const override { return "FactView"; }
  // The text is returned raw; escaping it is left to the dump, which is what the last test relies
  // on.
  std::vector<std::string> dumpFacts() const override { return {"mac=" + fact_}; }

 private:
  std::string fact_;
};

class FactScreen : public ViewController {
 public:
  explicit FactScreen(std::string fact) : fact_(std::move(fact)) {}
  std::string className() const override { return "FactScreen"; }
  std::vector<std::string> dumpFacts() const override { return {"name=" + fact_}; }

 private:
  std::string fact_;
};

// The text of an escape as the dump writes it, read back; nullopt where a
// backslash starts no escape of the dump's.
std::optional<std::string> unescaped(const std::string& s) {
  // One pass from left to right, so an escaped backslash is used up before the letter after it is
  // looked at. The dump's form of a backslash followed by n therefore reads back as those two
  // characters, not as a newline.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // Steps from the backslash to the letter that names the escape; a backslash at the very end
    // has none and is rejected.
    if (++i >= s.size()) return std::nullopt;
    const char c = s[i];
    if (c == '\\' || c == '"') out += c;
    else if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < s.size()) out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)), i += 2;
    else if (c == 'u' && i + 4 < s.size()) {
      const int code = std::stoi(s.substr(i + 1, 4), nullptr, 16);
      // This form is accepted only for the control characters from 0x80 to 0x9f, so an escape of
      // anything else counts as an error.
      if (code < 0x80 || code > 0x9f) return std::nullopt;
      // In UTF-8 these characters are the byte 0xc2 followed by a byte equal to the code: 009b
      // becomes c2 9b.
      out += static_cast<char>(0xc2);
      out += static_cast<char>(code);
      // Leaves i on the last of the four digits; the loop's own step then moves past it.
      i += 4;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Texts of a peer's (a host's name, a MAC, a folder's name) with every
// control character, backslashes and quotes, in a label, a screen's title,
// an identifier and the facts of a view and a screen: each view stays one
// line of the dump with no control character in it, and a label's text
// reads back whole from its escapes.
TEST_F(DumpTest, ControlCharactersInTextsAreWrittenEscaped) {
  // The fixed seed makes the random texts the same on each run, so a failure can be repeated.
  std::mt19937 rng(69);
  // Includes a backslash followed by n, which must not come back as a newline, and c2 a0, which
  // lies just above the range of control characters and may appear unescaped.
  std::vector<std::string> pieces = {"\\", "\"", "\\n", "\xc2\x9b", "\xc2\x85", "\xc2\xa0", "名", "a", " ", "x"};
  // Building the string from a count and a character keeps the zero byte as content; from a plain
  // literal it would come out empty.
  for (int c = 0; c < 0x20; ++c) pieces.push_back(std::string(1, static_cast<char>(c)));
  pieces.push_back("\x7f");
  std::vector<std::string> texts = {"a\nb", "\x1b[31mred\x1b[0m", "tab\there\r\n", "back\\slash \\n", std::string(1, '\0') + "z"};
  for (int n = 0; n < 200; ++n) {
    std::string t;
    // Joins 1 to 12 pieces, since rng() % 12 gives 0 to 11.
    for (int k = 1 + static_cast<int>(rng() % 12); k > 0; --k) t += pieces[rng() % pieces.size()];
    texts.push_back(t);
  }
  auto clean = [](const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
      // for values below 0x20.
      const auto b = static_cast<unsigned char>(line[i]);
      if (b < 0x20 || b == 0x7f) return false;
      // Two-byte control characters need a look at the following byte, so c2 9b is refused while
      // c2 a0 passes.
      if (b == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(line[i + 1]) <= 0x9f)
        return false;
    }
    return true;
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    auto screen = std::make_shared<FactScreen>(text);
    screen->setTitle(text);
    // A new root screen in each round replaces the previous one, so the dump holds the views of
    // the current text only.
    window->setRootViewController(screen);
    auto label = make<Label>(Rect{0, 0, 100, 20});
    label->setText(text);
    label->setAccessibilityIdentifier(text);
    screen->view()->addSubview(label);
    screen->view()->addSubview(std::make_shared<FactView>(text));
    driver.settle();
    const std::string d = driver.dump();
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < d.size(); at = end + 1) {
      end = d.find('\n', at);
      // The last line may lack a newline; it then runs to the end of the text, and the next start
      // lies past the size and ends the loop.
      if (end == std::string::npos) end = d.size();
      lines.push_back(d.substr(at, end - at));
    }
    for (const auto& line : lines) EXPECT_TRUE(clean(line)) << ::testing::PrintToString(line);
    // Picks the line whose first word is the class name. The space added to the name keeps it from
    // matching a longer one that begins the same way; with no match the result is empty.
    auto lineOf = [&](const std::string& className) {
      for (const auto& line : lines)
        if (line.find_first_not_of(' ') == line.find(className + " ")) return line;
      return std::string();
    };
    // Status bar, window, the "screens:" heading, the screen, the "views:" heading, the root view,
    // the label and the fact view make eight. A newline that got through unescaped would raise the
    // count.
    ASSERT_EQ(lines.size(), 8u) << d;
    const std::string labelLine = lineOf("Label"), factLine = lineOf("FactView");
    const auto from = labelLine.find(" text=\"");
    ASSERT_NE(from, std::string::npos) << labelLine;
    // The text may hold quotes of its own, so its end is found by the closing quote together with
    // the font fact that follows; no piece above spells that.
    const auto to = labelLine.find("\" font=", from);
    ASSERT_NE(to, std::string::npos) << labelLine;
    // 7 is the length of the opening marker, from its space to its quote.
    EXPECT_EQ(unescaped(labelLine.substr(from + 7, to - from - 7)), label->text());
    ASSERT_NE(factLine.find(" mac="), std::string::npos) << factLine;
    // The fact comes last on its line, so everything after the 5 characters of the marker belongs
    // to it.
    EXPECT_EQ(unescaped(factLine.substr(factLine.find(" mac=") + 5)), text);
  }
}

}  // namespace
}  // namespace velk::ui::test
