/*
 * Shows how a sign-in and binding ended, and a page that invites the user to begin remote
 * management. presentLoginAndBindStatus() wraps the status page in a pop-up container;
 * viewWillAppear() then builds the success or the failure layout from `success`, which must be set
 * before that. The buttons close the pop-up, and those of the failure layout then push a screen by
 * name on the root navigation stack. registerAccountScreens() enters the account screens under
 * such names, so it has to run before one of them is opened that way.
 */
#include <algorithm>
#include <cmath>

#include "session/account.h"
#include "session/current_router.h"
#include "session_screens/account_screen_parts.h"
#include "session_screens/account_screens.h"
#include "uikit/popup_presenter.h"

namespace {

namespace aui = velk::account_ui;
using velk::ui::Color;
using velk::ui::Font;
using velk::ui::Image;
using velk::ui::Rect;
using velk::ui::make;

// buildSuccess() makes one bulleted row per entry; the first two rows are also kept in members, so
// the order matters.
const char* const kFeatureLines[] = {"随时随地管理家中网速", "轻松帮爸妈诊断上网问题", "不用再去起床关WiFi",
                                     "独有儿童模式，管理宝贝上网时间"};

// `size` is the unscaled size: fontSize() multiplies it by the width factor, so callers must not
// scale it beforehand.
std::shared_ptr<velk::ui::Label> statusLabel(const Rect& frame, const std::string& text, double size,
                                             const Color& color) {
  auto l = make<velk::ui::Label>(frame);
  l->setText(text);
  l->setFont(Font::system(aui::fontSize(size)));
  l->setTextColor(color);
  l->setTextAlignment(velk::ui::TextAlignment::Center);
  l->setBackgroundColor(Color::clear());
  return l;
}

// The wide button of the page: white title on the primary background, or main-colour title on the white one.
std::shared_ptr<velk::ui::Button> statusButton(const Rect& frame, const std::string& title, bool primary) {
  auto b = make<velk::ui::Button>(frame);
  b->setTitle(title);
  b->setTitleFont(Font::system(aui::fontSize(16)));
  if (primary) {
    b->setTitleColor(Color::whiteColor());
    // The primary button uses one picture for both states, so a press does not change its
    // background; the white button below has a picture of its own for the pressed state.
    for (unsigned state : {unsigned(velk::ui::StateNormal), unsigned(velk::ui::StateHighlighted)})
      b->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), state);
  } else {
    b->setTitleColor(aui::mainColor());
    b->setBackgroundImage(Image::named("btn_white").stretchable(4, 4));
    b->setBackgroundImage(Image::named("btn_white_pre").stretchable(4, 4), velk::ui::StateHighlighted);
  }
  return b;
}

}  // namespace

// ---- VELKRemoteLoginAndBindStatusViewController ---------------------------------------------------------------

void VELKRemoteLoginAndBindStatusViewController::viewWillAppear(bool animated) {
  VELKPopChildViewController::viewWillAppear(animated);
  // The page is rebuilt at every appearance, so the container of the previous one has to go first
  // or the two layouts would lie on top of each other.
  if (container) container->removeFromSuperview();
  const double W = view()->bounds().width(), H = view()->bounds().height();
  container = make<velk::ui::View>(Rect{0, 0, W, 0});
  container->setBackgroundColor(Color::clear());
  // Each layout fills just its own members. Clearing them here keeps pointers to controls of the
  // layout shown before from surviving a change of `success`. The status image, title and detail
  // label are not cleared because both layouts replace them.
  successLBOne = successLBTwo = nullptr;
  successLogoImageViewOne = successLogoImageViewTwo = nullptr;
  successBtn = failBtnOne = failBtnTwo = failBtnThree = nullptr;
  statusBGView = nullptr;
  if (success) buildSuccess(W, velk::ui::screen::bounds().height());
  else buildFailure(W);
  // The container starts with height 0 and takes the lowest bottom edge among its subviews, then
  // is centred vertically. The failure layout ends at 375, so in a view 568 high it starts at
  // floor(284 - 187.5) = 96.
  double height = 0;
  for (const auto& v : container->subviews()) height = std::max(height, v->frame().maxY());
  container->setFrame({0, std::floor(H / 2 - height / 2), W, height});
  view()->addSubview(container);
}

