// The simulators' key pairs kept in a folder between runs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sim/key_supply.h"

namespace velk::sim::test {
namespace {

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeySupplyTest, KeptKeysAreReadInTheOrderAskedAndSpoiledOrMissingOnesAreMadeAgain) {
  // The program's own folder (the other suites' keys) is put back at the end.
  const char* before = std::getenv("VELK_SIM_KEYS");
  const std::string programFolder = before ? before : "";
  const auto folder = std::filesystem::temp_directory_path() / ("velk-keys-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::setenv("VELK_SIM_KEYS", folder.c_str(), 1), 0);

  // Suites run before this one in the process may have asked for keys: the
  // n-th ask keeps its pair as rsa-1024-n.pem, so the first ask here shows n.
  ASSERT_TRUE(suppliedRsaKey(1024));
  int asked = -1;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("rsa-1024-") && name.ends_with(".pem")) asked = std::atoi(name.c_str() + 9);
  }
  ASSERT_GE(asked, 0);
  auto keyFile = [&](int later) { return folder / ("rsa-1024-" + std::to_string(asked + later) + ".pem"); };

  // The next key asked for is the one kept in its place.
  auto kept = crypto::RsaKey::generate(1024);
  ASSERT_TRUE(kept);
  { std::ofstream(keyFile(1)) << kept->privatePem(); }
  auto first = suppliedRsaKey(1024);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->publicPem(), kept->publicPem());

  // The one after has none kept: made, kept (owner only) and not the first.
  auto second = suppliedRsaKey(1024);
  ASSERT_TRUE(second && second->isPrivate());
  EXPECT_NE(second->publicPem(), first->publicPem());
  const auto secondFile = keyFile(2);
  ASSERT_TRUE(std::filesystem::exists(secondFile));
  EXPECT_EQ(std::filesystem::status(secondFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(crypto::RsaKey::fromPem(readAll(secondFile))->publicPem(), second->publicPem());

  // A spoiled file and a public key where the next two are kept: new pairs, and the files mended.
  { std::ofstream(keyFile(3)) << "not a key"; }
  { std::ofstream(keyFile(4)) << kept->publicPem(); }
  for (int n : {3, 4}) {
    auto made = suppliedRsaKey(1024);
    ASSERT_TRUE(made && made->isPrivate()) << n;
    EXPECT_NE(made->publicPem(), kept->publicPem()) << n;
    auto again = crypto::RsaKey::fromPem(readAll(keyFile(n)));
    ASSERT_TRUE(again && again->isPrivate()) << n;
    EXPECT_EQ(again->publicPem(), made->publicPem()) << n;
  }

  // Without the folder every key is made afresh.
  ::unsetenv("VELK_SIM_KEYS");
  auto fresh = suppliedRsaKey(1024);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->publicPem(), kept->publicPem());
  std::filesystem::remove_all(folder);
  if (!programFolder.empty()) ::setenv("VELK_SIM_KEYS", programFolder.c_str(), 1);
}

}  // namespace
}  // namespace velk::sim::test
