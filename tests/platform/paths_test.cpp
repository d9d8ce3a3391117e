#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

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

// A socket's entry at `path` (bound, then closed: the entry stays).
void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof addr.sun_path);
  path.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// The kinds of entry that a damaged file of the data folder can be.
struct EntryKind {
  const char* name;
  std::function<void(const fs::path&)> lay;
};
const EntryKind kEntryKinds[] = {
    {"bad bytes", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << std::string("\xff{\"cut", 6); }},
    {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    {"a socket", makeSocket},
    {"a link whose target is missing", [](const fs::path& f) { fs::create_symlink("/no-such-disk/file", f); }},
    {"a link to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
    {"a loop of links", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }},
};

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};
std::optional<Identity> identityOf(const fs::path& f) {
  struct stat st {};
  if (::lstat(f.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

int stepsBeforeKill = 0;
void killAtStep(const char*) {
  if (--stepsBeforeKill == 0) ::raise(SIGKILL);
}

// A damaged entry replaced by a new file, killed at each step: the name has
// an entry at every point (the old one or the new file, never none), and the
// next try ends with the new file in place and the old entry, with its
// companion, aside once under its first free name.
TEST_F(PathsTest, AReplacementKilledAtAnyStepLeavesTheNameAnEntryAndTheOldOneAsideOnce) {
  static constexpr const char* kCompanions[] = {"-wal"};
  const fs::path file = base_ / "f";
  const fs::path aside = base_ / "f.aside";
  auto replace = [&] {
    const fs::path fresh = paths::writeTemporary(file, "new", 0600);
    return !fresh.empty() && paths::replaceKeepingAside(file, fresh, ".aside", kCompanions).has_value();
  };
  for (const auto& kind : kEntryKinds) {
    int step = 1;
    for (;; ++step) {
      SCOPED_TRACE(std::string(kind.name) + ", killed at step " + std::to_string(step));
      fs::remove_all(base_);
      fs::create_directories(base_);
      kind.lay(file);
      std::ofstream(file.string() + "-wal") << "log";
      const auto old = identityOf(file);
      ASSERT_TRUE(old);
      const pid_t pid = ::fork();
      if (pid == 0) {
        stepsBeforeKill = step;
        paths::setStepHookForTesting(killAtStep);
        ::_exit(replace() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!killed) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      const auto now = identityOf(file);
      ASSERT_TRUE(now) << "the name has no entry";
      const bool replaced = *now != *old;
      if (replaced) {
        EXPECT_EQ(paths::readFile(file), "new");
      }
      // The next try (as the next start makes it) finishes the replacement.
      paths::removeStaleTemporaries(file);
      if (!replaced) {
        ASSERT_TRUE(replace());
      }
      EXPECT_EQ(paths::readFile(file), "new");
      EXPECT_EQ(identityOf(aside), old) << "the old entry itself is aside";
      EXPECT_EQ(paths::readFile(aside.string() + "-wal"), "log");
      EXPECT_FALSE(identityOf(file.string() + "-wal")) << "no companion of the old entry is left beside the new file";
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(base_)) names.insert(e.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"f", "f.aside", "f.aside-wal"}));
      if (!killed) break;
    }
    EXPECT_EQ(step, 4) << kind.name << ": killed after the temporary file, after the set-aside and once in place";
  }

  // A folder cannot be linked: it is renamed aside and the new file takes
  // its place at once; its contents go with it.
  fs::remove_all(base_);
  fs::create_directories(file / "inside");
  ASSERT_TRUE(replace());
  EXPECT_EQ(paths::readFile(file), "new");
  EXPECT_TRUE(fs::is_directory(aside / "inside"));
  // No free aside name: nothing is replaced, and the temporary file is the caller's.
  for (int n = 2; n <= 999; ++n) std::ofstream(aside.string() + "." + std::to_string(n));
  const fs::path fresh = paths::writeTemporary(file, "newer", 0600);
  EXPECT_FALSE(paths::replaceKeepingAside(file, fresh, ".aside"));
  EXPECT_EQ(paths::readFile(file), "new");
  EXPECT_EQ(paths::readFile(fresh), "newer");
}

// What stands in a lock file's place that is no regular file is set aside
// with a line naming it, a lock file is made in the folder itself (never at
// a link's target), and the lock excludes as before.
TEST_F(PathsTest, ALockFileThatIsNoFileIsSetAsideAndTheLockHolds) {
  const fs::path lock = base_ / "velk.lock";
  const fs::path elsewhere = base_ / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> lay;
    const char* said;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directories(lock / "inside"); }, "is a folder"},
      {"a socket", [&] { makeSocket(lock); }, "is a socket"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "is a FIFO"},
      {"a loop of links", [&] { fs::create_symlink("velk.lock", lock); }, "is a symbolic link"},
      {"a link whose target is missing", [&] { fs::create_symlink("/no-such-disk/velk.lock", lock); },
       "is a symbolic link"},
      {"a link into an existing folder", [&] { fs::create_symlink(elsewhere / "velk.lock", lock); },
       "is a symbolic link"},
      {"a link to a lock file elsewhere", [&] { std::ofstream(elsewhere / "other.lock"); fs::create_symlink(elsewhere / "other.lock", lock); },
       "is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base_);
    fs::create_directories(elsewhere);
    c.lay();
    const auto laid = identityOf(lock);
    ::testing::internal::CaptureStderr();
    {
      paths::FileLock held(lock, paths::FileLock::Wait::No);
      const std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(held.locked()) << std::strerror(held.error());
      EXPECT_EQ(held.setAside(), base_ / "velk.lock.aside");
      EXPECT_EQ(identityOf(held.setAside()), laid) << "the entry itself is aside";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
      EXPECT_NE(err.find("lock file " + lock.string() + " " + c.said + "; set aside as velk.lock.aside"),
                std::string::npos)
          << err;
      EXPECT_FALSE(fs::exists(elsewhere / "velk.lock")) << "nothing made outside the folder";
      paths::FileLock second(lock, paths::FileLock::Wait::No);
      EXPECT_FALSE(second.locked());
      EXPECT_TRUE(second.heldElsewhere());
    }
    paths::FileLock again(lock, paths::FileLock::Wait::No);
    EXPECT_TRUE(again.locked());
    EXPECT_TRUE(again.setAside().empty()) << "a lock file is not set aside";
  }

  // Processes meeting a damaged lock file at once: one holds the lock, the
  // others find it held; one entry is set aside.
  fs::remove_all(base_);
  fs::create_directories(base_);
  fs::create_symlink("/no-such-disk/velk.lock", lock);
  constexpr int kProcesses = 6;
  // `go` starts them all when it closes; each answers on `done` and holds
  // its lock until `end` closes.
  int go[2], done[2], end[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  ASSERT_EQ(::pipe(end), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(30);
      ::close(go[1]);
      ::close(done[0]);
      ::close(end[1]);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(3);
      paths::FileLock held(lock, paths::FileLock::Wait::No);
      const char said = held.locked() ? 'L' : held.heldElsewhere() ? 'H' : 'E';
      if (::write(done[1], &said, 1) != 1) ::_exit(3);
      ::close(done[1]);
      while (::read(end[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(done[1]);
  ::close(end[0]);
  ::close(go[1]);
  std::string answers;
  char c;
  while (::read(done[0], &c, 1) == 1) answers.push_back(c);
  ::close(done[0]);
  ::close(end[1]);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 'L'), 1) << answers;
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 'H'), kProcesses - 1) << answers;
  int asides = 0;
  for (const auto& e : fs::directory_iterator(base_)) asides += e.path().filename().string().rfind("velk.lock.aside", 0) == 0;
  EXPECT_EQ(asides, 1);
}

}  // namespace
}  // namespace velk
