/*
 * Builds a throwaway certificate chain with OpenSSL: a self-signed CA and a server certificate
 * signed by it, each on a fresh P-256 key. makeTestPki creates both keys, then calls makeCert for
 * the CA before the server, since the second call needs the first certificate and its key. The
 * results are encoded to DER and PEM strings. Helpers report failure as a null pointer, false or
 * an empty string, and makeTestPki turns that into nullopt with a message. The CA's private key is
 * not returned, so nothing more can be signed with it afterwards.
 */
#include "sim/test_ca.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velk::sim {

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The data pointer leads into the BIO's own buffer, so the text is copied out before the caller's
// BioPtr frees it.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

bool addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the certificates that "hash" and "keyid:always" read their keys from, so
  // the public key must be set before extensions are added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so ext is freed here whether or not it succeeds.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null issuer means self-signed: the caller then passes the certificate's own key as issuerKey.
X509Ptr makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  X509Ptr cert(X509_new(), X509_free);
  if (!cert) return cert;
  X509* x = cert.get();
  // The version field counts from zero: 2 means X.509 v3, which extensions require. Validity
  // starts an hour back, which tolerates a client clock that runs slightly behind.
  bool ok = X509_set_version(x, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), serial) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x), 10L * 365 * 24 * 3600) != nullptr &&
            X509_set_pubkey(x, key) == 1;
  X509_NAME* name = X509_get_subject_name(x);
  ok = ok &&
       X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velk Simulator"),
                                  -1, -1, 0) == 1 &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                  -1, 0) == 1;
  X509* signer = issuer ? issuer : x;
  ok = ok && X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1;
  if (!issuer) {
    ok = ok && addExt(x, signer, NID_basic_constraints, "critical,CA:TRUE") &&
         addExt(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         addExt(x, signer, NID_subject_key_identifier, "hash");
  } else {
    ok = ok && addExt(x, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExt(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         addExt(x, signer, NID_ext_key_usage, "serverAuth") &&
         addExt(x, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
         addExt(x, signer, NID_subject_key_identifier, "hash") &&
         addExt(x, signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's length, hence the test for > 0.
  ok = ok && X509_sign(x, issuerKey, EVP_sha256()) > 0;
  if (!ok) cert.reset();
  return cert;
}

std::string certPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  return bioText(bio.get());
}

std::string certDer(X509* cert) {
  // With a null output i2d_X509 only measures; the second call writes and moves p forward.
  int n = i2d_X509(cert, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  if (i2d_X509(cert, &p) != n) return {};
  return out;
}

}  // namespace

std::optional<TestPki> makeTestPki(std::string* error) {
  auto fail = [&](const char* what) -> std::optional<TestPki> {
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    if (error) *error = std::string(what) + ": " + (reason ? reason : "unknown OpenSSL error");
    ERR_clear_error();
    return std::nullopt;
  };
  PkeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  PkeyPtr serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!caKey || !serverKey) return fail("key generation");
  X509Ptr ca = makeCert(caKey.get(), "Velk Simulator Test CA", nullptr, caKey.get(), 1);
  if (!ca) return fail("CA certificate");
  X509Ptr server = makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), 2);
  if (!server) return fail("server certificate");
  TestPki pki{certDer(ca.get()), certPem(ca.get()), certPem(server.get()), keyPem(serverKey.get())};
  if (pki.caDer.empty() || pki.caPem.empty() || pki.serverCertPem.empty() || pki.serverKeyPem.empty()) {
    return fail("encoding");
  }
  return pki;
}

}  // namespace velk::sim
