// The wizard's road and its simple pages: the local requests, the push
// convention, the welcome page, the progress page with its three scripts, and
// the completion and start pages.
#include <cmath>
#include <cstdint>

#include "api/network_status.h"
#include "core/cgi_family.h"
#include "core/json_value.h"
#include "core/wifi_utility.h"
#include "platform/notification_center.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "session_screens/router_login_screens.h"
#include "uikit/metrics.h"
#include "wizard/rules/wizard_rules.h"
#include "wizard/wizard_parts.h"
#include "wizard/wizard_screens.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wizard::makeLabel;
using velk::wizard::scaled;
using velk::wizard::wide;
namespace rules = velk::wizard_rules;

namespace velk::wizard {

// The commands of the wizard pages here go out through this function, so they share the same
// addressing. The blocks are moved on to the dispatcher and may run after the sending page has
// gone, which is why the callers capture that page weakly.
void sendWizardCommand(const std::shared_ptr<VELKBaseHttpCommand>& command, const std::shared_ptr<VELKBaseHttpParser>& parser,
                       VELKSuccessBlock success, VELKFailureBlock failure) {
  // No administrator login exists yet: the router on the phone's Wi-Fi answers
  // these, and which router answers is not compared with a current one.
  command->setIsLocalManageRouter(true);
  command->router_mac.clear();
  VELKServiceDispacher::shareInstance().sendCommand(command, parser, std::move(success), std::move(failure));
}

}  // namespace velk::wizard

// Sizes the new page to its caller before pushing it. Set the page's own inputs, such as
// loadingType or errType, before calling this, since they are read when the page appears. Without
// a navigation controller nothing is shown, and the page is released once its caller lets go of
// it.
void pushWizardPage(ViewController& from, const std::shared_ptr<VELKPopChildViewController>& page, bool showCustomBG) {
  page->showCustomBG = showCustomBG;
  page->view()->setFrame(from.view()->bounds());
  if (auto nav = from.navigationController()) nav->pushViewController(page, true);
}

// ---- welcome page -----------------------------------------------------------------------------------------

void VELKRouterInitWelcomeViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  // Coming back to this page runs the method again. The earlier container is taken out first, or a
  // second button and status text would lie over the old ones.
  if (bgView1) bgView1->removeFromSuperview();
  const double W = view()->bounds().width(), H = view()->bounds().height();
  bgView1 = make<View>(view()->bounds());
  bgView1->setBackgroundColor(Color::clear());
  view()->addSubview(bgView1);

  const double gap = scaled(H, 30);
  nextBtn = velk::wizard::primaryButton({30, H - gap - 44, W - 60, 44}, "立即设置，两步上网");
  nextBtn->setAccessibilityIdentifier("wizard.start");
  nextBtn->addTarget(std::static_pointer_cast<VELKRouterInitWelcomeViewController>(shared_from_this()),
                     &VELKRouterInitWelcomeViewController::doNext, TouchUpInside);
  bgView1->addSubview(nextBtn);

  const double y = scaled(H, 40);
  // The height is chosen so that the view ends where the button begins: y + (H - y - gap - 44) is
  // H - gap - 44, the top edge of the button.
  welcomeView = make<VELKWelcomeView>(Rect{0, y, W, H - y - gap - 44});
  welcomeView->setBackgroundColor(Color::clear());
  welcomeView->infoLabel()->setFont(Font::system(wide(13)));
  bgView1->addSubview(welcomeView);

  const nlohmann::json info = VELKWiFiUtility::fetchSSIDInfo();
  // Three cases are told apart. With no network information the view keeps its own initial state;
  // with information but no name it shows the not-connected text; with a name it shows that name.
  // The last two both reach setRouterIsInit(true).
  if (info.is_object() && !info.empty()) {
    const std::string name = VELKWiFiUtility::fetchSSIDName();
    if (!name.empty()) {
      const std::string lead = "您已经连接：";
      AttributedString line(lead + name, TextAttributes{Font::system(wide(13)), std::nullopt, std::nullopt, std::nullopt});
      // Positions are in UTF-16 units. The lead has six, so for the name "Home" the range is start
      // 6, length 4, and just the name is made larger and bold.
      line.addAttributes({utf16::length(lead), utf16::length(name)},
                         TextAttributes{Font::boldSystem(wide(18)), std::nullopt, std::nullopt, std::nullopt});
      welcomeView->setStatusText(line);
    } else {
      welcomeView->setSsid("未连接到OrbCorvane器");
    }
    welcomeView->setRouterIsInit(true);
  }
}

