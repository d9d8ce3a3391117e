// The smart-device link kit's readers of peer bytes: scan replies (as
// datagrams through the receive path), TCP frames (head and body), and the
// router plug-in's replies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bounded_json.h"
#include "smart_link/bn_http_manager.h"
#include "smart_link/bn_smart_device_info.h"
#include "smart_link/bn_tcp_manager.h"
#include "smart_link/bn_udp_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto reply = BNUDPManager::parseScanReply(bytes)) (void)BNSmartDeviceInfo::initWithDictionary(*reply);
  static auto manager = BNUDPManager::makeForTesting();
  manager->receiveScanDatagram(std::string(bytes), "127.0.0." + std::to_string(size % 250 + 2));

  const std::uint32_t length = BNFrame::bodyLength(bytes);
  if (length <= BNFrame::kMaxBody && bytes.size() >= 4) {
    (void)BNFrame::decodeBody(bytes.substr(4, length));
  }

  const nlohmann::json parsed = velk::parseJsonBounded(bytes);
  if (!parsed.is_discarded()) {
    (void)BNHTTPManager::functionListSupportsBeacon(parsed);
    VELKErrorRef error;
    (void)BNHTTPManager::parseLocalResponse(parsed, &error);
  }
  return 0;
}
