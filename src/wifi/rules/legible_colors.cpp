#include "wifi/rules/legible_colors.h"

#include <algorithm>
#include <cmath>

namespace velk::wifi_rules {

namespace {

double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const velk::ui::Color& c) {
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

velk::ui::Color scaled(const velk::ui::Color& c, double factor) {
  return {c.r * factor, c.g * factor, c.b * factor, c.a};
}

}  // namespace

double contrastRatio(const velk::ui::Color& a, const velk::ui::Color& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

velk::ui::Color darkenedAgainst(const velk::ui::Color& color, const velk::ui::Color& other) {
  if (contrastRatio(color, other) >= kMinimumContrast) return color;
  // The contrast grows as the colour darkens: find the largest factor that keeps it.
  double low = 0, high = 1;
  for (int i = 0; i < 30; ++i) {
    const double mid = (low + high) / 2;
    (contrastRatio(scaled(color, mid), other) >= kMinimumContrast ? low : high) = mid;
  }
  // Rounded down to whole 0-255 steps, so the drawn colour keeps the ratio too.
  auto step = [&](double c) { return std::floor(c * low * 255) / 255; };
  return {step(color.r), step(color.g), step(color.b), color.a};
}

}  // namespace velk::wifi_rules
