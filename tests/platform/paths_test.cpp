#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/paths.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets) environment variables for one scope and restores them after.
class EnvGuard {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = paths::dataRoot() / ("paths-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  fs::path base_;
};

TEST_F(PathsTest, DataRootFollowsTheEnvironmentInOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> velkHome, xdg, home;
    fs::path expected;
  };
  const std::string b = base_.string();
  const Case cases[] = {
      {"VELK_HOME wins", b + "/vh", b + "/xdg", b + "/home", base_ / "vh"},
      {"else XDG_DATA_HOME/velk", std::nullopt, b + "/xdg", b + "/home", base_ / "xdg" / "velk"},
      {"an empty VELK_HOME counts as unset", "", b + "/xdg", b + "/home", base_ / "xdg" / "velk"},
      {"a relative XDG_DATA_HOME is ignored", std::nullopt, "relative/xdg", b + "/home",
       base_ / "home" / ".local" / "share" / "velk"},
      {"else ~/.local/share/velk", std::nullopt, std::nullopt, b + "/home", base_ / "home" / ".local" / "share" / "velk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvGuard env;
    env.set("VELK_HOME", c.velkHome);
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(paths::dataRoot(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected)) << "made on first use";
    EXPECT_EQ(paths::documents(), c.expected / "Documents");
    EXPECT_EQ(paths::caches(), c.expected / "Caches");
    EXPECT_TRUE(fs::is_directory(c.expected / "Documents"));
    EXPECT_TRUE(fs::is_directory(c.expected / "Caches"));
  }
}

TEST_F(PathsTest, ResourcesAreFoundByNameAndType) {
  EnvGuard env;
  env.set("VELK_RESOURCES", base_.string());
  std::ofstream(base_ / "ca.der") << "cert";
  std::ofstream(base_ / "cgi_error_mapper.plist") << "<plist/>";
  fs::create_directories(base_ / "folder.bundle");

  EXPECT_EQ(paths::resourceDir(), base_);
  EXPECT_EQ(paths::resource("ca", "der"), base_ / "ca.der");
  EXPECT_EQ(paths::resource("cgi_error_mapper.plist", ""), base_ / "cgi_error_mapper.plist");
  EXPECT_EQ(paths::resource("cgi_error_mapper", "plist"), base_ / "cgi_error_mapper.plist");
  EXPECT_FALSE(paths::resource("ca", "pem"));
  EXPECT_FALSE(paths::resource("", "der"));
  EXPECT_FALSE(paths::resource("folder", "bundle")) << "only files are resources";

  // Without the override: "resources" beside the binary, else the build's folder.
  env.set("VELK_RESOURCES", std::nullopt);
  fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "resources";
  if (fs::is_directory(beside)) {
    EXPECT_EQ(paths::resourceDir(), beside);
  } else {
#ifdef VELK_RESOURCE_DIR_DEFAULT
    EXPECT_EQ(paths::resourceDir(), fs::path(VELK_RESOURCE_DIR_DEFAULT));
#endif
  }
}

TEST_F(PathsTest, AtomicWriteReplacesWholeFilesAndCleansUpOnFailure) {
  fs::path file = base_ / "f.bin";
  const std::string big(1 << 20, 'x');
  ASSERT_TRUE(paths::writeFileAtomically(file, "old"));
  ASSERT_TRUE(paths::writeFileAtomically(file, big));
  EXPECT_EQ(paths::readFile(file), big);

  fs::create_directories(base_ / "dir-in-the-way");
  EXPECT_FALSE(paths::writeFileAtomically(base_ / "dir-in-the-way", "data"));
  EXPECT_FALSE(paths::writeFileAtomically(base_ / "no-such-folder" / "f", "data"));
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(base_)) {
    ++entries;
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  EXPECT_EQ(entries, 2u);

  // A missing file is told apart from one that is there but cannot be read.
  bool missing = false;
  EXPECT_FALSE(paths::readFile(base_ / "missing", &missing));
  EXPECT_TRUE(missing);
  EXPECT_FALSE(paths::readFile(base_ / "dir-in-the-way", &missing));
  EXPECT_FALSE(missing);
  EXPECT_EQ(paths::readFile(file, &missing), big);
  EXPECT_FALSE(missing);

  // Temporary files of a killed writer go; other files stay.
  for (const char* name : {"f.bin.tmp-a1B2c3", "f.bin.tmp-zzzzzz", "g.bin.tmp-a1B2c3", "f.bin.tmp-short", "f.bin.keep"})
    std::ofstream(base_ / name) << "x";
  EXPECT_EQ(paths::removeStaleTemporaries(file), 2);
  EXPECT_TRUE(fs::exists(base_ / "g.bin.tmp-a1B2c3"));
  EXPECT_TRUE(fs::exists(base_ / "f.bin.tmp-short"));
  EXPECT_TRUE(fs::exists(base_ / "f.bin.keep"));
  EXPECT_EQ(paths::removeStaleTemporariesIn(base_, ".bin"), 1);
  EXPECT_FALSE(fs::exists(base_ / "g.bin.tmp-a1B2c3"));
  EXPECT_EQ(paths::readFile(file), big);
}

}  // namespace
}  // namespace velk
