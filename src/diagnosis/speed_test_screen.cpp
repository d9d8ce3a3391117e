/*
 * Runs the router's broadband speed test and shows it in three looks: a dial ready to start, the
 * same dial with a live needle, and a result page with a chart. currentMode decides which look
 * switchUI builds. A test sends a stop command, then a start, and then polls for figures until the
 * router reports the end or a limit is reached; endTestSpeed closes the test in either case.
 * Samples gather as text in speedDataArr, with "-1" for a failed poll. Replies and delayed calls
 * hold the screen weakly, so they may arrive after it has gone.
 */
#include <cmath>
#include <cstdlib>
#include <random>

#include "api/network_status.h"
#include "api/speed_test.h"
#include "core/json_value.h"
#include "core/service.h"
#include "diagnosis/diagnosis_screens.h"
#include "diagnosis/screen_parts.h"
#include "platform/strings.h"
#include "uikit/metrics.h"

using namespace velk::ui;
using namespace velk::diagnosis::look;
using velk::localizedString;
using Speed = VELKNewSpeedViewController;

namespace {

double radians(double degrees) { return degrees * kPi / 180; }
// Text without a leading number reads as 0.
double valueOf(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

std::shared_ptr<Label> label(const Rect& frame, const std::string& text, double size, const Color& color) {
  auto l = make<Label>(frame);
  l->setText(text);
  l->setFont(Font::system(wide(size)));
  l->setTextColor(color);
  l->setTextAlignment(TextAlignment::Center);
  l->setBackgroundColor(Color::clear());
  return l;
}

std::shared_ptr<Button> blueButton(const Rect& frame, const std::string& title) {
  auto b = make<Button>(frame);
  b->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8));
  b->setTitle(title);
  b->setTitleColor(Color::whiteColor());
  b->setTitleFont(Font::system(wide(17)));
  return b;
}

}  // namespace

// ---- the chart ------------------------------------------------------------------------------

void VELKSpeedChartView::setPoints(std::vector<VELKSpeedChartInfo> points) {
  // Stores the points and asks for a redraw; the coordinates are worked out in draw(), so they
  // follow the view's current size.
  points_ = std::move(points);
  setNeedsDisplay();
}

void VELKSpeedChartView::draw(DrawContext& ctx, const Rect&) {
  // The path below starts at drawn[0]. chartPoints returns one point for each value, so this test
  // is enough to make that index valid.
  if (points_.empty()) return;
  std::vector<velk::speed::ChartValue> values;
  for (const auto& p : points_) values.push_back({p.xValue, p.yValue});
  std::vector<VELKDrawPoint> drawn;
  for (const auto& p : velk::speed::chartPoints(values, bounds().width(), bounds().height(), leftMargin, topMargin))
    drawn.push_back({p.x, p.y});
  ctx.setLineWidth(1.5);
  ctx.setStrokeColor(Color::whiteColor());
  ctx.setFillColor(Color::whiteColor());
  ctx.beginPath();
  ctx.moveTo({drawn[0].xAxisCoord, drawn[0].yAxisCoord});
  for (std::size_t i = 1; i < drawn.size(); ++i) ctx.lineTo({drawn[i].xAxisCoord, drawn[i].yAxisCoord});
  ctx.strokePath();
  // pointRadius is used as the full width and height of the dot, so half of it is taken off to
  // centre the dot on its point.
  for (const auto& p : drawn)
    ctx.fillEllipse({p.xAxisCoord - pointRadius / 2, p.yAxisCoord - pointRadius / 2, pointRadius, pointRadius});
}

std::vector<std::string> VELKSpeedChartView::dumpFacts() const { return {"points=" + std::to_string(points_.size())}; }

// ---- the screen ----------------------------------------------------------------------------

std::weak_ptr<Speed> Speed::weakSelf() { return std::static_pointer_cast<Speed>(shared_from_this()); }

