/*
 * Encrypts and decrypts text with RSA keys given as PEM text or PEM files, and keeps track of the
 * public key currently in use. The variants that fix a key kind or read a file all narrow down to
 * two methods, which load the key, call the platform cipher and convert to or from Base64. On top
 * of them a shared proxy holds three keys: a default, one for opening replacement keys, and the
 * current one. The current key comes from the stored dictionary or the default; an upgrade writes
 * a new one to disk and memory, and a failed encryption drops it again.
 */
#include "account_sdk/dru_rsa.h"

#include <memory>
#include <mutex>

#include "account_sdk/dru_plist_wrapper.h"
#include "core/app_config.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace NSError_DruRsaProxy {

// The returned text is a lookup key for the localised strings, so changing a word here also
// changes which translation is found.
std::string descriptionKeyForStatus(int status) {
  switch (status) {
    case kDruRsaSuccess: return "Success";
    case kDruRsaEncryptError: return "Encrypt Error";
    case kDruRsaDecryptError: return "Decrypt Error";
    default: return "Unknown Error";
  }
}

DRUError errorWithDruRsaStatus(int status) {
  DRUError e;
  e.domain = kDruRsaErrorDomain;
  e.code = status;
  e.localizedDescription = velk::localizedString(descriptionKeyForStatus(status), "Localizable");
  return e;
}

}  // namespace NSError_DruRsaProxy

namespace {

// Walks the text one encoded character at a time, taking the length from the lead byte's top bits:
// 0xE4 shifted right by 4 is 14, so three bytes are expected and the two after it must look like
// 10xxxxxx.
bool isUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A length of 0 means the byte cannot start a character, such as a stray continuation byte.
    // The second test stops a character cut off at the end from being read past the text.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// The key of the wanted kind from PEM text; nothing for text of the other kind.
std::optional<velk::crypto::RsaKey> loadKey(std::string_view pem, int type) {
  if (pem.empty()) return std::nullopt;
  auto key = velk::crypto::RsaKey::fromPem(pem);
  if (!key) return std::nullopt;
  // A private key is refused where a public one is asked for, and the other way round. Any type
  // value other than kKeyTypePrivate counts as public.
  if ((type == DRURsa::kKeyTypePrivate) != key->isPrivate()) return std::nullopt;
  return key;
}

// Gives nothing both for a file that cannot be read and for one that is not UTF-8, so callers
// cannot tell the two apart.
std::optional<std::string> readPem(const std::string& path) {
  auto text = velk::paths::readFile(path);
  if (!text || !isUtf8(*text)) return std::nullopt;
  return text;
}

}  // namespace

DRURsa& DRURsa::shareInstance() {
  static DRURsa instance;
  return instance;
}

// Every encrypting variant of the class ends here. A key of the wrong kind, unparsable PEM text
// and a cipher failure all give the same empty result.
std::optional<std::string> DRURsa::encryptByRsaWithKeyWithKeyType(std::string_view text, std::string_view pem,
                                                                  int type) {
  auto key = loadKey(pem, type);
  if (!key) return std::nullopt;
  auto sealed = type == kKeyTypePrivate ? velk::crypto::rsaPrivateEncrypt(*key, text)
                                        : velk::crypto::rsaPublicEncrypt(*key, text);
  if (!sealed) return std::nullopt;
  return velk::crypto::base64Encode(*sealed);
}

std::optional<std::string> DRURsa::decryptByRsaWithKeyWithKeyType(std::string_view base64, std::string_view pem,
                                                                  int type) {
  auto key = loadKey(pem, type);
  if (!key) return std::nullopt;
  // Base64 is undone first because the cipher works on raw blocks; text that is not Base64 ends
  // here with nothing.
  auto raw = velk::crypto::base64Decode(base64);
  if (!raw) return std::nullopt;
  // Every piece must be a whole block; a short last piece does not decrypt.
  return type == kKeyTypePrivate ? velk::crypto::rsaPrivateDecrypt(*key, *raw)
                                 : velk::crypto::rsaPublicDecrypt(*key, *raw);
}

std::optional<std::string> DRURsa::encryptByRsaWithPublicKey(std::string_view text, std::string_view pem) {
  return encryptByRsaWithKeyWithKeyType(text, pem, kKeyTypePublic);
}
std::optional<std::string> DRURsa::decryptByRsaWithPublicKey(std::string_view base64, std::string_view pem) {
  return decryptByRsaWithKeyWithKeyType(base64, pem, kKeyTypePublic);
}
std::optional<std::string> DRURsa::encryptByRsaWithPrivateKey(std::string_view text, std::string_view pem) {
  return encryptByRsaWithKeyWithKeyType(text, pem, kKeyTypePrivate);
}
std::optional<std::string> DRURsa::decryptByRsaWithPrivateKey(std::string_view base64, std::string_view pem) {
  return decryptByRsaWithKeyWithKeyType(base64, pem, kKeyTypePrivate);
}

