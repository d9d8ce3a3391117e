// The online test's result and error pages, the help page and the ISP hotline pop-up.
#include <cmath>

#include "platform/strings.h"
#include "platform/view/application.h"
#include "wizard/rules/wizard_rules.h"
#include "wizard/wizard_parts.h"
#include "wizard/wizard_screens.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wizard::makeLabel;
using velk::wizard::wide;
namespace rules = velk::wizard_rules;

namespace {

// The hotline rows under `top` in `parent`, the name label at `labelX`.
std::vector<std::shared_ptr<Button>> addHotlines(View& parent, double labelX, double top, double width,
                                                 const std::function<void(int)>& dial) {
  // Each button is returned as well as added to `parent`, so the caller can keep the list while
  // the view tree shows the rows. The order of the list is the order of rules::hotlines(), which
  // makes an index in it equal to the button's tag and to the row passed to `dial`.
  std::vector<std::shared_ptr<Button>> buttons;
  double y = top;
  int row = 0;
  for (const auto& line : rules::hotlines()) {
    parent.addSubview(makeLabel({labelX, y, 100, 30}, localizedString(line.op), 13, velk::wizard::inkColor(),
                                TextAlignment::Left));
    // The number takes what is left of `width` after the label's 100 points and a right margin of
    // 30. With labelX 20 and width 300 that is 300 - 30 - 20 - 100 = 150. The lower bound of 40
    // keeps the button tappable, and its width positive, in a very narrow parent.
    auto number = make<Button>(Rect{labelX + 100, y, std::max(40.0, width - 30 - labelX - 100), 30});
    number->setTitle(line.phoneNumber);
    number->setTitleFont(Font::system(wide(16)));
    number->setTitleColor(velk::wizard::legible(Color::rgb(69, 138, 238)));
    number->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    number->setBackgroundColor(Color::clear());
    number->setTag(row);
    number->setAccessibilityIdentifier("wizard.dial." + std::to_string(row));
    // `dial` and `row` are captured by value: the function is a reference parameter that may be
    // gone when the tap comes, and `row` changes on the next turn of the loop. The closure does
    // not capture `number`, since a button holding a shared pointer to itself would never be
    // freed.
    number->addTarget(number.get(), [dial, row](Control&) { dial(row); }, TouchUpInside);
    parent.addSubview(number);
    buttons.push_back(number);
    // Rows are 30 high with a gap of 5, so row 2 starts at top + 70.
    y += 30 + 5;
    ++row;
  }
  return buttons;
}

// Shared by the help page and the hotline pop-up. As a free function it ties the row buttons to no
// page object, so their closures keep no page alive. A row for which dialUrl gives an empty
// address opens nothing.
void callRow(int row) {
  const std::string url = rules::dialUrl(static_cast<std::size_t>(row));
  if (!url.empty()) Application::shared().openURL(url);
}

}  // namespace

// ---- WAN result page --------------------------------------------------------------------------------------

VELKRouterInitWanCompleteViewController::~VELKRouterInitWanCompleteViewController() {
  // The run loop can still hold the repeating timer when the page goes away, so releasing the
  // member alone need not stop it. The callback has a weak pointer only, which is why the page can
  // be destroyed while the countdown runs.
  if (timer) timer->invalidate();
}

// The content is rebuilt and the countdown restarted at 5 on every appearance, so coming back from
// the Wi-Fi page starts a new count that moves on again by itself. The old container is removed
// first, or the two would lie on top of each other.
void VELKRouterInitWanCompleteViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  if (content_) content_->removeFromSuperview();
  const double W = view()->bounds().width(), H = view()->bounds().height();
  // The height is not known yet. The children are placed in the container's own coordinates, and
  // the frame is set at the end from the bottom of the button.
  content_ = make<View>(Rect{0, 0, W, 0});
  content_->setBackgroundColor(Color::clear());
  const Image yes = Image::named("icon_yes");
  auto image = make<ImageView>(Rect{std::floor((W - yes.size().width) / 2), 0, yes.size().width, yes.size().height});
  image->setImage(yes);
  content_->addSubview(image);
  auto title = makeLabel({0, image->frame().maxY() + 15, W, 24}, localizedString("可以正常上网了"), 20,
                         velk::wizard::inkColor());
  content_->addSubview(title);
  auto text = makeLabel({0, title->frame().maxY() + 20, W, 30}, localizedString("继续设置WiFi，让手机、电脑可以无线上网"),
                        12, velk::wizard::greyTextColor());
  text->setNumberOfLines(0);
  content_->addSubview(text);
  // This must agree with the number in the button's first title below, because updateTimeout
  // writes the title only from the first tick on.
  seconds = 5;
  settingBtn = velk::wizard::primaryButton({50, text->frame().maxY() + 22, W - 100, 44},
                                           localizedString("设置我的WiFi(5)"));
  settingBtn->setAccessibilityIdentifier("wizard.setWiFi");
  settingBtn->addTarget(std::static_pointer_cast<VELKRouterInitWanCompleteViewController>(shared_from_this()),
                        &VELKRouterInitWanCompleteViewController::onManagement, TouchUpInside);
  content_->addSubview(settingBtn);
  const double height = std::floor(settingBtn->frame().maxY());
  // Centres the finished block vertically: with H 480 and a height of 200 it starts at 140.
  // Rounding down keeps it on whole points.
  content_->setFrame({0, std::floor((H - height) / 2), W, height});
  view()->addSubview(content_);
  startCounter();
}

