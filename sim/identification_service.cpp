/*
 * Answers encrypted queries about devices and updates, over two envelopes that handle tells apart
 * by their first two bytes. A V6 request brings its own AES key sealed to the service's public
 * key, and its reply may issue a session id and key; a V11 request names such a session instead.
 * In both cases openBody recovers the text, payloadFor builds the answer, and the reply is packed
 * and sealed with the key that opened the request. mu_ is held through the whole of handle, and
 * control changes the same state_ between requests.
 */
#include "sim/identification_service.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/crypto.h"
#include "sim/host_population.h"
#include "sim/protobuf_wire.h"

namespace velk::sim {

namespace identification_service {
namespace {

// Upper bound, 256 MiB, on the length a packed body may declare; unpack reserves that much before
// it inflates anything.
constexpr std::uint32_t kMaxUnpacked = 0x10000000;

// Reads four bytes, highest first: 00 00 01 2C is 300. The casts to unsigned char stop bytes above
// 0x7F from being sign-extended. The caller must make sure that at + 4 lies within b.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | static_cast<unsigned char>(b[at + 3]);
}

// Overwrites in place, so the string must already reach at + 2; the headers are created at full
// length for this reason.
void putBe16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

void putBe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Empty data gets 0 without a call to zlib, which is also the CRC-32 of no bytes.
std::uint32_t crcOf(std::string_view data) {
  if (data.empty()) return 0;
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Layout: the plain length in four big-endian bytes, then a zlib stream. The buffer starts at the
// worst-case size, compress sets n to the length really used, and the string is cut to it.
std::string pack(std::string_view plain) {
  uLongf n = compressBound(static_cast<uLong>(plain.size()));
  std::string out(4 + n, '\0');
  putBe32(out, 0, static_cast<std::uint32_t>(plain.size()));
  compress(reinterpret_cast<Bytef*>(out.data() + 4), &n, reinterpret_cast<const Bytef*>(plain.data()),
           static_cast<uLong>(plain.size()));
  out.resize(4 + n);
  return out;
}

// Reverses pack. The declared length is checked before the allocation and then serves as the
// buffer size, so a stream that inflates to more than it declares makes uncompress fail.
std::optional<std::string> unpack(std::string_view packed) {
  if (packed.size() <= 4) return std::nullopt;
  const std::uint32_t declared = be32(packed, 0);
  if (declared > kMaxUnpacked) return std::nullopt;
  std::string out(declared, '\0');
  uLongf n = declared;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(packed.data() + 4),
                 static_cast<uLong>(packed.size() - 4)) != Z_OK) {
    return std::nullopt;
  }
  return out;
}

// ECB takes no initialisation vector, so an envelope has no field for one.
std::optional<std::string> aesOpen(const std::string& key, std::string_view sealed) {
  return crypto::aesDecrypt(key, sealed, crypto::CipherMode::ECB);
}

// A failed encryption turns into an empty string, which leaves the reply with its header alone.
std::string aesSeal(const std::string& key, std::string_view plain) {
  return crypto::aesEncrypt(key, plain, crypto::CipherMode::ECB).value_or(std::string());
}

// Opens a sealed session key (authenticator, box, client public key).
std::optional<std::string> openSealedKey(std::string_view sealed, const std::string& secretKey,
                                         const std::string& nonce) {
  // The 64 bytes are a 16-byte authenticator, the 16-byte session key in encrypted form and the
  // client's 32-byte public key. The nonce is used as its 24 characters, not decoded from
  // hexadecimal. An empty secretKey, left by a failed set-up, ends here too.
  if (sealed.size() != 64 || secretKey.size() != 32 || nonce.size() != crypto_box_NONCEBYTES) return std::nullopt;
  unsigned char shared[crypto_box_BEFORENMBYTES];
  // Combines the client's public key, at offset 32, with the service's secret key into the shared
  // box key.
  if (crypto_box_beforenm(shared, reinterpret_cast<const unsigned char*>(sealed.data()) + 32,
                          reinterpret_cast<const unsigned char*>(secretKey.data())) != 0) {
    return std::nullopt;
  }
  std::string key(16, '\0');
  // Checks the authenticator and decrypts: 32 bytes go in and 16 come out, which is exactly the
  // size of key.
  const int rc = crypto_box_open_easy_afternm(reinterpret_cast<unsigned char*>(key.data()),
                                              reinterpret_cast<const unsigned char*>(sealed.data()), 32,
                                              reinterpret_cast<const unsigned char*>(nonce.data()), shared);
  // Wiped before rc is looked at, so the shared key is cleared on failure as well.
  sodium_memzero(shared, sizeof shared);
  if (rc != 0) return std::nullopt;
  return key;
}

// The plaintext of a body: decrypted, unpacked when marked so, its CRC checked.
std::optional<std::string> openBody(const std::string& key, std::string_view body, bool packed, std::uint32_t crc) {
  auto opened = aesOpen(key, body);
  if (!opened) return std::nullopt;
  // Unpacking comes before the checksum because the CRC covers the unpacked text.
  std::optional<std::string> plain = packed ? unpack(*opened) : opened;
  // An empty text is refused even when the sent CRC is 0 and would match.
  if (!plain || plain->empty() || crcOf(*plain) != crc) return std::nullopt;
  return plain;
}

// The MAC re-spelt as `how` says (see IdentificationState::macSpelling); a
// text that is not twelve hex digits in groups stays as it is.
std::string speltMac(const std::string& mac, const std::string& how) {
  std::string hex;
  for (char c : mac) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
  }
  // Twelve digits are required here, so the loop below can cut the text into six pairs.
  if (how == "asked" || hex.size() != 12) return mac;
  const bool lower = how == "lower";
  for (auto& c : hex) {
    c = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
  }
  if (how == "bare") return hex;
  // From 3c:22:fb:00:00:05, "hyphens" gives 3C-22-FB-00-00-05, "bare" has already returned
  // 3C223FB000005 without separators, and "lower" keeps colons and small letters. Other words act
  // like "upper".
  const char separator = how == "hyphens" ? '-' : ':';
  std::string out;
  for (std::size_t i = 0; i < 12; i += 2) {
    if (i) out.push_back(separator);
    out.append(hex, i, 2);
  }
  return out;
}

