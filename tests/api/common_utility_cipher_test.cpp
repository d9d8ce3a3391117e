// The hexadecimal helpers, the field cipher and the run-time builder are found
// on VELKCommonUtility, where callers look for them, and agree with the
// router's side of the cipher.
#include <gtest/gtest.h>

#include "api/api_fixture.h"
#include "core/common_utility.h"

namespace velk::test {
namespace {

class CommonUtilityCipherTest : public SimTest {};

TEST_F(CommonUtilityCipherTest, CipherOperationsAreTheUtilitysAndTheRouterReadsThem) {
  // The explicit length 3 keeps the final zero byte; built from the literal alone, the string
  // would end before it and give "0aff".
  EXPECT_EQ(VELKCommonUtility::hexadecimalString(std::string("\x0a\xff\x00", 3)), "0aff00");
  EXPECT_EQ(VELKCommonUtility::hexadecimalString(""), "");
  EXPECT_EQ(VELKCommonUtility::dataFromHexString("0a:FF"), std::string("\x0a\xff"));
  // Digits are read in pairs and an odd last one is dropped: "abc" gives the single byte ab.
  EXPECT_EQ(VELKCommonUtility::dataFromHexString("abc"), std::string("\xab"));
  EXPECT_EQ(VELKCommonUtility::getStrringFromHexStr("e8b7afe794b1"), "路由");
  // The byte ff can never occur in UTF-8, so there is no text to return.
  EXPECT_EQ(VELKCommonUtility::getStrringFromHexStr("ff"), std::nullopt);

  const std::string deviceId = sim.routerState().deviceId;
  const std::string text = "Wi-Fi key & 路由器";
  auto cipher = VELKCommonUtility::encryptString(text, deviceId);
  ASSERT_TRUE(cipher.has_value());
  EXPECT_EQ(cipher->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(sim.cipher().decrypt(*cipher, deviceId), text);
  EXPECT_EQ(VELKCommonUtility::decryptString(sim.cipher().encrypt(text, deviceId), deviceId), text);
  // Empty input decrypts to an empty string, whereas a wrong key, as on the next line, gives
  // nullopt; callers must tell the two apart.
  EXPECT_EQ(VELKCommonUtility::decryptString("", deviceId), "");
  EXPECT_EQ(VELKCommonUtility::decryptString(*cipher, std::string(32, '1')), std::nullopt);

  const std::string seed = "Rk7qL2mX9cT4zW8b";
  EXPECT_EQ(VELKCommonUtility::getVELKValue(seed), sim.cipher().buildValue(seed));
  // The built value is as long as its seed, here 16 characters.
  EXPECT_EQ(VELKCommonUtility::getVELKValue(seed).size(), seed.size());
}

}  // namespace
}  // namespace velk::test
