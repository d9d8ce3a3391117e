/*
 * Builds and opens the binary envelopes of an encrypted exchange and keeps the session keys they
 * run under. Query looks at its key slot and picks the path: a temporary key travels sealed in a
 * V6 header, a confirmed one is used through the given IVProto. V6 and V11 both pack the request,
 * encrypt it and put the CRC-32 of the plaintext in the header; replies are decrypted, unpacked
 * when flagged, and checked against theirs. A V6 reply can bring a new key, which goes into the
 * slot and moves later queries to the session path until it expires.
 */
#include "cloud_query/query_exchange.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

constexpr unsigned char kV6RequestHeader = 14;
constexpr unsigned char kV6ResponseHeader = 16;
constexpr unsigned char kV11Header = 12;
constexpr unsigned char kMessageMark = 7;  // bytes 12 (V6) and 10 (V11) of a message request

// Function-local statics are built at first use, so the clock is ready when V6KeyManager's
// constructor stamps its slots, whatever the order of static initialisation.
std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}

std::function<std::time_t()>& clockFunction() {
  static std::function<std::time_t()> f;
  return f;
}

// The body after an envelope's header, decrypted and (when packed) unpacked,
// followed by one zero byte; the plaintext is all but that byte. A plaintext
// longer than a reply may carry fails (a packed one before it is inflated).
bool openBody(const CSimpleBuffer& response, std::size_t headerLength, bool packed,
              const unsigned char* sessionKey, std::vector<std::uint8_t>& plain) {
  // Packing and padding add far less than 1/64 to a plaintext: a longer body
  // is refused before it is decrypted.
  constexpr std::size_t kMaxSealed = cloud_query::kMaxReplyPlainLength + cloud_query::kMaxReplyPlainLength / 64 + 64;
  // Callers must first check that the response holds the whole header, or this unsigned
  // subtraction wraps.
  if (response.length() - headerLength > kMaxSealed) return false;
  CSimpleBuffer sealed;
  // Borrows the ciphertext inside the response instead of copying it, so the response has to
  // outlive sealed.
  sealed.Attach(response.data() + headerLength, response.length() - headerLength);
  CSimpleBuffer opened;
  if (!SimpleCipher(EN_AES_ECB128, sessionKey).Decrypt(sealed, opened)) return false;
  if (packed) return cloud_query::Unpack(opened, plain, cloud_query::kMaxReplyPlainLength);
  if (opened.length() > cloud_query::kMaxReplyPlainLength) return false;
  plain.assign(opened.data(), opened.data() + opened.length());
  plain.push_back(0);
  return true;
}

bool checksumMatches(const std::vector<std::uint8_t>& plain, const unsigned char* crcField) {
  // Leaves out the zero byte that openBody puts at the end, since the checksum does not cover it.
  // A plaintext of no bytes is refused whatever the field says.
  const std::size_t length = plain.size() - 1;
  return length > 0 && cloud_query::Crc32(plain.data(), length) == cloud_query::GetBe32(crcField);
}

bool sealBody(const unsigned char* plain, std::size_t length, const unsigned char* sessionKey, CSimpleBuffer& out) {
  CSimpleBuffer packed;
  // Packing has to come before encryption, because ciphertext hardly compresses; openBody undoes
  // the two in reverse.
  if (!cloud_query::Pack(plain, length, packed)) return false;
  return SimpleCipher(EN_AES_ECB128, sessionKey).Encrypt(packed, out);
}

bool join(const CSimpleBuffer& head, const CSimpleBuffer& tail, CSimpleBuffer& out) {
  // Filled separately and moved at the end, so out keeps its content when the allocation fails and
  // may even be head or tail itself.
  CSimpleBuffer joined;
  if (!joined.Alloc(head.length() + tail.length())) return false;
  // A fresh buffer has a null address, which memcpy must not be given even for zero bytes.
  if (head.length()) std::memcpy(joined.data(), head.data(), head.length());
  if (tail.length()) std::memcpy(joined.data() + head.length(), tail.data(), tail.length());
  out = std::move(joined);
  return true;
}

