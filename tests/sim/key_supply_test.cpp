// The simulators' key pairs kept in a folder between runs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sim/key_supply.h"

namespace velk::sim::test {
namespace {

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeySupplyTest, KeptKeysAreReadInTheOrderAskedAndSpoiledOrMissingOnesAreMadeAgain) {
  const auto folder = std::filesystem::temp_directory_path() / ("velk-keys-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::setenv("VELK_SIM_KEYS", folder.c_str(), 1), 0);

  // The first key asked for is the one kept as the first.
  auto kept = crypto::RsaKey::generate(1024);
  ASSERT_TRUE(kept);
  { std::ofstream(folder / "rsa-1024-0.pem") << kept->privatePem(); }
  auto first = suppliedRsaKey(1024);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->publicPem(), kept->publicPem());

  // The second has none kept: made, kept (owner only) and not the first.
  auto second = suppliedRsaKey(1024);
  ASSERT_TRUE(second && second->isPrivate());
  EXPECT_NE(second->publicPem(), first->publicPem());
  const auto secondFile = folder / "rsa-1024-1.pem";
  ASSERT_TRUE(std::filesystem::exists(secondFile));
  EXPECT_EQ(std::filesystem::status(secondFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(crypto::RsaKey::fromPem(readAll(secondFile))->publicPem(), second->publicPem());

  // A spoiled file and a public key where the third is kept: a new pair, and the file mended.
  { std::ofstream(folder / "rsa-1024-2.pem") << "not a key"; }
  { std::ofstream(folder / "rsa-1024-3.pem") << kept->publicPem(); }
  for (int n : {2, 3}) {
    auto made = suppliedRsaKey(1024);
    ASSERT_TRUE(made && made->isPrivate()) << n;
    EXPECT_NE(made->publicPem(), kept->publicPem()) << n;
    auto again = crypto::RsaKey::fromPem(readAll(folder / ("rsa-1024-" + std::to_string(n) + ".pem")));
    ASSERT_TRUE(again && again->isPrivate()) << n;
    EXPECT_EQ(again->publicPem(), made->publicPem()) << n;
  }

  // Without the folder every key is made afresh.
  ::unsetenv("VELK_SIM_KEYS");
  auto fresh = suppliedRsaKey(1024);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->publicPem(), kept->publicPem());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velk::sim::test