void VELKRemoteLoginAndBindStatusViewController::buildSuccess(double W, double screenHeight) {
  // Gaps grow in whole steps of screen height: 480 and 568 give 1, 960 gives 2, and a height below
  // 480 gives 0, which closes the stepped gaps entirely.
  const double steps = std::floor(screenHeight / 480);
  const bool small = screenHeight <= 480;
  statusBGView = make<velk::ui::ImageView>(Rect{std::floor((W - 213) / 2), 0, 213, 211});
  statusBGView->setImage(Image::named("login_yes_rayline"));
  container->addSubview(statusBGView);
  statusImageView = make<velk::ui::ImageView>(Rect{std::floor((W - 75) / 2), 55, 75, 75});
  statusImageView->setImage(Image::named("icon_login_ys"));
  container->addSubview(statusImageView);
  statusLB = statusLabel({0, statusImageView->frame().maxY() + 20, W, 25}, "登录成功", 24, aui::mainColor());
  container->addSubview(statusLB);
  // Without a current router the page falls back to the remote wording, the same as for a router
  // that is not in local mode.
  auto router = VELKRouterManager::manager().currentRouter();
  const bool local = router && router->isLocalMode;
  statusDetailLB = statusLabel({30, statusLB->frame().maxY() + 5 * steps, W - 60, small ? 15.0 : 50.0},
                               local ? kLocalExplanation : kRemoteExplanation, 14, aui::mainColor());
  statusDetailLB->setNumberOfLines(0);
  container->addSubview(statusDetailLB);

  const Font font = Font::system(aui::fontSize(14));
  // The rows are left-aligned inside a block that is centred as a whole, so the widest line must
  // be measured before the first row is placed. With W = 320 and a widest line of 200.3, listWidth
  // is 201 + 21 = 222 and listX is 49; bullets then start at 54 and texts at 70.
  double widest = 0;
  for (const char* line : kFeatureLines) widest = std::max(widest, velk::ui::text::width(line, font));
  const double listWidth = std::ceil(widest) + 21, listX = std::floor((W - listWidth) / 2);
  double y = statusDetailLB->frame().maxY();
  int index = 0;
  for (const char* line : kFeatureLines) {
    auto label = make<velk::ui::Label>(Rect{listX + 21, y, listWidth - 21, 17});
    label->setText(line);
    label->setFont(font);
    label->setTextColor(aui::secondaryColor());
    label->setBackgroundColor(Color::clear());
    // A 6-high bullet placed 5.5 down sits in the middle of the 17-high row.
    auto bullet = make<velk::ui::ImageView>(Rect{listX + 5, y + 5.5, 6, 6});
    bullet->setImage(Image::named("remote_point"));
    container->addSubview(bullet);
    container->addSubview(label);
    if (index == 0) successLBOne = label, successLogoImageViewOne = bullet;
    if (index == 1) successLBTwo = label, successLogoImageViewTwo = bullet;
    ++index;
    y += 17 + 8 * steps;
  }
  // Takes back the gap the loop added after the last row, so the distance to the button is
  // measured from the text itself. With steps = 1 the four rows occupy 4 * 25 - 8 = 92.
  y -= 8 * steps;
  successBtn = statusButton({34, y + (small ? 15 : 30) * steps, W - 68, 40}, "知道了", true);
  successBtn->setAccessibilityIdentifier("bindStatusClose");
  // shared_from_this() requires the page to be owned by a shared_ptr already, which holds for the
  // page passed to presentLoginAndBindStatus().
  successBtn->addTarget(std::static_pointer_cast<VELKRemoteLoginAndBindStatusViewController>(shared_from_this()),
                        &VELKRemoteLoginAndBindStatusViewController::close, velk::ui::TouchUpInside);
  container->addSubview(successBtn);
}

