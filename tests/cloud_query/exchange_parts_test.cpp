// The exchange's building blocks without a peer: packing, CRC-32, the text helpers,
// the body cipher, the sealing of session keys and the key table.
#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <cstring>

#include "cloud_query/buffers.h"
#include "cloud_query/ciphers.h"
#include "core/app_config.h"
#include "platform/crypto.h"

namespace {

std::string bytesOf(const CSimpleBuffer& b) { return b.str(); }

TEST(Packing, EmptyInputIsALengthOfZeroAndAValidStream) {
  CSimpleBuffer packed;
  ASSERT_TRUE(cloud_query::Pack("", 0, packed));
  ASSERT_GT(packed.length(), 4u);
  EXPECT_EQ(std::string(4, '\0'), bytesOf(packed).substr(0, 4));
  EXPECT_EQ(0x78, packed.data()[4]);  // zlib header
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(cloud_query::Unpack(packed, out));
  EXPECT_EQ(std::vector<std::uint8_t>{0}, out);  // nothing, then the closing zero byte
}

TEST(Packing, RoundTripKeepsTheBytesAndAddsOneZeroByte) {
  const std::string text = "payload \x01\x02 with bytes";
  CSimpleBuffer packed;
  ASSERT_TRUE(cloud_query::Pack(text.data(), text.size(), packed));
  EXPECT_EQ(text.size(), cloud_query::GetBe32(packed.data()));
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(cloud_query::Unpack(packed, out));
  ASSERT_EQ(text.size() + 1, out.size());
  EXPECT_EQ(text, std::string(out.begin(), out.end() - 1));
  EXPECT_EQ(0, out.back());

  // The stream is zlib's one-call compression at the default level, byte for
  // byte, for short and long input.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) ^ (i >> 7));
  for (const std::string& input : {text, big}) {
    ASSERT_TRUE(cloud_query::Pack(input.data(), input.size(), packed));
    std::string expected(compressBound(static_cast<uLong>(input.size())), '\0');
    uLongf n = expected.size();
    ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(expected.data()), &n,
                              reinterpret_cast<const Bytef*>(input.data()), static_cast<uLong>(input.size()),
                              Z_DEFAULT_COMPRESSION));
    expected.resize(n);
    EXPECT_EQ(expected, bytesOf(packed).substr(4));
    ASSERT_TRUE(cloud_query::Unpack(packed, out));
    EXPECT_EQ(input, std::string(out.begin(), out.end() - 1));
  }
}

TEST(Packing, RefusesBadDeclarationsWithoutDecompressing) {
  CSimpleBuffer packed;
  ASSERT_TRUE(cloud_query::Pack("abc", 3, packed));
  std::vector<std::uint8_t> out{42};
  // A declared length beyond the limit.
  cloud_query::PutBe32(packed.data(), 0x10000001);
  EXPECT_FALSE(cloud_query::Unpack(packed, out));
  // A declared length shorter than the stream's output.
  cloud_query::PutBe32(packed.data(), 2);
  EXPECT_FALSE(cloud_query::Unpack(packed, out));
  // More than the stream's bytes could ever hold (a memory bomb).
  cloud_query::PutBe32(packed.data(), 1u << 20);
  EXPECT_FALSE(cloud_query::Unpack(packed, out));
  // Four bytes or fewer.
  CSimpleBuffer tiny("\0\0\0\1", 4);
  EXPECT_FALSE(cloud_query::Unpack(tiny, out));
  EXPECT_EQ(std::vector<std::uint8_t>{42}, out);  // untouched
}

TEST(Checksum, IsZlibsCrc32AndTheRunningFormComposes) {
  const std::string check = "123456789";
  EXPECT_EQ(0xCBF43926u, cloud_query::Crc32(check.data(), check.size()));
  EXPECT_EQ(0u, cloud_query::Crc32("", 0));
  std::uint32_t reg = 0xFFFFFFFFu;
  reg = cloud_query::Crc32Update(reg, check.data(), 4);
  reg = cloud_query::Crc32Update(reg, check.data() + 4, 5);
  EXPECT_EQ(0xCBF43926u, ~reg);
}

TEST(TextHelpers, SplitKeepsOnlyNonEmptyRunsAndHexIsLowerCase) {
  std::vector<std::string> parts;
  cloud_query::SplitString(",a,,bc,d,", ",", parts);
  EXPECT_EQ((std::vector<std::string>{"a", "bc", "d"}), parts);
  parts.clear();
  cloud_query::SplitString("k=v\r\nx=y\n", "\r\n", parts);
  EXPECT_EQ((std::vector<std::string>{"k=v", "x=y"}), parts);
  const unsigned char two[] = {0x0F, 0xA0};
  EXPECT_EQ("0fa0", cloud_query::bytes2string(two, 2));
  EXPECT_EQ("", cloud_query::bytes2string(std::string_view()));
}

TEST(RandomIndex, StaysBelowTheCountAndDrawsDifferentKeys) {
  for (int i = 0; i < 200; ++i) EXPECT_LT(cloud_query::RandomIndex(3), 3u);
  EXPECT_EQ(0u, cloud_query::RandomIndex(-1));
  unsigned char a[16], b[16];
  cloud_query::RandomBytes(a, sizeof a);
  cloud_query::RandomBytes(b, sizeof b);
  EXPECT_NE(0, std::memcmp(a, b, sizeof a));  // the same second, yet different keys
}

