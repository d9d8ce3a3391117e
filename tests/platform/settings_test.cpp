#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <spawn.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/concat.h"
#include "platform/paths.h"
#include "platform/settings.h"

extern char** environ;

namespace velk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = paths::dataRoot() / ("settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "settings.json";
  }
  json fileJson() const {
    auto text = paths::readFile(file_);
    return text ? json::parse(*text, nullptr, false) : json();
  }
  fs::path dir_, file_;
};

TEST_F(SettingsTest, ValuesSurviveAReloadButRegisteredDefaultsAreNeverStored) {
  const std::string bytes("\x00\x01\xfe\xff raw", 8);
  {
    SettingsStore s(file_);
    s.registerDefaults({{"key for wifi detect", true}, {"UserAgent", "velk/1.0"}});
    s.setString("token_id", "abc");
    s.setInteger("first_time_installed_app", 2);
    s.setBool("kNotAllowPop", true);
    s.setDouble("ratio", 0.25);
    s.setData("router qt storage", bytes);
    s.setObject("quick link state", {{"stateQL", 1}, {"mac", "AA-BB"}});
    s.setObject("device_list", json::array({1, "two"}));
    s.setString("gone", "x");
    s.removeObject("gone");
    EXPECT_TRUE(s.boolForKey("key for wifi detect"));
    EXPECT_EQ(s.stringForKey("UserAgent"), "velk/1.0");
    ASSERT_TRUE(s.synchronize());
  }
  json onDisk = fileJson();
  ASSERT_TRUE(onDisk.is_object());
  EXPECT_FALSE(onDisk.contains("UserAgent"));
  EXPECT_FALSE(onDisk.contains("key for wifi detect"));
  EXPECT_FALSE(onDisk.contains("gone"));

  SettingsStore again(file_);
  EXPECT_EQ(again.stringForKey("token_id"), "abc");
  EXPECT_EQ(again.integerForKey("first_time_installed_app"), 2);
  EXPECT_TRUE(again.boolForKey("kNotAllowPop"));
  EXPECT_DOUBLE_EQ(again.doubleForKey("ratio"), 0.25);
  EXPECT_EQ(again.dataForKey("router qt storage"), bytes);
  EXPECT_EQ(again.object("quick link state"), (json{{"stateQL", 1}, {"mac", "AA-BB"}}));
  EXPECT_EQ(again.object("device_list"), json::array({1, "two"}));
  EXPECT_FALSE(again.object("gone"));
  EXPECT_FALSE(again.object("UserAgent")) << "a default of the earlier process must not come back";
  EXPECT_FALSE(again.boolForKey("key for wifi detect"));
  EXPECT_FALSE(again.dataForKey("token_id")) << "a text is not bytes";

  // A stored value wins over a default; removing it lets the default answer again.
  again.registerDefaults({{"token_id", "default"}});
  EXPECT_EQ(again.stringForKey("token_id"), "abc");
  again.removeObject("token_id");
  EXPECT_EQ(again.stringForKey("token_id"), "default");
}

TEST_F(SettingsTest, TypedReadsConvertLikeThePlatformStore) {
  struct Case {
    json value;
    std::string text;
    std::int64_t integer;
    double real;
    bool flag;
  };
  const Case cases[] = {
      {"YES", "YES", 0, 0, true},
      {"no", "no", 0, 0, false},
      {"true", "true", 0, 0, true},
      {"  007abc", "  007abc", 7, 7, true},
      {"0", "0", 0, 0, false},
      {"-3.9", "-3.9", -3, -3.9, true},
      {42, "42", 42, 42, true},
      {0, "0", 0, 0, false},
      {2.75, "2.75", 2, 2.75, true},
      {1e300, "1e+300", INT64_MAX, 1e300, true},
      {true, "", 1, 1, true},
      {false, "", 0, 0, false},
      {json::array({1}), "", 0, 0, false},
      {json::object(), "", 0, 0, false},
  };
  SettingsStore s(file_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    s.setObject("k", c.value);
    EXPECT_EQ(s.stringForKey("k"), c.text);
    EXPECT_EQ(s.integerForKey("k"), c.integer);
    EXPECT_DOUBLE_EQ(s.doubleForKey("k"), c.real);
    EXPECT_EQ(s.boolForKey("k"), c.flag);
  }
  // Absent keys and a null value (which removes the key).
  s.setObject("k", nullptr);
  EXPECT_FALSE(s.object("k"));
  EXPECT_EQ(s.stringForKey("k"), "");
  EXPECT_EQ(s.integerForKey("k"), 0);
  EXPECT_FALSE(s.boolForKey("k"));
}

