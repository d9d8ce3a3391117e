// The application's start-up: the launch order, the first-run wipe, the module
// wiring, the life-cycle callbacks, the device names and the phone's one-time
// registration with the cloud.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "api/api_fixture.h"
#include "app/app_delegate.h"
#include "app/app_screens.h"
#include "app/config_manager.h"
#include "cloud_query/cloud_query_config.h"
#include "core/data_persister.h"
#include "core/module_config.h"
#include "session/security_data_persister.h"
#include "core/settings_keys.h"
#include "platform/cookie_storage.h"
#include "platform/photo_library.h"
#include "platform/remote_notifications.h"
#include "platform/paths.h"
#include "platform/secure_store.h"
#include "platform/settings.h"
#include "push/push_handlers.h"
#include "session/account.h"
#include "share/kz_share.h"
#include "storage/auto_upload_manager.h"
#include "uikit/alert.h"
#include "uikit/app_jumper.h"
#include "uikit/navigation.h"

namespace velk::test {
namespace {

using settings_keys::kFirstTimeInstalledApp;
using settings_keys::kNotAllowPop;

class StartupTest : public VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    ui::Application::shared().reset();
    uikit::AlertView::resetAll();
    push::resetForTesting();
    VELKPushInfoHolder::shareInstance().resetForTesting();
    VELKStorageAutoUploadManager::shareManager().resetForTesting();
    resetSession();
  }
  void TearDown() override {
    VELKStorageAutoUploadManager::shareManager().resetForTesting();
    ui::Application::shared().reset();
    VELKServiceDispacher::shareInstance().removeAllServices();
    VELKCGIHttpSystemErrorManager::sharedManager().removeAllHandlers();
    VELKWebOrbHttpSystemErrorManager::sharedManager().removeAllHandlers();
    resetSession();
    config::clearOverrides();
    VirtualClockTest::TearDown();
  }

  // What an earlier installation left: an account record and a router password.
  void leaveSecrets() {
    auto account = std::make_shared<VELKAccount>();
    account->username = "owner";
    account->q = "q1";
    account->t = "t1";
    VELKDataPersister::sharedInstance().saveAccountInfo(account.get());
    VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw("admin-pass", "C8:EE:A6:10:20:31");
  }
  bool secretsKept() {
    return VELKDataPersister::sharedInstance().getAccountInfo().has_value() &&
           VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw("C8:EE:A6:10:20:31").has_value();
  }
};

TEST_F(StartupTest, FirstRunWipesTheAccountAndPasswordsASecondRunKeepsThem) {
  auto& settings = SettingsStore::standard();
  settings.removeObject(kFirstTimeInstalledApp);
  leaveSecrets();
  ASSERT_TRUE(secretsKept());
  EXPECT_TRUE(VELKAppDelegate::isFirstTimeInstalled());
  {
    VELKAppDelegate first;
    ASSERT_TRUE(first.didFinishLaunchingWithOptions(nlohmann::json::object()));
  }
  EXPECT_FALSE(VELKDataPersister::sharedInstance().getAccountInfo());
  EXPECT_FALSE(VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw("C8:EE:A6:10:20:31"));
  EXPECT_EQ(settings.integerForKey(kFirstTimeInstalledApp), 2);
  EXPECT_FALSE(VELKAppDelegate::isFirstTimeInstalled());

  leaveSecrets();
  ui::Application::shared().reset();
  VELKAppDelegate second;
  ASSERT_TRUE(second.didFinishLaunchingWithOptions(nlohmann::json::object()));
  EXPECT_TRUE(secretsKept());

  // Any other stored value is a first run again.
  settings.setInteger(kFirstTimeInstalledApp, 1);
  EXPECT_TRUE(VELKAppDelegate::isFirstTimeInstalled());
}

