// The phone's own Wi-Fi download speed: a tick dial with the current speed
// and the highest, lowest and average so far, then the average and whether it
// serves six everyday activities. Nothing in the application opens it; it
// opens by its class name.
#include <cmath>

#include "core/app_config.h"
#include "diagnosis/diagnosis_screens.h"
#include "diagnosis/screen_parts.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "platform/strings.h"
#include "uikit/alert.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"

using namespace velk::ui;
using namespace velk::diagnosis::look;
using velk::localizedString;
using Phone = VELKSpeedViewController;

namespace {

constexpr const char* kSpeedSiteKey = "speed_test_site";

// Takes the font size unscaled and applies wideFactor() itself, so a caller that also multiplies
// by it would scale the text twice.
std::shared_ptr<Label> whiteLabel(const Rect& frame, const std::string& text, double size) {
  auto l = make<Label>(frame);
  l->setText(text);
  l->setFont(Font::system(size * velk::uikit::wideFactor()));
  l->setTextColor(Color::whiteColor());
  l->setTextAlignment(TextAlignment::Center);
  l->setBackgroundColor(Color::clear());
  return l;
}

void alert(const std::string& message) {
  auto a = std::make_shared<velk::uikit::AlertView>("", message);
  a->addButtonWithTitle("我知道了", 2, nullptr);
  a->show();
}

}  // namespace

// ---- the dial ----------------------------------------------------------------------------

VELKSpeedCircleProgressView::VELKSpeedCircleProgressView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

// Maps t from 0 to 1 onto hues 0.25 down to 0.10, yellow-green through yellow to orange. At t = 0,
// h6 is 1.5, so side 1 with f = 0.5 gives {0.5, 1, 0}; at t = 1, h6 is 0.6, so side 0 gives {1,
// 0.6, 0}.
Color VELKSpeedCircleProgressView::getLineColor(double t) {
  double hue = 0.25 - 0.15 * t;
  if (hue < 0) hue += 1;
  // Full saturation and brightness: one of the six sides of the hue circle.
  const double h6 = hue * 6;
  // The remainder brings a hue of exactly 1, where h6 is 6, back to side 0.
  const int side = static_cast<int>(std::floor(h6)) % 6;
  const double f = h6 - std::floor(h6);
  switch (side) {
    case 0: return {1, f, 0, 1};
    case 1: return {1 - f, 1, 0, 1};
    case 2: return {0, 1, f, 1};
    case 3: return {0, 1 - f, 1, 1};
    case 4: return {f, 0, 1, 1};
    default: return {1, 0, 1 - f, 1};
  }
}

// Counts with the same end angle and the same truncated steps as the first loop of draw(). A
// change to one has to be made in the other, or the count no longer matches the coloured ticks on
// screen.
int VELKSpeedCircleProgressView::colouredTicks() const {
  const float p = std::clamp(percent, 0.0f, 1.0f);
  // The range begins one step before fAngleStart so that 0 colours no tick, while 1 reaches
  // fAngleEnd. With a start of 0, an end of 100 and a step of 5, percent 0 ends at -5, 0.5 at 47.5
  // (ten ticks, 0 to 45) and 1 at 100 (21 ticks).
  const float end = fAngleStart - fAngleDelta + (fAngleEnd - fAngleStart + fAngleDelta) * p;
  int n = 0;
  for (int a = static_cast<int>(fAngleStart); static_cast<float>(a) <= end;
       a = static_cast<int>(static_cast<float>(a) + fAngleDelta))
    ++n;
  return n;
}

void VELKSpeedCircleProgressView::draw(DrawContext& ctx, const Rect&) {
  const double cx = bounds().width() / 2, cy = bounds().height() / 2;
  const double R = std::min(cx, cy), r = R - fLineLength;
  if (R <= 0 && r <= 0) return;
  // Degrees start at the top and grow clockwise: 90 gives sin 1 and cos 0, a line to the right of
  // the centre, from radius r out to R.
  auto tick = [&](double degrees, const Color& color) {
    const double a = degrees * kPi / 180;
    ctx.setStrokeColor(color);
    ctx.setLineWidth(fLineWidth);
    ctx.strokeLineSegments({{cx + r * std::sin(a), cy - r * std::cos(a)}, {cx + R * std::sin(a), cy - R * std::cos(a)}});
  };
  const float p = std::clamp(percent, 0.0f, 1.0f);
  const float end = fAngleStart - fAngleDelta + (fAngleEnd - fAngleStart + fAngleDelta) * p;
  // Declared outside the loop because the second loop carries on from the first tick the coloured
  // part did not reach.
  int a = static_cast<int>(fAngleStart);
  for (; static_cast<float>(a) <= end; a = static_cast<int>(static_cast<float>(a) + fAngleDelta))
    tick(a, getLineColor((a - fAngleStart) / (fAngleEnd - fAngleStart)));
  // The limit of 500 ends the loop even if truncation to whole degrees keeps the angle from
  // growing.
  for (int n = 0; static_cast<float>(a) <= fAngleEnd && n < 500; ++n, a = static_cast<int>(static_cast<float>(a) + fAngleDelta))
    tick(a, Color::rgb(255, 255, 255, 0.4));
}

