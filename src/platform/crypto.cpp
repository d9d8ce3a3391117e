/*
 * Wraps OpenSSL in functions that take byte strings and return new ones, reporting failure as
 * nullopt, an empty string or false. Providers and digests are loaded once, on first need, and
 * released at exit. The DES and AES calls pick a cipher name and meet in runCipher; the four RSA
 * block calls meet in rsaBlocks, while signing and verifying hash and pad in one OpenSSL call. A
 * key object holds one counted reference to an OpenSSL key and a flag telling whether the private
 * part is there.
 */
#include "platform/crypto.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace velk::crypto {
namespace {

// The free function is a template argument, so the deleter has no state and the owning pointers
// need no function pointer beside the object.
template <auto Fn>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Fn(p); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using DecoderCtxPtr = std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX_free>>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
// For writing: the string must already have the size that OpenSSL will fill.
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Failed operations leave entries on the thread's OpenSSL error queue; other
// users of OpenSSL on the same thread (the HTTP client's TLS) read that queue,
// so whatever we add is dropped on the way out.
class ErrorScope {
 public:
  // Entries queued before the mark stay; only those added after it are dropped.
  ErrorScope() { ERR_set_mark(); }
  ~ErrorScope() { ERR_pop_to_mark(); }
  // A copy would pop to a mark a second time and could drop entries that belong to someone else.
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
};

const char* mdName(Digest d) {
  switch (d) {
    case Digest::MD5: return "MD5";
    case Digest::SHA1: return "SHA1";
    case Digest::SHA256: return "SHA256";
  }
  // Reached only by a value that the switch does not list.
  return "SHA256";
}

// Loading any provider explicitly switches off the implicit default one, so the
// default provider is loaded beside the legacy one (which carries single DES).
// Both stay loaded until exit. They are unloaded just before OpenSSL's own
// clean-up (which was registered earlier, so runs later): a provider still
// loaded at that point is never torn down and its memory is lost.
OSSL_PROVIDER* gDefaultProvider = nullptr;
OSSL_PROVIDER* gLegacyProvider = nullptr;

// The digests fetched once, when the providers load: EVP_md5() and its kin are
// looked up again in the provider store, under its lock, on every use, which
// costs more than hashing a short text (a MAC address for the device cache).
EVP_MD* gFetched[3] = {nullptr, nullptr, nullptr};  // by Digest: MD5, SHA1, SHA256

// The digests go first, since they come from the providers. Their slots are set to null so that
// mdFor cannot hand out a freed digest.
void unloadProviders() {
  for (auto*& md : gFetched) {
    EVP_MD_free(md);
    md = nullptr;
  }
  if (gLegacyProvider) OSSL_PROVIDER_unload(gLegacyProvider);
  if (gDefaultProvider) OSSL_PROVIDER_unload(gDefaultProvider);
  gLegacyProvider = gDefaultProvider = nullptr;
}

// The first call does the loading and concurrent callers wait for it; later calls return the
// stored answer. True needs both providers. Callers that use only default algorithms ignore the
// result and call it just to have the loading done.
bool legacyLoaded() {
  static std::once_flag once;
  static bool legacy = false;
  std::call_once(once, [] {
    gDefaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    gLegacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    legacy = gDefaultProvider != nullptr && gLegacyProvider != nullptr;
    // The enum value is the index, so the values must run from 0 to 2, here and in the contexts of
    // digest.
    for (Digest d : {Digest::MD5, Digest::SHA1, Digest::SHA256})
      gFetched[static_cast<int>(d)] = EVP_MD_fetch(nullptr, mdName(d), nullptr);
    // Must stay after the loads: they initialise OpenSSL, and exit handlers run in reverse order
    // of registration.
    std::atexit(unloadProviders);
  });
  return legacy;
}

// The result is borrowed and must not be freed. The built-in digests stand in when a fetch failed
// or the cache has been emptied.
const EVP_MD* mdFor(Digest d) {
  legacyLoaded();
  if (const EVP_MD* fetched = gFetched[static_cast<int>(d)]) return fetched;
  switch (d) {
    case Digest::MD5: return EVP_md5();
    case Digest::SHA1: return EVP_sha1();
    case Digest::SHA256: return EVP_sha256();
  }
  return EVP_sha256();
}

// OpenSSL takes and returns these lengths as int. The margin leaves room for padding: INT_MAX - 64
// plus a block of 16 still fits.
bool fitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX) - 64; }