// Stopping first guarantees a single running timer and a count that begins at 0, however often the
// page appears. The callback locks a weak pointer on each tick, and a tick that finds the page
// gone ends the timer itself.
void VELKRouterInitWanCompleteViewController::startCounter() {
  stopCounter();
  std::weak_ptr<VELKRouterInitWanCompleteViewController> weak =
      std::static_pointer_cast<VELKRouterInitWanCompleteViewController>(shared_from_this());
  timer = velk::RunLoop::main().scheduleTimer(1, true, [weak](velk::Timer& t) {
    if (auto s = weak.lock()) s->updateTimeout();
    else t.invalidate();
  });
}

// Can be called repeatedly and with no timer running. Resetting currentSecond here is what lets
// startCounter begin afresh.
void VELKRouterInitWanCompleteViewController::stopCounter() {
  currentSecond = 0;
  if (timer) timer->invalidate();
  timer = nullptr;
}

// Runs once a second. With `seconds` at 5, ticks 1 to 4 show 4, 3, 2 and 1, and tick 5 fails the
// comparison and leaves the page, so the button never shows 0.
void VELKRouterInitWanCompleteViewController::updateTimeout() {
  ++currentSecond;
  if (currentSecond < seconds) {
    settingBtn->setTitle("设置我的WiFi(" + std::to_string(seconds - currentSecond) + ")");
    return;
  }
  // The repeating timer is ended before the page is left, so no further tick can arrive and push a
  // second Wi-Fi page.
  if (timer) timer->invalidate();
  timer = nullptr;
  timeout();
}

void VELKRouterInitWanCompleteViewController::timeout() { onManagement(); }

// Both the tap on the button and the end of the countdown come through here, so the two ways
// forward behave alike.
void VELKRouterInitWanCompleteViewController::onManagement() { showWiFiSettingViewController(); }

void VELKRouterInitWanCompleteViewController::showWiFiSettingViewController() {
  // A tap can come in the middle of the countdown. Without this stop the timer would go on under
  // the new page and push another one when it ran out.
  stopCounter();
  pushWizardPage(*this, std::make_shared<VELKRouterInitWiFiSettingViewController>(), false);
}

// ---- WAN error page ---------------------------------------------------------------------------------------

void VELKRouterInitErrViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  // The whole work area is replaced on each appearance, so a changed errType gets the matching
  // layout when the page is shown again.
  if (workarea) workarea->removeFromSuperview();
  workarea = make<View>(view()->bounds());
  workarea->setBackgroundColor(Color::clear());
  view()->addSubview(workarea);
  // The layout has to exist before updateUIStatus runs: the builders leave the picture, the status
  // text and the retry title blank, and updateUIStatus writes to those views without testing them
  // for null.
  setupUIByError();
  updateUIStatus();
}

void VELKRouterInitErrViewController::clearUI() {
  // Iterates over a copy of the list, because removing a view changes the parent's own list of
  // subviews during the loop.
  for (const auto& v : std::vector<std::shared_ptr<View>>(workarea->subviews())) v->removeFromSuperview();
  // The simple layout creates neither the back button nor the help link, so without this reset
  // those members would still point at buttons of an earlier complex layout. The picture, status
  // label and retry button need no reset, as both builders assign them.
  backBtn = whyBtn = jumpBtn = nullptr;
}