void VELKRouterInitWelcomeViewController::doNext() {
  auto page = std::make_shared<VELKRouterInitLoadingViewController>();
  // Type 0 runs the detection script and asks the router for its WAN type.
  page->loadingType = 0;
  pushWizardPage(*this, page, false);
}

// ---- progress page ----------------------------------------------------------------------------------------

std::weak_ptr<VELKRouterInitLoadingViewController> VELKRouterInitLoadingViewController::weakSelf() {
  return std::static_pointer_cast<VELKRouterInitLoadingViewController>(shared_from_this());
}

// The views are built once and kept, but the texts, timers and requests start over at each
// appearance. What differs per run is marked by generation_, which timers compare with the value
// they captured.
void VELKRouterInitLoadingViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  if (!viewHasAdd) {
    const double W = view()->bounds().width();
    // The height is zero until the first text is set; adjustLayout then sizes and centres the
    // area. Everything inside is placed relative to its top.
    workarea = make<View>(Rect{0, 0, W, 0});
    workarea->setBackgroundColor(Color::clear());
    view()->addSubview(workarea);
    const Image ring = Image::named("loading_ring");
    animationView = make<VELKCircleView>(Rect{std::floor((W - ring.size().width) / 2), 0, ring.size().width,
                                              ring.size().height});
    animationView->circleImageView()->setImage(ring);
    animationView->bgImageView()->setImage(Image());
    workarea->addSubview(animationView);
    // Added after the ring, so the status picture is drawn over it.
    statusImageView = make<ImageView>(Rect{std::floor((W - 55) / 2), 27, 55, 55});
    workarea->addSubview(statusImageView);
  }
  animationView->startAnimation();
  // Must come before the two calls below, which capture the new value in their timers. A timer
  // left from an earlier appearance then finds a different number and does nothing, so two runs
  // cannot mix their texts.
  ++generation_;
  changeLoadingText();
  loadData();
  // Resetting the count after loadData works because loadData merely schedules timers. The first
  // probe, which raises the count, runs in a later turn of the run loop.
  checkConnectCount = 0;
  viewHasAdd = true;
}

// May be called before the first appearance, when there is no ring yet.
void VELKRouterInitLoadingViewController::handleForgroundEvent() {
  if (animationView) animationView->startAnimation();
}

// An empty text removes the label, so it no longer counts in the height that adjustLayout
// measures. Otherwise the label is created on first need and then reused. The text passed in is a
// localization key, not the final wording.
void VELKRouterInitLoadingViewController::setLoadingIntroduce(const std::string& text) {
  if (text.empty()) {
    if (introduceLabel) introduceLabel->removeFromSuperview();
    introduceLabel = nullptr;
  } else {
    if (!introduceLabel) {
      introduceLabel = makeLabel({0, animationView->frame().maxY() + 16, workarea->bounds().width(), 20}, "", 16,
                                 velk::wizard::inkColor());
      workarea->addSubview(introduceLabel);
    }
    introduceLabel->setText(localizedString(text));
  }
  adjustLayout();
}

