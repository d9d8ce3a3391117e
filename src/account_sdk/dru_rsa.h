// The account service's RSA public key and the block cipher that uses it.
//
// DRURsa: PKCS#1 v1.5 encryption and decryption with a public or a private key
// given as PEM text (or a PEM file), for texts longer than one block: the text
// is cut into blocks of (modulus size - 11) bytes, each gives one
// modulus-sized block, and the blocks are joined and Base64-encoded.
//
// DRURsaProxy: the current public key. It starts as the key installed in
// "DruManager/DruRsaPubkey.plist" of the documents folder, else as the
// built-in default key; the service may replace it (a new key encrypted
// block-wise with the private half of the built-in upgrade key), and when the
// installed key does not work the default takes over again at once. The two
// built-in keys are deployment values of the application's configuration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account_sdk/dru_error.h"

namespace NSError_DruRsaProxy {

inline constexpr const char* kDruRsaErrorDomain = "DruRsaErrorDomain";
inline constexpr int kDruRsaSuccess = 0;
inline constexpr int kDruRsaEncryptError = -1000;
inline constexpr int kDruRsaDecryptError = -1001;

// An error of "DruRsaErrorDomain" whose description is the localised text of
// "Success" (0), "Encrypt Error" (-1000), "Decrypt Error" (-1001) or
// "Unknown Error" (any other code).
DRUError errorWithDruRsaStatus(int status);
// The description key chosen by the code.
std::string descriptionKeyForStatus(int status);

}  // namespace NSError_DruRsaProxy

class DRURsa {
 public:
  enum KeyType { kKeyTypePublic = 0, kKeyTypePrivate = 1 };

  static DRURsa& shareInstance();

  std::optional<std::string> encryptByRsaWithPublicKey(std::string_view text, std::string_view pem);
  std::optional<std::string> decryptByRsaWithPublicKey(std::string_view base64, std::string_view pem);
  std::optional<std::string> encryptByRsaWithPrivateKey(std::string_view text, std::string_view pem);
  std::optional<std::string> decryptByRsaWithPrivateKey(std::string_view base64, std::string_view pem);
  std::optional<std::string> encryptByRsaWithKeyWithKeyType(std::string_view text, std::string_view pem, int type);
  std::optional<std::string> decryptByRsaWithKeyWithKeyType(std::string_view base64, std::string_view pem, int type);

  // The same with the key read from a PEM file; nothing when the file is
  // missing or is not UTF-8 text.
  std::optional<std::string> encryptByRsaWithPublicPemPath(std::string_view text, const std::string& path);
  std::optional<std::string> decryptByRsaWithPublicPemPath(std::string_view base64, const std::string& path);
  std::optional<std::string> encryptByRsaWithPrivatePemPath(std::string_view text, const std::string& path);
  std::optional<std::string> decryptByRsaWithPrivatePemPath(std::string_view base64, const std::string& path);
  std::optional<std::string> encryptByRsaWithKeyPathWithKeyType(std::string_view text, const std::string& path,
                                                                int type);
  std::optional<std::string> decryptByRsaWithKeyPathWithKeyType(std::string_view base64, const std::string& path,
                                                                int type);

  // Plaintext bytes of one block: the modulus size minus 11.
  static int getBlockSizeFromRsaSize(int rsaSize);
  // Consecutive pieces of n (the last shorter); one piece, possibly empty, for
  // a text of at most n.
  static std::vector<std::string> explodeNstringToArr(std::string_view text, std::size_t n);
  static std::vector<std::string> explodeNsdataToArr(std::string_view bytes, std::size_t n);
};

class DRURsaProxy {
 public:
  static DRURsaProxy& shareInstance();
  // Makes the shared instance anew on its next use (reading the key file and
  // the configured keys again). For tests and for a configuration change.
  static void resetSharedInstance();

  // Reads the key file (without creating it) and the two built-in keys.
  DRURsaProxy();

  const std::string& defaultPublicKey() const { return defaultPublicKey_; }
  const std::string& upgradePublicKey() const { return upgradePublicKey_; }
  const std::string& publicKey() const { return publicKey_; }
  void setPublicKey(std::string key) { publicKey_ = std::move(key); }

  // Base64 of the text encrypted with the current key. When that fails, the
  // key file is deleted, the default key becomes current and is tried instead.
  std::optional<std::string> encryptByRsaPublicKey(std::string_view text);
  // Opens a replacement key with the upgrade key; on success it is saved to
  // the key file and becomes current. NO (with "Decrypt Error") otherwise,
  // nothing changed.
  bool upgradeRsaPublicKey(std::string_view base64, DRUError* error = nullptr);

 private:
  std::string defaultPublicKey_;
  std::string upgradePublicKey_;
  std::string publicKey_;
};