void VELKRouterInitErrViewController::setupUIByError() {
  // Type 2 gets retry and skip only. Other values, such as the 1 used after a failed test of a
  // PPPoE save, get the back button and the help link as well.
  if (errType == 2) createSimpleUI();
  else createComplexUI();
}

// Views are stacked downwards, each placed from the bottom edge of the one before it, so changing
// one height or gap moves everything below. The picture is centred by its fixed width of 60: with
// W 320 it starts at 130.
void VELKRouterInitErrViewController::createComplexUI() {
  clearUI();
  const double W = view()->bounds().width();
  auto self = std::static_pointer_cast<VELKRouterInitErrViewController>(shared_from_this());
  errorStatusImageView = make<ImageView>(Rect{std::floor((W - 60) / 2), 60, 60, 60});
  workarea->addSubview(errorStatusImageView);
  errorStatusLB = makeLabel({0, errorStatusImageView->frame().maxY() + 20, W, 24}, "", 18, velk::wizard::inkColor());
  workarea->addSubview(errorStatusLB);
  firstBtn = make<Button>(Rect{30, errorStatusLB->frame().maxY() + 24, W - 60, 44});
  firstBtn->setTitleColor(Color::whiteColor());
  firstBtn->setTitleFont(Font::system(wide(16)));
  firstBtn->setBackgroundImage(Image::named("btn_problem").stretchable(5, 5));
  firstBtn->setBackgroundImage(Image::named("btn_problem_pre").stretchable(5, 5), StateHighlighted);
  firstBtn->setAccessibilityIdentifier("wizard.retry");
  firstBtn->addTarget(self, &VELKRouterInitErrViewController::retry, TouchUpInside);
  workarea->addSubview(firstBtn);
  backBtn = make<Button>(Rect{30, firstBtn->frame().maxY() + 14, W - 60, 44});
  backBtn->setTitle("返回");
  backBtn->setTitleColor(velk::wizard::inkColor());
  backBtn->setTitleFont(Font::system(wide(16)));
  backBtn->setBackgroundImage(Image::named("btn_white").stretchable(4, 4));
  backBtn->setBackgroundImage(Image::named("btn_white_pre").stretchable(4, 4), StateHighlighted);
  backBtn->setAccessibilityIdentifier("wizard.errBack");
  backBtn->addTarget(self, &VELKRouterInitErrViewController::goBack, TouchUpInside);
  workarea->addSubview(backBtn);
  whyBtn = velk::wizard::linkButton({30, backBtn->frame().maxY() + 35, W - 60, 20}, "上不了网怎么办?", 14,
                                    ContentHorizontalAlignment::Center);
  whyBtn->addTarget(self, &VELKRouterInitErrViewController::why, TouchUpInside);
  workarea->addSubview(whyBtn);
  jumpBtn = velk::wizard::linkButton({30, whyBtn->frame().maxY() + 10, W - 60, 20}, "跳过，设置WiFi密码", 14,
                                     ContentHorizontalAlignment::Center);
  jumpBtn->addTarget(self, &VELKRouterInitErrViewController::jump, TouchUpInside);
  workarea->addSubview(jumpBtn);
}

// The same head as the complex layout, but the picture starts at 100 instead of 60 and the skip
// link follows the retry button directly, 70 below it. Views common to both layouts are built in
// both places, so a change to one usually has to be made in the other.
void VELKRouterInitErrViewController::createSimpleUI() {
  clearUI();
  const double W = view()->bounds().width();
  auto self = std::static_pointer_cast<VELKRouterInitErrViewController>(shared_from_this());
  errorStatusImageView = make<ImageView>(Rect{std::floor((W - 60) / 2), 100, 60, 60});
  workarea->addSubview(errorStatusImageView);
  errorStatusLB = makeLabel({0, errorStatusImageView->frame().maxY() + 20, W, 24}, "", 18, velk::wizard::inkColor());
  workarea->addSubview(errorStatusLB);
  firstBtn = make<Button>(Rect{30, errorStatusLB->frame().maxY() + 24, W - 60, 44});
  firstBtn->setTitleColor(Color::whiteColor());
  firstBtn->setTitleFont(Font::system(wide(16)));
  firstBtn->setBackgroundImage(Image::named("btn_problem").stretchable(5, 5));
  firstBtn->setBackgroundImage(Image::named("btn_problem_pre").stretchable(5, 5), StateHighlighted);
  firstBtn->setAccessibilityIdentifier("wizard.retry");
  firstBtn->addTarget(self, &VELKRouterInitErrViewController::retry, TouchUpInside);
  workarea->addSubview(firstBtn);
  jumpBtn = velk::wizard::linkButton({30, firstBtn->frame().maxY() + 70, W - 60, 20}, "跳过，设置WiFi密码", 14,
                                     ContentHorizontalAlignment::Center);
  jumpBtn->addTarget(self, &VELKRouterInitErrViewController::jump, TouchUpInside);
  workarea->addSubview(jumpBtn);
}