// The reply handlers of the stop command capture nothing: the screen is gone when they run, and
// shared_from_this() cannot be used in a destructor.
Speed::~VELKNewSpeedViewController() {
  if (timer_) timer_->invalidate();
  // Gone while the router measures: the router's test is stopped, as the
  // next poll would have stopped it.
  if (currentMode == kTesting)
    VELKServiceDispacher::shareInstance().sendCommand(velk::api::newCommand<VELKWebOrbSpeedStopCommand>(),
                                                      std::make_shared<VELKWebOrbParser>(), [](const VELKResult&) {},
                                                      [](const VELKErrorRef&) {});
}

void Speed::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // Must come before switchUI(), which chooses the look by currentMode. The two areas must exist
  // by then as well, because the builders take their sizes from them.
  initData();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("Speed Test")});
  contentFrame_ = getRealLayoutFrameByIsInnerNavigationBar(false);
  const Rect f = contentFrame_;
  topArea = make<View>(Rect{f.x(), f.y(), f.width(), f.height() * 0.8});
  topArea->setBackgroundColor(Color::rgb(46, 107, 190));
  bottomArea = make<View>(Rect{f.x(), topArea->frame().maxY(), f.width(), f.height() * 0.2});
  bottomArea->setBackgroundColor(Color::whiteColor());
  view()->addSubview(topArea);
  view()->addSubview(bottomArea);
  switchUI();
  loadData();
}

void Speed::viewDidDisappear(bool animated) {
  VELKBaseViewController::viewDidDisappear(animated);
  // Does not end the test at once. The next getTestSpeed() sees the flag and ends it, which also
  // sends the stop command.
  continueTesting = false;
}

void Speed::initData() {
  // Changes only the data; the caller has to call switchUI() for the screen to follow.
  currentMode = kReady;
  clearData();
}

void Speed::clearData() {
  testingSpeed = "0";
  testingSpeedUnit = "KB/s";
  speedDataArr.clear();
  averageSpeed = "0";
  continueTesting = true;
  doShake = false;
  currentTimeCount = 0;
  // The router counts as connected until the reply to loadData() says otherwise.
  routerIsConnectWiFi = true;
}

void Speed::loadData() {
  setLoading(true);
  // The handlers keep no strong reference, so a pending request does not hold the screen in
  // memory.
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGINetStatusCheckCommand>(), std::make_shared<VELKCGIParser>(),
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        if (!s) return;
        const auto* reply = velkResultAs<nlohmann::json>(result);
        // Only an object whose detect_res is 1 counts as connected; a reply of another form is
        // treated like a failed request.
        s->routerIsConnectWiFi =
            reply && reply->is_object() && velk::jsonv::integer(reply->value("detect_res", nlohmann::json())) == 1;
        s->setLoading(false);
      },
      [weak](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        s->routerIsConnectWiFi = false;
        s->setLoading(false);
      });
}

void Speed::testSpeed() { preBeginTestSpeed(); }

void Speed::reTestSpeed() {
  // The dial has to be rebuilt in the ready look before a test starts, because the result page hid
  // it and the testing look replaces only the bottom strip.
  initData();
  switchUI();
  preBeginTestSpeed();
}

void Speed::preBeginTestSpeed() {
  if (!routerIsConnectWiFi) {
    ShowToast::showToast(*this, 1, "无法测速，请检查网络连接");
    return;
  }
  // Set before moveNeedle(), whose delayed step arms the shaking only in this mode.
  currentMode = kTesting;
  switchUI();
  // A starting figure until the first sample arrives; it turns the needle to 0.75 * 10 = 7.5
  // degrees.
  testingSpeed = "10";
  moveNeedle("0", "10");
  updateTestingSpeedUI();
  auto weak = weakSelf();
  // Called whether the stop succeeds or fails, so a refused stop does not keep the new test from
  // starting.
  auto begin = [weak] {
    if (auto s = weak.lock()) s->beginTestSpeed();
  };
  VELKServiceDispacher::shareInstance().sendCommand(velk::api::newCommand<VELKWebOrbSpeedStopCommand>(),
                                                    std::make_shared<VELKWebOrbParser>(),
                                                    [begin](const VELKResult&) { begin(); },
                                                    [begin](const VELKErrorRef&) { begin(); });
}

