// The operations of VELKCommonUtility that stand on the view layer's font,
// text and image models.
#include "core/common_utility.h"
#include "platform/view/text.h"

namespace {
// The font families the text model knows, each with its faces.
const std::vector<std::vector<std::string>> kFontFamilies = {
    {"system", "system-bold"},
};
constexpr double kSystemFontSize = 17;
}  // namespace

std::vector<std::string> VELKCommonUtility::getAllSystemFonts() {
  std::vector<std::string> names;
  for (const auto& family : kFontFamilies) names.insert(names.end(), family.begin(), family.end());
  return names;
}

velk::ui::Font VELKCommonUtility::getCurrentFont() { return velk::ui::Font::system(kSystemFontSize); }

velk::ui::Size VELKCommonUtility::getContainingSize(velk::ui::Size size, const velk::ui::Font* withFont,
                                                    std::string_view withText) {
  if (!withFont || withText.empty()) return {0, 0};
  velk::ui::Size needed = velk::ui::text::measure(withText, *withFont, size);
  return {needed.width, needed.height + 5};
}

velk::ui::Image VELKCommonUtility::createImageFromColor(const velk::ui::Color& color, velk::ui::Size withSize) {
  return velk::ui::Image::solid(color, withSize);
}