// ---- the screen ------------------------------------------------------------------------------

std::vector<std::string> Phone::testUrls() {
  // Initialised on the first call only, so the key is registered once, and before value() reads it
  // below.
  static const bool registered = [] {
    velk::config::registerKey(kSpeedSiteKey, "http://127.0.0.1:18090",
                              "the site whose files the phone's own speed test downloads");
    return true;
  }();
  (void)registered;
  std::vector<std::string> urls;
  const auto file = velk::paths::resource("NetworkSpeedTestUrls", "plist");
  const auto plist = file ? velk::plist::readFile(*file) : std::nullopt;
  // A missing or unreadable file, or one without the list, gives an empty vector rather than an
  // error.
  if (!plist || !plist->is_object() || !plist->contains("NetworkTestUrls")) return urls;
  std::string site = velk::config::value(kSpeedSiteKey);
  while (!site.empty() && site.back() == '/') site.pop_back();
  for (const auto& u : (*plist)["NetworkTestUrls"]) {
    if (!u.is_string()) continue;
    std::string url = u.get<std::string>();
    // Entries that begin with a slash are paths on the configured site; others stay as they are.
    // The site has lost its trailing slashes by now, so "site/" and "/a.bin" join with a single
    // slash.
    if (!url.empty() && url.front() == '/') url = site + url;
    urls.push_back(url);
  }
  return urls;
}

void Phone::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  initData();
  setUpUI();
}

// shared_from_this() needs a controller already owned by a shared_ptr, so this work cannot move
// into the constructor.
void Phone::initData() {
  currentMode = kReady;
  isWifi = velk::network::currentStatus() != velk::ReachableViaWWAN;
  speedCalcWrap = std::make_shared<URLSpeedCalcWrap>();
  speedCalcWrap->setDelegate(std::static_pointer_cast<SpeedCalcDelegate>(std::static_pointer_cast<Phone>(shared_from_this())));
  // The observer holds the screen weakly, so it does not keep it alive, and a notification after
  // its end does nothing.
  std::weak_ptr<Phone> weak = std::static_pointer_cast<Phone>(shared_from_this());
  addObserverForName(velk::kReachabilityChangedNotification, nullptr, velk::OperationQueue::mainQueue(),
                     [weak](const velk::Notification&) {
                       if (auto s = weak.lock()) s->onReachabilityChanged();
                     });
}

