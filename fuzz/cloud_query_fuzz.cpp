// Feeds arbitrary bytes to the device-identification library's readers of
// peer data: the MAC query reply, every message of the cloud query files, the
// INI reader and the update description (header, INI and nodes). None may
// crash, hang or read out of bounds. A parsed message must also serialise to
// bytes that parse back to the same bytes (unknown fields are dropped at the
// first parse).
//
// Input layout: the first byte picks the reader (its value modulo the number
// of readers; for the update description a first byte of 128 or more asks
// for the old header); the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_query/cloud_messages.h"
#include "cloud_query/cloud_query.h"
#include "cloud_query/ini_reader.h"
#include "cloud_query/update_query.h"
#include "cloud_query/update_v5.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t kinds = messages().size() + 3;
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
  } else {
    // An update description as the service could send it.
    V5Update update;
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
