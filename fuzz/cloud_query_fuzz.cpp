// Feeds arbitrary bytes to the device-identification library's readers of
// peer data: the MAC query reply, every message of the cloud query files, the
// INI reader, the update description (header, INI and nodes), the unpacking
// of packed payloads, and the replies of both envelopes of the query exchange
// (the session envelope through a whole query, the key-exchange envelope's
// decoding). None may crash, hang, read out of bounds or allocate beyond the
// reply's bound. A parsed message must also serialise to bytes that parse
// back to the same bytes (unknown fields are dropped at the first parse), and
// an envelope built soundly around the input must give exactly its plaintext.
//
// Input layout: the first byte picks the reader (its value modulo the number
// of readers; for the update description a first byte of 128 or more asks
// for the old header); the rest is its input. For an envelope the next byte
// is a mode: 0 the rest is the reply as it stands; 1 the rest is the header,
// then a body that is encrypted under the session key; 3 the rest is the
// header's free fields, then a plaintext that is packed (unless bit 2 is set),
// checksummed and encrypted into a sound reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_query/buffers.h"
#include "cloud_query/ciphers.h"
#include "cloud_query/cloud_messages.h"
#include "cloud_query/cloud_query.h"
#include "cloud_query/ini_reader.h"
#include "cloud_query/query_exchange.h"
#include "cloud_query/update_query.h"
#include "cloud_query/update_v5.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

using MessageFactory = std::function<std::unique_ptr<google::protobuf::Message>()>;

template <typename T>
MessageFactory make() {
  return [] { return std::make_unique<T>(); };
}

const std::vector<MessageFactory>& messages() {
  using namespace mobile::info;
  using namespace skyvet::jni;
  static const std::vector<MessageFactory> table = {
      make<CloudQueryRequestBody_AppInfo>(), make<CloudQueryRequestBody_AdPlugin>(),
      make<CloudQueryRequestBody_BoleInfo>(), make<CloudQueryResponseBody_ActionRevise>(),
      make<CloudQueryResponseBody_AdPlugin>(), make<IniStruct>(), make<Section>(), make<StringPair>(),
      make<RequestHeader>(), make<RequestHeader_LastReqInfo>(), make<Request>(), make<ResponseHeader>(),
      make<Response>(), make<CloudQueryRequestBody>(), make<CloudQueryResponseBody>(),
      make<CloudQueryResponseBody_AppInfo>(), make<CloudQueryResponseBody_BoleInfo>(), make<TokenRequestBody>(),
      make<TokenResponseBody>(), make<UploadRequestBody>(), make<UploadResponseBody>(), make<UpgradeRequestBody>(),
      make<UpgradeResponseBody>(), make<RegisterRequestBody>(), make<RegisterResponseBody>(),
      make<CloudConfigRequestBody>(), make<CloudConfigResponseBody>(), make<ApkRecordExtension>(),
      make<CloudCommonConfig>(), make<XchgAppInfo>(), make<XchgBoleInfo>(), make<JniFileInfo>(),
      make<JniQueryItem>(),
  };
  return table;
}

void message(std::size_t index, std::string_view bytes) {
  auto m = messages()[index]();
  cloud_query::ParsePartialMessage(*m, bytes);
  const std::string once = cloud_query::SerializePartialMessage(*m);
  auto again = messages()[index]();
  if (!cloud_query::ParsePartialMessage(*again, once) || cloud_query::SerializePartialMessage(*again) != once) {
    std::abort();  // a parsed message must round-trip
  }
}

// ---- packed payloads and envelopes ----

constexpr unsigned char kSessionKey[16] = {0x5e, 0x55, 0x10, 0x4b, 0x65, 0x79, 0x21, 0x07,
                                           0x70, 0x61, 0x79, 0x6c, 0x6f, 0x61, 0x64, 0x3f};
constexpr int kKeyId = V6KeyManager::KEYID_MACQUERY;
constexpr std::time_t kNow = 1700000000;