// control uses this to turn away unknown words, which speltMac itself would accept and treat as
// "upper". A new spelling has to be added in both places.
bool isMacSpelling(const std::string& how) {
  return how == "asked" || how == "upper" || how == "lower" || how == "hyphens" || how == "bare";
}

// Normal form of the keys in state_.records: 3c-22-fb-00-00-05 becomes 3C:22:FB:00:00:05. Storing
// and looking up both go through it, otherwise a record would be missed. Separators are not added
// to a bare MAC.
std::string upperMac(std::string mac) {
  for (auto& c : mac) c = c == '-' ? ':' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mac;
}

// The records of the simulated router's generated hosts, by kind (index % 10).
std::optional<json> generatedHostRecord(const std::string& mac) {
  // The rows must stay in the order of the kinds in sim/host_population, since the index taken
  // from the MAC selects the row.
  static const char* const kFacts[10][4] = {
      {"Apple", "iPhone14,5", "iPhone 13", "iOS 16.1"},
      {"Apple", "MacBookPro18,1", "MacBook Pro", "macOS 13.0"},
      {"Xiaomi", "21091116AC", "Redmi Note 11", "Android 12"},
      {nullptr, nullptr, nullptr, nullptr},  // a desktop PC: not known
      {"Samsung", "SM-G991B", "Galaxy S21", "Android 13"},
      {"Apple", "iPad13,1", "iPad Air", "iPadOS 16.1"},
      {"Xiaomi", "L55M5-4A", "Mi TV 4A", "PatchWall 3"},
      {"HP", "M227fdw", "LaserJet Pro MFP M227fdw", ""},
      {"Amazon", "KPW4", "Kindle Paperwhite", "5.14"},
      {"Nintendo", "HAC-001", "Nintendo Switch", "15.0.1"},
  };
  long long found = 0;
  if (!hosts::indexOfMac(mac, &found)) return std::nullopt;
  const unsigned index = static_cast<unsigned>(found);
  const auto& f = kFacts[index % 10];
  // Index 3 leads to the null row, so a MAC can belong to a generated host and still have no
  // record.
  if (!f[0]) return std::nullopt;
  char deviceId[24];
  // The index comes from three bytes, so six digits suffice: index 300 gives sim-00012c.
  std::snprintf(deviceId, sizeof deviceId, "sim-%06x", index);
  return json{{"brand", f[0]},
              {"model", f[1]},
              {"product_name", f[2]},
              {"sytem_version", f[3]},
              {"device_id", deviceId},
              {"is_assist_installed", "0"},
              {"is_guard_installed", "0"},
              {"last_check_date", "2024-05-01"}};
}