// One symmetric operation. The caller has chosen the cipher name from the key
// length; block is the cipher's block (and IV) size.
std::optional<std::string> runCipher(const char* name, std::size_t block, bool encrypt,
                                     std::string_view key, std::string_view data, CipherMode mode,
                                     std::string_view iv, bool pkcs7) {
  ErrorScope errors;
  // OpenSSL gets the IV as a bare pointer and reads a whole block from it, so the length is
  // checked here. ECB ignores the IV.
  if (mode == CipherMode::CBC && iv.size() != block) return std::nullopt;
  if (!fitsInt(data.size())) return std::nullopt;
  // Only padded encryption takes a length that is not a multiple of the block: 20 bytes for AES
  // become 32 with padding and are refused without.
  if ((!pkcs7 || !encrypt) && data.size() % block != 0) return std::nullopt;
  // Padding always adds at least one byte, so padded ciphertext holds at least one block, even for
  // an empty text.
  if (pkcs7 && !encrypt && data.empty()) return std::nullopt;

  CipherPtr cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return std::nullopt;
  // The key too is passed without its length; a shorter one would be read past its end.
  if (static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher.get())) != key.size()) return std::nullopt;
  const unsigned char* ivp = mode == CipherMode::CBC ? bytes(iv) : nullptr;
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), bytes(key), ivp, encrypt ? 1 : 0, nullptr) != 1)
    return std::nullopt;
  // OpenSSL pads by default, so unpadded use must switch it off.
  EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7 ? 1 : 0);

  // Padding adds at most one block. With 20 bytes under AES the buffer is 36, the update writes
  // 16, the final step 16 more, and the resize leaves 32.
  std::string out(data.size() + block, '\0');
  int n = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), bytes(out), &n, bytes(data), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  // Writes behind the n bytes already there. When decrypting with padding, it holds back the last
  // block until here and fails if the padding is malformed.
  if (EVP_CipherFinal_ex(ctx.get(), bytes(out) + n, &tail) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

std::optional<std::string> des(bool encrypt, std::string_view key, std::string_view data,
                               CipherMode mode, std::string_view iv, bool pkcs7) {
  // Single DES only, with the 8-byte key that includes the parity bits. It needs the legacy
  // provider, so here the result of loading counts.
  if (key.size() != 8 || !legacyLoaded()) return std::nullopt;
  return runCipher(mode == CipherMode::ECB ? "DES-ECB" : "DES-CBC", 8, encrypt, key, data, mode,
                   iv, pkcs7);
}

std::optional<std::string> aes(bool encrypt, std::string_view key, std::string_view data,
                               CipherMode mode, std::string_view iv, bool pkcs7) {
  // Row by key length, column by mode: a 24-byte key in CBC mode picks kNames[1][1],
  // "AES-192-CBC".
  static constexpr const char* kNames[3][2] = {
      {"AES-128-ECB", "AES-128-CBC"}, {"AES-192-ECB", "AES-192-CBC"}, {"AES-256-ECB", "AES-256-CBC"}};
  std::size_t row;
  switch (key.size()) {
    case 16: row = 0; break;
    case 24: row = 1; break;
    case 32: row = 2; break;
    default: return std::nullopt;
  }
  // AES is in the default provider, so a missing legacy one is no reason to stop.
  legacyLoaded();
  return runCipher(kNames[row][mode == CipherMode::CBC ? 1 : 0], 16, encrypt, key, data, mode, iv,
                   pkcs7);
}

// Borrowed: the key object keeps its reference and must outlive the use.
EVP_PKEY* pkeyOf(const RsaKey& key) { return static_cast<EVP_PKEY*>(key.evpKey()); }

// One PKCS#1 v1.5 RSA operation on one block, through the given EVP init and
// operation pair (encrypt, decrypt, raw sign, verify-recover).
using PkeyInit = int (*)(EVP_PKEY_CTX*);
using PkeyOp = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

// With a 2048-bit key, size is 256 and a plaintext block 245: 300 bytes go in as 245 and 55 and
// come out as 512. Back again, two blocks of 256 give 245 and 55. The init and op must belong
// together, and one failing block discards the whole result.
std::optional<std::string> rsaBlocks(const RsaKey& key, std::string_view data, bool needPrivate,
                                     bool expand, PkeyInit init, PkeyOp op) {
  ErrorScope errors;
  EVP_PKEY* pkey = pkeyOf(key);
  if (pkey == nullptr || (needPrivate && !key.isPrivate())) return std::nullopt;
  const std::size_t size = static_cast<std::size_t>(key.sizeBytes());
  // The padding takes at least 11 bytes of each block, so a smaller key has no room for data, and
  // size - 11 would wrap around.
  if (size <= 11) return std::nullopt;
  // Encrypting: blocks of (size - 11) plaintext bytes, each gives one size-byte block.
  // Decrypting: the input must be whole size-byte blocks.
  const std::size_t in = expand ? size - 11 : size;
  if (!expand && (data.empty() || data.size() % size != 0)) return std::nullopt;

  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx || init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    return std::nullopt;

  std::string out;
  std::string block(size, '\0');
  std::size_t pos = 0;
  // The body runs at least once, so an empty plaintext still goes through the operation as one
  // empty block.
  do {
    const std::string_view chunk = data.substr(pos, in);
    // Holds the room on the way in and the bytes written on the way out. It is set again each
    // round because a decrypted block is shorter than the buffer.
    std::size_t len = block.size();
    if (op(ctx.get(), bytes(block), &len, bytes(chunk), chunk.size()) != 1) return std::nullopt;
    out.append(block.data(), len);
    pos += chunk.size();
  } while (pos < data.size());
  return out;
}

// PEM or DER in any of the RSA key structures. Private first: a private key
// also carries the public part, and decoding it as public would lose that.
EVP_PKEY* decodeKey(std::string_view input, const char* inputType, bool& isPrivate) {
  legacyLoaded();
  for (int selection : {EVP_PKEY_KEYPAIR, EVP_PKEY_PUBLIC_KEY}) {
    EVP_PKEY* pkey = nullptr;
    // The null structure argument accepts any layout the decoder knows, while "RSA" refuses other
    // key types.
    DecoderCtxPtr dctx(OSSL_DECODER_CTX_new_for_pkey(&pkey, inputType, nullptr, "RSA", selection,
                                                     nullptr, nullptr));
    if (!dctx) continue;
    // The decoder moves the pointer and lowers the length as it reads, so each try gets fresh
    // copies.
    const unsigned char* p = bytes(input);
    std::size_t len = input.size();
    if (OSSL_DECODER_from_data(dctx.get(), &p, &len) == 1 && pkey != nullptr) {
      BIGNUM* d = nullptr;
      // The flag comes from the key itself: only a private key has the exponent d. The call
      // allocates the number, which is wiped as it is freed.
      isPrivate = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d != nullptr;
      BN_clear_free(d);
      // The caller owns this reference. When both tries fail, isPrivate is left as it was.
      return pkey;
    }
    EVP_PKEY_free(pkey);
  }
  return nullptr;
}

// The callback writes to a memory BIO and returns 1 on success; anything else gives an empty
// string. The length is explicit, so DER with zero bytes inside comes through whole.
template <typename Write>
std::string bioText(Write write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* p = nullptr;
  // p points into the BIO's own buffer, which goes when bio does, hence the copy in the return.
  long n = BIO_get_mem_data(bio.get(), &p);
  return n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// ---- digests ----

std::string digest(Digest d, std::string_view data) {
  ErrorScope errors;
  // One context per thread and digest, initialised again for each text: a new
  // context per call (EVP_Digest) costs more than hashing a MAC address.
  thread_local MdCtxPtr contexts[3];
  // Being per thread, the contexts need no lock, but a digest must be finished before the same
  // thread starts another of its kind, as this function does.
  MdCtxPtr& ctx = contexts[static_cast<int>(d)];
  if (!ctx) ctx.reset(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Initialising again discards whatever an earlier, failed text left in the context.
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), mdFor(d), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), out, &n) != 1)
    return {};
  return std::string(reinterpret_cast<char*>(out), n);
}

