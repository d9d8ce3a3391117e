// A simulator that makes its state folder in the temporary folder first
// removes the state folders of simulators whose process is gone (a velk
// ended by kill -9 never removes its own), and nothing else: not the folder
// of a living process, not another name, not a link.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace velk::sim::test {
namespace {

namespace fs = std::filesystem;

// A folder in the temporary folder holding a file, as a simulator's.
fs::path leftStateFolder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / name;
  fs::create_directories(dir / "keys");
  std::ofstream(dir / "keys" / "ca.pem") << "left";
  return dir;
}

TEST(StateFolderTest, AStartRemovesTheFoldersOfProcessesGoneAndKeepsTheLivingOnes) {
  // A process gone: a child started and reaped. A living one: a child that
  // waits until its pipe closes.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t living = ::fork();
  ASSERT_GE(living, 0);
  if (living == 0) {
    ::close(pipeFds[1]);
    char c;
    while (::read(pipeFds[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(pipeFds[0]);

  const std::string dead = std::to_string(gone), alive = std::to_string(living);
  const std::vector<fs::path> removed = {leftStateFolder("velk-sim-" + dead + "-0"),
                                         leftStateFolder("velk-sim-" + dead + "-12")};
  // The living process's folder, and names of a process gone that a
  // simulator does not make.
  const std::vector<fs::path> kept = {
      leftStateFolder("velk-sim-" + alive + "-0"), leftStateFolder("velk-sim-" + dead),
      leftStateFolder("velk-sim-0" + dead + "-0"), leftStateFolder("velk-sim-" + dead + "-0.old"),
      leftStateFolder("velk-sim-" + dead + "--1"), leftStateFolder("velk-simx-" + dead + "-0")};
  // A link of the name form: neither it nor what it points to is touched.
  const fs::path target = leftStateFolder("velk-sim-target-" + alive);
  const fs::path link = fs::temp_directory_path() / ("velk-sim-" + dead + "-1");
  fs::remove(link);
  fs::create_directory_symlink(target, link);

  std::string error;
  {
    Simulator sim;
    ASSERT_TRUE(sim.start(&error)) << error;
    sim.stop();
  }
  for (const auto& dir : removed) EXPECT_FALSE(fs::exists(dir)) << dir;
  for (const auto& dir : kept) EXPECT_TRUE(fs::exists(dir / "keys" / "ca.pem")) << dir;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target / "keys" / "ca.pem"));

  ::close(pipeFds[1]);
  ::waitpid(living, nullptr, 0);
  std::error_code ec;
  for (const auto& dir : removed) fs::remove_all(dir, ec);
  for (const auto& dir : kept) fs::remove_all(dir, ec);
  fs::remove(link, ec);
  fs::remove_all(target, ec);
}

}  // namespace
}  // namespace velk::sim::test