void VELKRouterInitLoadingViewController::setDetailText(const std::string& text) {
  if (text.empty()) {
    if (detailLabel) detailLabel->removeFromSuperview();
    detailLabel = nullptr;
  } else {
    if (!detailLabel) {
      // Without a headline the label is still placed as if one were there: 16 for its gap and 20
      // for its height. With the ring ending at 109, a headline runs from 125 to 145 and the
      // detail starts at 153; without one, 109 + 16 + 20 + 8 is 153 too. The position is fixed
      // when the label is created.
      const double top = (introduceLabel ? introduceLabel->frame().maxY() : animationView->frame().maxY() + 16 + 20) + 8;
      detailLabel = makeLabel({0, top, workarea->bounds().width(), 16}, "", 14, velk::wizard::inkColor());
      workarea->addSubview(detailLabel);
    }
    detailLabel->setText(localizedString(text));
  }
  adjustLayout();
}

void VELKRouterInitLoadingViewController::setStatusImage(const std::string& name) {
  if (statusImageView) statusImageView->setImage(Image::named(name));
}

// Centres the work area by its content, and has to run after each label change because the content
// height may differ. With a view 600 high and content 169 high, the top is floor(431 / 2) = 215.
// The children keep their places, as their frames are relative to the area.
void VELKRouterInitLoadingViewController::adjustLayout() {
  const double height = std::floor(velk::wizard::lowestBottom(*workarea));
  const double H = view()->bounds().height();
  workarea->setFrame({0, std::floor((H - height) / 2), view()->bounds().width(), height});
}

// Sets the texts and pictures that depend on time alone. Types 0 and 2 follow a script from the
// rules; type 1 sets its first state here, and its later ones come from detectConnectStatus and
// doURLConnectTest as the requests advance.
void VELKRouterInitLoadingViewController::changeLoadingText() {
  auto weak = weakSelf();
  const unsigned generation = generation_;
  auto apply = [weak, generation](const rules::TimedText& step) {
    auto s = weak.lock();
    if (!s || s->generation_ != generation) return;
    // A step with an empty introduction leaves the current headline standing. An empty detail is
    // passed on and removes the detail label, so the two fields behave differently.
    if (*step.introduction) s->setLoadingIntroduce(step.introduction);
    s->setDetailText(step.detail);
    s->setStatusImage(step.picture);
  };
  auto schedule = [&](const std::vector<rules::TimedText>& script) {
    for (const auto& step : script) {
      // A step at second zero is applied at once, so the page has its text before this method
      // returns.
      if (step.seconds == 0) {
        apply(step);
      } else {
        // Both apply and step are captured by copy, because the script and the local lambdas are
        // gone by the time the timer fires.
        velk::RunLoop::main().postAfter(step.seconds, [apply, step] { apply(step); });
      }
    }
  };
  switch (loadingType) {
    case 0: schedule(rules::detectionScript()); break;
    case 1:
      setLoadingIntroduce("正在检测宽带是否联网");
      setDetailText("约需30秒，请稍候...");
      setStatusImage("guide_ic2_01");
      break;
    case 2:
      schedule(rules::restartScript());
      // The last step schedules the end of the wait.
      velk::RunLoop::main().postAfter(rules::restartScript().back().seconds, [weak, generation] {
        // The inner delay is what remains after the last script step, so the two add up to
        // kRestartWait counted from the page's appearance. If the last step were at 60 and the
        // wait 90, the timers would take 60 and then 30. The generation is compared in the inner
        // timer, just before the wait is ended.
        velk::RunLoop::main().postAfter(rules::kRestartWait - rules::restartScript().back().seconds, [weak, generation] {
          auto s = weak.lock();
          if (s && s->generation_ == generation) s->timeout();
        });
      });
      break;
    default: break;
  }
}

// Type 2 has no request to send: the restart wait is ended by the timer set in changeLoadingText.
void VELKRouterInitLoadingViewController::loadData() {
  if (loadingType == 0) detectWanType();
  else if (loadingType == 1) detectConnectStatus();
}

