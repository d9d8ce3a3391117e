// Digests, ciphers, Base64 and random bytes over OpenSSL's EVP interfaces.
//
// Bytes travel in std::string (binary-safe). Operations that can fail return
// std::nullopt; nothing here throws or logs key material.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velk::crypto {

enum class Digest { MD5, SHA1, SHA256 };
enum class CipherMode { ECB, CBC };

// Raw digests (16, 20 and 32 bytes).
std::string md5(std::string_view data);
std::string sha1(std::string_view data);
std::string sha256(std::string_view data);
std::string digest(Digest d, std::string_view data);
std::string hmac(Digest d, std::string_view key, std::string_view data);

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal text of bytes, and back (nullopt on odd length or a non-hex digit).
std::string toHex(std::string_view bytes, bool upper = false);
std::optional<std::string> fromHex(std::string_view hex);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64Encode(std::string_view bytes);
// White space and "=" are skipped; any other character outside the alphabet,
// or a last group of a single character, gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);

// Bytes from the operating system's secure generator (empty if it fails).
std::string randomBytes(std::size_t n);

// DES with an 8-byte key (single DES; OpenSSL 3's legacy provider is loaded once).
// With pkcs7 false the data must be a multiple of 8 bytes.
std::optional<std::string> desEncrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv = {}, bool pkcs7 = true);
std::optional<std::string> desDecrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv = {}, bool pkcs7 = true);

// AES-128/192/256 chosen by the key's length (16, 24 or 32 bytes); CBC takes a 16-byte IV.
std::optional<std::string> aesEncrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv = {}, bool pkcs7 = true);
std::optional<std::string> aesDecrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv = {}, bool pkcs7 = true);

// An RSA key, public or private, read from PEM or DER held in memory.
class RsaKey {
 public:
  // PEM: "PUBLIC KEY", "RSA PUBLIC KEY", "PRIVATE KEY" or "RSA PRIVATE KEY" blocks.
  static std::optional<RsaKey> fromPem(std::string_view pem);
  // DER: SubjectPublicKeyInfo or PKCS#1 public key, PKCS#8 or PKCS#1 private key.
  static std::optional<RsaKey> fromDer(std::string_view der);
  // The RSA public key of an X.509 certificate in PEM. Nothing when the
  // certificate does not read (`certificateRead` then false) or its key is
  // not RSA (`certificateRead` true).
  static std::optional<RsaKey> fromCertificatePem(std::string_view pem, bool* certificateRead = nullptr);
  // A fresh key pair (for tests and the simulated peers).
  static std::optional<RsaKey> generate(int bits);
  bool isPrivate() const;
  std::string publicPem() const;
  std::string privatePem() const;  // empty for a public key
  std::string publicDer() const;   // SubjectPublicKeyInfo
  std::string privateDer() const;  // PKCS#8; empty for a public key
  int sizeBytes() const;
  void* evpKey() const;  // EVP_PKEY*

  RsaKey(const RsaKey&);
  RsaKey& operator=(const RsaKey&);
  RsaKey(RsaKey&&) noexcept;
  RsaKey& operator=(RsaKey&&) noexcept;
  ~RsaKey();

 private:
  RsaKey() = default;
  void* pkey_ = nullptr;
  bool private_ = false;
};

// RSA with PKCS#1 v1.5 padding. Data longer than one block (size - 11 bytes)
// is split into blocks and the results joined, as the peers expect.
std::optional<std::string> rsaPublicEncrypt(const RsaKey& key, std::string_view data);
std::optional<std::string> rsaPrivateDecrypt(const RsaKey& key, std::string_view data);
std::optional<std::string> rsaPrivateEncrypt(const RsaKey& key, std::string_view data);
std::optional<std::string> rsaPublicDecrypt(const RsaKey& key, std::string_view data);
std::optional<std::string> rsaSign(const RsaKey& key, std::string_view data, Digest d);
bool rsaVerify(const RsaKey& key, std::string_view data, std::string_view signature, Digest d);

}  // namespace velk::crypto
