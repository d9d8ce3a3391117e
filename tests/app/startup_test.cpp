// The application's start-up: the launch order, the first-run wipe, the module
// wiring, the life-cycle callbacks, the device names and the phone's one-time
// registration with the cloud.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/api_fixture.h"
#include "app/app_delegate.h"
#include "app/app_screens.h"
#include "app/config_manager.h"
#include "cloud_query/cloud_query_config.h"
#include "core/data_persister.h"
#include "core/file_manager.h"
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
#include "storage/media_database_repair.h"
#include "storage/seeded_damage.h"
#include "storage/usb_disk_manager.h"
#include "uikit/alert.h"
#include "uikit/app_jumper.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"

extern char** environ;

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

  // The next start: the stores read their files again, the delegate launches
  // and the persisters are made anew. What it kept, and what it said on
  // standard error.
  struct NextStart {
    std::optional<nlohmann::json> account;
    std::optional<std::string> password;
    std::string said;
  };
  NextStart startAgain() {
    NextStart out;
    ::testing::internal::CaptureStderr();
    SettingsStore::standard().reload();
    config::reload();
    ui::Application::shared().reset();
    {
      VELKAppDelegate next;
      EXPECT_TRUE(next.didFinishLaunchingWithOptions(nlohmann::json::object()));
      VELKSecurityDataPersister reading(SettingsStore::standard(), SecureItemStore::standard());
      out.account = reading.getAccountInfo();
      out.password = reading.getRouterLoginPsw("C8:EE:A6:10:20:31");
    }
    out.said = ::testing::internal::GetCapturedStderr();
    return out;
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

// Runs one test of this program again in a process of its own, on a data
// folder of its own, with a time bound that its exec keeps (alarm): a test
// that blocks is ended by SIGALRM and fails instead of hanging the run. Under
// the sanitizers no single allocation may exceed 1 GiB, so that a read without
// end fails at once. Returns the process's status; `output` gets what it wrote.
int runInABoundedChild(const std::string& test, unsigned seconds, std::string* output) {
  namespace fs = std::filesystem;
  const fs::path out = paths::dataRoot() / "bounded-child.out";
  std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test,
                                   "--gtest_brief=1"};
  std::vector<std::string> env;
  std::string sanitizer = "max_allocation_size_mb=1024";
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("ASAN_OPTIONS=", 0) == 0)
      sanitizer = kv.substr(13) + ":" + sanitizer;
    else if (kv.rfind("VELK_HOME=", 0) != 0 && kv.rfind("GTEST_", 0) != 0)  // no sharding or report of the parent's
      env.push_back(kv);
  }
  env.push_back("ASAN_OPTIONS=" + sanitizer);
  env.push_back("VELK_HOME=" + (paths::dataRoot() / "bounded-child").string());  // removed by the child when it ends
  env.push_back("VELK_BOUNDED_CHILD=1");
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& t : texts) list.push_back(t.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  // Only calls that are safe after a fork in a process with threads.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(seconds);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (output) *output = paths::readFile(out).value_or("");
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return status;
}

