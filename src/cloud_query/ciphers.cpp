/*
 * Encrypts buffers and files with AES under a session key, and seals that session key to one of
 * the service's public keys. Buffer encryption and decryption share runCipher, while EncryptFile
 * keeps one context of its own across all pieces. SessionKeyCipher picks a key from a
 * ServerKeyTable, then either makes a one-time CNacl box or calls RsaFunc. A configured row that
 * fails its checks stays empty in the table, and sealing with that key id then returns false
 * instead of falling back to another row.
 */
#include "cloud_query/ciphers.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "cloud_query/buffers.h"
#include "core/app_config.h"
#include "platform/crypto.h"

namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Returns null when the context cannot be made or initialised. No IV is passed because ECB uses
// none, and the key must point to 16 readable bytes, since the cipher fixes its length.
CipherCtx makeCtx(const unsigned char* key, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
  return ctx;
}

bool runCipher(const unsigned char* key, bool encrypt, const CSimpleBuffer& in, CSimpleBuffer& out) {
  // OpenSSL takes the length as an int, so larger inputs are refused before the cast below.
  if (in.length() > 0x7FFFFFF0u) return false;
  CipherCtx ctx = makeCtx(key, encrypt);
  if (!ctx) return false;
  // PKCS#7 adds 1 to 16 bytes on encryption: 20 bytes become 32, 16 become 32 and an empty input
  // becomes 16. The 32 spare bytes cover that and the slack the update call may need.
  const std::size_t room = in.length() + 32;
  if (!out.Alloc(room)) return false;
  int n1 = 0, n2 = 0;
  // An empty buffer may have no storage to point at, so the update call gets this byte's address
  // with length 0. Encryption then still yields one block of padding.
  static const unsigned char kNothing = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.length() ? in.data() : &kNothing,
                       static_cast<int>(in.length())) != 1) {
    out.Free();
    return false;
  }
  // Decryption holds back the last full block until this call, which checks and strips the
  // padding: of 32 bytes of ciphertext, 16 come from the update and 0 to 15 from here.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    // A bad last block on decryption is left to the envelope's checksum.
    if (encrypt) {
      out.Free();
      return false;
    }
    n2 = 0;
  }
  if (static_cast<std::size_t>(n1) + n2 > room) {
    out.Free();
    return false;
  }
  out.SetLength(static_cast<std::size_t>(n1) + n2);
  return true;
}

// Names the setting and the problem but does not print the configured text itself.
void warn(const std::string& key, const std::string& problem) {
  std::cerr << "warning: configuration value " << key << ": " << problem << "\n";
}

}  // namespace

// ---- SimpleCipher ---------------------------------------------------------------------

SimpleCipher::SimpleCipher(int method, const unsigned char* key) : method_(method) {
  CQ_CHECK(method == EN_AES_ECB128, "method == EN_AES_ECB128");
  CQ_CHECK(key != nullptr, "key != NULL");
  // The key is copied, so the caller's 16 bytes need not outlive the constructor.
  std::memcpy(key_, key, sizeof key_);
}

bool SimpleCipher::Encrypt(const CSimpleBuffer& in, CSimpleBuffer& out) const {
  if (method_ != EN_AES_ECB128) return false;
  return runCipher(key_, true, in, out);
}

bool SimpleCipher::Decrypt(const CSimpleBuffer& in, CSimpleBuffer& out) const {
  if (method_ != EN_AES_ECB128) return false;
  return runCipher(key_, false, in, out);
}

