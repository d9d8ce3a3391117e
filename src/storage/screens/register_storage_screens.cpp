#include "platform/view/controller.h"
#include "storage/screens/storage_screens.h"
#include "uikit/popup_presenter.h"

namespace velk::storage_screens {

namespace {

// The screen a pop-up lies on: the top screen, or the screen on top of its stack.
std::shared_ptr<ui::ViewController> hostOf(ui::ViewController* top) {
  if (!top) return nullptr;
  std::shared_ptr<ui::ViewController> host = top->shared_from_this();
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(host)) host = nav->topViewController();
  return host;
}

}  // namespace

void registerStorageScreens() {
  auto& factory = ui::ScreenFactory::shared();
  ui::registerScreen<VELKUSBDeviceCheckViewController>("VELKUSBDeviceCheckViewController");
  ui::registerScreen<VELKStorageTabBarViewController>("VELKStorageTabBarViewController");
  ui::registerScreen<VELKPhonePhotoViewController>("VELKPhonePhotoViewController");
  ui::registerScreen<VELKRouterPhotoViewController>("VELKRouterPhotoViewController");
  ui::registerScreen<VELKRouterPhotoDetailViewController>("VELKRouterPhotoDetailViewController");
  ui::registerScreen<VELKTaskListViewController>("VELKTaskListViewController");
  ui::registerScreen<VELKStorageMoreViewController>("VELKStorageMoreViewController");
  ui::registerScreen<VELKStorageCloudPathViewController>("VELKStorageCloudPathViewController");
  ui::registerScreen<VELKStoragePartitionListViewController>("VELKStoragePartitionListViewController");
  ui::registerScreen<VELKUSBWarningPushViewController>("VELKUSBWarningPushViewController");
  ui::registerScreen<VELKStoragePhotoBrowser>("VELKStoragePhotoBrowser");
  ui::registerScreen<VELKStorageBigImageViewController>("VELKStorageBigImageViewController");
  ui::registerScreen<VELKStorageVideoPlayerViewController>("VELKStorageVideoPlayerViewController");
  // The picture viewer and the player lie over the window, as the album detail shows them.
  for (const char* name : {"VELKStorageBigImageViewController", "VELKStorageVideoPlayerViewController"}) {
    factory.registerOpener(name, [](const std::shared_ptr<ui::ViewController>& made, ui::ViewController* top) {
      if (auto host = hostOf(top)) host->presentViewController(made, true);
    });
  }
  // The warning card shows as its push shows it: a pop-up over the top screen,
  // which closes it; taps beside the card do nothing.
  factory.registerOpener("VELKUSBWarningPushViewController",
                         [](const std::shared_ptr<ui::ViewController>& made, ui::ViewController* top) {
                           auto host = hostOf(top);
                           auto card = std::dynamic_pointer_cast<VELKUSBWarningPushViewController>(made);
                           if (!host || !card) return;
                           if (auto base = std::dynamic_pointer_cast<VELKBaseViewController>(host)) {
                             card->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(base);
                             base->dismissMenu();
                           }
                           uikit::PopupPresenter::setRemoveBackgroundEvent(*host, true);
                           uikit::PopupPresenter::presentPopupViewController(*host, card, 1, true);
                         });
}

}  // namespace velk::storage_screens
