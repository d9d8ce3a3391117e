/*
 * Leads the user through a router system upgrade in three views drawn in one work area: the offer,
 * the download progress and the restart countdown. Accepting the offer sends the update command,
 * and its success starts a repeated query for the download step. When that step is left, or the
 * query fails without a refusal from the router, a faster poll moves the bar on to its end and the
 * restart view opens. A timer then counts up to the length chosen for the router model, closes the
 * page and goes home. showRomRestart marks the last stage and makes late download replies drop
 * out.
 */
#include "network/rom_update_screen.h"

#include "core/service.h"
#include "core/settings_keys.h"
#include "core/timer_loop.h"
#include "network/screen_parts.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"

using namespace velk::ui;
using velk::network::RomUpdateProgress;

namespace {

using velk::network::parts::recordOf;
const Color kRomInk = velk::network::parts::inkColor();
const Color kRomGrey = velk::network::parts::hintColor();
const Color kRomNoteGrey = velk::network::parts::valueColor();
const Color kRomRed = Color::rgb(208, 2, 27);
const Color kRomRule = Color::rgb(221, 221, 221);

// The number goes in as given: 45 yields "还剩大约45秒时间". The line break needs a label that may show
// more than one line.
std::string restartText(int left) {
  return "还剩大约" + std::to_string(left) + "秒时间,重启后就能畅快上网了\n请您喝杯水稍作休息,一会就好";
}

}  // namespace

void VELKRomUpdateStartViewController::viewDidLoad() {
  VELKPopChildViewController::viewDidLoad();
  view()->setBackgroundColor(Color::whiteColor());
}

// The data and the views are set up at each appearance, not once at load, so a page that comes
// back starts again from the offer.
void VELKRomUpdateStartViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  initData();
  setupUI();
  // Stays true while the page is up. viewWillDisappear clears it, so that call must be reached for
  // pop-ups to show again.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKRomUpdateStartViewController::viewWillDisappear(bool animated) {
  VELKPopChildViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

void VELKRomUpdateStartViewController::initData() {
  auto router = VELKRouterManager::manager().currentRouter();
  std::optional<int> model;
  // Any link of this chain may be null; the model then stays empty instead of holding a made-up
  // number.
  if (router && router->funcListInfo && router->funcListInfo->routerInfo)
    model = static_cast<int>(router->funcListInfo->routerInfo->getCurrentDeviceModel());
  // With no current router this passes an empty model, error code 0 and local mode true.
  const auto countdown = velk::network::restartCountdown(model, router ? router->funcListInfoErrCode : 0,
                                                         router ? router->isLocalMode : true);
  // Without the model the countdown takes the length of any other model, so
  // that the wait is never skipped; the list is asked for again.
  seconds = countdown.seconds;
  if (!countdown.modelKnown) {
    ShowToast::showToast(*this, 1, "暂未能完整获取路由器型号相关信息，请稍后再试");
    // Posted, so the request runs on a later turn of the main loop. Its answer is not awaited
    // here, and seconds keeps the value set above.
    velk::RunLoop::main().post([] { VELKRouterManager::manager().requestFuncListInfo(); });
  }
  progress_.begin(romUpdateInfo_ ? romUpdateInfo_->step : 0);
}

void VELKRomUpdateStartViewController::setupUI() {
  // The old work area goes first; otherwise each new appearance would stack another set of views
  // on the page.
  if (workAreaView_) workAreaView_->removeFromSuperview();
  workAreaView_ = make<View>(view()->bounds());
  workAreaView_->setAutoresizingMask(FlexibleSize);
  workAreaView_->setBackgroundColor(Color::clear());
  view()->addSubview(workAreaView_);
  createRomUpdateInfoView();
}

void VELKRomUpdateStartViewController::clearViews() {
  if (!workAreaView_) return;
  // Walks a copy, because removing a view changes the list of subviews during the loop.
  for (const auto& v : std::vector<std::shared_ptr<View>>(workAreaView_->subviews())) v->removeFromSuperview();
  // These lists must not keep removed views, or the next restart view would animate old pointers
  // beside its new ones.
  pointers_.clear();
  noteLabels_.clear();
}