// A damaged file in the data folder, whatever its kind, is passed over with a
// line on standard error naming the file (never a secret), and costs no saved
// sign-in; the start never waits on it nor reads without end. A settings file
// that is there but cannot be taken, or whose install mark is no integer, is
// no first install: only a settings file with no entry at all is. A settings
// file that holds no settings is set aside beside those set aside before; one
// that may hold values but cannot be read now (an I/O error, a link to a disk
// not mounted, a folder) is left in place and not written over.
TEST_F(StartupTest, ADamagedFileIsSaidAndTheSavedSignInsStay) {
  if (!std::getenv("VELK_BOUNDED_CHILD")) {
    // The starts run in a process of their own, bounded in time: one that
    // blocks (on a FIFO, say) or reads without end fails here.
    constexpr unsigned kBound = 60;  // seconds; the whole table takes about 2 s under the sanitizers
    std::string output;
    const int status = runInABoundedChild("StartupTest.ADamagedFileIsSaidAndTheSavedSignInsStay", kBound, &output);
    const std::string how = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM
                                ? "a start did not end within " + std::to_string(kBound) + " s"
                            : WIFSIGNALED(status) ? "the starts were ended by signal " + std::to_string(WTERMSIG(status))
                                                  : "the starts ended with status " + std::to_string(WEXITSTATUS(status));
    // The last "[ START ]" line names the start that blocked or died.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << how << "; they said:\n" << output;
    return;
  }
  namespace fs = std::filesystem;
  auto& settings = SettingsStore::standard();
  const fs::path settingsFile = settings.file();
  const fs::path aside = settingsFile.string() + ".malformed", secondAside = aside.string() + ".2";
  const fs::path accountFile = SecureItemStore::standard().fileFor(secure_items::kRouterAccountStorage);
  const fs::path passwordsFile = SecureItemStore::standard().fileFor(secure_items::kRouterPasswords);
  const fs::path configFile = config::file();
  enum class Where { Settings, Item, PasswordItem, Config };
  enum class Kind { Bytes, Fifo, Link, Folder, Gone };  // a Link's bytes are its target
  // Where the damaged entry is after the start: where it was laid, set aside
  // (as ".malformed", or as ".malformed.2" beside an earlier one), or rewritten.
  enum class Left { InPlace, Aside, SecondAside, Rewritten };
  struct Case {
    const char* name;
    Where where;
    Kind kind;
    std::string bytes;
    std::string said;
    Left left;
    // A file laid beside the settings file ("<settings file><beside>"), or none.
    const char* beside = nullptr;
  };
  const std::string garbage("\xff\xfe\x00\x81{\"first", 10);
  // A valid settings file just over the bound.
  std::string large = "{\"first_time_installed_app\": 2, \"pad\": \"\"}";
  large.insert(large.size() - 2, paths::kReadLimit + 1 - large.size(), 'x');
  const std::string account = "secure item \"router account storage\" (" + accountFile.string() + ") ";
  const std::string passwords = "secure item \"VELKROUTER_IP\" (" + passwordsFile.string() + ") ";
  const std::string configuration = "configuration file " + configFile.string() + " ";
  const Case cases[] = {
      {"bad bytes", Where::Settings, Kind::Bytes, garbage, "is damaged", Left::Aside},
      {"cut short", Where::Settings, Kind::Bytes, "{\"first_time_installed_app\": 2, \"kNotAllowPop\": fal", "is damaged",
       Left::Aside},
      {"empty", Where::Settings, Kind::Bytes, "", "is damaged", Left::Aside},
      {"an array", Where::Settings, Kind::Bytes, "[{\"first_time_installed_app\": 2}]", "is damaged", Left::Aside},
      {"a second malformed file", Where::Settings, Kind::Bytes, "{\"second", "is malformed", Left::SecondAside},
      // Reading /proc/self/mem from its start fails with EIO.
      {"unreadable", Where::Settings, Kind::Link, "/proc/self/mem", "could not be read", Left::InPlace},
      {"a link whose target is missing (a disk not mounted)", Where::Settings, Kind::Link,
       "/media/velk-disk-not-mounted/settings.json", "is a symbolic link whose target is missing", Left::InPlace},
      {"a folder", Where::Settings, Kind::Folder, "", "is a folder", Left::InPlace},
      {"a FIFO", Where::Settings, Kind::Fifo, "", "is not a regular file", Left::Aside},
      {"a link to an endless device", Where::Settings, Kind::Link, "/dev/zero", "is not a regular file", Left::Aside},
      {"larger than the bound", Where::Settings, Kind::Bytes, large, "is too large", Left::Aside},
      {"a mark that is no integer", Where::Settings, Kind::Bytes, "{\"first_time_installed_app\": true}",
       "first_time_installed_app in settings file", Left::Rewritten},
      // What a kill between setting a damaged file aside and writing the new
      // one left (or a settings file removed by hand beside its aside copy).
      {"gone, beside its aside copy", Where::Settings, Kind::Gone, "",
       "is missing, but settings.json.malformed shows that it was there", Left::Rewritten, ".malformed"},
      {"gone, beside the temporary file of a write cut short", Where::Settings, Kind::Gone, "",
       "is missing, but a temporary file of a write that the program's end cut short shows that it was there", Left::Rewritten,
       ".tmp-k1ll3d"},
      {"an account record that does not decrypt", Where::Item, Kind::Bytes, garbage, account + "does not decrypt",
       Left::InPlace},
      {"an account record that is a folder", Where::Item, Kind::Folder, "", account + "is a folder", Left::InPlace},
      {"an account record that is a FIFO", Where::Item, Kind::Fifo, "", account + "is not a regular file",
       Left::InPlace},
      {"a password list linked to an endless device", Where::PasswordItem, Kind::Link, "/dev/zero",
       passwords + "is not a regular file", Left::InPlace},
      {"config.json cut short", Where::Config, Kind::Bytes, "{\"router_host\": \"192.1", configuration + "is malformed",
       Left::InPlace},
      {"config.json with a value of no kind it takes", Where::Config, Kind::Bytes, "{\"router_host\": [\"192.168.0.1\"]}",
       "the value of router_host is of kind array", Left::InPlace},
      {"config.json that is a FIFO", Where::Config, Kind::Fifo, "", configuration + "is not a regular file",
       Left::InPlace},
      {"config.json linked to an endless device", Where::Config, Kind::Link, "/dev/zero",
       configuration + "is not a regular file", Left::InPlace},
  };
  auto lay = [](const fs::path& file, Kind kind, const std::string& bytes) {
    std::error_code ec;
    fs::remove_all(file, ec);
    switch (kind) {
      case Kind::Bytes: std::ofstream(file, std::ios::binary) << bytes; break;
      case Kind::Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
      case Kind::Link: fs::create_symlink(bytes, file); break;
      case Kind::Folder: fs::create_directory(file); break;
      case Kind::Gone: break;
    }
  };
  // The entry at `file` is the damaged one as it was laid (looked at, never read through).
  auto holds = [](const fs::path& file, Kind kind, const std::string& bytes) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    switch (kind) {
      case Kind::Bytes:
        return fs::is_regular_file(st) && fs::file_size(file, ec) == bytes.size() &&
               (bytes.size() > 4096 || paths::readFile(file) == bytes);
      case Kind::Fifo: return fs::is_fifo(st);
      case Kind::Link: return fs::is_symlink(st) && fs::read_symlink(file, ec) == bytes;
      case Kind::Folder: return fs::is_directory(st);
      case Kind::Gone: return !fs::exists(st);
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::cout << "[ START    ] " << c.name << std::endl;  // which start blocked, should one block
    // A data folder that has started before: the mark, an account record and a router password.
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
    settings.setInteger(kFirstTimeInstalledApp, 2);
    ASSERT_TRUE(settings.synchronize());
    leaveSecrets();
    const fs::path damaged = c.where == Where::Settings       ? settingsFile
                             : c.where == Where::Item         ? accountFile
                             : c.where == Where::PasswordItem ? passwordsFile
                                                              : configFile;
    if (c.left == Left::SecondAside) std::ofstream(aside) << "{\"first";
    lay(damaged, c.kind, c.bytes);
    if (c.beside) std::ofstream(settingsFile.string() + c.beside) << "{\"first";
    const auto [account, password, err] = startAgain();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("admin-pass"), std::string::npos) << "no secret is said";

    // Only a damaged item itself is passed over.
    EXPECT_EQ(password.value_or(""), c.where == Where::PasswordItem ? "" : "admin-pass");
    EXPECT_EQ(account ? account->value("username", "") : "", c.where == Where::Item ? "" : "owner");
    EXPECT_EQ(settings.integerForKey(kFirstTimeInstalledApp), 2);
    if (c.where == Where::Settings) {
      EXPECT_NE(err.find("not taken for a first install: the saved sign-ins are kept"), std::string::npos) << err;
    }
    // The damaged entry: left as it was, or set aside beside an earlier one.
    switch (c.left) {
      case Left::InPlace: EXPECT_TRUE(holds(damaged, c.kind, c.bytes)) << "the damaged entry is left as it was"; break;
      case Left::Aside: EXPECT_TRUE(holds(aside, c.kind, c.bytes)) << "the damaged settings file is set aside"; break;
      case Left::SecondAside:
        EXPECT_EQ(paths::readFile(aside), "{\"first") << "the earlier one is kept";
        EXPECT_TRUE(holds(secondAside, c.kind, c.bytes)) << "numbered beside it";
        break;
      case Left::Rewritten:
        if (c.beside && std::string(c.beside) == ".malformed") {
          EXPECT_EQ(paths::readFile(aside), "{\"first") << "the aside copy is left as it was";
        }
        break;
    }
    // Where the settings file could be written, it now holds the install mark.
    if (c.where != Where::Settings || c.left != Left::InPlace) {
      SettingsStore after(settingsFile);
      EXPECT_EQ(after.fileState(), SettingsStore::FileState::Read);
      EXPECT_EQ(after.integerForKey(kFirstTimeInstalledApp), 2);
    }

    std::error_code ec;
    for (const fs::path& gone : {aside, secondAside, configFile, accountFile, passwordsFile}) fs::remove_all(gone, ec);
    if (c.where == Where::Settings && c.left == Left::InPlace) fs::remove_all(settingsFile, ec);
    config::reload();
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
  }
  settings.reload();
}