// Asks the router for its WAN type after a delay, while the detection script plays. The command is
// built now and kept by the timer. Both an answer and a failure lead on to the settings page, so a
// failed query does not stop the wizard.
void VELKRouterInitLoadingViewController::detectWanType() {
  auto command = velk::api::newCommand<VELKCGIQueryWanTypeCommand>();
  auto weak = weakSelf();
  const unsigned generation = generation_;
  velk::RunLoop::main().postAfter(rules::kWanTypeQueryAt, [weak, generation, command] {
    auto alive = weak.lock();
    if (!alive || alive->generation_ != generation) return;
    velk::wizard::sendWizardCommand(
        command, std::make_shared<VELKCGIWanTypeParser>(),
        [weak](const VELKResult& result) {
          auto s = weak.lock();
          if (!s) return;
          int type = 0;
          // The pointer form of any_cast gives null for another type instead of throwing, and the
          // type then stays 0.
          if (const auto* value = std::any_cast<nlohmann::json>(&result)) {
            const long long v = velk::jsonv::integer(*value);
            // A value outside the 32-bit range becomes 0 instead of being cut to its low bits:
            // 5000000000 gives 0, where a plain cast would give an unrelated number.
            type = v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : 0;
          }
          s->showInitSetting(type);
        },
        [weak](const VELKErrorRef&) {
          if (auto s = weak.lock()) s->showInitSetting(0);
        });
  });
}

// First stage of the connection check. It waits, asks for the link state, and then either shows an
// error page or goes on to the web probe. The generation is compared again after each wait and
// each answer, because the page may have started over in between.
void VELKRouterInitLoadingViewController::detectConnectStatus() {
  auto weak = weakSelf();
  const unsigned generation = generation_;
  velk::RunLoop::main().postAfter(rules::kLinkStateAt, [weak, generation] {
    auto s = weak.lock();
    if (!s || s->generation_ != generation) return;
    s->setLoadingIntroduce("正在检测能否打开网页");
    s->setDetailText("约需12秒，请稍候...");
    s->setStatusImage("guide_ic2_02");
    velk::wizard::sendWizardCommand(
        velk::api::newCommand<VELKCGIConnectStatusCommand>(), std::make_shared<VELKCGIConnectStatusParser>(),
        [weak, generation](const VELKResult& result) {
          auto s = weak.lock();
          if (!s || s->generation_ != generation) return;
          const auto* info = std::any_cast<std::shared_ptr<VELKCGIConnectStatusInfo>>(&result);
          // A status of 1 is the one answer that stops here, with error type 2. Another status, or
          // a result of an unexpected type, goes on to the probe, which then decides.
          if (info && *info && (*info)->status == 1) return s->showErrorViewController(2);
          velk::RunLoop::main().postAfter(rules::kProbeDelay, [weak, generation] {
            auto s = weak.lock();
            if (s && s->generation_ == generation) s->doURLConnectTest();
          });
        },
        [weak, generation](const VELKErrorRef&) {
          auto s = weak.lock();
          // A failed request is reported as error type 0, apart from the type 2 used for a status
          // of 1. It is not retried.
          if (s && s->generation_ == generation) s->showErrorViewController(0);
        });
  });
}

// Second stage: tells the router to start its web probe, then reads the outcome after
// kProbeResultDelay. The count goes up at each start, including those caused by a failed read, so
// both retry limits are measured against the same number.
void VELKRouterInitLoadingViewController::doURLConnectTest() {
  ++checkConnectCount;
  setLoadingIntroduce("正在检测能否上微博/微信");
  setDetailText("约需10秒，请稍候...");
  setStatusImage("guide_ic2_03");
  auto weak = weakSelf();
  const unsigned generation = generation_;
  velk::wizard::sendWizardCommand(
      velk::api::newCommand<VELKCGIWanHttpDetectSetCommand>(), std::make_shared<VELKCGIParser>(),
      [weak, generation](const VELKResult&) {
        velk::RunLoop::main().postAfter(rules::kProbeResultDelay, [weak, generation] {
          auto s = weak.lock();
          if (s && s->generation_ == generation) s->requestConnectTestResult();
        });
      },
      [weak, generation](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s || s->generation_ != generation) return;
        // The count already includes the attempt that just failed. With a limit of 3, the first
        // and second failures start again at once, and the third goes to timeout.
        if (s->checkConnectCount < rules::kMaxProbeSetAttempts) s->doURLConnectTest();
        else s->timeout();
      });
}