TEST_F(SettingsTest, ACorruptFileIsTreatedAsEmptyAndThenReplaced) {
  const std::string corrupt[] = {"{\"token_id\": \"abc\"", "[1, 2, 3]", "", std::string("\xff\x00\x13garbage", 10),
                                 "\"just a text\"", "{\"a\": {\"$velk.data\": \"zz\"}}"};
  for (const auto& text : corrupt) {
    SCOPED_TRACE(text);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    ::testing::internal::CaptureStderr();
    SettingsStore s(file_);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (text.rfind("{\"a\"", 0) == 0) {
      // Well-formed JSON whose data tag is not hexadecimal stays an ordinary object.
      EXPECT_EQ(s.object("a"), (json{{"$velk.data", "zz"}}));
      continue;
    }
    EXPECT_NE(err.find("warning"), std::string::npos);
    EXPECT_FALSE(s.object("token_id"));
    s.setString("token_id", "fresh");
    ASSERT_TRUE(s.synchronize());
    EXPECT_EQ(fileJson().value("token_id", ""), "fresh");
  }
}

TEST_F(SettingsTest, WritesReplaceTheFileAtOnceAndReportFailure) {
  SettingsStore s(file_);
  s.setString("a", "1");
  ASSERT_TRUE(s.synchronize());
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0600u);
  s.setString("a", "2");
  ASSERT_TRUE(s.synchronize());
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the new content is renamed into place, not written over the old";

  // A target that cannot be replaced (a folder in its place): the write fails,
  // is reported, and leaves no temporary file behind.
  fs::path blocked = dir_ / "blocked";
  fs::create_directories(blocked / "settings.json");
  SettingsStore b(blocked / "settings.json");
  b.setString("x", "y");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(b.synchronize());
  ::testing::internal::GetCapturedStderr();
  for (const auto& e : fs::directory_iterator(blocked))
    EXPECT_TRUE(e.path().filename() == "settings.json" || e.path().filename() == "settings.json.lock") << e.path();
  fs::remove_all(blocked);  // the destructor's last write then succeeds
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// Two programs on one data folder (the application and the console) each hold
// a store of the same file: a write takes up the other's keys, never drops them.
TEST_F(SettingsTest, TwoStoresOnOneFileKeepEachOthersKeys) {
  SettingsStore app(file_), console(file_);
  app.setString("token_id", "from app");
  app.setString("shared", "app");
  console.setString("account name", "from console");
  ASSERT_TRUE(app.synchronize());
  ASSERT_TRUE(console.synchronize());
  EXPECT_EQ(console.stringForKey("token_id"), "from app") << "a write takes up what the other wrote";

  console.removeObject("shared");
  console.setInteger("kNotAllowPop", 1);
  ASSERT_TRUE(console.synchronize());
  app.setBool("modelUpdate", true);
  ASSERT_TRUE(app.synchronize());
  EXPECT_EQ(fileJson(), (json{{"token_id", "from app"}, {"account name", "from console"}, {"kNotAllowPop", 1},
                              {"modelUpdate", true}}))
      << "only the keys a store changed are written from it";
  EXPECT_FALSE(app.object("shared")) << "the other's removal is taken up too";
}

// The same with real processes writing at once: every key of every writer
// survives.
TEST_F(SettingsTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 4, kWrites = 30;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SettingsStore s(file_);
      bool ok = true;
      for (int n = 0; n < kWrites; ++n) {
        s.setInteger(concat("p", std::to_string(p), "-", std::to_string(n)), n);
        s.setInteger(concat("last of p", std::to_string(p)), n);
        ok = s.synchronize() && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SettingsStore after(file_);
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_EQ(after.integerForKey(concat("last of p", std::to_string(p))), kWrites - 1);
    for (int n = 0; n < kWrites; ++n)
      EXPECT_TRUE(after.object(concat("p", std::to_string(p), "-", std::to_string(n)))) << p << "-" << n;
  }
}

