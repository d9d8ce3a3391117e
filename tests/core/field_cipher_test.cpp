#include "core/field_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/app_config.h"
#include "platform/crypto.h"
#include "support/command_output.h"

namespace {

using velk::crypto::toHex;

// A device id as the router hands it out: 16 bytes of hexadecimal.
constexpr const char* kDeviceId = "8f3a1c9e00d24b6f71a5e3c2b4d6f801";

std::string index32() { return std::string(32, 'k'); }

TEST(FieldCipher, HexHelpers) {
  struct Case {
    const char* hex;
    std::string bytes;
  } cases[] = {
      {"0a:FF", std::string("\x0a\xff", 2)},  // separators skipped, either case
      {"abc", "\xab"},                         // a last digit without partner is dropped
      {"", ""},
      {"zz", ""},
      {"00", std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(VELKFieldCipher::dataFromHexString(c.hex), c.bytes) << c.hex;

  EXPECT_EQ(VELKFieldCipher::hexadecimalString(std::string("\x0a\xff\x00", 3)), "0aff00");
  EXPECT_EQ(VELKFieldCipher::hexadecimalString(""), "");
  EXPECT_EQ(VELKFieldCipher::getStrringFromHexStr("e8b7afe794b1"), "路由");
  EXPECT_EQ(VELKFieldCipher::getStrringFromHexStr("ff80"), std::nullopt);  // not UTF-8
}

TEST(FieldCipher, RunTimeBuilderTransformsEachByte) {
  // ((b + 0x35) ^ 0xA7) + 0x1C: the router builds its vector the same way.
  EXPECT_EQ(VELKFieldCipher::getVELKValue("A"), "\xed");
  EXPECT_EQ(VELKFieldCipher::getVELKValue(std::string(1, '\xff')), std::string(1, '\xaf'));
  EXPECT_EQ(VELKFieldCipher::getVELKValue("路由器").size(), std::string("路由器").size());
  EXPECT_EQ(VELKFieldCipher::getVELKValue(""), "");

  velk::config::setOverride(velk::config::kFieldCipherIvSeed, "short");
  EXPECT_EQ(VELKFieldCipher::initialisationVector(), VELKFieldCipher::getVELKValue("short") + std::string(11, '\0'));
  velk::config::clearOverride(velk::config::kFieldCipherIvSeed);
  EXPECT_EQ(VELKFieldCipher::initialisationVector().size(), 16u);
}

// The vector builder's steps come from the configuration (the router's must
// match); a value that is not a byte keeps the program's step, with a warning.
TEST(FieldCipher, BuilderStepsFollowTheConfiguration) {
  using namespace velk::config;
  const std::string defaultVector = VELKFieldCipher::initialisationVector();
  setOverride(kFieldCipherAdd1, "1");
  setOverride(kFieldCipherMix, "0x02");
  setOverride(kFieldCipherAdd2, "3");
  EXPECT_EQ(VELKFieldCipher::getVELKValue("A"), "C");  // ((0x41 + 1) ^ 2) + 3
  EXPECT_EQ(VELKFieldCipher::initialisationVector(),
            VELKFieldCipher::getVELKValue(value(kFieldCipherIvSeed), {1, 2, 3}));
  EXPECT_NE(VELKFieldCipher::initialisationVector(), defaultVector);
  auto cipher = VELKFieldCipher::encryptString("wifi-key", kDeviceId);
  ASSERT_TRUE(cipher);
  clearOverrides();
  EXPECT_NE(VELKFieldCipher::decryptString(*cipher, kDeviceId), "wifi-key") << "another vector does not read it";

  // Each step on its own changes the vector.
  for (const char* key : {kFieldCipherAdd1, kFieldCipherMix, kFieldCipherAdd2}) {
    setOverride(key, "200");
    EXPECT_NE(VELKFieldCipher::initialisationVector(), defaultVector) << key;
    clearOverride(key);
  }
  // Not a byte: the program's step.
  for (const char* bad : {"256", "-1", "abc", "0x", "12 ", "", "0x1FF"}) {
    setOverride(kFieldCipherMix, bad);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(VELKFieldCipher::initialisationVector(), defaultVector) << '"' << bad << '"';
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("field_cipher_mix"), std::string::npos) << '"' << bad << '"';
  }
  clearOverrides();
}

TEST(FieldCipher, RoundTripAndOpensslAgrees) {
  auto cipher = VELKFieldCipher::encryptString("Admin密码&=1", kDeviceId);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->size() % 32, 0u);
  EXPECT_EQ(*cipher, toHex(velk::crypto::fromHex(*cipher).value_or("")));  // lower-case hexadecimal
  EXPECT_EQ(VELKFieldCipher::decryptString(*cipher, kDeviceId), "Admin密码&=1");
  // Upper-case key digits name the same key.
  std::string upper = kDeviceId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(VELKFieldCipher::decryptString(*cipher, upper), "Admin密码&=1");

  // OpenSSL with the same key and vector reads it: AES-128-CBC with PKCS#7.
  auto file = std::filesystem::temp_directory_path() / ("velk-fc-" + std::to_string(::getpid()));
  {
    std::ofstream out(file, std::ios::binary);
    out << *velk::crypto::fromHex(*cipher);
  }
  auto plain = velk::test::commandOutput("openssl enc -d -aes-128-cbc -K " + std::string(kDeviceId) + " -iv " +
                   toHex(VELKFieldCipher::initialisationVector()) + " -in " + file.string());
  std::filesystem::remove(file);
  EXPECT_EQ(plain, "Admin密码&=1");
}

TEST(FieldCipher, KeyIsSizedByItsBytes) {
  const std::string text = "wifi-key";
  auto sameAs = [&](const std::string& a, const std::string& b) {
    return VELKFieldCipher::encryptString(text, a) == VELKFieldCipher::encryptString(text, b);
  };
  // Up to 16 bytes: zero bytes appended, AES-128.
  EXPECT_TRUE(sameAs("0102", "01020000000000000000000000000000"));
  EXPECT_EQ(VELKFieldCipher::cipherKey("0102")->size(), 16u);
  // 17 to 24 bytes: AES-192; more than 24: AES-256, the excess cut.
  EXPECT_EQ(VELKFieldCipher::cipherKey(std::string(34, '1'))->size(), 24u);
  EXPECT_EQ(VELKFieldCipher::cipherKey(std::string(50, '1'))->size(), 32u);
  EXPECT_TRUE(sameAs(std::string(64, 'a') + "ffff", std::string(64, 'a')));
  EXPECT_FALSE(sameAs(std::string(64, 'a'), std::string(62, 'a')));
}

TEST(FieldCipher, NeverEncryptsUnderTheZeroKey) {
  // No device id or no random key: the router could not read the value and
  // anyone else could, so the cipher refuses instead.
  for (const char* key : {"", "zz", "0", "00", "0000000000000000000000000000000000"})
    EXPECT_EQ(VELKFieldCipher::encryptString("secret", key), std::nullopt) << '"' << key << '"';
  EXPECT_EQ(VELKFieldCipher::decryptString("00112233445566778899aabbccddeeff", "00"), std::nullopt);
}

TEST(FieldCipher, DecryptFailures) {
  const std::string cipher = *VELKFieldCipher::encryptString("plain text longer than one block", kDeviceId);
  // Either argument empty: the empty text, the cipher untouched.
  EXPECT_EQ(VELKFieldCipher::decryptString("", kDeviceId), "");
  EXPECT_EQ(VELKFieldCipher::decryptString(cipher, ""), "");
  // Not whole blocks (fewer than 32 digits is less than one block), damaged, wrong key.
  EXPECT_EQ(VELKFieldCipher::decryptString(cipher.substr(0, 30), kDeviceId), std::nullopt);
  EXPECT_EQ(VELKFieldCipher::decryptString(cipher.substr(0, 40), kDeviceId), std::nullopt);
  std::string damaged = cipher;
  damaged.back() = damaged.back() == '0' ? '1' : '0';
  EXPECT_EQ(VELKFieldCipher::decryptString(damaged, kDeviceId), std::nullopt);
  EXPECT_EQ(VELKFieldCipher::decryptString(cipher, "11223344556677889900aabbccddeeff"), std::nullopt);
}

TEST(FieldCipher, IndexedValuesAndRandomKeys) {
  // A random key reply must hold the 32-character index and a usable key.
  for (const std::string& reply : {std::string("short"), index32().substr(0, 31), index32(), index32() + "a",
                                   index32() + "0000"})
    EXPECT_EQ(VELKFieldCipher::splitRandKey(reply), std::nullopt) << reply;
  auto key = VELKFieldCipher::splitRandKey(index32() + kDeviceId);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->keyIndex, index32());
  EXPECT_EQ(key->rest, kDeviceId);