// Reads the outcome of the probe. If the read fails, the whole probe is started again instead of
// repeating the read, until its own limit on the shared count is reached.
void VELKRouterInitLoadingViewController::requestConnectTestResult() {
  auto weak = weakSelf();
  const unsigned generation = generation_;
  velk::wizard::sendWizardCommand(
      velk::api::newCommand<VELKCGIDoWanHttpDetectCommand>(), std::make_shared<VELKCGIWanHttpDetectResultParser>(),
      [weak, generation](const VELKResult& result) {
        auto s = weak.lock();
        if (!s || s->generation_ != generation) return;
        const auto* value = std::any_cast<std::string>(&result);
        // Only the exact text "1" counts as success. Another text or another result type is a
        // failed test, and the error page is then chosen from wan_type.
        if (value && *value == "1") return s->showWanInitViewController();
        s->showErrorViewController(rules::errTypeAfterFailedTest(s->wan_type));
      },
      [weak, generation](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s || s->generation_ != generation) return;
        if (s->checkConnectCount < rules::kMaxProbeResultAttempts) s->doURLConnectTest();
        else s->timeout();
      });
}

// The WAN type is handed over before the push, so the settings page has it when it appears. Type 0
// also stands for a failed or unusable answer.
void VELKRouterInitLoadingViewController::showInitSetting(int wanType) {
  stopCounter();
  auto page = std::make_shared<VELKRouterInitSettingViewController>();
  page->wan_type = wanType;
  pushWizardPage(*this, page, false);
}

void VELKRouterInitLoadingViewController::showErrorViewController(int errType) {
  stopCounter();
  auto page = std::make_shared<VELKRouterInitErrViewController>();
  page->errType = errType;
  pushWizardPage(*this, page, false);
}

void VELKRouterInitLoadingViewController::showWanInitViewController() {
  stopCounter();
  pushWizardPage(*this, std::make_shared<VELKRouterInitWanCompleteViewController>(), false);
}

void VELKRouterInitLoadingViewController::showCompleteViewController() {
  stopCounter();
  pushWizardPage(*this, std::make_shared<VELKRouterInitCompleteViewController>(), false);
}

// The ending depends on the type. A connection check that has used up its attempts shows the error
// page for its WAN type, and a restart wait goes on to the completion page. Type 0 has no ending
// here, since detectWanType moves on by itself.
void VELKRouterInitLoadingViewController::timeout() {
  if (loadingType == 1) showErrorViewController(rules::errTypeAfterFailedTest(wan_type));
  else if (loadingType == 2) showCompleteViewController();
}

// Stops the ring and nothing else. Timers already scheduled stay queued and are turned away by the
// generation test, or by the weak pointer once the page is gone. Returning to the page starts the
// ring again in viewWillAppear.
void VELKRouterInitLoadingViewController::stopCounter() {
  if (animationView) animationView->stopAnimation();
}

// ---- completion page --------------------------------------------------------------------------------------

void VELKRouterInitCompleteViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  if (content_) content_->removeFromSuperview();
  const double W = view()->bounds().width(), H = view()->bounds().height();
  // The container starts with no height because its content is placed from the top down first. Its
  // final frame, centred in the view, is set once the button's bottom edge is known.
  content_ = make<View>(Rect{0, 0, W, 0});
  content_->setBackgroundColor(Color::clear());
  const Image yes = Image::named("icon_yes");
  auto image = make<ImageView>(Rect{std::floor((W - yes.size().width) / 2), 0, yes.size().width, yes.size().height});
  image->setImage(yes);
  content_->addSubview(image);
  auto title = makeLabel({0, image->frame().maxY() + 15, W, 24}, localizedString("路由器重启完成"), 20,
                         velk::wizard::inkColor());
  content_->addSubview(title);
  // The text height grows with the screen but stays at 30 or more: a screen 480 high gives 30, one
  // 960 high gives 60, and anything shorter than 480 still gives 30.
  auto text = makeLabel({0, title->frame().maxY() + 20, W, std::max(30.0, screen::bounds().height() / 480 * 30)},
                        localizedString("您可以随时随地查看家中手机、电脑的\n上网情况，更能一键踢掉蹭网者"), 12,
                        velk::wizard::greyTextColor());
  text->setNumberOfLines(0);
  content_->addSubview(text);
  managementBtn = velk::wizard::primaryButton({50, text->frame().maxY() + 22, W - 100, 44},
                                              localizedString("开始管理路由器"));
  managementBtn->setAccessibilityIdentifier("wizard.manage");
  managementBtn->addTarget(std::static_pointer_cast<VELKRouterInitCompleteViewController>(shared_from_this()),
                           &VELKRouterInitCompleteViewController::onManagement, TouchUpInside);
  content_->addSubview(managementBtn);
  const double height = std::floor(managementBtn->frame().maxY());
  content_->setFrame({0, std::floor((H - height) / 2), W, height});
  view()->addSubview(content_);
}