// A writer killed in the middle of a write (here by the file size limit, as
// a full disk or kill -9 would) leaves the old file whole; its temporary file
// goes when a store is next made, and nothing is in the way of later writes.
TEST_F(SettingsTest, AWriterKilledMidWriteLeavesTheFileWholeAndNoLitter) {
  {
    SettingsStore s(file_);
    s.setString("token_id", "kept");
    ASSERT_TRUE(s.synchronize());
  }
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit none{0, 0}, small{4096, 4096};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &small);
    SettingsStore s(file_);
    s.setString("big", std::string(1 << 20, 'x'));
    s.synchronize();
    ::_exit(0);  // not reached: the write past the limit ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  auto litter = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().filename().string().find(".tmp-") != std::string::npos;
    return n;
  };
  ASSERT_EQ(litter(), 1) << "the killed writer left its temporary file";

  SettingsStore s(file_);
  EXPECT_EQ(litter(), 0) << "a new store removes it";
  EXPECT_EQ(s.stringForKey("token_id"), "kept");
  EXPECT_FALSE(s.object("big"));
  s.setString("after", "1");
  ASSERT_TRUE(s.synchronize()) << "the dead writer's lock went with it";
  EXPECT_EQ(fileJson().value("token_id", ""), "kept");
}

// A file that is there but cannot be read (an I/O error) is not a malformed
// file: the store starts empty but never writes over it. A malformed file is
// kept beside the new one.
TEST_F(SettingsTest, AnUnreadableFileIsNeverWrittenOverAndAMalformedOneIsKept) {
  // Reading /proc/self/mem from its start fails with EIO.
  fs::create_symlink("/proc/self/mem", file_);
  ::testing::internal::CaptureStderr();
  {
    SettingsStore s(file_);
    s.setString("token_id", "new");
    EXPECT_FALSE(s.synchronize());
    EXPECT_EQ(s.stringForKey("token_id"), "new") << "the change stays pending";
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not be read"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_symlink(file_)) << "the unreadable file was replaced";
  fs::remove(file_);

  std::ofstream(file_) << "{\"token_id\": \"half";
  ::testing::internal::CaptureStderr();
  SettingsStore s(file_);
  s.setString("fresh", "1");
  ASSERT_TRUE(s.synchronize());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(paths::readFile(fs::path(file_.string() + ".malformed")), "{\"token_id\": \"half");
  EXPECT_EQ(fileJson(), (json{{"fresh", "1"}}));
}

TEST_F(SettingsTest, StandardStoreLivesInTheDataFolder) {
  EXPECT_EQ(SettingsStore::standard().file(), paths::dataRoot() / "settings.json");
}

// The half of the restart test that runs in a separate process.
TEST(SettingsChildProcess, ReadsWhatTheParentWroteAndWritesBack) {
  const char* file = std::getenv("VELK_SETTINGS_CHILD_FILE");
  if (!file) GTEST_SKIP() << "runs only as the child of SettingsTest.ValuesSurviveARestartOfTheProcess";
  SettingsStore s(file);
  EXPECT_EQ(s.stringForKey("from parent"), "hello");
  EXPECT_EQ(s.integerForKey("count"), 7);
  // Not synchronised on purpose: a store writes what is pending when it goes away.
  s.setInteger("count", 8);
  s.setString("from child", "hi");
}

TEST_F(SettingsTest, ValuesSurviveARestartOfTheProcess) {
  SettingsStore s(file_);
  s.setString("from parent", "hello");
  s.setInteger("count", 7);
  ASSERT_TRUE(s.synchronize());

  // Re-run this binary for the child half only, in a data folder of its own.
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SettingsChildProcess.*";
  std::string brief = "--gtest_brief=1";
  char* argv[] = {exe.data(), filter.data(), brief.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("VELK_HOME=", 0) != 0 && kv.rfind("VELK_SETTINGS_CHILD_FILE=", 0) != 0) env.push_back(kv);
  }
  env.push_back("VELK_HOME=" + (dir_ / "velk-test-child").string());
  env.push_back("VELK_SETTINGS_CHILD_FILE=" + file_.string());
  std::vector<char*> envp;
  for (auto& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not read the parent's values";

  s.reload();
  EXPECT_EQ(s.integerForKey("count"), 8);
  EXPECT_EQ(s.stringForKey("from child"), "hi");
  EXPECT_EQ(s.stringForKey("from parent"), "hello");
}

}  // namespace
}  // namespace velk
