// The readability check that the screens' tests use: it reads the drawn
// picture, so it is tried here on a small screen of known colours.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/pictures/contrast.h"
#include "uikit_fixture.h"

namespace velk::uikit::test {
namespace {

using namespace velk::ui;

// Builds one screen of labels whose colour, alpha and background are known and compares the texts
// reported by the contrast check with the table rows marked faulty. Each row becomes a label on
// the white page or on the blue panel. The screen is settled before the check reads it, and both
// name lists are sorted, so the order of the report does not matter.
class ContrastCheckTest : public UIKitTest {};

TEST_F(ContrastCheckTest, FaintInvisibleAndFadedTextIsFoundAndCoveredTextIsLeftOut) {
  auto root = std::make_shared<ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto page = root->view();
  page->setBackgroundColor(Color::whiteColor());
  auto panel = make<View>(Rect{0, 300, 320, 200});
  panel->setBackgroundColor(Color::rgb(46, 107, 190));
  page->addSubview(panel);
  struct Case {
    const char* text;
    Color color;
    double alpha;
    bool onPanel;
    bool faulty;
  };
  const Case cases[] = {
      {"深灰在白上", Color::rgb(68, 68, 68), 1, false, false},
      {"浅灰在白上", Color::rgb(153, 153, 153), 1, false, true},   // 2.85:1
      {"白在白上", Color::whiteColor(), 1, false, true},           // invisible
      {"淡出的深灰", Color::rgb(68, 68, 68), 0.3, false, true},     // faded with its view
      {"白在蓝上", Color::whiteColor(), 1, true, false},           // 5.3:1
      {"深灰在蓝上", Color::rgb(51, 51, 51), 1, true, true},        // 2.4:1
  };
  double pageY = 20, panelY = 20;
  for (const auto& c : cases) {
    // The reference advances just the column the label goes into: page labels land at 20, 60, 100
    // and 140, panel labels at 20 and 60 within the panel.
    double& y = c.onPanel ? panelY : pageY;
    auto label = make<Label>(Rect{20, y, 280, 24});
    label->setText(c.text);
    label->setTextColor(c.color);
    label->setAlpha(c.alpha);
    (c.onPanel ? panel : page)->addSubview(label);
    y += 40;
  }
  // A faint label under an opaque view is not seen: it is left out.
  auto hidden = make<Label>(Rect{20, 520, 280, 24});
  hidden->setText("被盖住的浅灰");
  hidden->setTextColor(Color::rgb(200, 200, 200));
  page->addSubview(hidden);
  // The cover spans 510 to 560 and the label 520 to 544. It is added after the label and so lies
  // in front of it.
  auto cover = make<View>(Rect{0, 510, 320, 50});
  cover->setBackgroundColor(Color::rgb(241, 241, 241));
  page->addSubview(cover);
  driver.settle();

  auto faults = velk::test::lowContrastTexts(*page);
  std::vector<std::string> found;
  for (const auto& f : faults) found.push_back(f.text);
  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.faulty) expected.push_back(c.text);
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  for (const auto& f : faults) {
    // Grey 153 has a luminance near 0.319, so against white the ratio is 1.05 / 0.369, about 2.85.
    if (f.text == "浅灰在白上") {
      EXPECT_NEAR(f.ratio, 2.85, 0.02) << f.describe();
    }
  }
  EXPECT_FALSE(velk::test::readableTexts(*page));
}

}  // namespace
}  // namespace velk::uikit::test