void Speed::beginTestSpeed() {
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbSpeedStartCommand>(), std::make_shared<VELKWebOrbParser>(),
      [weak](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        // The seconds count only from the moment the router has accepted the start, so the time
        // limit leaves out the stop and start requests.
        s->beginCountTime();
        s->getTestSpeed();
      },
      [weak](const VELKErrorRef&) {
        if (auto s = weak.lock()) s->endTestSpeed(false);
      });
}

void Speed::beginCountTime() {
  // A second running timer would count each second twice.
  if (timer_) timer_->invalidate();
  auto weak = weakSelf();
  timer_ = velk::RunLoop::main().scheduleTimer(1.0, true, [weak](velk::Timer& t) {
    if (auto s = weak.lock()) {
      ++s->currentTimeCount;
    } else {
      // The timer repeats, so once the screen is gone it has to end itself.
      t.invalidate();
    }
  });
}

void Speed::stopCountTime() {
  // The count must return to 0, or the next test would begin with part of its time used up.
  currentTimeCount = 0;
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void Speed::getTestSpeed() {
  // The limit of 25 seconds is checked before each poll and not during one, so a slow reply can
  // carry the test past it.
  if (currentTimeCount >= 25) {
    continueTesting = false;
    endTestSpeed(false);
    return;
  }
  if (!continueTesting) {
    endTestSpeed(false);
    return;
  }
  auto weak = weakSelf();
  // The pause of half a second starts after a reply, so polls do not overlap. The mode is checked
  // again because the test may have ended in the meantime.
  auto pollAgain = [weak] {
    velk::RunLoop::main().postAfter(0.5, [weak] {
      if (auto s = weak.lock(); s && s->currentMode == kTesting) s->getTestSpeed();
    });
  };
  auto failedPoll = [weak, pollAgain] {
    auto s = weak.lock();
    if (!s) return;
    s->speedDataArr.push_back("-1");
    // The list holds good samples as well as failures, and its length is checked only here. Eleven
    // failures in a row end the test, and so does one failure after ten good samples.
    if (s->speedDataArr.size() > 10) {
      s->endTestSpeed(false);
    } else {
      pollAgain();
    }
  };
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbSpeedGetCommand>(), std::make_shared<VELKWebOrbParser>(),
      [weak, pollAgain, failedPoll](const VELKResult& result) {
        auto s = weak.lock();
        // Drops a reply that arrives after the test has ended, which would otherwise change the
        // result or start polling again.
        if (!s || s->currentMode != kTesting) return;
        const auto* data = velkResultAs<nlohmann::json>(result);
        // A reply without its figures counts as a failed poll, so that the
        // test's limits still end it.
        if (!data || !data->is_array() || data->empty() || !(*data)[0].is_object()) {
          failedPoll();
          return;
        }
        const auto& first = (*data)[0];
        // Takes a JSON number as it is and leaves other forms, or a missing key, to
        // jsonv::integer.
        const auto number = [&first](const char* key) {
          const auto it = first.find(key);
          return it != first.end() && it->is_number() ? it->get<double>()
                                                      : static_cast<double>(velk::jsonv::integer(first.value(key, nlohmann::json())));
        };
        // Dividing by 1024 gives the KB/s the rest of the screen works with: a band of 2097152
        // becomes "2048.00".
        const std::string sample = velk::speed::twoPlaces(number("band") / 1024);
        // 2 carries the final figures, 1 a sample to show, and 0 nothing yet, so it polls again
        // without an entry in the list. Other values count as a failed poll.
        switch (velk::jsonv::integer(first.value("status", nlohmann::json()))) {
          case 2:
            // The final reply gives the average and the maximum; it is not added to the chart's
            // samples.
            s->averageSpeed = sample;
            s->maxSpeed = velk::speed::twoPlaces(number("max") / 1024);
            s->endTestSpeed(true);
            break;
          case 1:
            // Pauses the shaking so that it does not compete with the turn to the new sample;
            // moveNeedle() arms it again after 0.2 seconds.
            s->doShake = false;
            // Has to run before testingSpeed is overwritten, because the old value is the angle
            // the turn starts from.
            s->moveNeedle(s->testingSpeed, sample);
            s->testingSpeed = sample;
            s->speedDataArr.push_back(sample);
            s->updateTestingSpeedUI();
            pollAgain();
            break;
          case 0: pollAgain(); break;
          default: failedPoll(); break;
        }
      },
      [failedPoll](const VELKErrorRef&) { failedPoll(); });
}

