// The push payload reader: a remote notification's bytes as the push-service
// link reads them (bounded JSON), then every record class the factory builds
// from "zavo", and the queue's reading of a whole payload.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bounded_json.h"
#include "platform/net/push_service_link.h"
#include "push/records/push_info.h"
#include "push/records/push_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > velk::push::kMaxFrame) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const nlohmann::json payload = velk::parseJsonBounded(bytes, velk::push::kMaxPayloadDepth);
  if (payload.is_discarded()) return 0;
  auto& holder = VELKPushInfoHolder::shareInstance();
  holder.addPushInfo(payload);
  if (auto record = holder.firstPushInfo()) (void)record->desc();
  holder.resetForTesting();
  if (payload.is_object() && payload.contains("zavo")) {
    if (auto record = VELKPushInfoFactory::createPushInfoByType(payload["zavo"])) (void)record->className();
  }
  (void)VELKPushInfoFactory::createPushInfoByType(payload);
  return 0;
}