// Writes a header at the start of an open file, then the body encrypted from
// `in`, then the header again with the body's CRC-32 at `crcOffset`.
bool writeEncryptedFile(const std::string& inPath, const std::string& outPath, CSimpleBuffer& header,
                        std::size_t crcOffset, std::size_t rewrite, const unsigned char* sessionKey) {
  std::FILE* in = std::fopen(inPath.c_str(), "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(outPath.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  std::uint32_t crc = 0;
  bool ok = std::fwrite(header.data(), 1, header.length(), out) == header.length() &&
            SimpleCipher(EN_AES_ECB128, sessionKey).EncryptFile(in, out, &crc);
  if (ok) {
    // The checksum is known only after the whole input has been read, hence the second write. For
    // V6 it covers the 14 fixed bytes; the sealed key behind them has not changed.
    cloud_query::PutBe32(header.data() + crcOffset, crc);
    ok = std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, rewrite, out) == rewrite;
  }
  std::fclose(in);
  // fclose stands first so the file is closed even after a failure. It also flushes, so a full
  // disk may show up only here.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace

// ---- key slots ---------------------------------------------------------------------------

V6KeyManager& V6KeyManager::instance() {
  static V6KeyManager manager;
  return manager;
}

V6KeyManager::V6KeyManager() {
  for (auto& slot : slots_) Renew(slot);
}

std::time_t V6KeyManager::Now() {
  std::lock_guard lk(clockMutex());
  // The clock runs with the mutex held, so a test clock must not call Now() or
  // SetClockForTesting().
  return clockFunction() ? clockFunction()() : std::time(nullptr);
}

void V6KeyManager::SetClockForTesting(std::function<std::time_t()> clock) {
  std::lock_guard lk(clockMutex());
  clockFunction() = std::move(clock);
}

void V6KeyManager::ResetForTesting() {
  MutexLockGuard guard(mutex_);
  for (auto& slot : slots_) Renew(slot);
}

// Callers hold mutex_, except the constructor, where no other thread can reach the slots yet.
void V6KeyManager::Renew(Slot& slot) {
  slot = Slot{};
  slot.temporary = 1;
  slot.key.session_id = 1;
  slot.key.cipher_id = EN_AES_ECB128;
  slot.key.lifetime = 0;
  cloud_query::RandomBytes(slot.key.session_key, sizeof slot.key.session_key);
  slot.created = Now();
}

bool V6KeyManager::GetKey(int keyId, KeyRecord& key, int& temporary) {
  if (keyId < 0 || keyId >= kKeyIdCount) return false;
  MutexLockGuard guard(mutex_);
  Slot& slot = slots_[keyId];
  const long long age = static_cast<long long>(Now()) - static_cast<long long>(slot.created);
  // A temporary key is replaced at every call, so two calls in a row hand out different keys. A
  // confirmed key with a lifetime of 30 is still given out at 1800 seconds and replaced at 1801.
  // The product is taken in 64 bits because a large 32-bit lifetime times 60 would overflow.
  if (slot.temporary || age > static_cast<long long>(slot.key.lifetime) * 60) Renew(slot);
  key = slot.key;
  temporary = slot.temporary;
  return true;
}

bool V6KeyManager::SetKey(int keyId, const KeyRecord& key, std::time_t now) {
  if (keyId < 0 || keyId >= kKeyIdCount) return false;
  MutexLockGuard guard(mutex_);
  Slot& slot = slots_[keyId];
  slot.key = key;
  slot.created = now;
  // This is what makes GetKey keep the key and Query choose the session envelope.
  slot.temporary = 0;
  return true;
}

// ---- V6 ------------------------------------------------------------------------------------

V6::V6(int keyId, int asymAlgorithm, int symAlgorithm)
    : key_id_(keyId), asym_encrypt_algo_(asymAlgorithm), sym_algo_(symAlgorithm) {
  CQ_CHECK(keyId >= 0 && keyId < kKeyIdCount, "key_id_ < 6");
  CQ_CHECK(asymAlgorithm == SessionKeyCipher::OPENSSL_RSA || asymAlgorithm == SessionKeyCipher::NACL_EC,
           "asym_encrypt_algo_ == 0 || asym_encrypt_algo_ == 4");
  // Takes one private copy for the request, its files and the reply. Asking the manager again
  // would renew a temporary slot and give a key that cannot open the reply.
  V6KeyManager::instance().GetKey(key_id_, key_, is_temp_);
}

bool V6::Header(std::uint32_t crc, bool packed, CSimpleBuffer& header) {
  // Only a temporary key is sealed here; with a confirmed one no envelope is built.
  if (!is_temp_) return false;
  CSimpleBuffer sessionKey;
  sessionKey.Attach(key_.session_key, sizeof key_.session_key);
  CSimpleBuffer sealed;
  int keyNumber = 0;
  if (!SessionKeyCipher(key_id_, asym_encrypt_algo_).Encrypt(sessionKey, sealed, &keyNumber)) return false;
  // The length travels in one byte as a count of 8-byte units: 80 bytes are written as 10, and
  // 2040 is the longest that fits.
  if (sealed.length() % 8 != 0 || sealed.length() / 8 > 255) return false;
  if (!header.Alloc(kV6RequestHeader + sealed.length(), true)) return false;
  unsigned char* h = header.data();
  h[0] = kV6RequestHeader;
  h[1] = 6;
  h[2] = static_cast<unsigned char>((key_.cipher_id << 4) | (asym_encrypt_algo_ & 0x0F));
  // Two values share the byte: a sym_algo_ of 2 with a packed body gives 0x21. DecodeResponse
  // reads the low half of its byte 3 the same way.
  h[3] = static_cast<unsigned char>((sym_algo_ << 4) | (packed ? 1 : 0));
  h[4] = static_cast<unsigned char>(keyNumber);
  h[5] = static_cast<unsigned char>(sealed.length() / 8);
  cloud_query::PutBe32(h + 6, crc);
  h[12] = kMessageMark;
  h[13] = 0;
  std::memcpy(h + kV6RequestHeader, sealed.data(), sealed.length());
  return true;
}

bool V6::EncodeRequest(const unsigned char* plain, std::size_t length, CSimpleBuffer& out) {
  CSimpleBuffer header, body;
  if (!Header(cloud_query::Crc32(plain, length), true, header)) return false;
  if (!sealBody(plain, length, key_.session_key, body)) return false;
  return join(header, body, out);
}

bool V6::EncryptFile(const std::string& inPath, const std::string& outPath) {
  CSimpleBuffer header;
  // The checksum starts at 0 and writeEncryptedFile fills it in; packed is false because files are
  // encrypted as they are.
  if (!Header(0, false, header)) return false;
  return writeEncryptedFile(inPath, outPath, header, 6, kV6RequestHeader, key_.session_key);
}

bool V6::DecodeResponse(const CSimpleBuffer& response, std::vector<std::uint8_t>& out) {
  const unsigned char* r = response.data();
  // The length test comes first, so a short or empty response is refused before its bytes are
  // read.
  if (response.length() < kV6ResponseHeader || r[0] != kV6ResponseHeader || r[1] != 6 || r[2] != 0) return false;
  std::vector<std::uint8_t> plain;
  if (!openBody(response, kV6ResponseHeader, (r[3] & 0x0F) != 0, key_.session_key, plain)) return false;
  if (!checksumMatches(plain, r + 4)) return false;
  // Where the payload starts in the plaintext. With 16 and a plaintext of 40 bytes, the first 16
  // are a new session key and the remaining 24, plus the zero byte, are returned.
  const std::size_t offset = r[11];
  if (offset > plain.size()) return false;  // the plaintext's length plus one
  if (offset == 16) {
    // Reached only after the checksum matched, so a damaged reply leaves the slot alone. The range
    // check above guarantees the 16 bytes copied here, and the lifetime is a 16-bit count of
    // minutes, at most 65535.
    KeyRecord confirmed;
    confirmed.session_id = cloud_query::GetBe16(r + 12);
    confirmed.cipher_id = static_cast<std::uint8_t>(sym_algo_);
    std::memcpy(confirmed.session_key, plain.data(), sizeof confirmed.session_key);
    confirmed.lifetime = cloud_query::GetBe16(r + 14);
    V6KeyManager::instance().SetKey(key_id_, confirmed, V6KeyManager::Now());
  }
  plain.erase(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(offset));
  out = std::move(plain);
  return true;
}

// ---- V11 -----------------------------------------------------------------------------------

namespace skyvet {

bool V11::Encode(const unsigned char* plain, std::size_t length, const KeyRecord& key, CSimpleBuffer& out) {
  CSimpleBuffer header, body;
  if (!sealBody(plain, length, key.session_key, body)) return false;
  if (!header.Alloc(kV11Header, true)) return false;
  unsigned char* h = header.data();
  h[0] = kV11Header;
  h[1] = 11;
  // Says that the body is packed; EncryptFile leaves this byte 0 because it does not pack.
  h[2] = 1;
  h[3] = key.cipher_id;
  cloud_query::PutBe16(h + 4, key.session_id);
  cloud_query::PutBe32(h + 6, cloud_query::Crc32(plain, length));
  h[10] = kMessageMark;
  h[11] = 0;
  return join(header, body, out);
}

bool V11::Decode(const CSimpleBuffer& response, std::vector<std::uint8_t>& out, const KeyRecord& key, bool& status) {
  status = false;
  const unsigned char* r = response.data();
  if (response.length() < kV11Header || r[0] != kV11Header || r[1] != 11) return false;
  // The upper half is the service's status, the lower half the packed flag: 0x01 is a good packed
  // reply, 0x31 fails with status set, and 0x21 fails with status clear.
  if ((r[2] >> 4) != 0) {
    status = (r[2] >> 4) == 3;
    return false;
  }
  std::vector<std::uint8_t> plain;
  if (!openBody(response, kV11Header, (r[2] & 0x0F) != 0, key.session_key, plain)) return false;
  if (!checksumMatches(plain, r + 6)) return false;
  out = std::move(plain);
  return true;
}

bool V11::Post(const std::string& url, const char* partName, const CSimpleBuffer& body, CSimpleBuffer& out,
               int timeoutMs) {
  // The client is borrowed: it is set from outside, never deleted here, and must outlive its use.
  if (!client_) return false;
  return client_->Post(url, partName, body, out, timeoutMs);
}

bool V11::EncryptFile(const std::string& inPath, const std::string& outPath, const KeyRecord& key) {
  CSimpleBuffer header;
  if (!header.Alloc(kV11Header, true)) return false;
  unsigned char* h = header.data();
  h[0] = kV11Header;
  h[1] = 11;
  h[3] = key.cipher_id;
  cloud_query::PutBe16(h + 4, key.session_id);
  // This header has fixed fields only, so all 12 bytes are written again, with the checksum in
  // bytes 6 to 9.
  return writeEncryptedFile(inPath, outPath, header, 6, kV11Header, key.session_key);
}

}  // namespace skyvet

// ---- VxQuery -------------------------------------------------------------------------------

VxQuery::VxQuery(skyvet::IVProto* proto, int keyId, std::string partName)
    : proto_(proto), key_id_(keyId), part_name_(std::move(partName)) {
  CQ_CHECK(keyId >= 0 && keyId < kKeyIdCount, "key_id < 6");
}

template <typename Cipher>
bool VxQuery::PrepareUpload(const std::vector<std::string>& files, Cipher&& encrypt, std::string& partText,
                            std::vector<std::string>& made) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string bin = files[i] + ".bin";
    if (!encrypt(files[i], bin)) {
      // The failed copy is not in made yet, so it is removed here; the caller drops the earlier
      // ones.
      std::error_code ec;
      std::filesystem::remove(bin, ec);
      return false;
    }
    made.push_back(bin);
    // The caller's file stays: only the encrypted copy is ours to delete.
    partText += "\n";
    // The first file has no number and later ones carry their index: a and b give
    // SuspiciousFiledata=a.bin and SuspiciousFiledata1=b.bin, each on its own line.
    partText += i == 0 ? std::string("SuspiciousFiledata=") : "SuspiciousFiledata" + std::to_string(i) + "=";
    partText += bin;
  }
  return true;
}