TEST(SimpleCipher, PadsToWholeBlocksAndLeavesABadLastBlockToTheChecksum) {
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  SimpleCipher cipher(EN_AES_ECB128, key);
  CSimpleBuffer out;
  ASSERT_TRUE(cipher.Encrypt(CSimpleBuffer(), out));
  EXPECT_EQ(16u, out.length());
  CSimpleBuffer sixteen(std::string(16, 'x').data(), 16);
  ASSERT_TRUE(cipher.Encrypt(sixteen, out));
  EXPECT_EQ(32u, out.length());
  CSimpleBuffer back;
  ASSERT_TRUE(cipher.Decrypt(out, back));
  EXPECT_EQ(std::string(16, 'x'), bytesOf(back));
  // Garbage under the key: no failure, but the padded block is missing.
  CSimpleBuffer garbage(std::string(32, 'g').data(), 32);
  ASSERT_TRUE(cipher.Decrypt(garbage, back));
  EXPECT_LT(back.length(), 32u);
}

// The simulated service's key pair, as the default configuration names it.
const std::string kServiceSecret = "8dca0a25c9d18a1c8593d355c5cf4513d89be5d97ada9e3edc7f58d727c6b5a5";

std::optional<std::string> openSealed(const CSimpleBuffer& sealed, const std::string& secretHex,
                                      const std::string& nonce) {
  auto sk = velk::crypto::fromHex(secretHex);
  if (sealed.length() != 64 || !sk) return std::nullopt;
  std::string key(16, '\0');
  if (crypto_box_open_easy(reinterpret_cast<unsigned char*>(key.data()), sealed.data(), 32,
                           reinterpret_cast<const unsigned char*>(nonce.data()), sealed.data() + 32,
                           reinterpret_cast<const unsigned char*>(sk->data())) != 0) {
    return std::nullopt;
  }
  return key;
}

TEST(SessionKeySealing, NaclBoxOpensWithTheServiceKeyAndNumbersTheKey) {
  const std::string sessionKey = "0123456789abcdef";
  CSimpleBuffer key(sessionKey.data(), sessionKey.size());
  CSimpleBuffer sealed;
  int number = 0;
  ASSERT_TRUE(SessionKeyCipher(5, SessionKeyCipher::NACL_EC).Encrypt(key, sealed, &number));
  EXPECT_EQ(64u, sealed.length());
  EXPECT_EQ(8, number);
  EXPECT_NE(std::string(16, '\0'), bytesOf(sealed).substr(0, 16));  // the authenticator comes first
  EXPECT_EQ(sessionKey, openSealed(sealed, kServiceSecret, velk::config::value(velk::config::kIdentificationNonce)));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(SessionKeyCipher(0, SessionKeyCipher::NACL_EC).Encrypt(key, sealed, &number));
    EXPECT_TRUE(number == 1 || number == 2) << number;
  }
  CSimpleBuffer empty, out;
  const unsigned char serverKey[32] = {9};
  EXPECT_FALSE(CNacl(serverKey).Encrypt(empty, reinterpret_cast<const unsigned char*>("012345678901234567890123"), out));
}

TEST(SessionKeySealing, RsaUsesTheConfiguredRowsAndFailsWithoutThem) {
  CSimpleBuffer key("0123456789abcdef", 16);
  CSimpleBuffer sealed;
  int number = 0;
  // This deployment has no RSA keys; key ids 4 and 5 never have usable ones.
  for (int id : {0, 4, 5}) EXPECT_FALSE(SessionKeyCipher(id, SessionKeyCipher::OPENSSL_RSA).Encrypt(key, sealed, &number));

  auto pair = velk::crypto::RsaKey::generate(1024);
  ASSERT_TRUE(pair);
  auto publicKey = velk::crypto::RsaKey::fromPem(pair->publicPem());
  ASSERT_TRUE(publicKey);
  // The DER of the public key, as the table holds it.
  auto spki = publicKey->publicDer();
  ServerKeyTable table;
  table.rsa[0] = {spki};
  ASSERT_TRUE(SessionKeyCipher(0, SessionKeyCipher::OPENSSL_RSA).Encrypt(key, sealed, &number, table));
  EXPECT_EQ(1, number);
  EXPECT_EQ(128u, sealed.length());
  EXPECT_EQ("0123456789abcdef", velk::crypto::rsaPrivateDecrypt(*pair, sealed.view()));

  // The same through the configuration (a non-default value).
  velk::config::setOverride(velk::config::kIdentificationRsaKeys, velk::crypto::toHex(spki));
  EXPECT_TRUE(SessionKeyCipher(0, SessionKeyCipher::OPENSSL_RSA).Encrypt(key, sealed, &number));
  velk::config::clearOverride(velk::config::kIdentificationRsaKeys);
}

TEST(ServerKeyTable, ReadsOneKeyForAllOrWholeRows) {
  const std::string a(64, 'a'), b(64, 'b');
  std::string problem;
  auto one = ServerKeyTable::parseRows(a, true, &problem);
  EXPECT_TRUE(problem.empty());
  for (std::size_t r = 0; r < 6; ++r) EXPECT_EQ(ServerKeyTable::kNaclRowSizes[r], one[r].size());

  auto rows = ServerKeyTable::parseRows(a + "," + b + ";" + a + ";" + b + ";;;" + b, true, &problem);
  EXPECT_TRUE(problem.empty()) << problem;
  EXPECT_EQ(2u, rows[0].size());
  EXPECT_EQ(std::string(32, '\xbb'), rows[0][1]);
  EXPECT_TRUE(rows[3].empty());
  EXPECT_EQ(1u, rows[5].size());

  // A row of the wrong size, or a key of the wrong length, leaves that row empty.
  rows = ServerKeyTable::parseRows(a + ";" + a + "," + b + ";" + "abcd", true, &problem);
  EXPECT_FALSE(problem.empty());
  EXPECT_TRUE(rows[0].empty());
  EXPECT_TRUE(rows[1].empty());
  EXPECT_TRUE(rows[2].empty());
}

}  // namespace
