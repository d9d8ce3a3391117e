/*
 * Makes throwaway X.509 certificates with OpenSSL and returns them as strings. Both public
 * functions take the same path: a fresh key, a certificate filled with names and dates, its
 * extensions, the signature, then packaging. A server certificate reads its issuer name and
 * signing key back from the authority's PEM text, so the authority has to be made first.
 */
#include "support/tls_certs.h"

#include <arpa/inet.h>

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velk::test {

namespace {

// Carries the OpenSSL free function in the type, so the smart pointers need no function passed in
// when they are made.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

// Collects whether every OpenSSL step of one certificate succeeded.
struct Steps {
  bool ok = true;
  // A failure sticks: later steps still run, but `ok` stays false.
  bool operator()(bool step) {
    ok = ok && step;
    return step;
  }
};

std::string bioText(BIO* bio) {
  // The pointer refers to memory the BIO owns, so the text is copied out before the BIO is freed.
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return len > 0 ? std::string(data, static_cast<size_t>(len)) : std::string();
}

// The BIO reads straight from `text` without copying it, so the string must outlive the BIO.
BioPtr memoryBio(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

KeyPtr newKey() { return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the certificates that some values are computed from: "hash", for example,
  // is derived from the subject's public key.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension made here is freed whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName, X509_NAME* issuerName) {
  CertPtr cert(X509_new());
  if (!cert || !key) return nullptr;
  // The version field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit set, DER would put a zero byte in front to keep the number positive; clearing
  // it keeps the serial within 16 bytes.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // A start in the past lets a peer whose clock runs slightly behind accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("velk tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // Without an issuer name the certificate names itself, as a self-signed authority must.
  X509_set_issuer_name(cert.get(), issuerName ? issuerName : name);
  return cert;
}

TestCertificate package(X509* cert, EVP_PKEY* key) {
  TestCertificate out;
  BioPtr certBio(BIO_new(BIO_s_mem()));
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  // Given a null pointer, i2d_X509 allocates the buffer itself, so it has to be released with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  if (len <= 0) return {};
  out.certPem = bioText(certBio.get());
  out.keyPem = bioText(keyBio.get());
  out.certDer.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

bool isIpAddress(const std::string& name) {
  // Sixteen bytes hold an IPv6 address, the larger of the two.
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

TestCertificate makeTestCa(const std::string& commonName) {
  KeyPtr key = newKey();
  CertPtr cert = newCertificate(key.get(), commonName, nullptr);
  if (!cert) return {};
  Steps step;
  step(addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE"));
  step(addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign"));
  step(addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash"));
  // The signature covers the extensions, so it has to come after them. X509_sign returns the
  // signature's size, hence the test for more than zero.
  step(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0);
  return step.ok ? package(cert.get(), key.get()) : TestCertificate{};
}

TestCertificate makeServerCertificate(const TestCertificate& ca, const std::vector<std::string>& names) {
  BioPtr caCertBio = memoryBio(ca.certPem);
  CertPtr caCert(PEM_read_bio_X509(caCertBio.get(), nullptr, nullptr, nullptr));
  BioPtr caKeyBio = memoryBio(ca.keyPem);
  KeyPtr caKey(PEM_read_bio_PrivateKey(caKeyBio.get(), nullptr, nullptr, nullptr));
  // An empty `ca` ends here, so a failed makeTestCa gives an empty server certificate as well.
  if (!caCert || !caKey) return {};

  KeyPtr key = newKey();
  CertPtr cert = newCertificate(key.get(), names.empty() ? "server" : names.front(),
                                X509_get_subject_name(caCert.get()));
  if (!cert) return {};
  Steps step;
  std::string san;
  for (const auto& n : names) {
    if (!san.empty()) san += ',';
    san += isIpAddress(n) ? "IP:" : "DNS:";
    san += n;
  }
  step(addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE"));
  step(addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment"));
  step(addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth"));
  if (!san.empty()) step(addExtension(cert.get(), caCert.get(), NID_subject_alt_name, san));
  // Signed with the authority's key, while the package carries the server's own key.
  step(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0);
  return step.ok ? package(cert.get(), key.get()) : TestCertificate{};
}

}  // namespace velk::test
