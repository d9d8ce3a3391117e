// The JSON API transport's keys: RSA keys read from PEM text by kind (private,
// public, a certificate's public key) with the console texts of a failure, and
// the AES key of the service drawn uniformly from its 60 characters.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <string>

#include "core/json_api_service.h"
#include "platform/crypto.h"
#include "support/tls_certs.h"

namespace velk::test {
namespace {

// A self-signed certificate of the key, as PEM.
std::string certificatePem(const crypto::RsaKey& key) {
  auto* pkey = static_cast<EVP_PKEY*>(key.evpKey());
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("json api"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  X509_set_pubkey(cert.get(), pkey);
  X509_sign(cert.get(), pkey, EVP_sha256());
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert.get());
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return std::string(p, static_cast<std::size_t>(n));
}

TEST(JsonApiKeyTest, KeysAreReadByKindAndFailuresSaySo) {
  auto pair = crypto::RsaKey::generate(1024);
  ASSERT_TRUE(pair);
  const std::string privatePem = pair->privatePem();
  const std::string publicPem = pair->publicPem();
  const std::string certPem = certificatePem(*pair);
  const std::string ecCertPem = makeTestCa("not RSA").certPem;
  using U = VELKEncryptUtility;

  struct Case {
    std::string pem;
    int kind;
    bool reads;
    const char* console;  // what a failure writes
  };
  const Case cases[] = {
      {privatePem, U::kPrivateKey, true, ""},
      {publicPem, U::kPublicKey, true, ""},
      {certPem, U::kCertificatePublicKey, true, ""},
      {publicPem, U::kPrivateKey, false, "Error reading the 0 key \n"},
      {privatePem, U::kPublicKey, false, "Error reading the 1 key \n"},
      {"-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n", U::kPublicKey, false,
       "Error reading the 1 key \n"},
      {publicPem, U::kCertificatePublicKey, false, "Error reading x509 bio\n"},
      {"garbage", U::kCertificatePublicKey, false, "Error reading x509 bio\n"},
      {ecCertPem, U::kCertificatePublicKey, false, "Error reading the 2 key \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    testing::internal::CaptureStderr();
    auto key = U::keyFromPem(c.pem, c.kind);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.console);
    ASSERT_EQ(key.has_value(), c.reads);
    if (!key) continue;
    // Each key read is the pair's: what its public half encrypts, the private half reads.
    auto wrapped = crypto::rsaPublicEncrypt(*key, "sixteen byte key");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(crypto::rsaPrivateDecrypt(*pair, *wrapped), "sixteen byte key");
  }
}

// Each byte of the AES key is one of "A" to "|", all 60 equally likely: a byte
// drawn as (random % 60) favoured the first 16 by a quarter.
TEST(JsonApiKeyTest, AesKeyCharactersAreUniform) {
  VELKHttpService service;
  EXPECT_EQ(service.aes128KeyData().size(), 16u);
  constexpr std::size_t kDraws = 60 * 6000;
  service.generateRandomKeyData(kDraws);
  ASSERT_EQ(service.aes128KeyData().size(), kDraws);
  std::array<std::size_t, 60> counts{};
  for (unsigned char c : service.aes128KeyData()) {
    ASSERT_GE(c, 65);
    ASSERT_LE(c, 124);
    counts[c - 65]++;
  }
  // 6000 expected each (standard deviation about 77); the old bias gave the
  // first 16 about 7000 and the rest about 5600.
  for (std::size_t i = 0; i < counts.size(); ++i) {
    EXPECT_GT(counts[i], 5600u) << static_cast<char>(65 + i);
    EXPECT_LT(counts[i], 6400u) << static_cast<char>(65 + i);
  }
  // A new key each time.
  VELKHttpService other;
  EXPECT_NE(other.aes128KeyData(), VELKHttpService().aes128KeyData());
}

}  // namespace
}  // namespace velk::test