void Speed::endTestSpeed(bool success) {
  doShake = false;
  stopCountTime();
  VELKServiceDispacher::shareInstance().sendCommand(velk::api::newCommand<VELKWebOrbSpeedStopCommand>(),
                                                    std::make_shared<VELKWebOrbParser>(), [](const VELKResult&) {},
                                                    [](const VELKErrorRef&) {});
  if (success) {
    // Brings the list to exactly ten entries for the chart, or leaves it empty if no poll gave a
    // sample.
    speedDataArr = velk::speed::finishedSamples(speedDataArr);
    currentMode = kResult;
  } else {
    ShowToast::showToast(*this, 1, "测速失败\n您当前网速较慢，请您稍后重试");
    speedDataArr.clear();
    // Returns the mode to ready, so the switchUI() below builds a fresh dial instead of the result
    // page.
    initData();
  }
  switchUI();
}

// ---- the needle ---------------------------------------------------------------------------

void Speed::moveNeedle(const std::string& from, const std::string& to) {
  const double a = radians(velk::speed::caculateDegreeOff(static_cast<float>(valueOf(from))));
  const double b = radians(velk::speed::caculateDegreeOff(static_cast<float>(valueOf(to))));
  // The dial, and with it the needle, exists only after setupSpeedUI().
  if (pointerImage) turnNeedle(a, b, 0.5);
  needleDegrees_ = velk::speed::caculateDegreeOff(static_cast<float>(valueOf(to)));
  auto weak = weakSelf();
  // Shaking is armed while the needle is still turning and begins when the turn of 0.5 seconds is
  // over. Clearing doShake in between makes the pending shake() return at once.
  velk::RunLoop::main().postAfter(0.2, [weak] {
    if (auto s = weak.lock(); s && s->currentMode == kTesting) s->doShake = true;
  });
  velk::RunLoop::main().postAfter(0.5, [weak] {
    if (auto s = weak.lock()) s->shake();
  });
}

// The needle rests at the end angle; the turn there is drawn as a rotation
// from the start angle relative to it, so that it ends where it rests.
void Speed::turnNeedle(double from, double to, double duration) {
  // Angles are in radians here. In degrees, a turn from 24 to 60 runs from -36 to 0 on top of the
  // resting rotation of 60.
  Animation turn = Animation::basic("transform.rotation.z", from - to, 0.0, duration);
  turn.removedOnCompletion = false;
  turn.fillMode = "forwards";
  pointerImage->setTransform(Transform::rotation(to));
  pointerImage->layer().addAnimation(turn, "rotationAnimation");
}

// Calls itself again every 0.2 seconds and stops as soon as the flag, the mode or the needle no
// longer allows it.
void Speed::shake() {
  if (!doShake || currentMode != kTesting || !pointerImage) return;
  static std::minstd_rand random(std::random_device{}());
  const double base = velk::speed::caculateDegreeOff(static_cast<float>(valueOf(testingSpeed)));
  // The remainder is 0 to 5, so the needle swings by a whole number of degrees from -3 to +2.
  const double offset = -3 + static_cast<double>(random() % 6);
  // Each swing starts from the angle of the current speed and not from the last swing, so the
  // offsets do not add up.
  turnNeedle(radians(base), radians(base + offset), 0.2);
  auto weak = weakSelf();
  velk::RunLoop::main().postAfter(0.2, [weak] {
    if (auto s = weak.lock()) s->shake();
  });
}

