// The figures of the two speed tests, without screens: the dial angle and the
// result texts of the router's broadband test, its sample list at the end and
// the chart's points; the byte-count texts, the dial position and the
// activity verdicts of the phone's own test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk::speed {

// ---- the router's broadband test -------------------------------------------------

// The needle's angle in degrees for a speed in KB/s: nine bands of 24 degrees
// (0, 32, 64, 128, 256, 512, 1024, 3072, 5120, 10250 KB/s), 216 at most.
float caculateDegreeOff(float speed);
// "%.2f" of a value.
std::string twoPlaces(double v);
// The bandwidth class ("512K的带宽" ... "%d~%dM带宽") and the national
// percentile ("1%" ... "99%") of a speed in KB/s.
std::string getBand(double speedKBps);
std::string getRate(double speedKBps);
// "您家的网络相当于…" and "击败了全国…的网友".
std::string resultOneText(double averageKBps);
std::string resultTwoText(double maxKBps);
// "最高: %.1fKB/s" or "最高: %.1fMB/s".
std::string maxSpeedText(double maxKBps);
// The average's unit and its number ("%.1f" of KB/s, or of MB/s above 1024).
std::string averageUnit(double averageKBps);
std::string averageNumber(double averageKBps);
// The live number and its unit under the dial.
struct LiveFigure {
  std::string number, unit;
};
LiveFigure liveFigure(const std::string& testingSpeed);
// The samples of a finished test as the chart takes them: failed polls
// ("-1") dropped, then the last ten, or the last one repeated up to ten.
std::vector<std::string> finishedSamples(const std::vector<std::string>& samples);

// ---- the chart -----------------------------------------------------------------

struct ChartPoint {
  double x = 0, y = 0;
};
struct ChartValue {
  double xValue = 0, yValue = 0;
};
// Where the values are drawn in a view of w by h: scaled to their own range
// between the margins; a range of one value is widened around it (×0.5 to
// ×1.5), and a range that is still empty puts the points on the middle line.
std::vector<ChartPoint> chartPoints(const std::vector<ChartValue>& values, double w, double h, double leftMargin,
                                    double topMargin);

// ---- the phone's own test ------------------------------------------------------

// "Byte", "KB", "MB" ... of a byte count, with its number text (at most four
// characters, two decimals).
std::string formatByteCount(std::int64_t bytes, std::string* number);
std::string formatShortNumber(int maxChars, int maxDecimals, double value);
std::string byteCountText(std::int64_t bytes);
// The dial's position (0 to 1) of a speed in KB/s over six bands, on Wi-Fi
// or not.
float getPercentOfSpeed(float speedKBps, bool wifi);
// The six activities and whether an average speed (KB/s) serves each.
const std::vector<std::string>& activityNames();
std::vector<bool> activityVerdicts(double averageKBps);

}  // namespace velk::speed