// These return raw bytes (16, 20 and 32 of them), not hex; toHex makes the text. An empty result
// means failure, since no digest is empty.
std::string md5(std::string_view data) { return digest(Digest::MD5, data); }
std::string sha1(std::string_view data) { return digest(Digest::SHA1, data); }
std::string sha256(std::string_view data) { return digest(Digest::SHA256, data); }

// The result is raw and as long as the digest, 20 bytes for SHA1; empty means failure.
std::string hmac(Digest d, std::string_view key, std::string_view data) {
  ErrorScope errors;
  legacyLoaded();
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t n = 0;
  // EVP_Q_mac rejects a null key pointer even for an empty key.
  static const unsigned char kEmpty = 0;
  const unsigned char* k = key.empty() ? &kEmpty : bytes(key);
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, mdName(d), nullptr, k, key.size(), bytes(data),
                data.size(), out, sizeof out, &n) == nullptr)
    return {};
  return std::string(reinterpret_cast<char*>(out), n);
}

// ---- hex and Base64 ----

std::string toHex(std::string_view in, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(in.size() * 2);
  // Taken as unsigned char, because a negative char shifted right would give a negative index. The
  // byte 0xAF gives digits[10] and digits[15], "af".
  for (unsigned char c : in) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Takes digits only, without separators or prefix. An odd length or one bad digit refuses the
// whole text; empty input gives an empty string, not nullopt. "4f" gives 4 << 4 | 15 = 79, the
// letter "O".
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(std::string_view in) {
  std::string out;
  // Rounds up to whole groups of four: 5 bytes give 7 / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kB64[(v >> s) & 63]);
  }
  if (const std::size_t rest = in.size() - i; rest > 0) {
    // The missing bytes count as zero. One byte left, "M" (0x4D), gives the indexes 19 and 16, so
    // "TQ=="; two bytes left give three characters and one "=".
    const unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0u);
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kB64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Padding and white space are skipped wherever they stand, so "TQ==", "TQ" and "T Q" all give "M".
// The URL-style characters "-" and "_" are refused like any other stranger.
std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')
      continue;
    else return std::nullopt;
    acc = acc << 6 | static_cast<unsigned>(v);
    if (++count == 4) {
      // The casts keep the low 8 bits, so each line takes one byte of the 24 gathered.
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
      count = 0;
    }
  }
  // One character left over carries 6 bits, too few for a byte, so the text was cut short.
  if (count == 1) return std::nullopt;
  // Two characters carry 12 bits, of which the low 4 are filler: "TQ" is 19 * 64 + 16 = 1232, and
  // 1232 >> 4 = 77, "M". Three carry 18 bits, with 2 of filler.
  if (count == 2) out.push_back(static_cast<char>(acc >> 4));
  if (count == 3) {
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  }
  return out;
}