// One context serves the whole file, so the piece boundaries leave no trace in the ciphertext.
// Reading starts at the input's current position, and neither stream is closed here. On failure
// the output may already hold earlier pieces, and the checksum is not stored.
bool SimpleCipher::EncryptFile(std::FILE* in, std::FILE* out, std::uint32_t* crc) const {
  if (method_ != EN_AES_ECB128 || !in || !out) return false;
  CipherCtx ctx = makeCtx(key_, true);
  if (!ctx) return false;
  std::uint32_t reg = 0xFFFFFFFFu;
  unsigned char piece[1024];
  unsigned char sealed[1088];
  for (;;) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, in);
    if (n > 0) {
      reg = cloud_query::Crc32Update(reg, piece, n);
      int written = 0;
      if (EVP_EncryptUpdate(ctx.get(), sealed, &written, piece, static_cast<int>(n)) != 1) return false;
      if (written > 0 && std::fwrite(sealed, 1, static_cast<std::size_t>(written), out) != static_cast<std::size_t>(written)) {
        return false;
      }
    }
    // A short read means end of file or an error, and only ferror tells them apart. A file of
    // exactly 2048 bytes takes a third read, which returns 0 and ends the loop.
    if (n < sizeof piece) {
      if (std::ferror(in)) return false;
      break;
    }
  }
  int written = 0;
  // Emits the padded last block, which exists even when the length is a multiple of 16: 1024 bytes
  // of input give 1040 of output.
  if (EVP_EncryptFinal_ex(ctx.get(), sealed, &written) != 1) return false;
  if (written > 0 && std::fwrite(sealed, 1, static_cast<std::size_t>(written), out) != static_cast<std::size_t>(written)) {
    return false;
  }
  // Crc32Update leaves the final complement to its caller. For an empty file the register is still
  // 0xFFFFFFFF, so the result is 0, as Crc32 gives.
  if (crc) *crc = ~reg;
  return true;
}

// ---- CNacl -----------------------------------------------------------------------------

CNacl::CNacl(const unsigned char* server_pubkey) : server_pubkey_(server_pubkey) {
  CQ_CHECK(server_pubkey != nullptr, "server_pubkey != NULL");
  // The secret key must be filled first, because both the public key and the shared key are
  // computed from it. Each object gets its own pair.
  cloud_query::RandomBytes(client_seckey_, sizeof client_seckey_);
  crypto_scalarmult_base(client_pubkey_, client_seckey_);
  if (crypto_box_beforenm(shared_, server_pubkey_, client_seckey_) != 0) std::memset(shared_, 0, sizeof shared_);
}

CNacl::~CNacl() {
  // sodium_memzero is used because a compiler may drop a plain memset on memory that is about to
  // go out of use.
  sodium_memzero(client_seckey_, sizeof client_seckey_);
  sodium_memzero(shared_, sizeof shared_);
}

// The nonce must be 24 bytes. The shared key stays the same for the object's life, so a nonce must
// not be repeated with one object; NaclEncrypt makes a new box for each call.
bool CNacl::Encrypt(const CSimpleBuffer& message, const unsigned char* nonce, CSimpleBuffer& out) const {
  if (!nonce || message.empty()) return false;
  if (!out.Alloc(message.length() + crypto_box_MACBYTES)) return false;
  if (crypto_box_easy_afternm(out.data(), message.data(), message.length(), nonce, shared_) != 0) {
    out.Free();
    return false;
  }
  return true;
}

// ---- the service's keys ---------------------------------------------------------------

std::array<std::vector<std::string>, kKeyIdCount> ServerKeyTable::parseRows(const std::string& text, bool nacl,
                                                                           std::string* problem) {
  std::array<std::vector<std::string>, kKeyIdCount> rows;
  // Blank text counts as not configured: all rows stay empty and no problem is reported.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return rows;
  std::vector<std::string> rowTexts;
  // Rows keep their positions: an empty row between two ";" stays empty.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(';', start);
    rowTexts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A closing ";" adds an empty row at the end, so six rows followed by ";" count as seven and the
  // whole text is refused.
  if (rowTexts.size() > kKeyIdCount) {
    if (problem) *problem = "more than six rows";
    return {};
  }
  std::array<std::vector<std::string>, kKeyIdCount> parsed;
  for (std::size_t r = 0; r < rowTexts.size(); ++r) {
    std::vector<std::string> entries;
    cloud_query::SplitString(rowTexts[r], ", \t\r\n", entries);
    for (const auto& hex : entries) {
      auto key = velk::crypto::fromHex(hex);
      // One bad key empties its whole row, since dropping just that key would shift the numbers of
      // those after it. Later rows are still parsed, and a later problem replaces the earlier
      // message.
      if (!key || key->empty() || (nacl && key->size() != 32)) {
        if (problem) *problem = "row " + std::to_string(r) + " holds a key that is not " + (nacl ? "32 bytes of " : "") + "hexadecimal";
        parsed[r].clear();
        break;
      }
      parsed[r].push_back(std::move(*key));
    }
  }
  // Applies only when the text has no ";" at all: one key followed by ";" makes two rows and goes
  // through the size check below.
  if (nacl && rowTexts.size() == 1 && parsed[0].size() == 1) {
    // One key for every entry of every row.
    for (std::size_t r = 0; r < kKeyIdCount; ++r) rows[r].assign(kNaclRowSizes[r], parsed[0][0]);
    return rows;
  }
  for (std::size_t r = 0; r < kKeyIdCount; ++r) {
    // A filled NaCl row must have its exact size: row 0 with a single key is reported and left
    // empty, because it needs two. RSA rows may have any number of keys.
    if (nacl && !parsed[r].empty() && parsed[r].size() != kNaclRowSizes[r]) {
      if (problem) *problem = "row " + std::to_string(r) + " must hold " + std::to_string(kNaclRowSizes[r]) + " keys";
      continue;
    }
    rows[r] = std::move(parsed[r]);
  }
  return rows;
}