// Fills the three views that both layouts share, so it needs no case for the layout in use.
void VELKRouterInitErrViewController::updateUIStatus() {
  const auto page = rules::errorPageOf(errType);
  errorStatusImageView->setImage(Image::named(page.picture));
  errorStatusLB->setText(page.status);
  firstBtn->setTitle(page.retryTitle);
}

// Goes back to the online test already in the navigation stack instead of pushing a new one, which
// would make the stack grow with each attempt. If there is no such page, the tap does nothing.
void VELKRouterInitErrViewController::retry() {
  auto nav = navigationController();
  if (!nav) return;
  for (const auto& vc : nav->viewControllers()) {
    auto loading = std::dynamic_pointer_cast<VELKRouterInitLoadingViewController>(vc);
    // The class also serves other waits, so the type is tested too: 1 is the value the WAN
    // settings page sets when it starts the online test.
    if (loading && loading->loadingType == 1) {
      nav->popToViewController(vc, true);
      // Leaving at once also ends the loop before it can read a stack that the pop has just
      // changed.
      return;
    }
  }
}

// Returns to the existing settings page, which builds its forms only once, so the values typed
// there are still in place for correction.
void VELKRouterInitErrViewController::goBack() {
  auto nav = navigationController();
  if (!nav) return;
  for (const auto& vc : nav->viewControllers()) {
    if (std::dynamic_pointer_cast<VELKRouterInitSettingViewController>(vc)) {
      nav->popToViewController(vc, true);
      return;
    }
  }
}

void VELKRouterInitErrViewController::why() {
  pushWizardPage(*this, std::make_shared<VELKRouterInitHowToDoViewController>(), false);
  // The close button is hidden on the enclosing pop-up, not on this page. The cast gives null when
  // the root is of another class, and then nothing is changed.
  if (auto pop = std::dynamic_pointer_cast<VELKPopViewController>(rootPopViewController())) pop->setShowClose(false);
}

// Skips the WAN setup: the error page and the pages below it stay on the stack under the Wi-Fi
// page.
void VELKRouterInitErrViewController::jump() {
  pushWizardPage(*this, std::make_shared<VELKRouterInitWiFiSettingViewController>(), true);
}

// ---- help page --------------------------------------------------------------------------------------------

void VELKRouterInitHowToDoViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  setupUIs();
}