void Phone::setUpUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("Speed Test")});
  const Rect f = getRealLayoutFrameByIsInnerNavigationBar(false);
  const double W = f.width(), barH = 84;
  // Both panels take this frame and changeSpeedView() shows one at a time; the 84 points below
  // hold the button or the hint.
  const Rect panel{f.x(), f.y(), W, f.height() - barH};
  // Columns are designed for a width of 320 and stretched by s: three of 100 or six of 50, with 10
  // at either side, fill it.
  const double s = W / 320;
  speedTopView = make<View>(panel);
  speedTopView->setBackgroundColor(Color::rgb(46, 109, 190));
  resultTopView = make<View>(panel);
  resultTopView->setBackgroundColor(Color::rgb(46, 109, 190));
  view()->addSubview(speedTopView);
  view()->addSubview(resultTopView);
  const Point c{W / 2, panel.height() / 2 - 10};
  dial = make<VELKSpeedCircleProgressView>(Rect{c.x - 130, c.y - 130, 260, 260});
  dial->setPercent(0);
  speedTopView->addSubview(dial);
  logoImage = make<ImageView>(Rect{c.x - 99, c.y - 99, 198, 198});
  logoImage->setImage(Image::named("speed_test_icon"));
  speedTopView->addSubview(logoImage);
  speedNumLB = whiteLabel({0, c.y - 45, W, 90}, "", 75);
  speedTopView->addSubview(speedNumLB);
  currentNetStateLB = whiteLabel({0, c.y + 85, W, 20}, "即将测试WiFi上网速度", 14);
  speedTopView->addSubview(currentNetStateLB);
  speedPadView = make<View>(Rect{0, panel.height() - 70, W, 70});
  speedPadView->setBackgroundColor(Color::rgb(0, 0, 0, 0.15));
  // The order must match figures[] in networkSpeeding(), which fills figureLabels by index.
  const std::vector<std::string> captions = {"最高速度", "最低速度", "平均速度"};
  for (int i = 0; i < 3; ++i) {
    auto value = whiteLabel({10 * s + 100 * s * i, 12, 100 * s, 22}, "0.0MB", 14);
    speedPadView->addSubview(value);
    figureLabels.push_back(value);
    speedPadView->addSubview(whiteLabel({10 * s + 100 * s * i, 38, 100 * s, 20}, captions[static_cast<std::size_t>(i)], 14));
  }
  speedTopView->addSubview(speedPadView);

  resultSpeedLB = whiteLabel({0, panel.height() / 2 - 60, W, 90}, "", 14);
  resultTopView->addSubview(resultSpeedLB);
  resultTopView->addSubview(whiteLabel({W / 2, panel.height() / 2 - 90, W / 2 - 10, 20}, "WiFi速度", 14));
  resultPadView = make<View>(Rect{0, panel.height() - 80, W, 80});
  resultPadView->setBackgroundColor(Color::rgb(0, 0, 0, 0.15));
  // networkSpeedEnd() pairs verdictImages with the verdicts by index, so names and verdicts must
  // agree in order and number.
  const auto& names = velk::speed::activityNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const double x = 10 * s + 50 * s * static_cast<double>(i);
    auto image = make<ImageView>(Rect{x + 25 * s - 12, 14, 24, 24});
    image->setImage(Image::named("liuliangjiankong_wangluocesu_icon_bad"));
    verdictImages.push_back(image);
    resultPadView->addSubview(image);
    resultPadView->addSubview(whiteLabel({x, 46, 50 * s, 16}, names[i], 9));
  }
  resultTopView->addSubview(resultPadView);

  // If either check fails, no button is made and startButton stays null, which changeSpeedView()
  // tests before setting a title.
  const bool local = VELKRouterCheck::checkRouterAvailable(*this) &&
                     VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false);
  if (local) {
    startButton = make<Button>(Rect{(W - 280) / 2, f.maxY() - barH + 20, 280, 45});
    startButton->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8));
    startButton->setTitleColor(Color::whiteColor());
    startButton->setTitle(localizedString("Speed Test Look Look"));
    startButton->setAccessibilityIdentifier("phoneSpeed.start");
    startButton->addTarget(std::static_pointer_cast<Phone>(shared_from_this()), &Phone::startSpeedTest, TouchUpInside);
    view()->addSubview(startButton);
  } else {
    auto hint = make<Label>(Rect{20, f.maxY() - barH, W - 40, barH});
    hint->setText("回家连上无线网WiFi后将开始测试您的网速");
    hint->setNumberOfLines(0);
    hint->setTextAlignment(TextAlignment::Center);
    hint->setFont(Font::system(15 * velk::uikit::wideFactor()));
    hint->setTextColor(Color::rgb(117, 117, 117));
    view()->addSubview(hint);
  }
  // After set-up: the testing panel with the logo, no number, no figures.
  resultTopView->setHidden(true);
  speedPadView->setHidden(true);
}

// One action serves all the button's titles: during a test it cancels, in the ready and result
// modes it starts a run.
void Phone::startSpeedTest() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  if (!VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, true)) return;
  const auto status = velk::network::currentStatus();
  if (status == velk::NotReachable) {
    alert("未链接网络，建议检查后重试");
    return;
  }
  if (status == velk::ReachableViaWWAN) {
    alert("当前网络为2G/3G/4G,无法进行测速");
    return;
  }
  if (currentMode == kTesting) {
    cancelSpeedTest();
    currentMode = kReady;
    // cancelSpeedTest() leaves the panels and the button title alone, so they are brought into
    // line with the mode here.
    changeSpeedView();
  } else {
    testSpeed();
  }
}

void Phone::testSpeed() {
  isWifi = velk::network::currentStatus() != velk::ReachableViaWWAN;
  // Thirty ticks at an interval of 0.3 come to 9 on Wi-Fi, against 6 at 0.2.
  speedCalcWrap->setTickCount(30);
  speedCalcWrap->setTickTimeInterval(isWifi ? 0.3 : 0.2);
  speedCalcWrap->calcSpeedOfURLs(testUrls());
  // The empty list puts zeros on the screen and enters the testing mode without waiting for a
  // sample.
  networkSpeeding({});
}

