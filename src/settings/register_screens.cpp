#include "platform/view/controller.h"
#include "settings/about_view_controller.h"
#include "settings/app_center.h"
#include "settings/feedback.h"
#include "settings/settings_common.h"
#include "settings/settings_view_controller.h"
#include "share/sheet/share_sheet.h"

namespace velk::settings {

namespace {

// Opened by name, the share sheet offers a sample web page from the screen
// the user sees, as the weekly report does with its own page.
void openShareSheet(const std::shared_ptr<ui::ViewController>&, ui::ViewController* top) {
  if (!top) return;
  KZShareInfo info;
  info.title = "我家的WiFi周报";
  info.desc = "本周共有12台设备连接了我家的WiFi";
  info.url = "https://127.0.0.1/client_transcriptst.html";
  ShareCategory::shareMessage(*top, "分享到", info);
}

}  // namespace

void registerSettingsScreens() {
  ui::registerScreen<VELKSettingsViewController>("VELKSettingsViewController");
  ui::registerScreen<VELKAboutViewController>("VELKAboutViewController");
  ui::registerScreen<VELKLicenseAgreementsViewController>("VELKLicenseAgreementsViewController");
  ui::registerScreen<VELKAppCenterViewController>("VELKAppCenterViewController");
  ui::registerScreen<VELKAppAddViewController>("VELKAppAddViewController");
  ui::registerScreen<VELKSmartHomeViewController>("VELKSmartHomeViewController");
  ui::registerScreen<VELKFeedbackViewController>("VELKFeedbackViewController");
  ui::registerScreen<KZShareCommonViewController>("KZShareCommonViewController");
  ui::ScreenFactory::shared().registerOpener("KZShareCommonViewController", openShareSheet);
}

}  // namespace velk::settings