// A damaged file in the data folder is passed over with a line on standard
// error, naming the file (never a secret), and costs no saved sign-in: a
// settings file that is there but cannot be taken, or whose install mark is no
// integer, is no first install. A malformed settings file is set aside.
TEST_F(StartupTest, ADamagedFileIsSaidAndTheSavedSignInsStay) {
  namespace fs = std::filesystem;
  auto& settings = SettingsStore::standard();
  const fs::path settingsFile = settings.file();
  const fs::path aside = settingsFile.string() + ".malformed";
  const fs::path accountFile = SecureItemStore::standard().fileFor(secure_items::kRouterAccountStorage);
  enum class Damage { Settings, UnreadableSettings, Mark, Item, UnreadableItem, Config };
  struct Case {
    const char* name;
    Damage where;
    std::string bytes;
    const char* said;
  };
  const std::string garbage("\xff\xfe\x00\x81{\"first", 10);
  const Case cases[] = {
      {"bad bytes", Damage::Settings, garbage, "is damaged"},
      {"cut short", Damage::Settings, "{\"first_time_installed_app\": 2, \"kNotAllowPop\": fal", "is damaged"},
      {"empty", Damage::Settings, "", "is damaged"},
      {"an array", Damage::Settings, "[{\"first_time_installed_app\": 2}]", "is damaged"},
      {"unreadable", Damage::UnreadableSettings, "", "is damaged"},
      {"a mark that is no integer", Damage::Mark, "{\"first_time_installed_app\": true}",
       "first_time_installed_app in settings file"},
      {"an account record that does not decrypt", Damage::Item, garbage, "secure item \"router account storage\""},
      {"an account record that cannot be read", Damage::UnreadableItem, "", "secure item \"router account storage\""},
      {"config.json cut short", Damage::Config, "{\"router_host\": \"192.1", "configuration file "},
      {"config.json with a value of no kind it takes", Damage::Config, "{\"router_host\": [\"192.168.0.1\"]}",
       "the value of router_host is of kind array"},
  };
  auto write = [](const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    fs::remove_all(file, ec);
    std::ofstream(file, std::ios::binary) << bytes;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A data folder that has started before: the mark, an account record and a router password.
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
    settings.setInteger(kFirstTimeInstalledApp, 2);
    ASSERT_TRUE(settings.synchronize());
    leaveSecrets();
    switch (c.where) {
      case Damage::Settings:
      case Damage::Mark: write(settingsFile, c.bytes); break;
      case Damage::UnreadableSettings:  // reading /proc/self/mem from its start fails with EIO
        fs::remove(settingsFile);
        fs::create_symlink("/proc/self/mem", settingsFile);
        break;
      case Damage::Item: write(accountFile, c.bytes); break;
      case Damage::UnreadableItem:
        fs::remove(accountFile);
        fs::create_directory(accountFile);
        break;
      case Damage::Config: write(config::file(), c.bytes); break;
    }
    // The next start: the stores read their files again, the delegate launches
    // and the persisters are made anew.
    ::testing::internal::CaptureStderr();
    settings.reload();
    config::reload();
    ui::Application::shared().reset();
    std::optional<nlohmann::json> account;
    std::optional<std::string> password;
    {
      VELKAppDelegate next;
      EXPECT_TRUE(next.didFinishLaunchingWithOptions(nlohmann::json::object()));
      VELKSecurityDataPersister reading(settings, SecureItemStore::standard());
      account = reading.getAccountInfo();
      password = reading.getRouterLoginPsw("C8:EE:A6:10:20:31");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("admin-pass"), std::string::npos) << "no secret is said";

    EXPECT_EQ(password, "admin-pass");
    if (c.where == Damage::Item || c.where == Damage::UnreadableItem) {
      EXPECT_FALSE(account);
      if (c.where == Damage::Item) {
        EXPECT_EQ(paths::readFile(accountFile), c.bytes) << "the damaged item is left as it was";
      }
    } else {
      EXPECT_EQ(account ? account->value("username", "") : "", "owner");
    }
    EXPECT_EQ(settings.integerForKey(kFirstTimeInstalledApp), 2);
    if (c.where == Damage::Settings || c.where == Damage::UnreadableSettings || c.where == Damage::Mark) {
      EXPECT_NE(err.find("not taken for a first install: the saved sign-ins are kept"), std::string::npos) << err;
    }
    if (c.where == Damage::Settings) {
      EXPECT_EQ(paths::readFile(aside), c.bytes) << "the malformed file is set aside";
    }

    std::error_code ec;
    fs::remove(aside, ec);
    fs::remove(config::file(), ec);
    fs::remove_all(accountFile, ec);
    if (fs::is_symlink(settingsFile)) fs::remove(settingsFile);
    config::reload();
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
  }
  settings.reload();
}