void Speed::updateTestingSpeedUI() {
  const auto figure = velk::speed::liveFigure(testingSpeed);
  if (numberLabel) numberLabel->setText(figure.number);
  if (unitLabel) unitLabel->setText(figure.unit);
}

// ---- the three looks -----------------------------------------------------------------------

void Speed::switchUI() {
  switch (currentMode) {
    case kReady: setupSpeedUI(); break;
    case kTesting: setupSpeedTestingUI(); break;
    case kResult: setupResultUI(); break;
    default: break;
  }
}

void Speed::setupSpeedUI() {
  // The old dial and result page are taken out first, since this also runs after an earlier test
  // and would otherwise stack the views.
  if (dialArea) dialArea->removeFromSuperview();
  if (resultArea) resultArea->removeFromSuperview();
  resultArea.reset();
  const Rect t = topArea->bounds();
  dialArea = make<View>(t);
  dialArea->setBackgroundColor(Color::clear());
  const Image clock = Image::named("speed_test_clock");
  const Size cs{clock.size().width * 0.9, clock.size().height * 0.9};
  const Point c{t.width() / 2, t.height() / 2};
  clockImage = make<ImageView>(Rect{c.x - cs.width / 2, c.y - cs.height / 2, cs.width, cs.height});
  clockImage->setImage(clock);
  dialArea->addSubview(clockImage);
  const Image pointer = Image::named("speed_test_clock_pointer");
  const Size ps{pointer.size().width * 0.9, pointer.size().height * 0.9};
  pointerImage = make<ImageView>(Rect{c.x - ps.width / 2, c.y - ps.height / 2, ps.width, ps.height});
  pointerImage->setImage(pointer);
  dialArea->addSubview(pointerImage);
  // The labels hang from the clock's lower edge, so they move with it when the picture's size
  // changes.
  const double clockBottom = clockImage->frame().maxY();
  numberLabel = label({0, clockBottom - 60, t.width(), 30}, testingSpeed, 35, Color::whiteColor());
  unitLabel = label({0, clockBottom - 30, t.width(), 20}, testingSpeedUnit, 15, kLightBlue);
  dialArea->addSubview(numberLabel);
  dialArea->addSubview(unitLabel);
  dialArea->setAlpha(0);
  topArea->addSubview(dialArea);
  // The animation keeps its own reference to this view, so it does not depend on what dialArea
  // points to later.
  auto area = dialArea;
  View::animate(1.0, [area] { area->setAlpha(1); }, {}, 0, AnimationCurveLinear);

  // Walks over a copy, because removing a view changes the list of subviews being read.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(bottomArea->subviews())) sub->removeFromSuperview();
  const Rect b = bottomArea->bounds();
  auto start = blueButton({(b.width() - 280) / 2, (b.height() - 45) / 2 - 10, 280, 45}, "开始测速");
  start->setAccessibilityIdentifier("speed.start");
  start->addTarget(std::static_pointer_cast<Speed>(shared_from_this()), &Speed::testSpeed, TouchUpInside);
  bottomArea->addSubview(start);
  bottomArea->addSubview(
      label({0, start->frame().maxY() + 6, b.width(), 20}, "测速需时较长，请耐心等待", 14, Color::rgb(117, 117, 117)));
}

void Speed::setupSpeedTestingUI() {
  // Only the bottom strip is replaced. The dial stays, as moveNeedle() and updateTestingSpeedUI()
  // work on its needle and labels.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(bottomArea->subviews())) sub->removeFromSuperview();
  const Rect b = bottomArea->bounds();
  bottomArea->addSubview(label({(b.width() - 280) / 2, (b.height() - 45) / 2, 280, 45}, "正在测试您家宽带的下载网速...",
                               16, Color::rgb(68, 68, 68)));
}