// The asked MACs of a MAC query request; nothing when it does not parse.
std::optional<json> readMacQuery(std::string_view plain) {
  // Walks the top-level fields once; a repeated scalar field overwrites the earlier value, while
  // the MACs gather in order in "macs".
  auto fields = pb::parse(plain);
  if (!fields) return std::nullopt;
  json request = {{"macs", json::array()}};
  for (const auto& f : *fields) {
    switch (f.number) {
      case 1: request["mid"] = std::string(f.bytes); break;
      case 2: request["product"] = std::string(f.bytes); break;
      case 3: request["combo"] = std::string(f.bytes); break;
      case 4: request["rule_group_id"] = std::string(f.bytes); break;
      case 5: request["uv"] = static_cast<std::int64_t>(f.varint); break;
      case 6: request["debug"] = f.varint != 0; break;
      // Three levels deep: field 104 holds the query, its field 1 repeats per device, and in that
      // message field 1 is the id and field 2 the MAC text. A level that does not parse rejects
      // the whole request.
      case 104: {
        auto query = pb::parse(f.bytes);
        if (!query) return std::nullopt;
        for (const auto& q : *query) {
          if (q.number != 1 || q.wireType != 2) continue;
          auto info = pb::parse(q.bytes);
          if (!info) return std::nullopt;
          // Either part may be missing; payloadFor then takes id 0 or an empty MAC.
          json item = json::object();
          for (const auto& i : *info) {
            // A negative id travels as a 64-bit varint; narrowing to 32 bits brings back -1 and
            // the like.
            if (i.number == 1 && i.wireType == 0) item["id"] = static_cast<std::int32_t>(i.varint);
            if (i.number == 2 && i.wireType == 2) item["mac"] = std::string(i.bytes);
          }
          request["macs"].push_back(item);
        }
        break;
      }
      default: break;
    }
  }
  if (!request.contains("mid") || !request.contains("uv")) return std::nullopt;  // required fields
  return request;
}

}  // namespace
}  // namespace identification_service
using namespace identification_service;

IdentificationService::IdentificationService(IdentificationSimConfig config) : config_(std::move(config)) {
  // sodium_init returns 1 when the library is already set up, so just a negative result counts as
  // failure. Both keys then stay empty and openSealedKey refuses every sealed key by its length.
  if (sodium_init() < 0) return;
  secretKey_ = crypto::fromHex(config_.secretKeyHex).value_or(std::string());
  if (secretKey_.size() == 32) {
    publicKey_.assign(32, '\0');
    // The public key is computed from the secret one, so the two cannot disagree. It stays empty
    // when the configured secret is not 32 bytes of hexadecimal.
    crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey_.data()),
                           reinterpret_cast<const unsigned char*>(secretKey_.data()));
  }
  state_.lifetimeMinutes = config_.lifetimeMinutes;
}

bool IdentificationService::isServicePath(const std::string& path) { return path == "/macquery" || path == "/update"; }