// The font size is multiplied by wideFactor but the frame is used as given, so callers must leave
// room for larger text. The work area has to exist already.
std::shared_ptr<Label> VELKRomUpdateStartViewController::addLabel(const Rect& frame, const std::string& text,
                                                                  double size, const Color& color,
                                                                  TextAlignment align) {
  auto l = make<Label>(frame);
  l->setText(text);
  l->setFont(Font::system(size * velk::uikit::wideFactor()));
  l->setTextColor(color);
  l->setTextAlignment(align);
  l->setBackgroundColor(Color::clear());
  workAreaView_->addSubview(l);
  return l;
}

// The header ends with the rule at 133, and the offer and progress views lay out their content
// from 144 down. A change of height here has to be carried over to them.
void VELKRomUpdateStartViewController::addHeader(const std::string& title) {
  const double w = workAreaView_->bounds().width();
  auto icon = make<ImageView>(Rect{(w - 70) / 2, 20, 70, 70});
  icon->setImage(Image::named("icon_upgrade"));
  workAreaView_->addSubview(icon);
  addLabel({10, 100, w - 20, 24}, title, 18, kRomInk);
  auto rule = make<View>(Rect{25, 132, w - 50, 1});
  rule->setBackgroundColor(kRomRule);
  workAreaView_->addSubview(rule);
}

// Both lines are placed from the bottom edge. In an area 400 high they start at 334 and 354, which
// leaves 4 between them and 30 below.
void VELKRomUpdateStartViewController::addPowerWarning(const std::string& red) {
  const Rect b = workAreaView_->bounds();
  addLabel({10, b.height() - 50 - 16, b.width() - 20, 16}, red, 13, kRomRed);
  addLabel({10, b.height() - 30 - 16, b.width() - 20, 16}, "关闭电源会导致路由器损坏，无法正常上网", 13, kRomGrey);
}