bool VxQuery::Query(const std::string& url, std::string_view request, const std::vector<std::string>* files,
                    std::vector<std::uint8_t>& out, int timeoutMs) {
  KeyRecord slot;
  int temporary = 1;
  // An expired slot comes back temporary, which sends this query through a new key exchange. The
  // slot copy itself serves the session path only, as V6 fetches its own key.
  if (!V6KeyManager::instance().GetKey(key_id_, slot, temporary)) return false;
  if (request.empty()) return false;
  const auto* plain = reinterpret_cast<const unsigned char*>(request.data());

  std::string partText = part_name_;
  std::vector<std::string> made;
  auto dropMade = [&made] {
    std::error_code ec;
    for (const auto& path : made) std::filesystem::remove(path, ec);
  };
  CSimpleBuffer encoded, response;
  auto post = [&]() {
    const bool ok = proto_->Post(url, partText.empty() ? nullptr : partText.c_str(), encoded, response, timeoutMs);
    // The encrypted copies go as soon as Post returns, whether it succeeded or not.
    dropMade();
    return ok;
  };

  if (temporary) {
    // V6 only encodes and decodes, and sending goes through proto_, so a missing client is noticed
    // before a key is sealed or a file encrypted.
    if (!proto_->GetHttpClient()) return false;
    V6 v6(key_id_, SessionKeyCipher::NACL_EC, EN_AES_ECB128);
    if (!v6.EncodeRequest(plain, request.size(), encoded)) return false;
    if (files && !PrepareUpload(*files, [&v6](const std::string& in, const std::string& o) { return v6.EncryptFile(in, o); },
                                partText, made)) {
      dropMade();
      return false;
    }
    if (!post()) return false;
    return v6.DecodeResponse(response, out);
  }

  if (!proto_->Encode(plain, request.size(), slot, encoded)) return false;
  if (files) {
    // Encrypting files is not part of IVProto, so a query with files needs a V11; with another
    // protocol it fails before anything is sent.
    auto* v11 = dynamic_cast<skyvet::V11*>(proto_);
    if (!v11 || !PrepareUpload(*files,
                               [v11, &slot](const std::string& in, const std::string& o) {
                                 return v11->EncryptFile(in, o, slot);
                               },
                               partText, made)) {
      dropMade();
      return false;
    }
  }
  if (!post()) return false;
  std::vector<std::uint8_t> payload;
  bool status = false;
  // Decoded into a local vector, so a failed or empty reply leaves the caller's out unchanged.
  if (!proto_->Decode(response, payload, slot, status) || payload.empty()) return false;
  out = std::move(payload);
  return true;
}
