#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// Ends the process with a message should the scope outlive its seconds: a
// read that blocks fails the run instead of hanging it.
class Deadline {
 public:
  explicit Deadline(unsigned seconds) {
    std::signal(SIGALRM, &expired);
    ::alarm(seconds);
  }
  ~Deadline() {
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
  }

 private:
  static void expired(int) {
    static const char kSay[] = "PathsTest: a read blocked past its deadline\n";
    [[maybe_unused]] ssize_t n = ::write(2, kSay, sizeof kSay - 1);
    ::_exit(1);
  }
};

// What readFile makes of each kind of entry: only a regular file is read, up
// to the bound, and nothing that is opened is waited on.
TEST_F(PathsTest, ReadFileTakesOnlyRegularFilesUpToItsBound) {
  constexpr std::size_t kBound = 1000;
  using paths::ReadError;
  enum class Lay { File, Fifo, Socket, Link, Folder, Nothing, Existing };  // Link, Existing: `bytes` is the path
  struct Case {
    const char* name;
    Lay lay;
    std::string bytes;
    std::size_t limit;
    ReadError why;
  };
  std::ofstream(base_ / "target") << "linked";
  const Case cases[] = {
      {"a regular file", Lay::File, "abc", paths::kReadLimit, ReadError::None},
      {"an empty file", Lay::File, "", paths::kReadLimit, ReadError::None},
      {"one byte under the bound", Lay::File, std::string(kBound - 1, 'x'), kBound, ReadError::None},
      {"at the bound", Lay::File, std::string(kBound, 'x'), kBound, ReadError::None},
      {"one byte over the bound", Lay::File, std::string(kBound + 1, 'x'), kBound, ReadError::TooLarge},
      {"one byte over the default bound", Lay::File, std::string(paths::kReadLimit + 1, 'x'), paths::kReadLimit,
       ReadError::TooLarge},
      {"a link to a regular file", Lay::Link, "target", paths::kReadLimit, ReadError::None},
      {"a FIFO", Lay::Fifo, "", paths::kReadLimit, ReadError::NotAFile},
      {"a socket", Lay::Socket, "", paths::kReadLimit, ReadError::NotAFile},
      {"a link to an endless device", Lay::Link, "/dev/zero", paths::kReadLimit, ReadError::NotAFile},
      {"a folder", Lay::Folder, "", paths::kReadLimit, ReadError::Folder},
      {"a link whose target is missing", Lay::Link, "no-such-target", paths::kReadLimit, ReadError::Unreadable},
      {"a loop of links", Lay::Link, "entry", paths::kReadLimit, ReadError::Unreadable},
      {"no entry", Lay::Nothing, "", paths::kReadLimit, ReadError::Missing},
      // Files of /proc say 0 for their size: the bound holds while reading.
      {"a file of /proc", Lay::Existing, "/proc/self/status", paths::kReadLimit, ReadError::None},
      {"a file of /proc longer than the bound", Lay::Existing, "/proc/self/status", 10, ReadError::TooLarge},
  };
  Deadline deadline(60);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path entry = base_ / "entry";
    std::error_code ec;
    fs::remove_all(entry, ec);
    int socket = -1;
    switch (c.lay) {
      case Lay::File: std::ofstream(entry, std::ios::binary) << c.bytes; break;
      case Lay::Fifo: ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); break;
      case Lay::Socket: {
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(entry.string().size(), sizeof addr.sun_path);
        entry.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        break;
      }
      case Lay::Link: fs::create_symlink(c.bytes, entry); break;
      case Lay::Folder: fs::create_directory(entry); break;
      case Lay::Nothing: break;
      case Lay::Existing: entry = c.bytes; break;
    }
    ReadError why = ReadError::None;
    const auto read = paths::readFile(entry, why, c.limit);
    EXPECT_EQ(why, c.why) << paths::describe(why);
    EXPECT_EQ(read.has_value(), c.why == ReadError::None);
    if (read) {
      switch (c.lay) {
        case Lay::File: EXPECT_TRUE(*read == c.bytes); break;
        case Lay::Link: EXPECT_EQ(*read, "linked"); break;
        case Lay::Existing: EXPECT_NE(read->find("Name:"), std::string::npos); break;
        default: ADD_FAILURE() << "read what is no file"; break;
      }
    }
    // The older form tells only an absent entry.
    bool missing = true;
    EXPECT_EQ(paths::readFile(entry, &missing, c.limit).has_value(), read.has_value());
    EXPECT_EQ(missing, c.why == ReadError::Missing);
    if (socket >= 0) ::close(socket);
  }
}

// Where a damaged file goes aside: the first name that covers no entry, a
// dangling link or a companion of an earlier copy included.
TEST_F(PathsTest, AsideNamesCoverNoEarlierEntry) {
  const fs::path db = base_ / "media.db";
  static constexpr const char* kCompanions[] = {"-journal", "-wal"};
  EXPECT_EQ(paths::freeAsideName(db, ".corrupt", kCompanions), base_ / "media.db.corrupt");
  fs::create_symlink("gone", base_ / "media.db.corrupt");
  EXPECT_EQ(paths::freeAsideName(db, ".corrupt", kCompanions), base_ / "media.db.corrupt.2");
  std::ofstream(base_ / "media.db.corrupt.2-wal") << "x";
  EXPECT_EQ(paths::freeAsideName(db, ".corrupt", kCompanions), base_ / "media.db.corrupt.3");
  EXPECT_EQ(paths::freeAsideName(db, ".corrupt"), base_ / "media.db.corrupt.2") << "no companions asked for";
  for (int n = 3; n < 1000; ++n) std::ofstream(base_ / ("media.db.corrupt." + std::to_string(n))) << "x";
  EXPECT_EQ(paths::freeAsideName(db, ".corrupt", kCompanions), fs::path()) << "all taken";
}

}  // namespace
}  // namespace velk