// ---- random ----

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n == 0) return out;
  legacyLoaded();
  // A length that does not fit an int skips this generator and is also served by the kernel below.
  if (fitsInt(n) && RAND_bytes(bytes(out), static_cast<int>(n)) == 1) return out;
  // OpenSSL's generator failed to seed: ask the kernel directly.
  std::size_t got = 0;
  while (got < n) {
    // The kernel may give fewer bytes than asked, hence the loop. A signal just repeats the call;
    // any other error returns an empty string, so a caller that asked for bytes must check the
    // size.
    ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

// ---- DES and AES ----

std::optional<std::string> desEncrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv, bool pkcs7) {
  // The four calls differ only in algorithm and direction. A wrong key length, a wrong CBC IV
  // length or data that does not fit the blocks gives nullopt.
  return des(true, key, data, mode, iv, pkcs7);
}
std::optional<std::string> desDecrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv, bool pkcs7) {
  return des(false, key, data, mode, iv, pkcs7);
}
std::optional<std::string> aesEncrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv, bool pkcs7) {
  return aes(true, key, data, mode, iv, pkcs7);
}
std::optional<std::string> aesDecrypt(std::string_view key, std::string_view data, CipherMode mode,
                                      std::string_view iv, bool pkcs7) {
  return aes(false, key, data, mode, iv, pkcs7);
}