void Phone::cancelSpeedTest() {
  dial->setPercent(0);
  dial->reloadData();
  speedCalcWrap->cancel();
  currentMode = kReady;
}

// Works from currentMode alone, so callers set the mode first.
void Phone::changeSpeedView() {
  speedTopView->setHidden(currentMode == kResult);
  resultTopView->setHidden(currentMode != kResult);
  logoImage->setHidden(currentMode != kReady);
  speedNumLB->setHidden(currentMode == kReady);
  speedPadView->setHidden(currentMode == kReady);
  if (startButton) {
    // The mode is the index: the keys must follow the order of the mode values, and a mode above 2
    // would read past the array.
    static const char* const keys[] = {"Speed Test Look Look", "Speed Test Cancel", "Speed Test Again"};
    startButton->setTitle(localizedString(keys[currentMode]));
  }
}

void Phone::networkSpeeding(const std::vector<double>& samples) {
  const double current = samples.empty() ? 0 : samples.back();
  // Both extremes start from a real sample, because a minimum started at 0 would stay there.
  // Samples 200, 500, 300 give current 300, maximum 500, minimum 200 and average 333.3.
  double maximum = current, minimum = current, sum = 0;
  for (double v : samples) {
    maximum = std::max(maximum, v);
    minimum = std::min(minimum, v);
    sum += v;
  }
  const double average = samples.empty() ? 0 : sum / static_cast<double>(samples.size());
  dial->setPercent(velk::speed::getPercentOfSpeed(static_cast<float>(current), isWifi));
  dial->reloadData();
  std::string number;
  // Samples count units of 1024 bytes per second, while the formatter takes bytes: 300 becomes
  // 307200.
  const std::string unit = velk::speed::formatByteCount(static_cast<std::int64_t>(current * 1024), &number);
  speedNumLB->setText(number);
  currentNetStateLB->setText((isWifi ? "WiFi速度(" : "网络速度(") + unit + "/s)");
  const double figures[] = {maximum, minimum, average};
  for (std::size_t i = 0; i < 3; ++i)
    figureLabels[i]->setText(velk::speed::byteCountText(static_cast<std::int64_t>(figures[i] * 1024)));
  currentMode = kTesting;
  changeSpeedView();
}

// The dial, the large number and the verdicts all follow the average of the run, not its last
// sample; an empty run is shown and judged as 0.
void Phone::networkSpeedEnd(const std::vector<double>& samples) {
  double sum = 0;
  for (double v : samples) sum += v;
  const double average = samples.empty() ? 0 : sum / static_cast<double>(samples.size());
  dial->setPercent(velk::speed::getPercentOfSpeed(static_cast<float>(average), isWifi));
  dial->reloadData();
  std::string number;
  const std::string unit = velk::speed::formatByteCount(static_cast<std::int64_t>(average * 1024), &number);
  speedNumLB->setText(number);
  AttributedString text(number + " " + unit + "/s", TextAttributes{Font::system(14), Color::whiteColor(), {}, TextAlignment::Center});
  // Enlarges the number only and leaves the unit at 14. The range is in UTF-16 units, so "1.5"
  // covers the first three.
  text.addAttributes(TextRange{0, utf16::length(number)}, TextAttributes{Font::system(70), {}, {}, {}});
  resultSpeedLB->setAttributedText(text);
  const auto verdicts = velk::speed::activityVerdicts(average);
  for (std::size_t i = 0; i < verdictImages.size(); ++i)
    verdictImages[i]->setImage(Image::named(verdicts[i] ? "liuliangjiankong_wangluocesu_icon_good"
                                                        : "liuliangjiankong_wangluocesu_icon_bad"));
  currentMode = kResult;
  changeSpeedView();
}

// Both branches recompute their figures from scratch, so samples must hold the whole run so far,
// newest last, and not just the latest value.
void Phone::networkSpeed(const std::vector<double>& samples, bool finished) {
  if (finished) {
    networkSpeedEnd(samples);
  } else {
    networkSpeeding(samples);
  }
}

// Only informs the user: neither the mode nor the running measurement is changed here.
void Phone::onReachabilityChanged() {
  if (currentMode == kTesting) alert("网络状态变化,请重新测速");
}

// A finished result stays on screen. Otherwise the run is cancelled first, which sets kReady;
// without that, startSpeedTest() would find kTesting and cancel instead of starting afresh.
void Phone::handleForgroundEvent() {
  if (currentMode == kResult) return;
  cancelSpeedTest();
  startSpeedTest();
}