// Uses fixed distances instead of the stepped gaps of buildSuccess(). The image ends at 110, the
// title at 155 and the detail text at 225, which puts the three buttons at 235, 285 and 335.
void VELKRemoteLoginAndBindStatusViewController::buildFailure(double W) {
  auto self = std::static_pointer_cast<VELKRemoteLoginAndBindStatusViewController>(shared_from_this());
  statusImageView = make<velk::ui::ImageView>(Rect{std::floor((W - 75) / 2), 35, 75, 75});
  statusImageView->setImage(Image::named("icon_login_no"));
  container->addSubview(statusImageView);
  statusLB = statusLabel({0, statusImageView->frame().maxY() + 20, W, 25}, "登录失败", 24, aui::mainColor());
  container->addSubview(statusLB);
  statusDetailLB = statusLabel({30, statusLB->frame().maxY() + 10, W - 60, 60},
                               "请重新登录或使用网络诊断，确保路由器正常上网后重试。", 14, aui::mainColor());
  statusDetailLB->setNumberOfLines(0);
  container->addSubview(statusDetailLB);
  double y = statusDetailLB->frame().maxY() + 10;
  failBtnOne = statusButton({34, y, W - 68, 40}, "重新登录", true);
  failBtnTwo = statusButton({34, y + 50, W - 68, 40}, "网络诊断", false);
  failBtnThree = statusButton({34, y + 100, W - 68, 40}, "我要反馈", false);
  failBtnOne->setAccessibilityIdentifier("bindStatusLogin");
  failBtnTwo->setAccessibilityIdentifier("bindStatusDiagnose");
  failBtnThree->setAccessibilityIdentifier("bindStatusFeedback");
  failBtnOne->addTarget(self, &VELKRemoteLoginAndBindStatusViewController::reLogin, velk::ui::TouchUpInside);
  failBtnTwo->addTarget(self, &VELKRemoteLoginAndBindStatusViewController::netDiagnose, velk::ui::TouchUpInside);
  failBtnThree->addTarget(self, &VELKRemoteLoginAndBindStatusViewController::report, velk::ui::TouchUpInside);
  for (const auto& b : {failBtnOne, failBtnTwo, failBtnThree}) container->addSubview(b);
}

// Does nothing when the page is not inside a pop-up container.
void VELKRemoteLoginAndBindStatusViewController::close() {
  if (auto pop = rootPopViewController()) pop->close();
}

// The pop-up is closed first, so the new screen is not pushed underneath it. If the application's
// root is not a navigation controller, the page just closes.
void VELKRemoteLoginAndBindStatusViewController::closeAndPush(const std::string& className) {
  close();
  // Opened on the application's root navigation stack, not inside the pop-up.
  if (auto nav = aui::rootNavigationController()) nav->pushViewController(velk::ui::makeScreen(className), true);
}

void VELKRemoteLoginAndBindStatusViewController::reLogin() { closeAndPush("VELKRemoteAccountLoginViewController"); }
void VELKRemoteLoginAndBindStatusViewController::netDiagnose() { closeAndPush("VELKNetworkDiagnoseViewController"); }
void VELKRemoteLoginAndBindStatusViewController::report() { closeAndPush("VELKFeedbackViewController"); }

std::shared_ptr<VELKPopViewController> presentLoginAndBindStatus(
    VELKBaseViewController& presenter, const std::shared_ptr<VELKRemoteLoginAndBindStatusViewController>& page) {
  auto pop = VELKPopViewController::initWithContentViewController(page);
  // The container refers to the presenter weakly and so does not keep it alive. The presenter
  // itself must be owned by a shared_ptr, or shared_from_this() throws.
  pop->delegate = std::weak_ptr<VELKBasePopViewControllerDelegate>(
      std::static_pointer_cast<VELKBaseViewController>(presenter.shared_from_this()));
  // Set on the presenter before presenting, so the backdrop setting is already in place when the
  // pop-up comes up.
  velk::uikit::PopupPresenter::setRemoveBackgroundEvent(presenter, true);
  velk::uikit::PopupPresenter::presentPopupViewController(presenter, pop, 1, true, {});
  return pop;
}

// ---- VELKReomteAccountPromotionViewController -----------------------------------------------------------------

void VELKReomteAccountPromotionViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), aui::text("remote management")});
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  // Leaves a strip of 140 below the panel for the start button, which takes up the span from 90 to
  // 50 above the bottom of the view. The lower bound of 0 keeps the height from going negative in
  // a very short area.
  panel = make<velk::ui::ImageView>(Rect{area.x(), area.y(), area.width(), std::max(0.0, area.height() - 140)});
  panel->setBackgroundColor(aui::linkColor());
  view()->addSubview(panel);
  const double W = panel->bounds().width();
  messageLabel = make<velk::ui::Label>(Rect{0, panel->bounds().height() - 50 - 60, W, 60});
  messageLabel->setTextColor(Color::whiteColor());
  messageLabel->setTextAlignment(velk::ui::TextAlignment::Center);
  messageLabel->setNumberOfLines(0);
  messageLabel->setBackgroundColor(Color::clear());
  messageLabel->setFont(Font::system(aui::fontSize(20)));
  const std::string first = aui::text("tip1-for start the remote management");
  const std::string second = aui::text("tip2-for start the remote management");
  velk::ui::AttributedString message(first + "\n" + second);
  // Ranges count UTF-16 units, not bytes, and the extra 1 skips the line break. With a first text
  // of 6 units and a second of 9, the bold range starts at 7 and is 9 long.
  message.addAttributes({velk::ui::utf16::length(first) + 1, velk::ui::utf16::length(second)},
                        velk::ui::TextAttributes{Font::boldSystem(aui::fontSize(20)), std::nullopt, std::nullopt,
                                                 std::nullopt});
  messageLabel->setAttributedText(message);
  panel->addSubview(messageLabel);

  const double viewW = view()->bounds().width(), viewH = view()->bounds().height();
  startBtn = make<VELKLongButton>(Rect{50, viewH - 50 - 40, viewW - 100, 40});
  startBtn->doDefaultConfig();
  startBtn->setTitle(aui::text("start the remote management"));
  startBtn->setAccessibilityIdentifier("startRemoteManagement");
  startBtn->addTarget(std::static_pointer_cast<VELKReomteAccountPromotionViewController>(shared_from_this()),
                      &VELKReomteAccountPromotionViewController::showLogin, velk::ui::TouchUpInside);
  view()->addSubview(startBtn);
}

void VELKReomteAccountPromotionViewController::showLogin() {
  // Outside a navigation stack the tap has no effect.
  if (auto nav = navigationController())
    nav->pushViewController(velk::ui::makeScreen("VELKRemoteAccountLoginViewController"), true);
}

// ---- registration ---------------------------------------------------------------------------------------------

void registerAccountScreens() {
  using velk::ui::registerScreen;
  // These strings are what makeScreen() is called with, here and in closeAndPush(); a renamed
  // entry must be changed at those calls too.
  registerScreen<VELKRemoteAccountLoginViewController>("VELKRemoteAccountLoginViewController");
  registerScreen<VELKRemoteAccountRegViewController>("VELKRemoteAccountRegViewController");
  registerScreen<VELKRemoteAccountSmsCodeVerificationViewController>("VELKRemoteAccountSmsCodeVerificationViewController");
  registerScreen<VELKRemoteLoginAndBindStatusViewController>("VELKRemoteLoginAndBindStatusViewController");
  registerScreen<VELKReomteAccountPromotionViewController>("VELKReomteAccountPromotionViewController");
  // Opened by name (a person's "open"), the status page shows over the screen
  // in its pop-up container: the success page while an account is signed in,
  // else the failure page.
  velk::ui::ScreenFactory::shared().registerOpener(
      "VELKRemoteLoginAndBindStatusViewController",
      [](const std::shared_ptr<velk::ui::ViewController>& made, velk::ui::ViewController* top) {
        auto page = std::dynamic_pointer_cast<VELKRemoteLoginAndBindStatusViewController>(made);
        auto base = top ? std::dynamic_pointer_cast<VELKBaseViewController>(top->shared_from_this()) : nullptr;
        // The opener needs both a status page and a VELKBaseViewController on top to present it
        // from; otherwise nothing is shown.
        if (!page || !base) return;
        // Has to come before presenting, since viewWillAppear() picks the layout from this flag.
        page->success = VELKAccountManager::shareInstance().hasLogin();
        presentLoginAndBindStatus(*base, page);
      });
}