void VELKRomUpdateStartViewController::createRomUpdateInfoView() {
  clearViews();
  // The name is what dumpFacts reports as the current view.
  shownView_ = "offer";
  const Rect b = workAreaView_->bounds();
  addHeader("可以升级新的路由器系统啦");

  // The notes scroll between the header and the buttons. With a height of 400 the buttons start at
  // 335 and the scroll view gets 335 - 5 - 144 = 186.
  const double buttonTop = b.height() - 25 - 40;
  auto scroll = make<ScrollView>(Rect{25, 144, b.width() - 50, buttonTop - 5 - 144});
  scroll->showsVerticalScrollIndicator = false;
  scroll->setBackgroundColor(Color::clear());
  workAreaView_->addSubview(scroll);
  const double sw = scroll->bounds().width();
  auto row = [&](double y, const std::string& text) {
    auto l = make<Label>(Rect{0, y, 90, 20});
    l->setText(text);
    l->setFont(Font::system(14 * velk::uikit::wideFactor()));
    l->setTextColor(kRomInk);
    scroll->addSubview(l);
    return l;
  };
  row(0, "推荐更新度:");
  auto stars = make<ImageView>(Rect{92, 1.5, 94, 17});
  stars->setImage(Image::named("star_05"));
  scroll->addSubview(stars);
  row(26, "版本号:");
  auto version = make<Label>(Rect{92, 26, sw - 92, 20});
  version->setText(romUpdateInfo_ ? romUpdateInfo_->version_new : "");
  version->setFont(Font::system(14 * velk::uikit::wideFactor()));
  version->setTextColor(kRomInk);
  scroll->addSubview(version);
  row(52, "系统大小:");
  auto size = make<Label>(Rect{92, 52, sw - 92, 20});
  // A missing record and a size of 0 are treated alike: a dash is shown instead of a size.
  const auto romSize = romUpdateInfo_ ? romUpdateInfo_->rom_size : 0;
  size->setText(romSize != 0 ? velk::network::caculateSize(static_cast<float>(romSize)) : " - ");
  size->setFont(Font::system(14 * velk::uikit::wideFactor()));
  size->setTextColor(kRomInk);
  scroll->addSubview(size);

  // The lower edge of the size row, 52 + 20. Without release notes the content height is worked
  // out from this value.
  double bottom = 72;
  if (auto lines = velk::network::releaseNoteLines(romUpdateInfo_ ? romUpdateInfo_->statement : "",
                                                   romUpdateInfo_ ? romUpdateInfo_->version_cur : "")) {
    auto head = make<Label>(Rect{0, 82, sw, 20});
    head->setText("更新内容:");
    head->setFont(Font::boldSystem(14 * velk::uikit::wideFactor()));
    head->setTextColor(kRomInk);
    scroll->addSubview(head);
    bottom = head->frame().maxY();
    for (const auto& text : *lines) {
      // Starts with no height, because the height can be measured only after the text, font and
      // wrapping are set.
      auto l = make<Label>(Rect{0, bottom + 5, sw, 0});
      l->setText(text);
      l->setFont(Font::system(13 * velk::uikit::wideFactor()));
      l->setTextColor(kRomNoteGrey);
      l->setNumberOfLines(0);
      l->setLineBreakMode(LineBreakMode::WordWrap);
      // Measured at the scroll view's width, with 1000 offered as the height.
      const double h = l->sizeThatFits({sw, 1000}).height;
      l->setFrame({0, bottom + 5, sw, h});
      scroll->addSubview(l);
      noteLabels_.push_back(l);
      // Each note hangs from the one before. The heading ends at 102, so the first note starts at
      // 107; if it is 40 high it ends at 147 and the next starts at 152.
      bottom = l->frame().maxY();
    }
  }
  scroll->setContentSize({sw, bottom + 5});

  // The buttons share what the two margins of 30 and the gap of 15 leave. At a width of 320 each
  // is 122.5 wide, and the second starts at 167.5.
  const double bw = (b.width() - 60 - 15) / 2;
  auto later = make<Button>(Rect{30, buttonTop, bw, 40});
  later->setBackgroundImage(Image::named("btn_white").stretchable(5, 20));
  later->setBackgroundImage(Image::named("btn_white_pre").stretchable(5, 20), StateHighlighted);
  later->setTitle("暂不升级");
  later->setTitleColor(kRomInk);
  later->setTitleFont(Font::system(16 * velk::uikit::wideFactor()));
  auto now = make<Button>(Rect{30 + bw + 15, buttonTop, bw, 40});
  now->setBackgroundImage(Image::named("device_admin_mark").stretchable(10, 10));
  now->setTitle("立即升级");
  now->setTitleColor(Color::whiteColor());
  now->setTitleFont(Font::system(16 * velk::uikit::wideFactor()));
  auto self = std::static_pointer_cast<VELKRomUpdateStartViewController>(shared_from_this());
  later->addTarget(self, &VELKRomUpdateStartViewController::close, TouchUpInside);
  now->addTarget(self, &VELKRomUpdateStartViewController::downloadRom, TouchUpInside);
  workAreaView_->addSubview(later);
  workAreaView_->addSubview(now);
}

void VELKRomUpdateStartViewController::createRomUpdateProgressView() {
  clearViews();
  shownView_ = "progress";
  const Rect b = workAreaView_->bounds();
  addHeader("正在升级新的路由器系统...");
  const double top = 144;
  // A fixed text that stands until updateTempProgress writes the first estimate.
  upperLabel_ = addLabel({20, top + 50, b.width() - 40, 20}, "正在下载，剩余时间大约为3分钟", 14, kRomInk);
  progressView_ = make<VELKProgressView>(Rect{25, top + 90, b.width() - 50, 15});
  progressView_->setTrackImage(Image::named("progress-bar_02").stretchable(7, 7));
  progressView_->setProgressImage(Image::named("progress-bar_01").stretchable(7, 7));
  progressView_->setProgress(0);
  workAreaView_->addSubview(progressView_);
  lowerLabel_ = addLabel({20, top + 115, b.width() - 40, 20}, progress_.initialLowerText(), 14, kRomNoteGrey);
  addPowerWarning("升级过程中请不要关闭路由器电源");
}