ServerKeyTable ServerKeyTable::fromConfiguration() {
  ServerKeyTable t;
  std::string problem;
  t.nacl = parseRows(velk::config::value(velk::config::kIdentificationServerKeys), true, &problem);
  if (!problem.empty()) warn(velk::config::kIdentificationServerKeys, problem);
  // Cleared so that a NaCl problem is not reported again under the RSA setting.
  problem.clear();
  t.rsa = parseRows(velk::config::value(velk::config::kIdentificationRsaKeys), false, &problem);
  if (!problem.empty()) warn(velk::config::kIdentificationRsaKeys, problem);
  t.nonce = velk::config::value(velk::config::kIdentificationNonce);
  // The box takes its nonce as raw bytes of this text, so the length must match exactly. Clearing
  // it makes NaclEncrypt fail but leaves RSA sealing usable.
  if (t.nonce.size() != crypto_box_NONCEBYTES) {
    warn(velk::config::kIdentificationNonce, "must be 24 characters");
    t.nonce.clear();
  }
  return t;
}

// ---- SessionKeyCipher -----------------------------------------------------------------

SessionKeyCipher::SessionKeyCipher(int keyId, int asymAlgorithm) : asym_(asymAlgorithm), keyId_(keyId) {
  CQ_CHECK(asymAlgorithm == OPENSSL_RSA || asymAlgorithm == NACL_EC, "asym == OPENSSL_RSA || asym == NACL_EC");
  // The id indexes the six-row tables directly in both sealing methods.
  CQ_CHECK(keyId >= 0 && keyId < kKeyIdCount, "key_id < 6");
}

bool SessionKeyCipher::Encrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber) const {
  // The table is built again on each call, so warnings about malformed settings repeat with each
  // sealing.
  return Encrypt(sessionKey, out, serverKeyNumber, ServerKeyTable::fromConfiguration());
}

bool SessionKeyCipher::Encrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber,
                               const ServerKeyTable& keys) const {
  if (asym_ == NACL_EC) return NaclEncrypt(sessionKey, out, serverKeyNumber, keys);
  return RsaEncrypt(sessionKey, out, serverKeyNumber, keys);
}