void VELKRouterInitHowToDoViewController::setupUIs() {
  // The back button is a child of the page's view, not of the scroll view, so it has to be removed
  // separately. It is also set to null because with notShowBack no new button takes its place.
  if (containerView) containerView->removeFromSuperview();
  if (backBtn) backBtn->removeFromSuperview();
  backBtn = nullptr;
  const double W = view()->bounds().width(), H = view()->bounds().height();
  // Without a back button the scroll view reaches the bottom. With one it gives up 60 points: at H
  // 480 it covers 20 to 420, and the button lies at 430 to 474, fixed while the text scrolls.
  containerView = make<ScrollView>(Rect{16, 20, W - 32, notShowBack ? H - 20 : H - 80});
  containerView->setBackgroundColor(Color::clear());
  view()->addSubview(containerView);
  if (!notShowBack) {
    backBtn = velk::wizard::primaryButton({30, containerView->frame().maxY() + 10, W - 60, 44}, localizedString("返回"));
    backBtn->setAccessibilityIdentifier("wizard.helpBack");
    backBtn->addTarget(std::static_pointer_cast<VELKRouterInitHowToDoViewController>(shared_from_this()),
                       &VELKRouterInitHowToDoViewController::goPre, TouchUpInside);
    view()->addSubview(backBtn);
  }
  // Equal to the scroll view's width, so the content fits across and scrolls only vertically.
  const double CW = W - 32;
  auto title = makeLabel({0, 30, CW, 20}, "路由器无法上网的解决办法", 20, velk::wizard::inkColor());
  containerView->addSubview(title);
  auto line = make<View>(Rect{0, title->frame().maxY() + 14, CW, 1});
  line->setBackgroundColor(Color::rgb(221, 221, 221));
  containerView->addSubview(line);
  // Pairs of text and image name, shown in this order. A new pair needs no change to the loop
  // below, since everything after it is placed from `y`.
  const char* steps[][2] = {
      {"1、检查网线及电源是否插对，宽带猫的网线是否插入路由器的WAN口；另一根网线插入路由的LAN口，另一头插入电脑的网口；并检查路由器的电源是否连通。",
       "chatu_01"},
      {"2、检查宽带猫和路由器的指示灯状态，如果信号灯完全不亮，是网络信号没有到电脑/手机上来，可以打电话给宽带运营商，一般城市都是24小时内上门解决。",
       "chatu_02"},
      {"3、尝试重启宽带猫及路由器，可以拔插电源，或者找到RESET按钮（孔）将路由器恢复到出厂状态。", "chatu_03"},
  };
  // Each step takes 180 points, 90 for the text and 90 for the picture, so three steps move `y`
  // down by 540. The text height is fixed, and a longer text needs a larger value here.
  double y = line->frame().maxY() + 5;
  for (const auto& step : steps) {
    auto text = make<Label>(Rect{0, y, CW, 90});
    AttributedString a(step[0], TextAttributes{Font::system(wide(14)), velk::wizard::inkColor(), 5.0, std::nullopt});
    text->setAttributedText(a);
    text->setNumberOfLines(0);
    text->setBackgroundColor(Color::clear());
    containerView->addSubview(text);
    auto picture = make<ImageView>(Rect{0, text->frame().maxY(), CW, 90});
    picture->setImage(Image::named(step[1]));
    picture->setContentMode(ContentMode::ScaleAspectFit);
    containerView->addSubview(picture);
    y = picture->frame().maxY();
  }
  auto heading = makeLabel({0, y + 15, CW, 20}, "拨打运营商客服电话寻求解决：", 12, velk::wizard::greyTextColor(),
                           TextAlignment::Left);
  containerView->addSubview(heading);
  numberButtons = addHotlines(*containerView, 0, heading->frame().maxY() + 10, CW, callRow);
  // Taken after the last row has been added, because content added later would not be counted and
  // could not be scrolled into view.
  containerView->setContentSize({CW, velk::wizard::lowestBottom(*containerView) + 10});
}

void VELKRouterInitHowToDoViewController::goPre() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

// Takes the same path as the row buttons, which hold callRow directly and do not go through this
// method.
void VELKRouterInitHowToDoViewController::dial(int row) { callRow(row); }

// ---- ISP hotline pop-up -----------------------------------------------------------------------------------

void VELKRouterInitForgotPswViewController::setUpUI() {
  // The base class goes first, as the panel and the close buttons used below are expected to exist
  // after it. Without a panel there is nothing to fill and the method ends.
  VELKBasePopViewController::setUpUI();
  auto panel = contentView();
  if (!panel) return;
  const double PW = panel->bounds().width(), PH = panel->bounds().height();
  auto bg = make<ImageView>(Rect{0, 0, PW, PH});
  bg->setImage(Image::named("guide_windows_bg"));
  panel->addSubview(bg);
  scrollView = make<ScrollView>(Rect{0, 0, PW, PH});
  scrollView->setBackgroundColor(Color::clear());
  panel->addSubview(scrollView);
  // The background and the scroll view were added after the close buttons and cover the whole
  // panel, so without this they would hide the buttons and take their taps.
  if (closeBtn_) panel->bringSubviewToFront(closeBtn_);
  if (closeClickButton_) panel->bringSubviewToFront(closeClickButton_);
  auto heading = makeLabel({20, 35, PW - 40, 20}, localizedString("拨打运营商客服电话寻求解决："), 16,
                           velk::wizard::inkColor(), TextAlignment::Left);
  scrollView->addSubview(heading);
  // The rows start at 20, in line with the heading, so the number buttons are PW - 150 wide. The
  // heading's bottom edge fixes where the list begins.
  numberButtons = addHotlines(*scrollView, 20, heading->frame().maxY() + 10, PW, callRow);
  scrollView->setContentSize({PW, velk::wizard::lowestBottom(*scrollView) + 5});
}

void VELKRouterInitForgotPswViewController::dial(int row) { callRow(row); }
