#include "app/app_delegate.h"

#include <iostream>

#include "app/config_manager.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "session/security_data_persister.h"
#include "core/settings_keys.h"
#include "platform/photo_library.h"
#include "platform/remote_notifications.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "platform/net/push_service_link.h"
#include "push/push_handlers.h"
#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "platform/share_kits.h"
#include "share/kz_share.h"
#include "share/sheet/share_sheet.h"
#include "storage/auto_upload_manager.h"
#include "storage/usb_disk_manager.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"

using velk::settings_keys::kFirstTimeInstalledApp;
using velk::settings_keys::kNotAllowPop;

namespace {
constexpr std::int64_t kInstalled = 2;

// Why the settings store cannot tell a first install from a later one: its
// file is there but could not be read or parsed, or the install mark holds a
// value of another kind than an integer. The empty text when it can tell.
std::string installMarkUnknown() {
  auto& settings = velk::SettingsStore::standard();
  const std::string file = settings.file().string();
  if (settings.fileDamaged()) return "settings file " + file + " is damaged";
  // Gone, though it was there (its write or set-aside cut short by an end of
  // the program, or removed by hand): the installation was there too.
  if (const std::string trace = settings.traceOfEarlierFile(); !trace.empty())
    return "settings file " + file + " is missing, but " + trace + " shows that it was there";
  auto stored = settings.object(kFirstTimeInstalledApp);
  if (stored && !stored->is_number_integer())
    return std::string(kFirstTimeInstalledApp) + " in settings file " + file + " is not an integer (" +
           stored->type_name() + ")";
  return {};
}
}  // namespace

namespace {
// Long enough to read the reason.
constexpr double kNotSavedNoticeSeconds = 4;

// What the person is told when a setting could not be saved: the reason in
// words, and that the change lasts only until the program ends.
std::string notSavedNotice(const nlohmann::json& userInfo) {
  using Failure = velk::SettingsStore::WriteFailure;
  const std::string reason = userInfo.value("reason", "");
  std::string told = velk::SettingsStore::nameOf(Failure::NotWritten);
  for (Failure failure : {Failure::DanglingLink, Failure::Unreadable, Failure::Folder, Failure::NotLocked,
                          Failure::NotSetAside})
    if (reason == velk::SettingsStore::nameOf(failure)) told = reason;
  return velk::localizedString("settings not saved") + "：" + velk::localizedString("settings not saved: " + told) +
         "。" + velk::localizedString("settings not saved: lost at the end");
}
}  // namespace

VELKAppDelegate::VELKAppDelegate() {
  foregroundObservation_ = velk::NotificationCenter::defaultCenter().addObserver(
      velk::ui::kApplicationWillEnterForegroundNotification, nullptr, nullptr,
      [this](const velk::Notification&) { applicationWillEnterForeground(); });
  // A setting that cannot be saved is said on screen once a run, not at
  // every write: after the launch (a failure of the launch's own write comes
  // before the window), on the window shown then.
  notSavedObservation_ = velk::NotificationCenter::defaultCenter().addObserver(
      velk::kSettingsNotSavedNotification, nullptr, velk::OperationQueue::mainQueue(),
      [shown = notSavedShown_](const velk::Notification& note) {
        if (*shown) return;
        velk::RunLoop::main().post([shown, text = notSavedNotice(note.userInfo)] {
          auto window = velk::ui::Application::shared().keyWindow();
          if (*shown || !window) return;
          *shown = true;
          auto hud = VELKHUD::showHUDAddedTo(window, 1, true);
          hud->setDetailsLabelText(text);
          hud->removeFromSuperViewOnHide = true;
          hud->hide(true, kNotSavedNoticeSeconds);
        });
      });
}

VELKAppDelegate::~VELKAppDelegate() {
  velk::NotificationCenter::defaultCenter().removeObserver(foregroundObservation_);
  velk::NotificationCenter::defaultCenter().removeObserver(notSavedObservation_);
  if (pushCallbacksSet_) velk::push::setCallbacks({});
}

bool VELKAppDelegate::isFirstTimeInstalled() {
  // A damaged file or mark is no sign of a first install: taking it for one
  // would delete the saved sign-ins of an installation that was there.
  if (!installMarkUnknown().empty()) return false;
  auto stored = velk::SettingsStore::standard().object(kFirstTimeInstalledApp);
  return !stored || velk::SettingsStore::standard().integerForKey(kFirstTimeInstalledApp) != kInstalled;
}

void VELKAppDelegate::setFirstTimeInstalledToNO() {
  auto& settings = velk::SettingsStore::standard();
  settings.setInteger(kFirstTimeInstalledApp, kInstalled);
  settings.synchronize();
}