KeyRecord sessionKey() {
  KeyRecord key;
  std::memcpy(key.session_key, kSessionKey, sizeof kSessionKey);
  key.session_id = 0x1234;
  key.lifetime = 60;
  return key;
}

// The slot of the key id confirmed with the session key, on a clock that stands still.
void confirmSessionKey() {
  static const bool clock = [] {
    V6KeyManager::SetClockForTesting([] { return kNow; });
    return true;
  }();
  (void)clock;
  V6KeyManager::instance().SetKey(kKeyId, sessionKey(), kNow);
}

std::string seal(std::string_view plain) {
  CSimpleBuffer in(plain.data(), plain.size()), out;
  check(SimpleCipher(EN_AES_ECB128, kSessionKey).Encrypt(in, out));
  return out.str();
}

// What an envelope's reader should give for a sound reply around `plain`
// whose payload starts at `offset`: nothing (nullopt) when it must fail.
std::optional<std::vector<std::uint8_t>> expectedPayload(std::string_view plain, std::size_t offset) {
  if (plain.empty() || plain.size() > cloud_query::kMaxReplyPlainLength || offset > plain.size() + 1) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(plain.begin(), plain.end());
  out.push_back(0);
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  return out;
}

struct Envelope {
  std::string reply;
  bool sound = false;         // built around `plain`
  std::string plain;          // the plaintext of a sound reply
};

// An envelope's reply from the input (see the layout above). `headerLength`
// 16 (V6) or 12 (V11).
Envelope envelope(std::string_view input, std::size_t headerLength) {
  Envelope e;
  if (input.empty()) return e;
  const unsigned mode = static_cast<unsigned char>(input[0]);
  input.remove_prefix(1);
  if ((mode & 1) == 0 || input.size() < headerLength) {
    e.reply.assign(input);
    return e;
  }
  std::string header(input.substr(0, headerLength));
  const std::string_view rest = input.substr(headerLength);
  if ((mode & 2) == 0) {
    e.reply = header + seal(rest);
    return e;
  }
  const bool v6 = headerLength == 16;
  const bool packed = (mode & 4) == 0;
  auto* h = reinterpret_cast<unsigned char*>(header.data());
  h[0] = static_cast<unsigned char>(headerLength);
  h[1] = v6 ? 6 : 11;
  if (v6) {
    h[2] = 0;
    h[3] = static_cast<unsigned char>((h[3] & 0xF0) | (packed ? 1 : 0));
  } else {
    h[2] = packed ? 1 : 0;
  }
  cloud_query::PutBe32(h + (v6 ? 4 : 6), cloud_query::Crc32(rest.data(), rest.size()));
  std::string body(rest);
  if (packed) {
    CSimpleBuffer p;
    check(cloud_query::Pack(rest.data(), rest.size(), p));
    body = p.str();
  }
  e.reply = header + seal(body);
  e.sound = true;
  e.plain.assign(rest);
  return e;
}

// An HTTP client whose reply is the fuzzer's.
class ReplyClient : public IHttpClient {
 public:
  explicit ReplyClient(const std::string& reply) : reply_(reply) {}
  bool Post(const std::string&, const char*, const CSimpleBuffer&, CSimpleBuffer& out, int) override {
    if (reply_.empty()) return false;
    out.Attach(reply_.data(), reply_.size());
    return true;
  }
  void Cancel() override {}

 private:
  const std::string& reply_;
};

void unpack(std::string_view input) {
  CSimpleBuffer packed(input.data(), input.size());
  std::vector<std::uint8_t> out;
  if (cloud_query::Unpack(packed, out, cloud_query::kMaxReplyPlainLength)) {
    const std::uint32_t declared = cloud_query::GetBe32(packed.data());
    check(declared <= cloud_query::kMaxReplyPlainLength && out.size() == std::size_t{declared} + 1 && out.back() == 0);
  }
  // Packing the input and unpacking it again gives it back.
  CSimpleBuffer again;
  check(cloud_query::Pack(input.data(), input.size(), again));
  check(cloud_query::Unpack(again, out));
  check(out.size() == input.size() + 1 && std::memcmp(input.data(), out.data(), input.size()) == 0 && out.back() == 0);
}