// ---- RSA keys ----

std::optional<RsaKey> RsaKey::fromPem(std::string_view pem) {
  ErrorScope errors;
  RsaKey key;
  // The new reference passes straight to the key object, whose destructor releases it; decodeKey
  // sets the private flag in the same call.
  key.pkey_ = decodeKey(pem, "PEM", key.private_);
  if (key.pkey_ == nullptr) return std::nullopt;
  return key;
}

std::optional<RsaKey> RsaKey::fromDer(std::string_view der) {
  ErrorScope errors;
  RsaKey key;
  key.pkey_ = decodeKey(der, "DER", key.private_);
  if (key.pkey_ == nullptr) return std::nullopt;
  return key;
}

std::optional<RsaKey> RsaKey::fromCertificatePem(std::string_view pem, bool* certificateRead) {
  ErrorScope errors;
  legacyLoaded();
  // Set before the first way out. False with nullopt means that no certificate could be read; true
  // with nullopt means that it was read but holds no usable RSA key.
  if (certificateRead) *certificateRead = false;
  if (!fitsInt(pem.size())) return std::nullopt;
  // The BIO reads the caller's bytes in place, without a copy, so it must not outlive pem.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  std::unique_ptr<X509, Deleter<X509_free>> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return std::nullopt;
  if (certificateRead) *certificateRead = true;
  EVP_PKEY* pkey = X509_get_pubkey(cert.get());  // a new reference
  if (pkey == nullptr) return std::nullopt;
  // Unlike the decoder in decodeKey, a certificate may bring any key type, so RSA is checked here.
  // The reference has no owner yet and is freed by hand.
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
    EVP_PKEY_free(pkey);
    return std::nullopt;
  }
  RsaKey key;
  key.pkey_ = pkey;
  key.private_ = false;
  return key;
}

std::optional<RsaKey> RsaKey::generate(int bits) {
  ErrorScope errors;
  legacyLoaded();
  // Comes before the cast, which would turn a negative number into a huge one.
  if (bits < 512 || bits > 16384) return std::nullopt;
  EVP_PKEY* pkey = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (pkey == nullptr) return std::nullopt;
  RsaKey key;
  key.pkey_ = pkey;
  key.private_ = true;
  return key;
}

bool RsaKey::isPrivate() const { return private_; }
void* RsaKey::evpKey() const { return pkey_; }
// The length of the modulus, and so of each ciphertext block and signature: 256 for 2048 bits. An
// empty key, such as one moved from, gives 0.
int RsaKey::sizeBytes() const {
  return pkey_ ? EVP_PKEY_get_size(static_cast<EVP_PKEY*>(pkey_)) : 0;
}

// Works for a private key too and writes only its public part.
std::string RsaKey::publicPem() const {
  auto* k = static_cast<EVP_PKEY*>(pkey_);
  return k ? bioText([k](BIO* b) { return PEM_write_bio_PUBKEY(b, k); }) : std::string();
}

