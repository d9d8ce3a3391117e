#include "app/shell_screen.h"

#include "api/router_identity.h"
#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/service.h"
#include "core/wifi_utility.h"
#include "platform/view/application.h"
#include "platform/view/controls.h"
#include "platform/view/widgets.h"
#include "uikit/appearance.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"

using namespace velk::ui;

namespace velk::app {

void ShellScreen::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({std::string(""), std::string("velk"), std::string("")});
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  double y = area.y() + 20;
  auto addLine = [&](const std::string& text, const Font& font, const Color& color) {
    auto label = make<Label>(Rect{20, y, area.width() - 40, 24});
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    view()->addSubview(label);
    y += 30;
  };
  const Color dark = Color::rgb(68, 68, 68);
  const Color grey = Color::rgb(136, 136, 136);
  addLine("路由器管理", Font::boldSystem(20 * velk::uikit::wideFactor()), dark);
  addLine("版本 " + VELKAppInfoUtility::currentBundleVersionWithBuildNumString(), Font::system(14), grey);
  std::string ssid = VELKWiFiUtility::fetchSSIDName();
  addLine("Wi-Fi: " + (ssid.empty() ? std::string("未连接") : ssid), Font::system(14), grey);
  addLine("路由器 " + velk::config::routerHost(), Font::system(14), grey);

  auto button = make<Button>(Rect{20, y + 20, area.width() - 40, 44});
  button->setAccessibilityIdentifier("recognise");
  button->setTitle("识别路由器");
  button->setTitleColor(Color::white(1));
  button->setBackgroundColor(Color::fromHexValue(0x3296fa));
  button->layer().cornerRadius = 4;
  std::weak_ptr<ShellScreen> weak = std::static_pointer_cast<ShellScreen>(shared_from_this());
  button->addTarget(static_cast<const void*>(this),
                    [weak](Control&) {
                      if (auto self = weak.lock()) self->recogniseRouter();
                    },
                    TouchUpInside);
  view()->addSubview(button);
}

void ShellScreen::recogniseRouter() {
  std::weak_ptr<ShellScreen> weak = std::static_pointer_cast<ShellScreen>(shared_from_this());
  ShowToast::showToastAutoDismiss(*this, 0, "正在识别…", false);
  VELKServiceDispacher::shareInstance().sendCommand(
      std::make_shared<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* info = velkResultAs<std::shared_ptr<VELKWebOrbRecognizerInfo>>(result);
        std::string text = info && *info ? "已识别路由器 " + (*info)->model_name + " " + (*info)->version
                                         : std::string("未识别到路由器");
        ShowToast::showToast(*self, 0, text);
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) ShowToast::showToast(*self, 1, error ? error->errorMsg : "error");
      });
}

void showShellWindow() {
  applyAppearanceDefaults();
  auto navigation = std::make_shared<VELKNavigationController>(std::make_shared<ShellScreen>());
  auto window = std::make_shared<Window>();
  window->setBackgroundColor(Color::white(1));
  window->setRootViewController(navigation);
  window->makeKeyAndVisible();
  ViewController::finishTransitions();
  View::runUpdatePass();
}

}  // namespace velk::app