int stepsBeforeKill = 0;
void killAtStep(const char*) {
  if (--stepsBeforeKill == 0) ::raise(SIGKILL);
}

// The start's write of a damaged settings file, whatever its kind, killed at
// each of its steps (the new file written, the damaged one linked aside, the
// new one in its place): the next start keeps the router password and the
// account record, is not taken for a first install, and the one aside copy
// is the damaged entry as it was.
TEST_F(StartupTest, AKillWhileADamagedSettingsFileIsReplacedCostsNoSignIn) {
  namespace fs = std::filesystem;
  auto& settings = SettingsStore::standard();
  const fs::path settingsFile = settings.file();
  const fs::path aside = settingsFile.string() + ".malformed";
  struct Kind {
    const char* name;
    std::function<void()> lay;
  };
  const Kind kinds[] = {
      {"bad bytes", [&] { std::ofstream(settingsFile, std::ios::binary) << std::string("\xff\xfe{\"first", 9); }},
      {"cut short", [&] { std::ofstream(settingsFile) << "{\"first_time_installed_app\": 2, \"kNotA"; }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settingsFile.c_str(), 0600), 0); }},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", settingsFile); }},
      // Sparse: one byte over the bound, no disk taken.
      {"larger than the bound", [&] {
         std::ofstream(settingsFile) << "{";
         fs::resize_file(settingsFile, paths::kReadLimit + 1);
       }},
  };
  auto entry = [](const fs::path& f) {
    struct stat st {};
    return ::lstat(f.c_str(), &st) == 0 ? std::optional<std::pair<dev_t, ino_t>>({st.st_dev, st.st_ino}) : std::nullopt;
  };
  for (const auto& kind : kinds) {
    int step = 1;
    for (;; ++step) {
      SCOPED_TRACE(std::string(kind.name) + ", killed at step " + std::to_string(step));
      // A data folder that has started before, with both sign-ins saved.
      VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
      VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
      settings.setInteger(kFirstTimeInstalledApp, 2);
      ASSERT_TRUE(settings.synchronize());
      leaveSecrets();
      std::error_code ec;
      fs::remove(settingsFile, ec);
      kind.lay();
      const auto damaged = entry(settingsFile);
      ASSERT_TRUE(damaged);
      // The start's write of the install mark, in a process that is killed
      // at the step.
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::alarm(30);
        if (!std::freopen("/dev/null", "w", stderr)) ::_exit(3);
        SettingsStore store(settingsFile);
        stepsBeforeKill = step;
        paths::setStepHookForTesting(killAtStep);
        store.setInteger(kFirstTimeInstalledApp, 2);
        ::_exit(store.synchronize() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!killed) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      EXPECT_TRUE(entry(settingsFile)) << "no settings file";

      const auto [account, password, err] = startAgain();
      EXPECT_EQ(password.value_or(""), "admin-pass") << err;
      EXPECT_EQ(account ? account->value("username", "") : "", "owner") << err;
      EXPECT_EQ(settings.integerForKey(kFirstTimeInstalledApp), 2);
      EXPECT_EQ(entry(aside), damaged) << "the damaged entry itself is aside";
      EXPECT_FALSE(entry(aside.string() + ".2")) << "and only once";
      SettingsStore after(settingsFile);
      EXPECT_EQ(after.fileState(), SettingsStore::FileState::Read);
      for (const auto& e : fs::directory_iterator(settingsFile.parent_path()))
        EXPECT_EQ(e.path().filename().string().find("settings.json.tmp-"), std::string::npos) << e.path();
      fs::remove(aside, ec);
      if (!killed) break;
    }
    EXPECT_EQ(step, 4) << kind.name << ": killed after the new file was written, after the set-aside and in place";
  }
  VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
  settings.reload();
}