bool SessionKeyCipher::NaclEncrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber,
                                   const ServerKeyTable& keys) const {
  const auto& row = keys.nacl[keyId_];
  // The empty-row test must come before the random choice: RandomIndex(0) returns any 32-bit
  // value, not an index.
  if (row.empty() || keys.nonce.size() != crypto_box_NONCEBYTES) return false;
  std::size_t index = 0;
  // Key id 5 takes entry 0 and reports number 8; the other ids report the chosen index plus 1.
  int number = 8;
  if (keyId_ != 5) {
    index = cloud_query::RandomIndex(static_cast<std::int64_t>(row.size()));
    number = static_cast<int>(index) + 1;
  }
  const std::string& serverKey = row[index];
  if (serverKey.size() != crypto_box_PUBLICKEYBYTES) return false;
  CNacl box(reinterpret_cast<const unsigned char*>(serverKey.data()));
  CSimpleBuffer sealed;
  if (!box.Encrypt(sessionKey, reinterpret_cast<const unsigned char*>(keys.nonce.data()), sealed)) return false;
  // The client's public key follows the box because the receiver needs it to derive the same
  // shared key. A 16-byte session key gives 16 + 16 + 32 = 64 bytes.
  if (!out.Alloc(sealed.length() + crypto_box_PUBLICKEYBYTES)) return false;
  std::memcpy(out.data(), sealed.data(), sealed.length());
  std::memcpy(out.data() + sealed.length(), box.public_key(), crypto_box_PUBLICKEYBYTES);
  if (serverKeyNumber) *serverKeyNumber = number;
  return true;
}

bool SessionKeyCipher::RsaEncrypt(const CSimpleBuffer& sessionKey, CSimpleBuffer& out, int* serverKeyNumber,
                                  const ServerKeyTable& keys) const {
  const auto& row = keys.rsa[keyId_];
  if (row.empty() || sessionKey.empty()) return false;
  const std::size_t index = cloud_query::RandomIndex(static_cast<std::int64_t>(row.size()));
  const std::string& der = row[index];
  if (!out.Alloc(1024)) return false;
  // Goes in as the room available and comes back as the bytes written; RsaFunc fails if the result
  // would not fit.
  std::size_t length = out.length();
  if (!RsaFunc(3, sessionKey.data(), sessionKey.length(), reinterpret_cast<const unsigned char*>(der.data()),
               der.size(), true, out.data(), &length)) {
    out.Free();
    return false;
  }
  out.SetLength(length);
  if (serverKeyNumber) *serverKeyNumber = static_cast<int>(index) + 1;
  return true;
}

// ---- RSA ------------------------------------------------------------------------------

bool RsaFunc(int mode, const unsigned char* data, std::size_t length, const unsigned char* key, std::size_t keyLength,
             bool isPublic, unsigned char* out, std::size_t* outLen) {
  if (!data || !key || !out || !outLen || keyLength == 0) return false;
  auto rsa = velk::crypto::RsaKey::fromDer({reinterpret_cast<const char*>(key), keyLength});
  // Refuses a key whose kind contradicts the flag, a private key passed as public or the reverse.
  if (!rsa || rsa->isPrivate() == isPublic) return false;
  const std::string_view in(reinterpret_cast<const char*>(data), length);
  std::optional<std::string> result;
  switch (mode) {
    case 1:  // a signature needs the private key
      if (!isPublic) result = velk::crypto::rsaSign(*rsa, in, velk::crypto::Digest::SHA1);
      break;
    case 2: {
      // Verification reads out and *outLen as input and returns here, so neither is changed.
      const std::string_view signature(reinterpret_cast<const char*>(out), *outLen);
      return velk::crypto::rsaVerify(*rsa, in, signature, velk::crypto::Digest::SHA1);
    }
    case 3:
      // PKCS#1 v1.5 encryption padding takes at least 11 bytes, so a 256-byte key accepts at most
      // 245 bytes of data.
      if (length == 0 || length > static_cast<std::size_t>(rsa->sizeBytes()) - 11) return false;
      // The session key is also seed material for the library's generator.
      RAND_add(data, static_cast<int>(length), 0);
      result = isPublic ? velk::crypto::rsaPublicEncrypt(*rsa, in) : velk::crypto::rsaPrivateEncrypt(*rsa, in);
      break;
    case 4:
      // An RSA ciphertext is exactly as long as the key's modulus.
      if (length != static_cast<std::size_t>(rsa->sizeBytes())) return false;
      result = isPublic ? velk::crypto::rsaPublicDecrypt(*rsa, in) : velk::crypto::rsaPrivateDecrypt(*rsa, in);
      break;
    default:
      return false;
  }
  // Also catches mode 1 with a public key, which leaves the result unset. On failure the output
  // and its length stay untouched.
  if (!result || result->size() > *outLen) return false;
  std::memcpy(out, result->data(), result->size());
  *outLen = result->size();
  return true;
}