void VELKRomUpdateStartViewController::createRomRestartView() {
  // Set before anything is built, so that a download reply still under way finds the flag and
  // leaves this view alone.
  showRomRestart = true;
  clearViews();
  shownView_ = "restart";
  const Rect b = workAreaView_->bounds();
  const Rect clockFrame{(b.width() - 85) / 2, 60, 85, 85};
  auto clock = make<ImageView>(clockFrame);
  clock->setImage(Image::named("settings_restart_clock"));
  workAreaView_->addSubview(clock);
  // Both hands take the clock's own frame and so lie exactly over its face; the durations 3 and 5
  // make them turn at different speeds.
  for (auto [name, duration] : {std::pair{"settings_restart_pointer01", 3.0}, std::pair{"settings_restart_pointer02", 5.0}}) {
    auto pointer = make<VELKCircleView>(clockFrame);
    pointer->circleImageView()->setImage(Image::named(name));
    pointer->rotationDuration = duration;
    workAreaView_->addSubview(pointer);
    pointers_.push_back(pointer);
  }
  addLabel({10, clockFrame.maxY() + 20, b.width() - 20, 26}, "正在重启路由器...", 20, kRomInk);
  restartLabel_ = addLabel({20, clockFrame.maxY() + 56, b.width() - 40, 60},
                           "还剩大约2分钟时间,重启后就能畅快上网了\n请您喝杯水稍作休息,一会就好", 13, kRomNoteGrey);
  // This text and the ones from restartText hold a line break, so the label must not be limited to
  // one line.
  restartLabel_->setNumberOfLines(0);
  addPowerWarning("重启过程中请不要关闭路由器电源");
  for (const auto& p : pointers_) p->startAnimation();
  startRestartCounter();
}

// Removal goes by the page, not by the method polled, so it serves both the download query and the
// bar's own steps.
void VELKRomUpdateStartViewController::stopPolling() { VELKTimerLoop::shareInstance().removeObserver(this); }

// Adds a poll without removing an earlier one, so callers use stopPolling first; otherwise two
// would run side by side. execNow runs the loop at once instead of waiting for the first interval.
void VELKRomUpdateStartViewController::pollEvery(int ticks, void (VELKRomUpdateStartViewController::*selector)()) {
  auto self = std::static_pointer_cast<VELKRomUpdateStartViewController>(shared_from_this());
  VELKTimerLoop::shareInstance().addObserver(TimerLoopItemHolder::make(self, selector, ticks));
  VELKTimerLoop::shareInstance().execNow();
}

void VELKRomUpdateStartViewController::downloadRom() {
  currentTimeoutCount = 0;
  ShowToast::showToastAutoDismissParentView(*this, 2, "", false, view());
  // The start for the elapsed time from which updateTempProgress gets the upper text. A repeated
  // attempt sets it anew.
  startDownloadTime = velk::RunLoop::main().now();
  auto command = velk::api::newCommand<VELKCGIRomUpdateCheckNewCommand>();
  command->op = "update";
  // The callbacks hold the page weakly, so a command under way does not keep a closed page alive;
  // each one locks the pointer and gives up on null.
  std::weak_ptr<VELKRomUpdateStartViewController> weak =
      std::static_pointer_cast<VELKRomUpdateStartViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        self->stopPolling();
        // Built before polling starts, because pollEvery runs the loop at once and a reply writes
        // to these labels and the bar.
        self->createRomUpdateProgressView();
        self->pollEvery(3, &VELKRomUpdateStartViewController::queryROMDownloadProgress);
        ShowToast::dismissToast(*self);
      },
      [weak](const VELKErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        // The waiting toast goes before any repeat, since downloadRom puts up one of its own.
        ShowToast::dismissToast(*self);
        // Two repeats at most over the page's life; then one try per tap.
        if (++self->romUpdateErrorCount <= 2) self->downloadRom();
        self->stopPolling();
      });
}