// An INI text with CRLF line ends that is followed by name: "module" lists sections, their
// "files0" lists further sections, and those describe a file. So "app" leads to [app], then to
// [app_package] with its version and url. A renamed section must be renamed where it is listed
// too. payloadFor sends this text while state_.updateDescription is empty.
std::string IdentificationService::defaultUpdateDescription() {
  return "[mobileios]\r\n"
         "module=app,vendordb\r\n"
         "[app]\r\n"
         "files0=app_package\r\n"
         "[vendordb]\r\n"
         "files0=vendor_table,vendor_names\r\n"
         "[app_package]\r\n"
         "flag=4\r\n"
         "ver=2.4.0\r\n"
         // "修复设备识别" (device identification mended)
         "description=%E4%BF%AE%E5%A4%8D%E8%AE%BE%E5%A4%87%E8%AF%86%E5%88%AB\r\n"
         "url=/update/files/app_package.bin\r\n"
         "restart=1\r\n"
         "[vendor_table]\r\n"
         "ver=20240501\r\n"
         "url=/update/files/vendor_table.db\r\n"
         "md5=0f343b0931126a20f133d67c2b018a3b\r\n"
         "size=1024\r\n"
         "path=/nonexistent/velk-sim/update/vendor_table.db\r\n"
         "check=1\r\n"
         "[vendor_names]\r\n"
         "ver=20240501\r\n"
         "url=/update/files/vendor_names.txt\r\n"
         "md5=d41d8cd98f00b204e9800998ecf8427e\r\n"
         "path=/nonexistent/velk-sim/update/vendor_names.txt\r\n"
         "patch_url=/update/files/vendor_names.patch\r\n"
         "patch_size=64\r\n"
         "patch_md5=c4ca4238a0b923820dcc509a6f75849b\r\n"
         "respring=1\r\n";
}

std::string IdentificationService::publicKeyHex() const { return crypto::toHex(publicKey_); }

// Hands out a copy, so the caller can read it without the lock and does not see later changes.
IdentificationState IdentificationService::state() const {
  std::lock_guard lk(mu_);
  return state_;
}

// fn runs with mu_ held: it must not call back into methods that lock, such as state, recordFor or
// handle.
void IdentificationService::update(const std::function<void(IdentificationState&)>& fn) {
  std::lock_guard lk(mu_);
  fn(state_);
}

// A V11 request with an old id then gets status 3. nextSessionId is left alone, so the numbering
// goes on.
void IdentificationService::forgetSessions() {
  std::lock_guard lk(mu_);
  state_.sessions.clear();
}

// The caller holds mu_; payloadFor comes here while handle has the lock, where recordFor would
// lock again. Records set through control come first, then the fixed guest, then the generated
// hosts.
std::optional<json> IdentificationService::recordLocked(const std::string& mac) const {
  const std::string key = upperMac(mac);
  if (auto it = state_.records.find(key); it != state_.records.end()) {
    // A null entry hides a device: the search stops here and does not fall back to the generated
    // record.
    if (it->second.is_null()) return std::nullopt;
    return it->second;
  }
  if (key == kMakerOnlyGuestMac)
    return json{{"brand", "Xiaomi"}, {"device_id", "sim-guest-07"}, {"last_check_date", "2024-05-01"}};
  return generatedHostRecord(key);
}

std::optional<json> IdentificationService::recordFor(const std::string& mac) const {
  std::lock_guard lk(mu_);
  return recordLocked(mac);
}

