// The exchange's building blocks without a peer: packing, CRC-32, the text helpers,
// the body cipher, the sealing of session keys and the key table.
#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "cloud_query/buffers.h"
#include "cloud_query/ciphers.h"
#include "cloud_query/query_exchange.h"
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

// `length` zero bytes packed: the length, then a zlib stream deflated piece
// by piece (about a thousandth of the length).
CSimpleBuffer packedZeros(std::uint32_t length) {
  std::string stream(4, '\0');
  cloud_query::PutBe32(reinterpret_cast<unsigned char*>(stream.data()), length);
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit(&z, Z_DEFAULT_COMPRESSION));
  static const std::vector<unsigned char> piece(1u << 20, 0);
  std::vector<unsigned char> out(1u << 16);
  std::uint32_t left = length;
  int rc = Z_OK;
  do {
    const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(piece.size()));
    left -= n;
    z.next_in = const_cast<unsigned char*>(piece.data());
    z.avail_in = n;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
      stream.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (left);
  EXPECT_EQ(Z_STREAM_END, rc);
  deflateEnd(&z);
  return CSimpleBuffer(stream.data(), stream.size());
}

// A zip bomb in a reply: refused on its declared length, before anything is
// allocated for it or inflated, by the unpacking and by both envelopes.
TEST(Packing, AReplysPlaintextIsCappedBeforeItIsInflated) {
  const std::uint32_t cap = cloud_query::kMaxReplyPlainLength;
  const CSimpleBuffer bomb = packedZeros(2 * cap);
  ASSERT_LT(bomb.length(), cap / 256);
  std::vector<std::uint8_t> out{42};
  EXPECT_FALSE(cloud_query::Unpack(bomb, out, cap));
  EXPECT_EQ(std::vector<std::uint8_t>{42}, out);
  ASSERT_TRUE(cloud_query::Unpack(bomb, out));  // sound for the general limit
  EXPECT_EQ(2 * cap + 1, out.size());
  ASSERT_TRUE(cloud_query::Unpack(packedZeros(cap), out, cap));
  EXPECT_EQ(cap + 1, out.size());

  const unsigned char key[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  CSimpleBuffer sealedBomb, sealedSmall;
  ASSERT_TRUE(SimpleCipher(EN_AES_ECB128, key).Encrypt(bomb, sealedBomb));
  CSimpleBuffer small;
  ASSERT_TRUE(cloud_query::Pack("fine", 4, small));
  ASSERT_TRUE(SimpleCipher(EN_AES_ECB128, key).Encrypt(small, sealedSmall));
  // A response: the envelope's header (packed body, CRC-32 of the plaintext), then the body.
  auto response = [](std::size_t headerLength, std::uint32_t crc, const CSimpleBuffer& body) {
    std::string r(headerLength, '\0');
    r[0] = static_cast<char>(headerLength);
    r[1] = headerLength == 16 ? 6 : 11;
    auto* h = reinterpret_cast<unsigned char*>(r.data());
    if (headerLength == 16) {
      h[3] = 1;
      cloud_query::PutBe32(h + 4, crc);
    } else {
      h[2] = 1;
      cloud_query::PutBe32(h + 6, crc);
    }
    r += body.str();
    return r;
  };
  std::vector<unsigned char> zeros(2 * cap, 0);
  const std::uint32_t bombCrc = cloud_query::Crc32(zeros.data(), zeros.size());
  const std::uint32_t smallCrc = cloud_query::Crc32("fine", 4);

  KeyRecord record;
  std::memcpy(record.session_key, key, sizeof key);
  record.lifetime = 60;
  bool status = false;
  const std::vector<std::uint8_t> fine{'f', 'i', 'n', 'e', 0}, untouched{42};
  for (const auto& [body, crc, expected] :
       {std::tuple{&sealedSmall, smallCrc, true}, std::tuple{&sealedBomb, bombCrc, false}}) {
    const std::string v11 = response(12, crc, *body);
    out = {42};
    EXPECT_EQ(expected, skyvet::V11().Decode(CSimpleBuffer(v11.data(), v11.size()), out, record, status));
    EXPECT_EQ(expected ? fine : untouched, out);

    // The key-exchange envelope answers under the key its request sent: the slot's.
    ASSERT_TRUE(V6KeyManager::instance().SetKey(V6KeyManager::KEYID_MACQUERY, record, V6KeyManager::Now()));
    V6 v6(V6KeyManager::KEYID_MACQUERY, SessionKeyCipher::NACL_EC, EN_AES_ECB128);
    const std::string v6Reply = response(16, crc, *body);
    out = {42};
    EXPECT_EQ(expected, v6.DecodeResponse(CSimpleBuffer(v6Reply.data(), v6Reply.size()), out));
    EXPECT_EQ(expected ? fine : untouched, out);
  }
  V6KeyManager::instance().ResetForTesting();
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
