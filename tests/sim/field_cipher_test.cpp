/*
 * Checks FieldCipher against the platform's own AES functions: each expected ciphertext is
 * computed here from the key bytes and the vector, then compared as hex. The first test spells out
 * how the vector is derived, and the second relies on that through buildValue while it varies the
 * key length. Every test builds its own cipher, so they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "sim/field_cipher.h"

namespace velk::sim {
namespace {

TEST(FieldCipher, MatchesAesCbcUnderTheSeedBuiltVector) {
  FieldCipherConfig config;
  FieldCipher cipher(config);
  // The vector built independently: ((b + add1) ^ mix) + add2 over the seed.
  std::string iv;
  for (unsigned char b : config.ivSeed) {
    // The casts keep the sums to 8 bits: with an add1 of 0x20, a seed byte of 0xF0 becomes 0x10,
    // not 0x110.
    iv.push_back(static_cast<char>(static_cast<unsigned char>((static_cast<unsigned char>(b + config.add1) ^ config.mix) +
                                                             config.add2)));
  }
  const std::string hexKey = "00112233445566778899aabbccddeeff";
  auto expected = crypto::aesEncrypt(*crypto::fromHex(hexKey), "pa&ss=word", crypto::CipherMode::CBC, iv);
  ASSERT_TRUE(expected);
  EXPECT_EQ(cipher.encrypt("pa&ss=word", hexKey), crypto::toHex(*expected));
  EXPECT_EQ(cipher.decrypt(crypto::toHex(*expected), hexKey), "pa&ss=word");
}

TEST(FieldCipher, KeysAreSizedAndHexIsReadLeniently) {
  FieldCipher cipher;
  EXPECT_EQ(FieldCipher::bytesFromHex("0a:FF"), std::string("\x0a\xff", 2));
  // An odd last digit is dropped.
  EXPECT_EQ(FieldCipher::bytesFromHex("abc"), std::string("\xab", 1));
  struct Case {
    std::string hexKey;
    std::size_t aesKeyBytes;
  } cases[] = {{"", 16}, {"01", 16}, {std::string(34, 'a'), 24}, {std::string(50, 'b'), 32}, {std::string(80, 'c'), 32}};
  for (const auto& c : cases) {
    std::string key = FieldCipher::bytesFromHex(c.hexKey);
    // Pads with zero bytes or cuts: 34 digits are 17 bytes, padded to 24, while 80 digits are 40
    // bytes, cut to 32.
    key.resize(c.aesKeyBytes, '\0');
    std::string iv = cipher.buildValue(cipher.config().ivSeed);
    auto expected = crypto::aesEncrypt(key, "text", crypto::CipherMode::CBC, iv);
    ASSERT_TRUE(expected) << c.hexKey;
    EXPECT_EQ(cipher.encrypt("text", c.hexKey), crypto::toHex(*expected)) << c.hexKey;
    // An empty key encrypts under zero bytes but decrypts to "" without touching the cipher.
    EXPECT_EQ(cipher.decrypt(cipher.encrypt("text", c.hexKey), c.hexKey), c.hexKey.empty() ? "" : "text") << c.hexKey;
  }
}

TEST(FieldCipher, EmptyArgumentsAndDamagedTextDecryptToNothingUseful) {
  FieldCipher cipher;
  EXPECT_EQ(cipher.decrypt("", "00"), "");
  EXPECT_EQ(cipher.decrypt("abcd", ""), "");
  EXPECT_EQ(cipher.decrypt("abcd", "00"), std::nullopt);  // not a whole block
  std::string sealed = cipher.encrypt("secret", "0011");
  // No value and garbled text both pass; only getting the plaintext back under the wrong key
  // fails.
  EXPECT_NE(cipher.decrypt(sealed, "0012"), std::optional<std::string>("secret"));
}

}  // namespace
}  // namespace velk::sim