// Builds the plain reply and notes in logged what was asked and answered. It reads state_, so the
// caller must hold mu_. faults.errorCode has an effect on the MAC query but not on "/update".
std::string IdentificationService::payloadFor(const std::string& path, std::string_view plain,
                                              const IdentificationFaults& faults, json& logged) {
  if (path == "/update") {
    // "key=value" lines; the reply's header follows the asked "uv".
    json request = json::object();
    std::size_t start = 0;
    while (start < plain.size()) {
      // CR and LF both end a line, so a CRLF yields an empty line in between, which has no "=" and
      // is passed over. The split is at the first "=", so a value may contain more of them, and a
      // repeated key keeps its last value.
      std::size_t end = plain.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = plain.size();
      const std::string_view line = plain.substr(start, end - start);
      if (const auto eq = line.find('='); eq != std::string_view::npos) {
        request[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
      }
      start = end + 1;
    }
    logged["request"] = request;
    const std::string ini = state_.updateDescription.empty() ? defaultUpdateDescription() : state_.updateDescription;
    // With uv=0 the description follows a single "0". Otherwise, or when uv is missing, the reply
    // starts "UPINIV1:8,velk-sim", where 8 is the number of characters between the comma and the
    // description.
    if (request.value("uv", std::string("1")) == "0") return "0" + ini;
    const std::string skipped = "velk-sim";
    return "UPINIV1:" + std::to_string(skipped.size()) + "," + skipped + ini;
  }
  // The MAC query: one Mac per asked MAC the table knows, its id echoed, the
  // asked text as "mac".
  auto request = readMacQuery(plain);
  std::string reply;
  if (!request) {
    logged["error"] = "the request does not parse";
    pb::putVarintField(reply, 1, 2);  // kRequestDataError
    return reply;
  }
  logged["request"] = *request;
  if (faults.errorCode) {
    // Widening through a signed 64-bit value gives a negative code the ten-byte varint that
    // protobuf uses for it. The reply then has no result field.
    pb::putVarintField(reply, 1, static_cast<std::uint64_t>(static_cast<std::int64_t>(*faults.errorCode)));
    return reply;
  }
  std::string result;
  json answered = json::array();
  // Appends one device to result as a field 1 message: the id as field 1, then a field 2 per fact,
  // each a small message with the key in 1 and the value in 2.
  auto putRecord = [&result](std::int64_t id, const std::string& mac, const json& facts) {
    std::string one;
    pb::putVarintField(one, 1, static_cast<std::uint64_t>(id));
    auto pair = [&one](const std::string& k, const std::string& v) {
      std::string p;
      pb::putBytesField(p, 1, k);
      pb::putBytesField(p, 2, v);
      pb::putBytesField(one, 2, p);
    };
    pair("mac", mac);
    for (const auto& [k, v] : facts.items()) {
      // "mac" was written just before, so it is left out here and does not appear twice. Values
      // that are not strings go out as JSON text: true becomes "true".
      if (k != "mac") pair(k, v.is_string() ? v.get<std::string>() : v.dump());
    }
    pb::putBytesField(result, 1, one);
  };
  for (const auto& item : (*request)["macs"]) {
    const std::string mac = item.value("mac", std::string());
    auto facts = recordLocked(mac);
    // An unknown MAC gets no entry at all; the client sees this from the missing id.
    if (!facts) continue;
    const auto own = facts->find("mac");
    // A "mac" text inside the record wins over the spelling setting, so a single device can be
    // answered with a MAC of its own.
    const std::string written =
        own != facts->end() && own->is_string() ? own->get<std::string>() : speltMac(mac, state_.macSpelling);
    putRecord(item.value("id", 0), written, *facts);
    answered.push_back(written);
  }
  logged["answered"] = answered;
  if (state_.unaskedRecords > 0) {
    // Locally administered MACs that no router of the simulator hands out.
    const std::int64_t first = static_cast<std::int64_t>((*request)["macs"].size());
    // The ids go on after the asked ones by count: with three asked, the first two extras have ids
    // 3 and 4 and MACs ending 00:00:00 and 00:00:01.
    for (int i = 0; i < state_.unaskedRecords; ++i) {
      char mac[18];
      std::snprintf(mac, sizeof mac, "02:5E:00:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
      putRecord(first + i, mac, {{"brand", "Unasked"}, {"model", "U-" + std::to_string(i)}});
    }
    logged["unasked"] = state_.unaskedRecords;
  }
  // Extra records do not count as answers: if no asked MAC is known the code is 1, even when
  // result is not empty.
  pb::putVarintField(reply, 1, answered.empty() ? 1 : 0);  // kNotFound or kOK
  pb::putBytesField(reply, 104, result);
  return reply;
}

IdentificationReply IdentificationService::handle(const std::string& path, std::string_view b,
                                                  const std::vector<std::pair<std::string, std::string>>& files,
                                                  const IdentificationFaults& faults) {
  IdentificationReply out;
  // For input that cannot be answered inside an envelope: plain text with status 400. Once the
  // envelope is recognised and long enough, failures go back in its own format through fail or
  // statusReply.
  auto refuse = [&out](const std::string& why) {
    out.status = 400;
    out.contentType = "text/plain";
    out.body = why;
    out.logged["error"] = why;
    return out;
  };
  // Held to the end, because payloadFor and the session code below use state_ without locking.
  std::lock_guard lk(mu_);
  const std::int64_t now = std::time(nullptr);

  // Checks the encrypted files of a form against the session key.
  auto checkFiles = [&](const std::string& key, std::size_t headerLength, std::size_t crcAt) {
    // A file starts with a copy of the body's header, so the ciphertext begins at headerLength and
    // the CRC stands at crcAt. The outcome goes to the log and does not change the reply.
    json list = json::array();
    for (const auto& [name, content] : files) {
      json f = {{"name", name}, {"bytes", content.size()}};
      // This also covers the four bytes read at crcAt: both callers pass 6 with a header of at
      // least 12. A shorter file is logged by name and size.
      if (content.size() >= headerLength) {
        auto plain = aesOpen(key, std::string_view(content).substr(headerLength));
        f["plain_bytes"] = plain ? plain->size() : 0;
        f["crc_ok"] = plain && crcOf(*plain) == be32(content, crcAt);
      }
      list.push_back(f);
    }
    if (!files.empty()) out.logged["files"] = list;
  };

  if (b.size() >= 14 && b[0] == 14 && b[1] == 6) {
    out.logged["envelope"] = "V6";
    const int asym = b[2] & 0x0F;
    // Byte 5 counts units of eight bytes: 8 means 64, the one length openSealedKey accepts.
    const std::size_t sealedLength = static_cast<std::size_t>(static_cast<unsigned char>(b[5])) * 8;
    out.logged["server_key_number"] = static_cast<unsigned char>(b[4]);
    if (asym != 4) return refuse("only the NaCl box is spoken here");
    // Must come before the substr calls, which throw when the start lies past the end.
    if (b.size() < 14 + sealedLength) return refuse("short envelope");
    auto key = openSealedKey(b.substr(14, sealedLength), secretKey_, config_.nonce);
    auto fail = [&](const std::string& why) {
      // A V6 failure: status 1, nothing else.
      out.logged["error"] = why;
      // (Built in place: g++'s optimiser sees a false overrun in a sum of two temporaries.)
      out.body.assign("\x10\x06\x01\x00", 4);
      // Fills the failure up to 16 bytes, the length of a successful header.
      out.body.append(12, '\0');
      return out;
    };
    if (!key) return fail("the session key does not open with the service's key pair");
    // The low half of byte 3 says whether the body is packed, and bytes 6 to 9 hold the CRC of its
    // plain text.
    auto plain = openBody(*key, b.substr(14 + sealedLength), (b[3] & 0x0F) != 0, be32(b, 6));
    if (!plain) return fail("the body does not open or its checksum is wrong");
    checkFiles(*key, 14 + sealedLength, 6);
    std::string payload = payloadFor(path, *plain, faults, out.logged);
    std::string header(16, '\0');
    header[0] = 16;
    header[1] = 6;
    header[3] = 1;
    if (state_.issueSessions) {
      // Makes room before the insertion, so the table does not grow beyond maxSessions.
      if (static_cast<int>(state_.sessions.size()) >= config_.maxSessions) {
        state_.sessions.erase(state_.sessions.begin());
      }
      std::uint16_t sid = state_.nextSessionId++;
      // 0 is not given out as a session id; when the counter stands there, the next number is
      // taken.
      if (sid == 0) sid = state_.nextSessionId++;
      // The lifetime is copied into the session, so a later change of the setting does not affect
      // sessions already issued.
      IdentificationSession session{crypto::randomBytes(16), now, state_.lifetimeMinutes};
      // The new key goes in front of the answer before the CRC is taken, so the checksum covers it
      // and it travels encrypted.
      payload = session.key + payload;
      state_.sessions[sid] = session;
      header[11] = 16;
      putBe16(header, 12, sid);
      // The header field has 16 bits, while update can put an arbitrary int into the state; the
      // clamp prevents a wrapped value.
      putBe16(header, 14, static_cast<std::uint16_t>(std::clamp(state_.lifetimeMinutes, 0, 65535)));
      out.logged["issued_session_id"] = sid;
      out.logged["lifetime_minutes"] = state_.lifetimeMinutes;
    }
    // The CRC is that of the payload before packing. A requested damage flips its lowest bit, so
    // the reply decrypts and unpacks but fails the check.
    putBe32(header, 4, crcOf(payload) ^ (faults.damage ? 1u : 0u));
    // Sealed with the key from the request, since the client learns the new session key from this
    // very reply.
    out.body = header + aesSeal(*key, pack(payload));
    return out;
  }

  if (b.size() >= 12 && b[0] == 12 && b[1] == 11) {
    out.logged["envelope"] = "V11";
    const std::uint16_t sid =
        static_cast<std::uint16_t>((static_cast<unsigned char>(b[4]) << 8) | static_cast<unsigned char>(b[5]));
    out.logged["session_id"] = sid;
    // A bare 12-byte header without a body. The status sits in the upper half of byte 2, so 3 is
    // written as 0x30, and the session id is echoed.
    auto statusReply = [&](int status, const std::string& why) {
      out.logged["error"] = why;
      out.logged["reply_status"] = status;
      out.body = std::string(12, '\0');
      out.body[0] = 12;
      out.body[1] = 11;
      out.body[2] = static_cast<char>(status << 4);
      out.body[3] = 3;
      putBe16(out.body, 4, sid);
      return out;
    };
    // Tested before the session is looked up, so a forced status is returned for unknown sessions
    // too.
    if (state_.v11Status != 0) return statusReply(state_.v11Status & 0x0F, "status set on the control path");
    auto it = state_.sessions.find(sid);
    // Expiry is noticed when a session is next used. With 30 minutes it still works after 1800
    // seconds and is dropped at 1801; use does not prolong it, as created stays unchanged.
    if (it != state_.sessions.end() && now - it->second.created > std::int64_t{it->second.lifetimeMinutes} * 60) {
      state_.sessions.erase(it);
      // erase invalidates the iterator; setting it to end sends an expired session down the same
      // path as an unknown one.
      it = state_.sessions.end();
    }
    if (it == state_.sessions.end()) return statusReply(3, "unknown session");
    const std::string key = it->second.key;
    auto plain = openBody(key, b.substr(12), (b[2] & 0x0F) != 0, be32(b, 6));
    if (!plain) return statusReply(1, "the body does not open or its checksum is wrong");
    checkFiles(key, 12, 6);
    const std::string payload = payloadFor(path, *plain, faults, out.logged);
    std::string header(12, '\0');
    header[0] = 12;
    header[1] = 11;
    header[2] = 1;
    header[3] = 3;
    putBe16(header, 4, sid);
    // Same rule as in V6, but the CRC stands at offset 6 here, after the session id, and no new
    // key is issued.
    putBe32(header, 6, crcOf(payload) ^ (faults.damage ? 1u : 0u));
    out.body = header + aesSeal(key, pack(payload));
    return out;
  }
  return refuse("not an envelope of the query exchange");
}

json IdentificationService::stateJson() const {
  std::lock_guard lk(mu_);
  json sessions = json::array();
  for (const auto& [sid, s] : state_.sessions) {
    // The id and times are listed but not the session's key.
    sessions.push_back({{"session_id", sid}, {"created", s.created}, {"lifetime_minutes", s.lifetimeMinutes}});
  }
  return {{"public_key", crypto::toHex(publicKey_)},
          {"nonce", config_.nonce},
          {"lifetime_minutes", state_.lifetimeMinutes},
          {"issue_sessions", state_.issueSessions},
          {"v11_status", state_.v11Status},
          {"mac_spelling", state_.macSpelling},
          {"unasked_records", state_.unaskedRecords},
          {"sessions", sessions},
          {"records", state_.records}};
}

// Takes no lock at the top, because stateJson and forgetSessions lock for themselves; the other
// branches lock where they touch state_.
std::pair<int, json> IdentificationService::control(const std::string& what, const std::string& method,
                                                    const std::string& body) {
  if (what.empty() && method == "GET") return {200, stateJson()};
  if (what == "/forget" && method == "POST") {
    forgetSessions();
    return {200, {{"ok", true}}};
  }
  if (what == "/settings" && method == "POST") {
    auto j = parseJson(body);
    if (!j || !j->is_object()) return {400, {{"error", "a JSON object is expected"}}};
    std::lock_guard lk(mu_);
    // The settings are applied to a copy, so one bad entry answers 400 and leaves the state as it
    // was, including entries that came before it.
    IdentificationState s = state_;
    for (const auto& [k, v] : j->items()) {
      // A known name with a wrong type or range fails its condition and ends in the last branch,
      // the same as an unknown name. Thus 65536 minutes is refused, not cut down.
      if (k == "lifetime_minutes" && v.is_number_integer() && wholeIn(v, 0, 65535)) {
        s.lifetimeMinutes = static_cast<int>(*wholeIn(v, 0, 65535));
      } else if (k == "issue_sessions" && v.is_boolean()) {
        s.issueSessions = v.get<bool>();
      } else if (k == "v11_status" && v.is_number_integer() && wholeIn(v, 0, 15)) {
        s.v11Status = static_cast<int>(*wholeIn(v, 0, 15));
      } else if (k == "mac_spelling" && v.is_string() && isMacSpelling(v.get<std::string>())) {
        s.macSpelling = v.get<std::string>();
      } else if (k == "unasked_records" && v.is_number_integer() && wholeIn(v, 0, 100000)) {
        s.unaskedRecords = static_cast<int>(*wholeIn(v, 0, 100000));
      } else {
        return {400, {{"error", "unknown setting or bad value: " + k}}};
      }
    }
    state_ = std::move(s);
    return {200, {{"ok", true}}};
  }
  if (what == "/records" && method == "POST") {
    auto j = parseJson(body);
    if (!j || !j->is_object()) return {400, {{"error", "an object {\"MAC\": {facts} or null} is expected"}}};
    std::lock_guard lk(mu_);
    // A full pass over the facts before the first one is stored, so a bad entry leaves the table
    // untouched.
    for (const auto& [mac, facts] : j->items()) {
      if (!facts.is_object() && !facts.is_null()) return {400, {{"error", "facts of " + mac + " must be an object"}}};
    }
    // New entries are merged into the table; null is stored as such and hides the device in
    // recordLocked.
    for (const auto& [mac, facts] : j->items()) state_.records[upperMac(mac)] = facts;
    return {200, {{"ok", true}}};
  }
  if (what == "/update" && method == "POST") {
    std::lock_guard lk(mu_);
    state_.updateDescription = body;  // empty: the service's own description again
    return {200, {{"ok", true}}};
  }
  if (what == "/records" && method == "DELETE") {
    std::lock_guard lk(mu_);
    // Besides removing added records this lifts the null entries, so hidden generated hosts are
    // known again.
    state_.records.clear();
    return {200, {{"ok", true}}};
  }
  // Also reached by a known path with the wrong method, such as GET on "/records".
  return {404,
          {{"error", "unknown identification control path"},
           {"paths", {"GET", "POST forget", "POST settings", "POST records", "DELETE records", "POST update"}}}};
}

}  // namespace velk::sim