void VELKRomUpdateStartViewController::queryROMDownloadProgress() {
  auto command = velk::api::newCommand<VELKCGIRomUpdateCheckNewCommand>();
  command->op = "dump";
  std::weak_ptr<VELKRomUpdateStartViewController> weak =
      std::static_pointer_cast<VELKRomUpdateStartViewController>(shared_from_this());
  // Shared by both callbacks below and captures nothing, so it can be copied into them. They stop
  // the query poll before calling it, which leaves the bar's poll as the page's only one.
  auto runOn = [](VELKRomUpdateStartViewController& self) {
    // The bar runs on by itself, one step a second, then the restart view.
    if (self.progress_.value() < 100) {
      self.pollEvery(1, &VELKRomUpdateStartViewController::updateTempProgress);
    } else if (!self.showRomRestart) {
      self.createRomRestartView();
    }
  };
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKROMDownloadInfoParser>(),
      [weak, runOn](const VELKResult& result) {
        auto self = weak.lock();
        // A reply may come after the restart view has opened; acting on it would start the bar's
        // poll again behind the countdown.
        if (!self || self->showRomRestart) return;
        auto info = recordOf<VELKROMDownloadInfo>(result);
        // A reply without a record changes nothing, and the poll simply asks again.
        if (!info) return;
        self->downLoadInfo = info;
        self->progress_.setTotalSize(info->total_size);
        switch (self->progress_.takeStep(info->step)) {
          case RomUpdateProgress::StepChange::VerificationFailed:
            // Told on the screen beneath, because this page is about to close and would take the
            // toast with it.
            if (auto beneath = currentViewController()) ShowToast::showToast(*beneath, 1, "固件统校验失败");
            self->stopPolling();
            self->close();
            // Returns here so that the update after the switch does not advance a page that has
            // just closed.
            return;
          case RomUpdateProgress::StepChange::Left:
            self->stopPolling();
            runOn(*self);
            break;
          case RomUpdateProgress::StepChange::None:
            break;
        }
        // Also reached after the step was left. If runOn has already opened the restart view, the
        // showRomRestart check in updateTempProgress keeps it from being built twice.
        self->updateTempProgress();
      },
      [weak, runOn](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self || self->showRomRestart) return;
        ShowToast::dismissToast(*self);
        self->stopPolling();
        // A missing error or source counts as 0, which lies outside 1 to 99. So code 7 closes the
        // page with a message, while 0 or 100 lets the bar run on.
        const auto code = error && error->sourceError ? error->sourceError->code : 0;
        if (code >= 1 && code <= 99) {
          // The router refused the poll: nothing would move the page any more,
          // so the error is told on the screen beneath and the page closes
          // (which also lets pop-ups show again).
          auto beneath = currentViewController();
          self->close();
          if (beneath) CommonHandleError::doCommonHandleForError(*beneath, error);
          return;
        }
        runOn(*self);
      });
}

// Called both by the bar's own poll and after a download reply, so each of them moves progress_
// one step. When advance() reports the end, polling stops and the texts are left as they are.
void VELKRomUpdateStartViewController::updateTempProgress() {
  if (progress_.advance()) {
    stopPolling();
    if (!showRomRestart) createRomRestartView();
    return;
  }
  // progress_ counts to 100 while the bar takes a fraction: 45 becomes 0.45.
  if (progressView_) progressView_->setProgress(progress_.value() / 100.0f);
  if (upperLabel_) upperLabel_->setText(progress_.upperText(velk::RunLoop::main().now() - startDownloadTime));
  if (lowerLabel_) lowerLabel_->setText(progress_.lowerText());
}

