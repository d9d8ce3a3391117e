/*
 * Turns speeds and byte counts into the angles, texts, chart coordinates and verdicts that the
 * speed test screens show. The functions work from their arguments alone; the only lasting data
 * are constant tables. Speeds are in KB/s: the bandwidth and percentile texts turn them into whole
 * kilobits first, while the unit texts switch to MB/s above 1024. Samples travel as strings, with
 * "-1" marking a failed poll.
 */
#include "diagnosis/rules/speed_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velk::speed {

namespace {

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

double value(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The range is tested before the cast, because casting a double that does not fit into int64 is
// undefined. The negated test also catches NaN, which gives 0; 100 KB/s gives 800.
std::int64_t kbits(double speedKBps) {
  const double k = speedKBps * 8;
  if (!(k > -9e18 && k < 9e18)) return k > 0 ? INT64_MAX : 0;
  return static_cast<std::int64_t>(k);
}

}  // namespace

float caculateDegreeOff(float v) {
  struct Band {
    float upTo, base, from, width;
  };
  // Each row holds the band's upper speed, the angle at its start, the speed at its start and its
  // width. Rows must stay in ascending order, as the first match wins.
  static const Band bands[] = {{64, 24, 32, 32},       {128, 48, 64, 64},        {256, 72, 128, 128},
                               {512, 96, 256, 256},    {1024, 120, 512, 512},    {3072, 144, 1024, 2048},
                               {5120, 168, 3072, 2048}, {10250, 192, 5120, 5120}};
  // The slope 0.75 reaches 24 degrees at 32 KB/s, exactly where the first row begins.
  if (v <= 32) return 0.75f * v;
  for (const auto& b : bands) {
    // For 96 KB/s the row ending at 128 applies: 48 + (96 - 64) / 64 * 24 = 60 degrees.
    if (v <= b.upTo) return b.base + (v - b.from) / b.width * 24;
  }
  return 216;
}

std::string twoPlaces(double v) { return format("%.2f", v); }

std::string getBand(double speedKBps) {
  const std::int64_t k = kbits(speedKBps);
  if (k <= 512) return "512K的带宽";
  if (k <= 1024) return "1M的带宽";
  if (k <= 2048) return "2M的带宽";
  if (k <= 4096) return "4M的带宽";
  if (k <= 10240) return "10M带宽";
  // Whole megabits, rounded down, and the next one: 2500 KB/s is 20000 kbit, so the text is
  // "19~20M带宽".
  return std::to_string(k / 1024) + "~" + std::to_string(k / 1024 + 1) + "M带宽";
}

std::string getRate(double speedKBps) {
  const std::int64_t k = kbits(speedKBps);
  if (k <= 512) return "1%";
  if (k <= 1024) return "25%";
  if (k <= 2048) return "45%";
  if (k <= 4096) return "76%";
  if (k <= 10240) return "95%";
  if (k <= 30720) return "96%";
  if (k <= 40960) return "97%";
  if (k <= 51200) return "98%";
  return "99%";
}

std::string resultOneText(double averageKBps) { return "您家的网络相当于" + getBand(averageKBps); }
std::string resultTwoText(double maxKBps) { return "击败了全国" + getRate(maxKBps) + "的网友"; }

std::string maxSpeedText(double m) {
  return m <= 1024 ? format("最高: %.1fKB/s", m) : format("最高: %.1fMB/s", m / 1024);
}

std::string averageUnit(double a) { return a <= 1024 ? "KB/s" : "MB/s"; }
std::string averageNumber(double a) { return format("%.1f", a <= 1024 ? a : a / 1024); }

LiveFigure liveFigure(const std::string& testingSpeed) {
  const double v = value(testingSpeed);
  // Up to 1024 the text is passed through as it came, so "10" is not reformatted; "1536" becomes
  // "1.50" with MB/s.
  if (v <= 1024) return {testingSpeed, "KB/s"};
  return {format("%.2f", v / 1024), "MB/s"};
}

std::vector<std::string> finishedSamples(const std::vector<std::string>& samples) {
  std::vector<std::string> kept;
  for (const auto& s : samples) {
    if (s != "-1") kept.push_back(s);
  }
  // Must come before the padding below, since back() on an empty vector is undefined.
  if (kept.empty()) return kept;
  if (kept.size() >= 10) return {kept.end() - 10, kept.end()};
  while (kept.size() < 10) kept.push_back(kept.back());
  return kept;
}

std::vector<ChartPoint> chartPoints(const std::vector<ChartValue>& values, double w, double h, double leftMargin,
                                    double topMargin) {
  std::vector<ChartPoint> out;
  if (values.empty()) return out;
  double minX = values[0].xValue, maxX = minX, minY = values[0].yValue, maxY = minY;
  for (const auto& v : values) {
    minX = std::min(minX, v.xValue);
    maxX = std::max(maxX, v.xValue);
    minY = std::min(minY, v.yValue);
    maxY = std::max(maxY, v.yValue);
  }
  // A single value a becomes the range 0.5a to 1.5a, which puts it halfway: 8 gives 4 to 12. Zero
  // stays an empty range.
  if (minX == maxX) {
    const double a = minX;
    minX = a * 0.5;
    maxX = a * 1.5;
  }
  if (minY == maxY) {
    const double a = minY;
    minY = a * 0.5;
    maxY = a * 1.5;
  }
  const double innerW = w - 2 * leftMargin, innerH = h - 2 * topMargin;
  // A range still empty (every value 0) has no scale: its points lie on the middle line.
  const bool flatX = !(maxX > minX) && !(maxX < minX);
  // Both directions are tested because a negative value is widened to a reversed range, -8 to -4
  // and -12, which still has a usable scale. Only a zero difference would divide by zero.
  const bool flatY = !(maxY > minY) && !(maxY < minY);
  const double sx = flatX ? 0 : innerW / (maxX - minX);
  const double sy = flatY ? 0 : innerH / (maxY - minY);
  for (const auto& v : values) {
    ChartPoint p;
    p.x = flatX ? w / 2 : sx * (v.xValue - minX) + leftMargin;
    // Subtracting from the bottom edge puts the largest value at topMargin and the smallest at h -
    // topMargin.
    p.y = flatY ? h / 2 : topMargin + innerH - sy * (v.yValue - minY);
    out.push_back(p);
  }
  return out;
}

std::string formatShortNumber(int c, int k, double v) {
  auto integerText = [](double x) { return std::to_string(static_cast<long long>(x)); };
  if (k < 1 || c < 3 || std::fabs(v) < 1e-16) return integerText(std::trunc(v));
  const double i = std::floor(v);
  const long long ii = static_cast<long long>(i);
  int d = 0;
  for (long long a = ii < 0 ? -ii : ii; a > 0; a /= 10) ++d;
  const int n = ii < 0 ? 1 : 0;
  // The point, the sign and the integer digits use up part of the c characters. With c = 4 and k =
  // 2, 12.345 has room for one decimal and becomes "12.3".
  const int places = std::min(k, c - 1 - n - d);
  const double f = std::fabs(v - i);
  if (f <= 1e-16 || places <= 0) return std::to_string(ii);
  const double scale = std::pow(10.0, places);
  const double r = std::nearbyint(f * scale);
  // Rounding can carry into the integer part: 9.999 with two places gives r = 100, so the text is
  // "10" and not "9.100".
  if (r >= scale) return std::to_string(v < 0 ? ii - 1 : ii + 1);
  if (r < 1) return std::to_string(ii);
  // As an integer r loses its leading zeros, so they are put back: 1.05 has r = 5, then "05".
  // Trailing zeros are dropped, so 1.50 becomes "1.5".
  std::string digits = std::to_string(static_cast<long long>(r));
  while (static_cast<int>(digits.size()) < places) digits.insert(digits.begin(), '0');
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return std::to_string(ii) + "." + digits;
}

std::string formatByteCount(std::int64_t b, std::string* number) {
  static const char* const units[] = {"Byte", "KB", "MB", "GB", "TB", "PB", "EB", "ZB"};
  double v = static_cast<double>(b);
  int index = 0;
  // Small counts are shown as a fraction of a KB: 500 gives 0.49 KB.
  if (b <= 1000) {
    v = v / 1024;
    index = 1;
  } else {
    // Stepping up at 1000 while dividing by 1024 keeps the integer part to three digits: 1500000
    // goes through 1464.84 KB to 1.43 MB. The index bound stops at the last unit.
    while (v > 1000 && index < 7) {
      v /= 1024;
      ++index;
    }
  }
  if (number) *number = formatShortNumber(4, 2, v);
  return units[index];
}

std::string byteCountText(std::int64_t bytes) {
  std::string number;
  const std::string unit = formatByteCount(bytes, &number);
  return number + unit;
}

float getPercentOfSpeed(float x, bool wifi) {
  static const float onWifi[] = {128, 512, 1024, 5120, 10240, 15360};
  static const float other[] = {64, 256, 512, 1024, 2048, 3072};
  const float* bounds = wifi ? onWifi : other;
  float lower = 0;
  for (int i = 0; i < 6; ++i) {
    const float upper = bounds[i];
    // Each band covers one sixth of the dial, whatever its width. On Wi-Fi 320 lies halfway
    // between 128 and 512, so the result is (1 + 0.5) / 6 = 0.25.
    if (upper > x) return (static_cast<float>(i) + (x - lower) / (upper - lower)) / 6;
    lower = upper;
  }
  return 1;
}

const std::vector<std::string>& activityNames() {
  static const std::vector<std::string> names = {"在线视频", "在线音乐", "浏览网页", "刷微博", "看小说", "下载应用"};
  return names;
}

std::vector<bool> activityVerdicts(double average) {
  // The order matches activityNames(), so the two lists must be changed together. An average of
  // 200 passes only the third, fourth and fifth.
  static const double thresholds[] = {600, 300, 150, 50, 40, 600};
  std::vector<bool> out;
  for (double t : thresholds) out.push_back(average >= t);
  return out;
}

}  // namespace velk::speed