TEST_F(StartupTest, LaunchWiresTheModulesShowsTheHomeScreenAndSettlesLater) {
  auto& settings = SettingsStore::standard();
  settings.setBool(kNotAllowPop, true);
  VELKAppDelegate delegate;
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(nlohmann::json::object()));

  // The window and its navigation stack with the home screen (the factory's stand-in until it is built).
  ASSERT_TRUE(delegate.window);
  EXPECT_TRUE(delegate.window->isKeyWindow());
  auto nav = std::dynamic_pointer_cast<VELKNavigationController>(delegate.window->rootViewController());
  ASSERT_TRUE(nav);
  ASSERT_TRUE(nav->topViewController());
  EXPECT_EQ(nav->topViewController()->className(), "VELKHomeViewController");

  // Module wiring: one alert handler with the application's jumper for both
  // families, the three services with a 30 s timeout, the identification cache
  // and the three share targets.
  const auto& handler = VELKModueConfig::shareInstance().alertHandler();
  ASSERT_TRUE(handler);
  EXPECT_TRUE(std::dynamic_pointer_cast<VELKSecurityAppJumper>(handler->jumper));
  for (VELKErrorSystemManager* manager :
       {static_cast<VELKErrorSystemManager*>(&VELKCGIHttpSystemErrorManager::sharedManager()),
        static_cast<VELKErrorSystemManager*>(&VELKWebOrbHttpSystemErrorManager::sharedManager())}) {
    ASSERT_TRUE(manager->getHandlersByPriority(1));
    EXPECT_EQ(*manager->getHandlersByPriority(1), (std::vector<VELKErrorHandlerRef>{handler}));
  }
  const auto& services = VELKServiceDispacher::shareInstance().servicesArray();
  ASSERT_EQ(services.size(), 3u);
  EXPECT_EQ(VELKCloudQueryConfig::shareInstance().max_count_cache(), 1000);
  EXPECT_EQ(VELKCloudQueryConfig::shareInstance().localDBName(), "Security.db");
  const auto& targets = KZShare::shareInstance().configs();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].share_name, "新浪微博");
  EXPECT_EQ(targets[0].share_plat_id, 3);
  EXPECT_EQ(targets[0].share_app_key, "1726305182");
  EXPECT_EQ(targets[1].share_icon, "share_wechat");
  EXPECT_EQ(targets[1].share_plat_id, 1);
  EXPECT_EQ(targets[2].share_icon_press, "share_wechatfriend_press");
  EXPECT_EQ(targets[2].share_plat_id, 2);
  EXPECT_EQ(targets[1].share_app_key, targets[2].share_app_key);

  // Push: handlers listening, the badge cleared (through 1), remote notifications asked for.
  EXPECT_EQ(push::applicationIconBadgeNumber(), 0);
  EXPECT_EQ(push::badgeWrites(), 2);
  EXPECT_EQ(push::registeredTypes(), push::kTypeAlert | push::kTypeBadge | push::kTypeSound);
  EXPECT_TRUE(VELKPushInfoHolder::shareInstance().queue().empty());

  // The hold-back an earlier run left is gone from the start; a screen that
  // sets it meanwhile keeps it. 0.8 s later, and not before: the backup timer.
  EXPECT_FALSE(settings.boolForKey(kNotAllowPop));
  auto& backup = VELKStorageAutoUploadManager::shareManager();
  loop().advance(0.3);
  settings.setBool(kNotAllowPop, true);
  loop().advance(0.4);
  EXPECT_EQ(backup.checks(), 0);
  loop().advance(0.2);
  EXPECT_TRUE(settings.boolForKey(kNotAllowPop));
  EXPECT_EQ(backup.checks(), 1) << "fired once at once";
  loop().advance(10);
  EXPECT_EQ(backup.checks(), 2) << "then every 10 s";
  settings.setBool(kNotAllowPop, false);
}

// The photo library's folder comes from the configuration; the start watches it.
TEST_F(StartupTest, PhotoLibraryFolderComesFromTheConfiguration) {
  const auto folder = std::filesystem::temp_directory_path() / ("velk-photos-" + std::to_string(::getpid()));
  config::setOverride(config::kPhotoLibraryPath, folder.string());
  VELKAppDelegate delegate;
  delegate.didFinishLaunchingWithOptions(nlohmann::json::object());
  EXPECT_EQ(photos::Library::shared().root(), folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(photos::Library::shared().startWatching()) << "already watching";
  photos::Library::shared().stopWatching();
  photos::Library::shared().setRoot({});
  std::filesystem::remove_all(folder);
}

TEST_F(StartupTest, LaunchByATappedPushDispatchesItsPayload) {
  push::setApplicationIconBadgeNumber(3);
  const int before = push::badgeWrites();
  // A USB disk warning: its handler takes it and keeps it at the head while its card is up.
  const nlohmann::json payload = {{"zavo", {{"type", 17}, {"rid", "71860001"}, {"ssid", "Home"}}}};
  VELKAppDelegate delegate;
  delegate.didFinishLaunchingWithOptions({{kLaunchOptionsRemoteNotificationKey, payload}});
  EXPECT_TRUE(VELKPushInfoHolder::shareInstance().queue().empty()) << "queued once the launch step has returned";
  loop().drain();
  auto& queue = VELKPushInfoHolder::shareInstance().queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front()->type, 17);
  EXPECT_EQ(queue.front()->pushState, VELKPushInfo::kPushStateTaken);
  EXPECT_EQ(push::badgeWrites(), before + 1) << "only the dispatcher's own clearing";
  EXPECT_EQ(push::applicationIconBadgeNumber(), 0);

  // A record nobody takes waits behind the taken head and is not offered meanwhile.
  delegate.didReceiveRemoteNotification({{"zavo", {{"type", 2}, {"rid", "71860001"}}}});
  loop().drain();
  EXPECT_EQ(queue.size(), 2u);
}