void Speed::setupResultUI() {
  if (resultArea) resultArea->removeFromSuperview();
  const Rect t = topArea->bounds();
  const double H = t.height();
  resultArea = make<View>(t);
  resultArea->setBackgroundColor(Color::clear());
  resultArea->setAlpha(0);
  const double average = valueOf(averageSpeed), maximum = valueOf(maxSpeed);
  auto title = label({0, 0.1 * H, t.width(), 25}, "平均下载速度", 20, Color::whiteColor());
  resultArea->addSubview(title);
  auto big = label({}, velk::speed::averageNumber(average), 58, Color::whiteColor());
  // The frame is measured with the two-decimal KB/s text at size 60, while the label shows a
  // one-decimal text at 58, so the number has room to spare. For "2048.00" the label shows "2.0".
  // The unit is placed at the right edge of this frame.
  Label measure;
  measure.setFont(Font::system(wide(60)));
  measure.setText(averageSpeed);
  const Size bs = measure.sizeThatFits({t.width(), 200});
  big->setFrame({(t.width() - bs.width) / 2, title->frame().maxY() + 0.05 * H, bs.width, bs.height});
  resultArea->addSubview(big);
  auto unit = label({big->frame().maxX() + 2, big->frame().maxY() - 27, velk::uikit::isWideScreen() ? 43.7 : 38, 15},
                    velk::speed::averageUnit(average), 14, Color::whiteColor());
  unit->setTextAlignment(TextAlignment::Left);
  resultArea->addSubview(unit);
  auto one = label({0, big->frame().maxY() + 0.05 * H, t.width(), 20}, velk::speed::resultOneText(average), 14,
                   kLightBlue);
  auto two = label({0, one->frame().maxY() + 0.0125 * H, t.width(), 20}, velk::speed::resultTwoText(maximum), 14,
                   kLightBlue);
  resultArea->addSubview(one);
  resultArea->addSubview(two);
  const double chartH = std::floor(0.3 * H);
  // The chart takes 30% of the height and ends about 3 points above the bottom; rounding down
  // keeps its position and height whole.
  const Rect chartFrame{10, std::floor(H - 3 - chartH), t.width() - 20, chartH};
  auto background = make<ImageView>(chartFrame);
  background->setImage(Image::named("chart_bg"));
  resultArea->addSubview(background);
  chartView = make<VELKSpeedChartView>(chartFrame);
  chartView->setBackgroundColor(Color::clear());
  chartView->leftMargin = 10;
  chartView->topMargin = 35;
  chartView->pointRadius = 5;
  std::vector<VELKSpeedChartInfo> points;
  // The x values are the sample numbers from 1 on, so the points are evenly spaced. An empty list
  // leaves the chart blank.
  for (std::size_t i = 0; i < speedDataArr.size(); ++i)
    points.push_back({static_cast<double>(i + 1), valueOf(speedDataArr[i])});
  chartView->setPoints(std::move(points));
  resultArea->addSubview(chartView);
  resultArea->addSubview(
      label({0, chartFrame.y() - 3 - 15, t.width(), 15}, velk::speed::maxSpeedText(maximum), 12, Color::whiteColor()));
  topArea->addSubview(resultArea);
  // The dial is only made transparent here; setupSpeedUI() removes it when the next test is
  // prepared.
  if (dialArea) dialArea->setAlpha(0);
  auto area = resultArea;
  View::animate(1.0, [area] { area->setAlpha(1); }, {}, 0, AnimationCurveLinear);

  // A copy again, for the same reason as in the ready look.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(bottomArea->subviews())) sub->removeFromSuperview();
  const Rect b = bottomArea->bounds();
  auto again = blueButton({(b.width() - 280) / 2, (b.height() - 45) / 2 - 10, 280, 45}, "重新测速");
  again->setAccessibilityIdentifier("speed.again");
  again->addTarget(std::static_pointer_cast<Speed>(shared_from_this()), &Speed::reTestSpeed, TouchUpInside);
  bottomArea->addSubview(again);
  bottomArea->addSubview(
      label({0, again->frame().maxY() + 10, b.width(), 20}, "测速需时较长，请耐心等待", 14, Color::rgb(117, 117, 117)));
}