// A whole MAC query over a confirmed session: the session envelope's reply.
void sessionReply(std::string_view input) {
  const Envelope e = envelope(input, 12);
  confirmSessionKey();
  ReplyClient http(e.reply);
  skyvet::V11 v11;
  v11.SetHttpClient(&http);
  VxQuery query(&v11, kKeyId, "");
  std::vector<std::uint8_t> out;
  const bool ok = query.Query("http://127.0.0.1:9/macquery", "request", nullptr, out, 1000);
  check(!ok || (!out.empty() && out.back() == 0));
  if (e.sound) {
    const auto expected = expectedPayload(e.plain, 0);
    check(ok == expected.has_value());
    check(!ok || out == *expected);
  }
  if (ok) KZCloudQuery::recordsFromReply(out);
}

// The key-exchange envelope's reply, under the key its request sent.
void keyExchangeReply(std::string_view input) {
  const Envelope e = envelope(input, 16);
  confirmSessionKey();
  V6 v6(kKeyId, SessionKeyCipher::NACL_EC, EN_AES_ECB128);
  std::vector<std::uint8_t> out;
  const bool ok = v6.DecodeResponse(CSimpleBuffer(e.reply.data(), e.reply.size()), out);
  // An offset just past the plaintext's closing zero byte gives nothing at all.
  check(!ok || out.empty() || out.back() == 0);
  if (e.sound) {
    const auto* h = reinterpret_cast<const unsigned char*>(e.reply.data());
    const auto expected = expectedPayload(e.plain, h[11]);
    check(ok == expected.has_value());
    check(!ok || out == *expected);
    if (ok && h[11] == 16) {
      // The reply's new session: its key, id and lifetime now fill the slot.
      KeyRecord slot;
      int temporary = 1;
      V6KeyManager::instance().GetKey(kKeyId, slot, temporary);
      check(temporary == 0 && std::memcmp(slot.session_key, e.plain.data(), 16) == 0 &&
            slot.session_id == cloud_query::GetBe16(h + 12) && slot.lifetime == cloud_query::GetBe16(h + 14));
    }
  }
  if (ok) KZCloudQuery::recordsFromReply(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t kinds = messages().size() + 6;
  const std::size_t pick = data[0] % kinds;
  if (pick < messages().size()) {
    message(pick, input);
  } else if (pick == messages().size()) {
    // The MAC query reply payload (with the exchange's closing zero byte).
    std::vector<std::uint8_t> payload(input.begin(), input.end());
    payload.push_back(0);
    KZCloudQuery::recordsFromReply(payload);
  } else if (pick == messages().size() + 1) {
    CINIFastReader reader(input.size() % 2 ? "main" : "");
    reader.Load(input.data(), static_cast<long long>(input.size()), static_cast<int>(input.size() % 3));
  } else if (pick == messages().size() + 3) {
    unpack(input);
  } else if (pick == messages().size() + 4) {
    sessionReply(input);
  } else if (pick == messages().size() + 5) {
    keyExchangeReply(input);
  } else {
    // An update description as the service could send it; the files it
    // names are hashed within a small budget.
    V5Update update;
    update.SetHashBudget(1 << 20);
    if (data[0] >= 128) {
      update.SetUserCond("uv=0");
      std::vector<std::uint8_t> body;
      update.BuildRequest(body);
    }
    UpdateNodeList nodes;
    update.ParseUpdateText(input, nodes);
    auto& driver = Update_V5::instance();
    driver.filesUpdateNode(nodes);
    driver.checkUpdateNodeRespringOrRestart(nodes);
    driver.checkIsNeedToUpdate(nodes);
  }
  return 0;
}