TEST_F(StartupTest, LifeCycleCallbacks) {
  VELKAppDelegate delegate;
  delegate.didFinishLaunchingWithOptions(nlohmann::json::object());

  push::setApplicationIconBadgeNumber(5);
  ui::Application::shared().enterBackground();
  ui::Application::shared().enterForeground();
  EXPECT_EQ(push::applicationIconBadgeNumber(), 0);

  delegate.didRegisterForRemoteNotificationsWithDeviceToken(std::string("\x0a\x1b\x2c\x3d\x4e\x5f\x60\x71\x82", 9));
  EXPECT_EQ(push::deviceTokenTextForm(std::string("\x0a\x1b\x2c\x3d\x4e", 5)), "<0a1b2c3d 4e>");
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().deviceToken(), "0a1b2c3d4e5f607182");
  delegate.didRegisterForRemoteNotificationsWithDeviceToken("");
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().deviceToken(), "0a1b2c3d4e5f607182");

  EXPECT_FALSE(delegate.openURL("wb1726305182://response?x=1")) << "no share kit takes it";

  auto& cookies = HttpCookieStorage::shared();
  HttpCookie sid;
  sid.name = "sid";
  sid.value = "abc";
  sid.domain = "127.0.0.1";
  ASSERT_TRUE(cookies.setCookie(sid));
  delegate.applicationWillTerminate();
  EXPECT_TRUE(cookies.cookies().empty());
}

TEST_F(StartupTest, DeviceNamesByHardwareIdentifier) {
  EXPECT_EQ(VELKConfigManager::platformType("iPhone7,2"), "iPhone 6");
  EXPECT_EQ(VELKConfigManager::platformType("iPhone3,3"), "iPhone 4");
  EXPECT_EQ(VELKConfigManager::platformType("iPod5,1"), "iPod Touch");
  EXPECT_EQ(VELKConfigManager::platformType("x86_64"), "Simulator");
  EXPECT_EQ(VELKConfigManager::platformType("iPhone9,1"), "iPhone9,1") << "unknown: unchanged";
}

TEST_F(StartupTest, ShareKeysComeFromTheConfiguration) {
  config::setOverride(kShareChatAppIdConfig, "ab0123456789abcdef");
  VELKModueConfig::shareInstance().doConfig();
  EXPECT_EQ(KZShare::shareInstance().configs()[1].share_app_key, "ab0123456789abcdef");
  EXPECT_EQ(KZShare::shareInstance().configs()[2].share_app_key, "ab0123456789abcdef");
}

// The phone's facts go to the cloud on every call until one succeeds, then never again.
class PhoneRegistrationTest : public SimTest {};

TEST_F(PhoneRegistrationTest, SentUntilAcceptedThenNeverAgain) {
  auto& settings = SettingsStore::standard();
  settings.removeObject(settings_keys::kModelUpdate);
  auto account = std::make_shared<VELKAccount>();
  account->q = "simq";
  account->t = "simt";
  VELKAccountManager::shareInstance().setCurrentAccount(account);
  auto refuse = velk::sim::Fault::at(velk::sim::FaultKind::Http500, "/api/push/updateapnstoken")
      .on("cloud").hits(1);
  sim.addFault(refuse);
  auto sent = [&] { return requests("/api/push/updateapnstoken").size(); };
  VELKConfigManager::shareInstance().uploadLocalDeviceInfo("c8-ee-a6-aa-bb-cc");
  ASSERT_TRUE(waitFor([&] { return sent() == 1; }));
  loop().drain();
  EXPECT_FALSE(settings.boolForKey(settings_keys::kModelUpdate));

  VELKConfigManager::shareInstance().uploadLocalDeviceInfo("c8-ee-a6-aa-bb-cc");
  ASSERT_TRUE(waitFor([&] { return settings.boolForKey(settings_keys::kModelUpdate); }));
  auto form = requests("/api/push/updateapnstoken").back().form;
  EXPECT_EQ(form.value("mac", ""), "C8EEA6AABBCC");
  EXPECT_EQ(form.value("vendor", ""), "apple");
  EXPECT_EQ(form.value("osversion", "").rfind("IOS-", 0), 0u);
  EXPECT_EQ(form.value("info_type", ""), "1");

  VELKConfigManager::shareInstance().uploadLocalDeviceInfo("c8-ee-a6-aa-bb-cc");
  loop().runUntil([] { return false; }, 0.3);
  EXPECT_EQ(sent(), 2u);
  settings.removeObject(settings_keys::kModelUpdate);
}

}  // namespace
}  // namespace velk::test