bool VELKAppDelegate::didFinishLaunchingWithOptions(const nlohmann::json& launchOptions) {
  // Pop-ups are allowed from the start: a hold-back that an earlier run left
  // set would otherwise skip the Wi-Fi change monitor's first checks and the
  // home screen's first notices.
  velk::SettingsStore::standard().setBool(kNotAllowPop, false);
  // 1. What an earlier installation left behind.
  if (const std::string unknown = installMarkUnknown(); !unknown.empty()) {
    // The mark is written anew (a malformed file is set aside by that write).
    std::cerr << "warning: " << unknown << "; not taken for a first install: the saved sign-ins are kept\n";
    setFirstTimeInstalledToNO();
  } else if (isFirstTimeInstalled()) {
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
    setFirstTimeInstalledToNO();
  }
  // 2. Appearance and module wiring, before any screen exists.
  VELKConfigManager::shareInstance().doDefaultConfigs();
  // The phone's photo library: the configured folder, watched for new files.
  if (const std::string library = velk::config::value(velk::config::kPhotoLibraryPath); !library.empty())
    velk::photos::Library::shared().setRoot(library);
  velk::photos::Library::shared().startWatching();
  // The services' apps hand their share replies to the open-URL entry; the
  // reply notices show on the key window.
  velk::sharekit::setOpenURLEntry([](const std::string& url) { return KZShare::shareInstance().handler().handleOpenURL(url); });
  installShareReplyNotices();
  // 3. The window; the home screen starts its own flow from here.
  window = std::make_shared<velk::ui::Window>(velk::ui::screen::bounds());
  window->setBackgroundColor(velk::ui::Color::white(1));
  window->setRootViewController(
      std::make_shared<VELKNavigationController>(velk::ui::makeScreen("VELKHomeViewController")));
  window->makeKeyAndVisible();
  // 4. Push handlers, the launch payload or the badge, remote notifications.
  doAppInit(launchOptions);
  // 5.-6. After 0.8 s: the photo backup timer. The main thread is not
  // blocked meanwhile, so the first screen is drawn at once. The timer's
  // first check reads the media database; opening it checks the whole file
  // and repairs a damaged one (seconds for a large one), which is done on a
  // background queue first, so that the main thread never waits on it.
  velk::RunLoop::main().postAfter(kLaunchSettleSeconds, [] {
    velk::DispatchQueue::global().asyncThenMain<bool>(
        [] { return VELKUSBDiskManager::sharedUSBDiskManager().connectToLocalMediaFilesDB(); },
        [](bool) { VELKStorageAutoUploadManager::shareManager().startTimerToAutoUpload(); });
  });
  return true;
}

void VELKAppDelegate::doAppInit(const nlohmann::json& launchOptions) {
  velk::push_handlers::createHandlers();
  // What the platform's push service hands over comes to the delegate.
  velk::push::setCallbacks({[this](const std::string& token) { didRegisterForRemoteNotificationsWithDeviceToken(token); },
                            [this](const std::string& error) { didFailToRegisterForRemoteNotificationsWithError(error); },
                            [this](const nlohmann::json& payload) { didReceiveRemoteNotification(payload); }});
  pushCallbacksSet_ = true;
  usePushServiceOfConfiguration();
  if (launchOptions.is_object() && launchOptions.contains(kLaunchOptionsRemoteNotificationKey)) {
    VELKPushDispatcher::dispatcher().dispatchPush(launchOptions[kLaunchOptionsRemoteNotificationKey]);
  } else {
    clearBadge();
  }
  VELKPushDispatcher::dispatcher().regAPNS();
}

void VELKAppDelegate::usePushServiceOfConfiguration() {
  const std::string hostPort = velk::config::value(velk::config::kPushServiceHost);
  const auto colon = hostPort.rfind(':');
  std::uint16_t port = 0;
  if (colon != std::string::npos) {
    const std::string digits = hostPort.substr(colon + 1);
    int value = 0;
    bool ok = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      else value = value * 10 + (c - '0');
    }
    if (ok && value > 0 && value < 65536) port = static_cast<std::uint16_t>(value);
  }
  if (!hostPort.empty() && port == 0) std::cerr << "warning: " << velk::config::kPushServiceHost << " is not host:port; no push service\n";
  velk::push::usePushService(port ? hostPort.substr(0, colon) : std::string(), port,
                             VELKAppInfoUtility::currentBundleName());
}

void VELKAppDelegate::clearBadge() {
  if (velk::push::applicationIconBadgeNumber() == 0) velk::push::setApplicationIconBadgeNumber(1);
  velk::push::setApplicationIconBadgeNumber(0);
}

void VELKAppDelegate::applicationWillEnterForeground() { clearBadge(); }

void VELKAppDelegate::applicationWillTerminate() { VELKConfigManager::shareInstance().clearHttpCookie(); }

bool VELKAppDelegate::openURL(const std::string& url) { return KZShare::shareInstance().handler().handleOpenURL(url); }

void VELKAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(std::string_view deviceToken) {
  if (deviceToken.empty()) return;
  std::string text = velk::push::deviceTokenTextForm(deviceToken);
  std::string token;
  for (char c : text) {
    if (c != '<' && c != '>' && c != ' ') token += c;
  }
  VELKSecurityDataPersister::sharedInstance().saveDeviceToken(token);
}

void VELKAppDelegate::didReceiveRemoteNotification(const nlohmann::json& payload) {
  VELKPushDispatcher::dispatcher().dispatchPush(payload);
}