// The null cipher means the key is written unencrypted, so the text must be guarded like the key.
// A public key gives an empty string.
std::string RsaKey::privatePem() const {
  auto* k = static_cast<EVP_PKEY*>(pkey_);
  if (!k || !private_) return {};
  return bioText([k](BIO* b) {
    return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

std::string RsaKey::publicDer() const {
  auto* k = static_cast<EVP_PKEY*>(pkey_);
  return k ? bioText([k](BIO* b) { return i2d_PUBKEY_bio(b, k); }) : std::string();
}

std::string RsaKey::privateDer() const {
  auto* k = static_cast<EVP_PKEY*>(pkey_);
  if (!k || !private_) return {};
  return bioText([k](BIO* b) {
    return i2d_PKCS8PrivateKey_bio(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

// Both objects share one OpenSSL key; the count goes up so that each destructor can release its
// own reference.
RsaKey::RsaKey(const RsaKey& o) : pkey_(o.pkey_), private_(o.private_) {
  if (pkey_) EVP_PKEY_up_ref(static_cast<EVP_PKEY*>(pkey_));
}

// The copy takes its reference before the move assignment releases the old one.
RsaKey& RsaKey::operator=(const RsaKey& o) {
  if (this != &o) {
    RsaKey copy(o);
    *this = std::move(copy);
  }
  return *this;
}

RsaKey::RsaKey(RsaKey&& o) noexcept : pkey_(o.pkey_), private_(o.private_) {
  // The source is left empty, so its destructor does not release the reference that moved here.
  o.pkey_ = nullptr;
  o.private_ = false;
}

RsaKey& RsaKey::operator=(RsaKey&& o) noexcept {
  if (this != &o) {
    // The self check above matters: without it, this could free the very key taken over on the
    // next line. Null is fine for the free function.
    EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_));
    pkey_ = o.pkey_;
    private_ = o.private_;
    o.pkey_ = nullptr;
    o.private_ = false;
  }
  return *this;
}

RsaKey::~RsaKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_)); }

// ---- RSA operations ----

std::optional<std::string> rsaPublicEncrypt(const RsaKey& key, std::string_view data) {
  return rsaBlocks(key, data, false, true, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt);
}
std::optional<std::string> rsaPrivateDecrypt(const RsaKey& key, std::string_view data) {
  return rsaBlocks(key, data, true, false, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
}
// With no digest set, an RSA "sign" pads the data itself as a type-1 block:
// the private-key encryption the peers expect.
std::optional<std::string> rsaPrivateEncrypt(const RsaKey& key, std::string_view data) {
  return rsaBlocks(key, data, true, true, EVP_PKEY_sign_init, EVP_PKEY_sign);
}
// With no digest set, verify-recover strips the padding and returns the data inside, undoing
// rsaPrivateEncrypt. It compares nothing; that is left to the caller.
std::optional<std::string> rsaPublicDecrypt(const RsaKey& key, std::string_view data) {
  return rsaBlocks(key, data, false, false, EVP_PKEY_verify_recover_init,
                   EVP_PKEY_verify_recover);
}

std::optional<std::string> rsaSign(const RsaKey& key, std::string_view data, Digest d) {
  ErrorScope errors;
  EVP_PKEY* pkey = pkeyOf(key);
  if (pkey == nullptr || !key.isPrivate()) return std::nullopt;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // Set by the init call and owned by ctx, so it is not freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, mdFor(d), nullptr, pkey) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    return std::nullopt;
  // The first call, with a null buffer, only asks for the greatest length; the second signs and
  // sets the true one, to which the string is cut.
  std::size_t len = 0;
  if (EVP_DigestSign(ctx.get(), nullptr, &len, bytes(data), data.size()) != 1) return std::nullopt;
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), bytes(sig), &len, bytes(data), data.size()) != 1)
    return std::nullopt;
  sig.resize(len);
  return sig;
}

bool rsaVerify(const RsaKey& key, std::string_view data, std::string_view signature, Digest d) {
  ErrorScope errors;
  EVP_PKEY* pkey = pkeyOf(key);
  if (pkey == nullptr) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, mdFor(d), nullptr, pkey) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    return false;
  // A mismatch gives 0 and an error may give a negative number, so only 1 counts as verified. The
  // digest and padding must be those used in rsaSign.
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(data),
                          data.size()) == 1;
}

}  // namespace velk::crypto
