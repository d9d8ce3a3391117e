// The application delegate: the launch in its order and the answers to the
// platform's life-cycle callbacks.
//
// Launch: "kNotAllowPop" is cleared first; then (1) a first run wipes the saved
// account record and the saved router passwords (a damaged settings file is
// said on standard error and wipes nothing); (2) the default configuration
// (appearance, module wiring); (3) the window with the navigation stack whose
// root is the home screen; (4) the push handlers, a launch payload or a cleared
// badge, the registration for remote notifications; (5) 0.8 s later, without
// holding up the main thread, the automatic photo backup timer starts.
//
// The first time in a run that a setting cannot be saved (the settings file
// is a link to a missing disk, a folder, cannot be written ...), a toast on
// the window says so with the reason; later failures of the run are said on
// standard error only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/notification_center.h"
#include "platform/view/application.h"

// The launch options' key of a remote notification's payload.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

class VELKAppDelegate {
 public:
  static constexpr double kLaunchSettleSeconds = 0.8;

  VELKAppDelegate();
  ~VELKAppDelegate();

  std::shared_ptr<velk::ui::Window> window;

  bool didFinishLaunchingWithOptions(const nlohmann::json& launchOptions);
  void doAppInit(const nlohmann::json& launchOptions);

  // Absent, or any integer but 2, under "first_time_installed_app", in a
  // settings file that was read or has no directory entry at all. A settings
  // file that is there but could not be read or parsed (a symbolic link whose
  // target is missing, as on a disk not mounted, a FIFO, a file too large), or
  // a mark that is not an integer, is no first install: the saved secure
  // items stay. Neither is a missing settings file beside an aside copy of an
  // earlier one, or beside the temporary file of a write a kill cut short.
  static bool isFirstTimeInstalled();
  static void setFirstTimeInstalledToNO();

  void applicationWillEnterForeground();
  void applicationWillTerminate();
  bool openURL(const std::string& url);
  // Keeps the token's text form without "<", ">" and spaces.
  void didRegisterForRemoteNotificationsWithDeviceToken(std::string_view deviceToken);
  void didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {}
  void didReceiveRemoteNotification(const nlohmann::json& payload);

  // Clears the application badge (set to 1 first when it reads 0, then to 0).
  static void clearBadge();
  // Points remote notifications at the configured push service ("push_service_host").
  static void usePushServiceOfConfiguration();

 private:
  bool pushCallbacksSet_ = false;
  velk::ObserverToken foregroundObservation_;
  velk::ObserverToken notSavedObservation_;
  // Whether this run has told that a setting could not be saved.
  std::shared_ptr<bool> notSavedShown_ = std::make_shared<bool>(false);
};