// A setting that cannot be saved (the settings file a link to a disk not
// mounted, a folder) is said on the window once a run, with the reason, long
// enough to read; later writes that fail say nothing more on screen.
TEST_F(StartupTest, ASettingThatCannotBeSavedIsSaidOnceARun) {
  namespace fs = std::filesystem;
  auto& settings = SettingsStore::standard();
  const fs::path settingsFile = settings.file();
  struct Case {
    const char* name;
    std::function<void()> lay;
    const char* shown;
  };
  const Case cases[] = {
      {"a link to a disk not mounted",
       [&] { fs::create_symlink("/media/velk-disk-not-mounted/settings.json", settingsFile); },
       "设置未能保存：设置文件 settings.json 链接到的文件不存在"},
      {"a folder", [&] { fs::create_directories(settingsFile / "inside"); },
       "设置未能保存：settings.json 是文件夹，不是设置文件"},
  };
  auto toasts = [] {
    std::vector<std::string> seen;
    if (auto window = ui::Application::shared().keyWindow())
      for (const auto& v : window->subviews())
        if (auto hud = std::dynamic_pointer_cast<VELKHUD>(v); hud && !hud->isHidden())
          seen.push_back(hud->detailsLabel()->text());
    return seen;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(settingsFile, ec);
    c.lay();
    ::testing::internal::CaptureStderr();
    settings.reload();
    ui::Application::shared().reset();
    {
      VELKAppDelegate run;
      ASSERT_TRUE(run.didFinishLaunchingWithOptions(nlohmann::json::object()));
      loop().advance(0.1);
      const auto shown = toasts();
      ASSERT_EQ(shown.size(), 1u) << "the launch's own write failed";
      EXPECT_EQ(shown[0].rfind(c.shown, 0), 0u) << shown[0];
      EXPECT_NE(shown[0].find("本次运行中更改的设置在退出后不会保留"), std::string::npos) << shown[0];
      loop().advance(3);
      EXPECT_EQ(toasts().size(), 1u) << "still there to be read";
      loop().advance(1.5);
      EXPECT_TRUE(toasts().empty());
      // A person changes a setting (the security centre's Wi-Fi check): not
      // saved, said on standard error, not again on screen.
      VELKSecurityDataPersister::sharedInstance().setWiFiPswDetectionValue(false);
      EXPECT_FALSE(settings.synchronize());
      loop().advance(0.5);
      EXPECT_TRUE(toasts().empty());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not written"), std::string::npos) << err;
    fs::remove_all(settingsFile, ec);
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
  // Once the media database, opened on a background queue, is ready.
  EXPECT_TRUE(loop().runUntil([&] { return backup.checks() > 0; }, 0.05));
  EXPECT_EQ(backup.checks(), 1) << "fired once at once";
  loop().advance(10);
  EXPECT_EQ(backup.checks(), 2) << "then every 10 s";
  settings.setBool(kNotAllowPop, false);
}

// Opening the media database checks the whole file and repairs a damaged one,
// which takes seconds for a large one: the start does it on a background
// queue before the backup timer's first read, so that the main thread goes
// on meanwhile. The repair is held here until the main run loop has run a
// task posted from it (on the main thread itself that task could not run,
// and the hold gives up after 5 s).
std::atomic<int> repairs{0};
std::atomic<bool> repairOnMain{false};
std::atomic<bool> mainTurnedDuringRepair{false};

void holdRepairUntilTheMainLoopTurns(const char* step) {
  if (std::string_view(step) != "begun") return;
  ++repairs;
  repairOnMain = RunLoop::main().isMainThread();
  RunLoop::main().post([] { mainTurnedDuringRepair = true; });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!mainTurnedDuringRepair && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(StartupTest, ADamagedMediaDatabaseIsRepairedOffTheMainThread) {
  namespace fs = std::filesystem;
  auto& disk = VELKUSBDiskManager::sharedUSBDiskManager();
  // (An earlier test's start may be opening it still.)
  DispatchQueue::global().waitIdle();
  disk.closeForTesting();
  const fs::path database = *VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName);
  // The database with its companions and every copy set aside.
  auto removeDatabaseFiles = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(database.parent_path(), ec))
      if (entry.path().filename().string().starts_with(VELKUSBDiskManager::kDatabaseName)) fs::remove_all(entry.path(), ec);
  };
  removeDatabaseFiles();
  fs::create_directories(database.parent_path());
  std::mt19937 rng(69);
  ASSERT_TRUE(seeded::write(database, {800, 800, 0}, 1024, rng));
  // A leaf of the transfers in the middle of the file zeroed.
  std::vector<std::int64_t> leaves;
  for (const auto& page : seeded::pagesOf(database))
    if (page.table == 0 && page.kind == "leaf") leaves.push_back(page.number);
  ASSERT_GT(leaves.size(), 4u);
  {
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((leaves[leaves.size() / 2] - 1) * 1024);
    file.write(std::string(1024, '\0').data(), 1024);
  }
  repairs = 0;
  repairOnMain = false;
  mainTurnedDuringRepair = false;
  storage::media_db::setStepHookForTesting(holdRepairUntilTheMainLoopTurns);
  ::testing::internal::CaptureStderr();
  {
    VELKAppDelegate delegate;
    ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(nlohmann::json::object()));
    auto& backup = VELKStorageAutoUploadManager::shareManager();
    const int before = backup.checks();
    EXPECT_TRUE(loop().runUntil([&] { return backup.checks() > before; }, 30));
    // What a storage screen reads first, on the main thread: the file is open by now.
    disk.getFinishedManualUploadedFiles();
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  storage::media_db::setStepHookForTesting(nullptr);
  EXPECT_EQ(repairs, 1);
  EXPECT_FALSE(repairOnMain) << "the repair ran on the main thread";
  EXPECT_TRUE(mainTurnedDuringRepair) << "the main run loop stood still while the repair ran";
  EXPECT_NE(said.find("is damaged; set aside as"), std::string::npos) << said;
  disk.closeForTesting();
  removeDatabaseFiles();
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