  // An adapter value: index + ciphertext; shorter than the index is refused.
  EXPECT_EQ(VELKFieldCipher::splitIndexedValue(index32().substr(1)), std::nullopt);
  const std::string value = key->keyIndex + *VELKFieldCipher::encryptString("vpn-pass", key->rest);
  auto parts = VELKFieldCipher::splitIndexedValue(value);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->keyIndex, index32());
  EXPECT_EQ(VELKFieldCipher::decryptString(parts->rest, key->rest), "vpn-pass");
  EXPECT_EQ(VELKFieldCipher::splitIndexedValue(index32())->rest, "");
}

TEST(FieldCipher, SecureStoreKeysFromConfiguredSeeds) {
  using velk::config::kAccountKeySeed;
  auto key = VELKFieldCipher::secureStoreKey(kAccountKeySeed);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, VELKFieldCipher::getVELKValue(velk::config::value(kAccountKeySeed)));
  EXPECT_EQ(key->size(), 8u);
  velk::config::setOverride(kAccountKeySeed, "seven77");
  EXPECT_EQ(VELKFieldCipher::secureStoreKey(kAccountKeySeed), std::nullopt);
  velk::config::setOverride(kAccountKeySeed, "other-8!");
  EXPECT_NE(VELKFieldCipher::secureStoreKey(kAccountKeySeed), key);
  velk::config::clearOverride(kAccountKeySeed);
}

}  // namespace
