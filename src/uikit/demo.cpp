#include "uikit/demo.h"

#include "platform/view/widgets.h"
#include "uikit/appearance.h"
#include "uikit/metrics.h"
#include "uikit/popup_presenter.h"

using namespace velk::ui;

namespace velk::uikit {
namespace {

class DemoScreen : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKUIKitDemoViewController"; }
  void viewDidLoad() override {
    VELKBaseViewController::viewDidLoad();
    navigationBar()->styledBar(
        {std::vector<Image>{Image::named("topbar_ic_back"), Image::named("topbar_ic_back_pre")},
         std::string("UI kit"), std::string("Save")});
    Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
    auto text = make<Label>(Rect{16, area.y() + 16, area.width() - 32, 40});
    text->setText("A screen under the application's bar");
    text->setTextColor(Color::rgb(68, 68, 68));
    text->setFont(Font::system(15 * wideFactor()));
    view()->addSubview(text);
  }
};

class DemoPopup : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKUIKitDemoPopViewController"; }
  void setUpUI() override {
    VELKBasePopViewController::setUpUI();
    auto panel = contentView();
    auto title = make<Label>(Rect{0, 40, panel->bounds().width(), 30});
    title->setText("Pop-up container");
    title->setTextAlignment(TextAlignment::Center);
    title->setFont(Font::boldSystem(18 * wideFactor()));
    title->setTextColor(Color::rgb(68, 68, 68));
    panel->addSubview(title);
  }
};

}  // namespace

DemoScene buildDemoScene() {
  applyAppearanceDefaults();
  DemoScene scene;
  scene.screen = std::make_shared<DemoScreen>();
  scene.navigation = std::make_shared<VELKNavigationController>(scene.screen);
  scene.window = std::make_shared<Window>();
  scene.window->setRootViewController(scene.navigation);
  scene.window->makeKeyAndVisible();

  scene.toast = ShowToast::showToastAutoDismiss(*scene.screen, 1, "Saved", false);

  auto popup = std::make_shared<DemoPopup>();
  popup->delegate = scene.screen;
  scene.popup = popup;
  PopupPresenter::setRemoveBackgroundEvent(*scene.screen, true);
  PopupPresenter::presentPopupViewController(*scene.screen, popup, -1, true);

  scene.alert = VELKCommonAlertView::showNormalAlertWithTitle("Turn Wi-Fi off?", "Devices on it will disconnect.",
                                                              "OK", "Cancel", {}, {});
  ViewController::finishTransitions();
  View::runUpdatePass();
  return scene;
}

}  // namespace velk::uikit
