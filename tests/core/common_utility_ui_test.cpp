/*
 * Compares text sizing, fonts and colour images from VELKCommonUtility with what the view layer
 * itself reports.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/common_utility.h"
#include "platform/view/text.h"

namespace {

using velk::ui::Font;
using velk::ui::Size;

TEST(CommonUtilityUi, ContainingSizeIsTheMeasuredTextPlusFivePoints) {
  Font font = Font::system(14);
  Size box{100, 1000};
  Size measured = velk::ui::text::measure("路由器管理 router settings", font, box);
  Size got = VELKCommonUtility::getContainingSize(box, &font, "路由器管理 router settings");
  EXPECT_DOUBLE_EQ(got.width, measured.width);
  // The five extra points go to the height only; the width stays as measured and within the box.
  EXPECT_DOUBLE_EQ(got.height, measured.height + 5);
  EXPECT_LE(got.width, 100);

  // Without a font or text the size is zero, and the five points are not added either.
  EXPECT_EQ(VELKCommonUtility::getContainingSize(box, nullptr, "text"), (Size{0, 0}));
  EXPECT_EQ(VELKCommonUtility::getContainingSize(box, &font, ""), (Size{0, 0}));
}

TEST(CommonUtilityUi, FontsAndColourImages) {
  EXPECT_EQ(VELKCommonUtility::getCurrentFont(), Font::system(17));
  auto fonts = VELKCommonUtility::getAllSystemFonts();
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "system"), fonts.end());

  auto image = VELKCommonUtility::createImageFromColor(velk::ui::Color::fromHexValue(0x3296fa), Size{20, 10});
  // The requested size comes back unchanged, at scale 1 whatever the screen's scale.
  EXPECT_EQ(image.size(), (Size{20, 10}));
  EXPECT_DOUBLE_EQ(image.scale(), 1);
}

}  // namespace
