#include "platform/crypto.h"

#include <gtest/gtest.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace velk::crypto {
namespace {

std::string hex(const std::optional<std::string>& s) { return s ? toHex(*s) : "<nullopt>"; }
std::string unhex(std::string_view h) { return fromHex(h).value(); }

TEST(CryptoDigest, KnownVectors) {
  struct Case {
    Digest d;
    std::string_view in, out;
  } cases[] = {
      {Digest::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Digest::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {Digest::SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Digest::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Digest::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(digest(c.d, c.in)), c.out) << c.in;
  EXPECT_EQ(toHex(md5("abc")), cases[1].out);
  EXPECT_EQ(toHex(sha1("abc")), cases[3].out);
  EXPECT_EQ(toHex(sha256("abc")), cases[4].out);
  // Each thread hashes with contexts of its own, used again from text to text.
  std::vector<std::string> other;
  std::thread worker([&] {
    for (int round = 0; round < 100; ++round)
      for (const auto& c : cases) other.push_back(toHex(digest(c.d, c.in)));
  });
  for (int round = 0; round < 100; ++round)
    for (const auto& c : cases) EXPECT_EQ(toHex(digest(c.d, c.in)), c.out);
  worker.join();
  ASSERT_EQ(other.size(), 100 * std::size(cases));
  for (std::size_t i = 0; i < other.size(); ++i) EXPECT_EQ(other[i], cases[i % std::size(cases)].out);
}

TEST(CryptoHmac, KnownVectors) {
  const std::string_view key = "Jefe", data = "what do ya want for nothing?";
  EXPECT_EQ(toHex(hmac(Digest::MD5, key, data)), "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(toHex(hmac(Digest::SHA1, key, data)), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(toHex(hmac(Digest::SHA256, key, data)),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Empty key and data are legal.
  EXPECT_EQ(toHex(hmac(Digest::SHA1, "", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(CryptoHex, RoundTripAndRejects) {
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }();
  EXPECT_EQ(fromHex(toHex(all)), all);
  EXPECT_EQ(fromHex(toHex(all, true)), all);
  EXPECT_EQ(toHex("\x0a\xff", true), "0AFF");
  EXPECT_EQ(fromHex(""), "");
  EXPECT_FALSE(fromHex("abc"));
  EXPECT_FALSE(fromHex("zz"));
  EXPECT_FALSE(fromHex("0g"));
}

TEST(Base64, EncodeAndDecode) {
  const std::pair<std::string_view, std::string_view> rfc[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : rfc) {
    EXPECT_EQ(base64Encode(plain), text);
    EXPECT_EQ(base64Decode(text), plain) << text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(255 - i));
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64, DecodeEdgeCases) {
  struct Case {
    std::string_view text;
    std::optional<std::string> out;
  } cases[] = {
      {"Zm9v\r\nYmFy\n", "foobar"},     // line breaks
      {" Z m 9 v\tYg ", "foob"},        // white space anywhere
      {"Zm9vYg", "foob"},               // padding left out
      {"Zm9=vYg==", "foob"},            // "=" is skipped wherever it is
      {"====", ""},                     //
      {"Zm9v!", std::nullopt},          // character outside the alphabet
      {"Zm9v-_", std::nullopt},         // URL-safe alphabet is not accepted
      {"Zm9vY", std::nullopt},          // a last group of one character
      {"Zm9vY===", std::nullopt},       //
      {std::string_view("Zm\0v", 4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Decode(c.text), c.out) << c.text;
}

TEST(CryptoRandom, BytesAreFreshAndSized) {
  EXPECT_EQ(randomBytes(0), "");
  const std::string a = randomBytes(32), b = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

// ---- AES ----

const std::string kIv16 = unhex("000102030405060708090a0b0c0d0e0f");

TEST(Aes, RoundTripsForEveryKeySizeAndMode) {
  for (std::size_t keyLen : {16u, 24u, 32u}) {
    const std::string key = randomBytes(keyLen);
    for (CipherMode mode : {CipherMode::ECB, CipherMode::CBC}) {
      for (std::size_t len : {0u, 1u, 15u, 16u, 33u}) {
        const std::string plain = randomBytes(len);
        auto enc = aesEncrypt(key, plain, mode, kIv16);
        ASSERT_TRUE(enc) << keyLen << " " << len;
        EXPECT_EQ(enc->size(), (len / 16 + 1) * 16);  // PKCS#7 always adds a byte
        EXPECT_EQ(aesDecrypt(key, *enc, mode, kIv16), plain);
      }
    }
  }
}

TEST(Aes, KnownAnswers) {
  // Block cipher alone (FIPS-197), and the first CBC block of SP 800-38A.
  const std::string fipsKey = unhex("000102030405060708090a0b0c0d0e0f");
  const std::string fipsPlain = unhex("00112233445566778899aabbccddeeff");
  EXPECT_EQ(hex(aesEncrypt(fipsKey, fipsPlain, CipherMode::ECB, {}, false)),
            "69c4e0d86a7b0430d8cdb78070b4c55a");
  const std::string key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::string plain = unhex("6bc1bee22e409f96e93d7e117393172a");
  EXPECT_EQ(hex(aesEncrypt(key, plain, CipherMode::CBC, kIv16, false)),
            "7649abac8119b246cee98e9b12e9197d");
  EXPECT_EQ(aesDecrypt(key, unhex("7649abac8119b246cee98e9b12e9197d"), CipherMode::CBC, kIv16, false),
            plain);
  // With padding the same block gets a full block of 0x10 behind it.
  auto padded = aesEncrypt(fipsKey, fipsPlain, CipherMode::ECB);
  ASSERT_TRUE(padded);
  EXPECT_EQ(toHex(padded->substr(0, 16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(aesDecrypt(fipsKey, padded->substr(16), CipherMode::ECB, {}, false),
            std::string(16, '\x10'));
}

// Bad keys, IVs, lengths and paddings fail cleanly for both ciphers.
TEST(CryptoCipher, BadInputGivesNullopt) {
  using Fn = std::optional<std::string> (*)(std::string_view, std::string_view, CipherMode,
                                            std::string_view, bool);
  struct Suite {
    const char* name;
    Fn enc, dec;
    std::size_t keyLen, block;
  } suites[] = {{"aes", aesEncrypt, aesDecrypt, 16, 16}, {"des", desEncrypt, desDecrypt, 8, 8}};
  for (const auto& s : suites) {
    SCOPED_TRACE(s.name);
    const std::string key(s.keyLen, 'k'), iv(s.block, 'i');
    for (std::size_t badKey : {0u, 7u, 15u, 17u, 33u})
      EXPECT_FALSE(s.enc(std::string(badKey, 'k'), "data", CipherMode::ECB, {}, true));
    EXPECT_FALSE(s.enc(key, "data", CipherMode::CBC, {}, true));
    EXPECT_FALSE(s.enc(key, "data", CipherMode::CBC, iv + "x", true));
    EXPECT_FALSE(s.dec(key, std::string(s.block, 'x'), CipherMode::CBC, iv.substr(1), true));
    EXPECT_FALSE(s.enc(key, std::string(s.block + 1, 'x'), CipherMode::ECB, {}, false));
    EXPECT_FALSE(s.dec(key, "", CipherMode::ECB, {}, true));
    EXPECT_FALSE(s.dec(key, std::string(s.block + 3, 'x'), CipherMode::ECB, {}, true));
    // Last plaintext bytes 0x00 and (block + 1): neither is valid padding.
    for (char last : {'\0', static_cast<char>(s.block + 1)}) {
      std::string plain(s.block, 'p');
      plain.back() = last;
      auto raw = s.enc(key, plain, CipherMode::ECB, {}, false);
      ASSERT_TRUE(raw);
      EXPECT_FALSE(s.dec(key, *raw, CipherMode::ECB, {}, true));
      EXPECT_EQ(s.dec(key, *raw, CipherMode::ECB, {}, false), plain);
    }
  }
}

// ---- DES ----

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Des, MatchesTheOpensslCommand) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velk-des-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string key = unhex("133457799bbcdff1");
  const std::string iv = unhex("0123456789abcdef");
  const std::string plain = "Router admin \xe5\xaf\x86\xe7\xa0\x81 17 bytes+";
  { std::ofstream(dir / "in", std::ios::binary) << plain; }

  struct Case {
    CipherMode mode;
    std::string args;
  } cases[] = {{CipherMode::ECB, "-des-ecb"}, {CipherMode::CBC, "-des-cbc -iv " + toHex(iv)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path out = dir / "out";
    fs::remove(out);
    const std::string cmd = "openssl enc " + c.args + " -provider legacy -provider default -K " +
                            toHex(key) + " -nosalt -in '" + (dir / "in").string() + "' -out '" +
                            out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string expected = readFile(out);
    ASSERT_EQ(expected.size() % 8, 0u);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(hex(desEncrypt(key, plain, c.mode, iv)), toHex(expected));
    EXPECT_EQ(desDecrypt(key, expected, c.mode, iv), plain);
  }
  fs::remove_all(dir);
}

TEST(Des, KnownAnswerWithoutPadding) {
  // The classic worked example of single DES.
  EXPECT_EQ(hex(desEncrypt(unhex("133457799bbcdff1"), unhex("0123456789abcdef"), CipherMode::ECB,
                           {}, false)),
            "85e813540f0ab405");
}

// ---- RSA ----

class RsaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new RsaKey(RsaKey::generate(1024).value());
    pub_ = new RsaKey(RsaKey::fromPem(key_->publicPem()).value());
  }
  static void TearDownTestSuite() {
    delete key_;
    delete pub_;
  }
  // PKCS#1 ("RSA PUBLIC KEY" / "RSA PRIVATE KEY") forms, which our own export does not write.
  static std::string pkcs1(const RsaKey& k, bool priv, const char* format) {
    auto* pkey = static_cast<EVP_PKEY*>(k.evpKey());
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(
        pkey, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, format, "type-specific", nullptr);
    unsigned char* data = nullptr;
    std::size_t len = 0;
    std::string out;
    if (ctx && OSSL_ENCODER_to_data(ctx, &data, &len) == 1)
      out.assign(reinterpret_cast<char*>(data), len);
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(ctx);
    return out;
  }
  static RsaKey* key_;
  static RsaKey* pub_;
};
RsaKey* RsaTest::key_ = nullptr;
RsaKey* RsaTest::pub_ = nullptr;

TEST_F(RsaTest, EncryptDecryptBothWaysAcrossBlocks) {
  ASSERT_EQ(key_->sizeBytes(), 128);
  EXPECT_TRUE(key_->isPrivate());
  EXPECT_FALSE(pub_->isPrivate());
  for (std::size_t len : {0u, 1u, 117u, 118u, 300u}) {
    SCOPED_TRACE(len);
    const std::string plain = randomBytes(len);
    const std::size_t blocks = len == 0 ? 1 : (len + 116) / 117;
    auto enc = rsaPublicEncrypt(*pub_, plain);
    ASSERT_TRUE(enc);
    EXPECT_EQ(enc->size(), blocks * 128);
    EXPECT_EQ(rsaPrivateDecrypt(*key_, *enc), plain);

    auto signedBlocks = rsaPrivateEncrypt(*key_, plain);
    ASSERT_TRUE(signedBlocks);
    EXPECT_EQ(signedBlocks->size(), blocks * 128);
    EXPECT_EQ(rsaPublicDecrypt(*pub_, *signedBlocks), plain);
    EXPECT_EQ(rsaPublicDecrypt(*key_, *signedBlocks), plain);
  }
}

TEST_F(RsaTest, BadUseGivesNullopt) {
  EXPECT_FALSE(rsaPrivateDecrypt(*pub_, std::string(128, 'x')));  // no private half
  EXPECT_FALSE(rsaPrivateEncrypt(*pub_, "x"));
  EXPECT_FALSE(rsaSign(*pub_, "x", Digest::SHA1));
  auto enc = rsaPublicEncrypt(*pub_, "secret");
  ASSERT_TRUE(enc);
  EXPECT_FALSE(rsaPrivateDecrypt(*key_, enc->substr(1)));  // not whole blocks
  EXPECT_FALSE(rsaPrivateDecrypt(*key_, ""));
  EXPECT_FALSE(rsaPublicDecrypt(*pub_, *enc));  // type-2 block is not a type-1 block
  EXPECT_FALSE(rsaPublicDecrypt(*pub_, std::string(129, '\xff')));
}

TEST_F(RsaTest, SignAndVerify) {
  const std::string data = "mac=00:11:22:33:44:55";
  for (Digest d : {Digest::MD5, Digest::SHA1, Digest::SHA256}) {
    auto sig = rsaSign(*key_, data, d);
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->size(), 128u);
    EXPECT_TRUE(rsaVerify(*pub_, data, *sig, d));
    EXPECT_FALSE(rsaVerify(*pub_, data + " ", *sig, d));
    std::string bent = *sig;
    bent[5] ^= 1;
    EXPECT_FALSE(rsaVerify(*pub_, data, bent, d));
    EXPECT_FALSE(rsaVerify(*pub_, data, "", d));
  }
  auto sig = rsaSign(*key_, data, Digest::SHA256);
  EXPECT_FALSE(rsaVerify(*pub_, data, *sig, Digest::SHA1));
}

TEST_F(RsaTest, PemAndDerRoundTrips) {
  EXPECT_NE(key_->publicPem().find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
  EXPECT_NE(key_->privatePem().find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(pub_->privatePem(), "");
  EXPECT_EQ(pub_->privateDer(), "");

  const std::string pkcs1PubPem = pkcs1(*key_, false, "PEM");
  const std::string pkcs1PrivPem = pkcs1(*key_, true, "PEM");
  EXPECT_NE(pkcs1PubPem.find("BEGIN RSA PUBLIC KEY"), std::string::npos);
  EXPECT_NE(pkcs1PrivPem.find("BEGIN RSA PRIVATE KEY"), std::string::npos);

  struct Case {
    const char* name;
    std::optional<RsaKey> key;
    bool priv;
  } cases[] = {
      {"spki pem", RsaKey::fromPem(key_->publicPem()), false},
      {"pkcs8 pem", RsaKey::fromPem(key_->privatePem()), true},
      {"spki der", RsaKey::fromDer(key_->publicDer()), false},
      {"pkcs8 der", RsaKey::fromDer(key_->privateDer()), true},
      {"pkcs1 public pem", RsaKey::fromPem(pkcs1PubPem), false},
      {"pkcs1 private pem", RsaKey::fromPem(pkcs1PrivPem), true},
      {"pkcs1 public der", RsaKey::fromDer(pkcs1(*key_, false, "DER")), false},
      {"pkcs1 private der", RsaKey::fromDer(pkcs1(*key_, true, "DER")), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.key);
    EXPECT_EQ(c.key->isPrivate(), c.priv);
    EXPECT_EQ(c.key->publicPem(), key_->publicPem());
    EXPECT_EQ(c.key->publicDer(), key_->publicDer());
    if (c.priv) {
      EXPECT_EQ(c.key->privateDer(), key_->privateDer());
      EXPECT_EQ(rsaPrivateDecrypt(*c.key, rsaPublicEncrypt(*pub_, "k").value()), "k");
    } else {
      EXPECT_EQ(rsaPrivateDecrypt(*key_, rsaPublicEncrypt(*c.key, "k").value()), "k");
    }
  }
}

TEST_F(RsaTest, GarbageKeysAreRejected) {
  const std::string pem = key_->publicPem();
  const std::string der = key_->publicDer();
  EXPECT_FALSE(RsaKey::fromPem(""));
  EXPECT_FALSE(RsaKey::fromPem("-----BEGIN PUBLIC KEY-----\nnot base64!\n-----END PUBLIC KEY-----\n"));
  EXPECT_FALSE(RsaKey::fromPem(pem.substr(0, pem.size() / 2)));
  EXPECT_FALSE(RsaKey::fromDer(""));
  EXPECT_FALSE(RsaKey::fromDer(der.substr(0, der.size() - 5)));
  EXPECT_FALSE(RsaKey::fromDer(std::string("\x30\x82\xff\xff", 4)));
  EXPECT_FALSE(RsaKey::generate(0));
}

TEST_F(RsaTest, CopiesShareTheKeyAndOutliveTheOriginal) {
  auto tmp = std::make_optional(*key_);
  RsaKey copy = *tmp;
  RsaKey moved = std::move(*tmp);
  tmp.reset();
  copy = moved;
  EXPECT_TRUE(copy.isPrivate());
  EXPECT_EQ(rsaPrivateDecrypt(copy, rsaPublicEncrypt(*pub_, "x").value()), "x");
}

// Worker threads use the ciphers at the same time (the HTTP client and the
// background queues do).
TEST_F(RsaTest, CryptoFromManyThreads) {
  const std::string desKey = "8bytekey", aesKey(32, 'a');
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string plain = "thread " + std::to_string(t) + " round " + std::to_string(i);
        bool ok = desDecrypt(desKey, desEncrypt(desKey, plain, CipherMode::ECB).value_or(""),
                             CipherMode::ECB) == plain &&
                  aesDecrypt(aesKey, aesEncrypt(aesKey, plain, CipherMode::CBC, kIv16).value_or(""),
                             CipherMode::CBC, kIv16) == plain &&
                  rsaPrivateDecrypt(*key_, rsaPublicEncrypt(*pub_, plain).value_or("")) == plain &&
                  hmac(Digest::SHA1, "k", plain).size() == 20;
        if (!ok) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
}

}  // namespace
}  // namespace velk::crypto