std::optional<std::string> DRURsa::encryptByRsaWithKeyPathWithKeyType(std::string_view text, const std::string& path,
                                                                      int type) {
  auto pem = readPem(path);
  if (!pem) return std::nullopt;
  return encryptByRsaWithKeyWithKeyType(text, *pem, type);
}
std::optional<std::string> DRURsa::decryptByRsaWithKeyPathWithKeyType(std::string_view base64,
                                                                      const std::string& path, int type) {
  auto pem = readPem(path);
  if (!pem) return std::nullopt;
  return decryptByRsaWithKeyWithKeyType(base64, *pem, type);
}
std::optional<std::string> DRURsa::encryptByRsaWithPublicPemPath(std::string_view text, const std::string& path) {
  return encryptByRsaWithKeyPathWithKeyType(text, path, kKeyTypePublic);
}
std::optional<std::string> DRURsa::decryptByRsaWithPublicPemPath(std::string_view base64, const std::string& path) {
  return decryptByRsaWithKeyPathWithKeyType(base64, path, kKeyTypePublic);
}
std::optional<std::string> DRURsa::encryptByRsaWithPrivatePemPath(std::string_view text, const std::string& path) {
  return encryptByRsaWithKeyPathWithKeyType(text, path, kKeyTypePrivate);
}
std::optional<std::string> DRURsa::decryptByRsaWithPrivatePemPath(std::string_view base64, const std::string& path) {
  return decryptByRsaWithKeyPathWithKeyType(base64, path, kKeyTypePrivate);
}

// The 11 bytes are the least that PKCS#1 v1.5 padding takes from each block, so a 256-byte modulus
// leaves 245 bytes of text. The size is in bytes, not bits.
int DRURsa::getBlockSizeFromRsaSize(int rsaSize) { return rsaSize - 11; }

std::vector<std::string> DRURsa::explodeNstringToArr(std::string_view text, std::size_t n) {
  std::vector<std::string> out;
  // A piece size of 0 has to leave here, since the loop below would then never advance. An empty
  // text also leaves here, as one empty piece.
  if (n == 0 || text.size() <= n) {
    out.emplace_back(text);
    return out;
  }
  // Ten bytes with n = 4 give pieces of 4, 4 and 2, as substr shortens the last one. Cuts fall on
  // bytes, so a multi-byte character may be split between two pieces.
  for (std::size_t pos = 0; pos < text.size(); pos += n) out.emplace_back(text.substr(pos, n));
  return out;
}

std::vector<std::string> DRURsa::explodeNsdataToArr(std::string_view bytes, std::size_t n) {
  return explodeNstringToArr(bytes, n);
}

// ---- DRURsaProxy ----------------------------------------------------------

namespace {

// Guards the pointer below, that is, creating and dropping the shared proxy. The proxy's own key
// fields are not covered by it.
std::mutex gProxyMu;
std::unique_ptr<DRURsaProxy> gProxy;

}  // namespace

DRURsaProxy& DRURsaProxy::shareInstance() {
  std::lock_guard lock(gProxyMu);
  if (!gProxy) gProxy = std::make_unique<DRURsaProxy>();
  return *gProxy;
}

// Destroys the current proxy, so a reference obtained earlier from shareInstance must not be used
// after this call.
void DRURsaProxy::resetSharedInstance() {
  std::lock_guard lock(gProxyMu);
  gProxy.reset();
}

namespace {

// A built-in key: the configured PEM text, else the configured file's text.
std::string builtInKey(const char* pemKey, const char* fileKey) {
  // Text in the configuration wins over a file. If neither gives anything the key is the empty
  // string, which loadKey later turns into a failed operation instead of an error here.
  std::string pem = velk::config::value(pemKey);
  if (!pem.empty()) return pem;
  std::string file = velk::config::value(fileKey);
  if (file.empty()) return {};
  return readPem(file).value_or(std::string());
}

}  // namespace

// Both built-in keys are set in the initialiser list, so the default is ready when the body needs
// it as the fallback for the current key.
DRURsaProxy::DRURsaProxy()
    : defaultPublicKey_(builtInKey(velk::config::kAccountPublicKeyPem, velk::config::kAccountPublicKeyFile)),
      upgradePublicKey_(builtInKey(velk::config::kAccountUpgradeKeyPem, velk::config::kAccountUpgradeKeyFile)) {
  auto stored = DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist, false);
  // The type test comes before get, which would throw for an entry that is not a string. The
  // stored text is not parsed here; a bad key shows up at the first encryption.
  if (stored && stored->contains("rsaPubKey") && (*stored)["rsaPubKey"].is_string()) {
    publicKey_ = (*stored)["rsaPubKey"].get<std::string>();
  } else {
    publicKey_ = defaultPublicKey_;
  }
}

std::optional<std::string> DRURsaProxy::encryptByRsaPublicKey(std::string_view text) {
  // An installed key that cannot be loaded is handled like one that fails to encrypt: both give
  // nothing and lead to the fallback below.
  if (auto sealed = DRURsa::shareInstance().encryptByRsaWithPublicKey(text, publicKey_)) return sealed;
  // The file goes too, otherwise the next start would load the same failing key again. The second
  // attempt's result is returned as it is, so nothing comes back if the default fails as well.
  DRUPlistWrapper::removeInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist);
  publicKey_ = defaultPublicKey_;
  return DRURsa::shareInstance().encryptByRsaWithPublicKey(text, publicKey_);
}

bool DRURsaProxy::upgradeRsaPublicKey(std::string_view base64, DRUError* error) {
  auto opened = DRURsa::shareInstance().decryptByRsaWithPublicKey(base64, upgradePublicKey_);
  // Only a public key is installed: text that opens but holds no key would
  // otherwise replace a working key.
  if (opened && !loadKey(*opened, DRURsa::kKeyTypePublic)) opened.reset();
  if (!opened) {
    if (error) *error = NSError_DruRsaProxy::errorWithDruRsaStatus(NSError_DruRsaProxy::kDruRsaDecryptError);
    return false;
  }
  // Saving has to come before the move below, which empties the opened text; in the other order a
  // blank key could be written to the file.
  DRUPlistWrapper::saveDataToDocumentInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist,
                                                 nlohmann::json{{"rsaPubKey", *opened}});
  publicKey_ = std::move(*opened);
  return true;
}
