// The ciphers of the query exchange: AES-128-ECB bodies and files under a
// 16-byte session key (SimpleCipher), and the sealing of a session key to one
// of the service's public keys (SessionKeyCipher), by a NaCl box (CNacl) or
// by RSA. The service's public keys and the box's nonce are deployment
// values of the configuration (ServerKeyTable).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cloud_query/simple_buffer.h"

inline constexpr int EN_AES_ECB128 = 3;
inline constexpr int kSessionKeyBytes = 16;
inline constexpr int kKeyIdCount = 6;

class SimpleCipher {
 public:
  SimpleCipher(int method, const unsigned char* key);
  // Padding on (PKCS#7). Decryption does not report a bad last block: its
  // output then lacks that block, and the envelope's checksum rejects it.
  bool Encrypt(const CSimpleBuffer& in, CSimpleBuffer& out) const;
  bool Decrypt(const CSimpleBuffer& in, CSimpleBuffer& out) const;
  // Encrypts a whole file in pieces of 1024 bytes; `crc` (when given)
  // receives the CRC-32 of the plaintext.
  bool EncryptFile(std::FILE* in, std::FILE* out, std::uint32_t* crc) const;

 private:
  int method_;
  unsigned char key_[kSessionKeyBytes];
};

// A NaCl box from a fresh client key pair to one server key.
class CNacl {
 public:
  explicit CNacl(const unsigned char* server_pubkey);
  ~CNacl();
  CNacl(const CNacl&) = delete;
  CNacl& operator=(const CNacl&) = delete;
  // The 16-byte authenticator followed by the ciphertext (as long as the message).
  bool Encrypt(const CSimpleBuffer& message, const unsigned char* nonce, CSimpleBuffer& out) const;
  const unsigned char* public_key() const { return client_pubkey_; }

 private:
  unsigned char client_pubkey_[32];
  unsigned char client_seckey_[32];
  const unsigned char* server_pubkey_;
  unsigned char shared_[32];
};

// The service's public keys: per key id a row of Curve25519 keys and a row of
// RSA keys (PKCS#1 DER), and the nonce text of the box.
struct ServerKeyTable {
  std::array<std::vector<std::string>, kKeyIdCount> nacl;
  std::array<std::vector<std::string>, kKeyIdCount> rsa;
  std::string nonce;  // 24 characters; their codes are the 24-byte nonce

  // How many NaCl keys each key id's row holds.
  static constexpr std::array<std::size_t, kKeyIdCount> kNaclRowSizes = {2, 1, 1, 2, 2, 1};

  // From the configuration (identification_server_keys, identification_rsa_keys,
  // identification_nonce). Rows that do not have their size or hold a key that
  // is not 32 bytes are left empty (sealing with them fails).
  static ServerKeyTable fromConfiguration();
  // The table text: rows separated by ";", keys of a row by ",", each key in
  // hexadecimal. One key alone stands for every entry of every NaCl row.
  static std::array<std::vector<std::string>, kKeyIdCount> parseRows(const std::string& text, bool nacl,
                                                                     std::string* problem);
};

class SessionKeyCipher {
 public:
  enum { OPENSSL_RSA = 0, NACL_EC = 4 };
  SessionKeyCipher(int keyId, int asymAlgorithm);
  // Seals the session key; `serverKeyNumber` receives the number of the key
  // that sealed it (index + 1, or 8 for key id 5 under NaCl).
  bool Encrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber) const;
  bool Encrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber,
               const ServerKeyTable& keys) const;

 private:
  bool NaclEncrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber,
                   const ServerKeyTable& keys) const;
  bool RsaEncrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber,
                  const ServerKeyTable& keys) const;
  int asym_;
  int keyId_;
};

// RSA with a DER key: mode 1 SHA-1 signature, 2 its verification (the
// signature in `out`), 3 encryption, 4 decryption, all with PKCS#1 v1.5
// padding; `isPublic` reads the key as a public key, else as a private key.
// `outLen` holds the room in `out` and receives the length written.
bool RsaFunc(int mode, const unsigned char* data, std::size_t length, const unsigned char* key, std::size_t keyLength,
             bool isPublic, unsigned char* out, std::size_t* outLen);