// Ends the polls and any earlier countdown first. Two timers running together would raise
// currentTimeoutCount twice a second and halve the wait.
void VELKRomUpdateStartViewController::startRestartCounter() {
  stopPolling();
  if (restartTimer) restartTimer->invalidate();
  std::weak_ptr<VELKRomUpdateStartViewController> weak =
      std::static_pointer_cast<VELKRomUpdateStartViewController>(shared_from_this());
  // Fires each second and repeats. The timer holds the page weakly and cancels itself once the
  // page is gone.
  restartTimer = velk::RunLoop::main().scheduleTimer(1, true, [weak](velk::Timer& t) {
    if (auto self = weak.lock()) {
      self->updateRestartTimeout();
    } else {
      t.invalidate();
    }
  });
}

void VELKRomUpdateStartViewController::stopRestartCounter() {
  // Cancelled before the pointer is dropped, since letting go of the pointer need not stop a
  // scheduled timer.
  if (restartTimer) restartTimer->invalidate();
  restartTimer.reset();
}

void VELKRomUpdateStartViewController::showRestartText(int left) {
  if (restartLabel_) restartLabel_->setText(restartText(left));
}

// With seconds at 120, the first tick shows 119, tick 119 shows 1, and tick 120 closes the page.
void VELKRomUpdateStartViewController::updateRestartTimeout() {
  ++currentTimeoutCount;
  if (currentTimeoutCount < seconds) {
    showRestartText(seconds - currentTimeoutCount);
    return;
  }
  stopRestartCounter();
  // Cleared before closing, so that a later return to the foreground does not start the countdown
  // again.
  showRomRestart = false;
  closeAndGoHome();
}

void VELKRomUpdateStartViewController::handleForgroundEvent() {
  if (!showRomRestart) return;
  // Adds the time spent in the background to the count. With 30 of 90 seconds counted, 20.7 away
  // gives 50, as the fraction is dropped; 70 away exceeds the 60 left and gives 90. The page is
  // not closed here: the next tick of the new timer does that.
  const double away = intervalInBackground();
  if (away > seconds - currentTimeoutCount) {
    currentTimeoutCount = seconds;
  } else {
    currentTimeoutCount += static_cast<int>(away);
  }
  for (const auto& p : pointers_) p->startAnimation();
  // Replaces the running timer instead of adding one, so repeated returns to the foreground leave
  // a single countdown.
  startRestartCounter();
}

// Stops polling before closing, so that no further tick works on the page. Without a root pop-up
// there is nothing to close.
void VELKRomUpdateStartViewController::close() {
  stopPolling();
  if (auto pop = rootPopViewController()) pop->close();
}

// The pop-up goes first, then the navigation stack beneath it returns to its root.
void VELKRomUpdateStartViewController::closeAndGoHome() {
  close();
  goHome();
}

// Looks in the application window, not in the pop-up, and so finds the screen beneath this page.
// The result is null without a window or a root, and callers test it.
std::shared_ptr<ViewController> VELKRomUpdateStartViewController::currentViewController() {
  auto window = ShowToast::applicationWindow();
  auto root = window ? window->rootViewController() : nullptr;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(root)) return nav->topViewController();
  return root;
}

void VELKRomUpdateStartViewController::goHome() {
  auto window = ShowToast::applicationWindow();
  // A missing window or a root that is not a navigation controller gives null here, and nothing
  // happens.
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(window ? window->rootViewController() : nullptr))
    nav->popToRootViewController(true);
}

// The progress is cut to a whole number, so 45.9 reads 45. The countdown shows elapsed over total,
// such as 30/90.
std::vector<std::string> VELKRomUpdateStartViewController::dumpFacts() const {
  return {"view=" + shownView_, "progress=" + std::to_string(static_cast<int>(progress_.value())),
          "countdown=" + std::to_string(currentTimeoutCount) + "/" + std::to_string(seconds)};
}