// The notification is posted while the wizard is still open, and the close follows. Without a root
// pop controller the notification still goes out and nothing is closed.
void VELKRouterInitCompleteViewController::onManagement() {
  velk::NotificationCenter::defaultCenter().post(kNotificationRouterInitComplete);
  if (auto pop = rootPopViewController()) pop->close();
}

// ---- start page -------------------------------------------------------------------------------------------

std::string VELKRouterInitStartViewController::getProperDeviceName() {
  const auto info = VELKRouterManager::manager().local_model_Info();
  // With no model information the value is -1, which lies outside the range tested below, so the
  // ordinary product name is used. The range includes both ends: 4 and 10 give the co-branded
  // name, 3 and 11 do not.
  const long long model = info ? info->getDeviceModel() : -1;
  return localizedString(model >= 4 && model <= 10 ? "wizard co-branded product name" : "wizard product name");
}

void VELKRouterInitStartViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  if (content_) content_->removeFromSuperview();
  const double W = view()->bounds().width(), H = view()->bounds().height();
  // Laid out at full height first, then shrunk to its content and centred at the end. The gaps
  // scale with the view height, so the bottom edge is known after the button is placed.
  content_ = make<View>(Rect{0, 0, W, H});
  content_->setBackgroundColor(Color::clear());
  thanksLabel = makeLabel({0, scaled(H, 5), W, 30}, localizedString("感谢使用"), 27, velk::wizard::inkColor());
  content_->addSubview(thanksLabel);
  nameLabel = makeLabel({0, thanksLabel->frame().maxY() + scaled(H, 16), W, 30}, getProperDeviceName(), 27,
                        velk::wizard::inkColor(), TextAlignment::Center, true);
  content_->addSubview(nameLabel);
  introduceLabel = makeLabel({0, nameLabel->frame().maxY() + scaled(H, 16), W, 15},
                             localizedString("只需两步，新路由器就能畅快上网啦"), 12, velk::wizard::inkColor(),
                             TextAlignment::Center, true);
  content_->addSubview(introduceLabel);
  startBtn = velk::wizard::primaryButton(
      {std::floor((W - 250) / 2), introduceLabel->frame().maxY() + scaled(H, 40), 250, 44},
      localizedString("立即设置，两步上网"));
  startBtn->addTarget(std::static_pointer_cast<VELKRouterInitStartViewController>(shared_from_this()),
                      &VELKRouterInitStartViewController::start, TouchUpInside);
  content_->addSubview(startBtn);
  const double height = std::floor(startBtn->frame().maxY());
  // With a view 600 high and the button ending at 400, the block is moved down by 100. The labels
  // keep their frames, which are relative to the container.
  content_->setFrame({0, std::floor((H - height) / 2), W, height});
  view()->addSubview(content_);
}

// Enters the wizard at the same point as the welcome page's button: the detection run, type 0.
void VELKRouterInitStartViewController::start() {
  auto page = std::make_shared<VELKRouterInitLoadingViewController>();
  page->loadingType = 0;
  pushWizardPage(*this, page, false);
}
