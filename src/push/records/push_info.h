// Push records: what one event of a router that came as a remote notification
// says, read from the payload's "zavo" dictionary. One record class per event
// type; VELKPushInfoFactory picks the class by the event's type code.
//
// Payload values are taken only in the kind their field expects: a text field
// takes a string or a number (as its decimal text), an integer field takes a
// number or the leading digits of a string; anything else leaves the field
// empty or 0. A "zavo" that is no dictionary builds no record; a "data" that is
// no dictionary leaves every event field empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class VELKPushInfo {
 public:
  // initWithDic: the "zavo" dictionary.
  explicit VELKPushInfo(const nlohmann::json& zavo);
  virtual ~VELKPushInfo() = default;
  virtual std::string className() const { return "VELKPushInfo"; }

  std::int32_t type = 0;       // the event type code (6 is kept as 5)
  std::int32_t pushState = 0;  // kPushStateNew, kPushStateOffered or kPushStateTaken
  // The localised text of the type's key; "" for other types.
  std::string desc() const;

  static constexpr std::int32_t kPushStateNew = 0;
  static constexpr std::int32_t kPushStateOffered = 1;
  static constexpr std::int32_t kPushStateTaken = 2;
};
using VELKPushInfoRef = std::shared_ptr<VELKPushInfo>;

class VELKRouterPushInfo : public VELKPushInfo {
 public:
  explicit VELKRouterPushInfo(const nlohmann::json& zavo);
  std::string className() const override { return "VELKRouterPushInfo"; }
  std::string router_id;  // "rid"
  std::string mac;        // "mac"
  std::string ssid;       // "ssid": the router's Wi-Fi name
};

#define VELK_PUSH_RECORD(Name, Base, ...)                                       \
  class Name : public Base {                                                   \
   public:                                                                     \
    explicit Name(const nlohmann::json& zavo);                                 \
    std::string className() const override { return #Name; }                   \
    __VA_ARGS__                                                                \
  }

VELK_PUSH_RECORD(VELKNewDevicePushInfo, VELKRouterPushInfo,
                 std::string end_mac; std::string device_name; std::string device_ssid; std::string device_time;);
VELK_PUSH_RECORD(VELKDeviceOffPushInfo, VELKRouterPushInfo, std::string end_mac;);
VELK_PUSH_RECORD(VELKSSIDChangePushInfo, VELKRouterPushInfo, std::string end_mac; std::string ssid_new;);
// touch_time and left_time as they came (a number or a text; null when absent).
VELK_PUSH_RECORD(VELKTeskRequestInfo, VELKRouterPushInfo,
                 nlohmann::json touch_time; nlohmann::json left_time; std::string end_mac; std::string end_ssid;);
VELK_PUSH_RECORD(VELKAttackBlockInfo, VELKRouterPushInfo,
                 std::int32_t attackBlockCount = 0; std::string end_mac; std::string end_name; std::string end_ssid;
                 std::string end_time;);
VELK_PUSH_RECORD(VELKFamilyWatchInfo, VELKRouterPushInfo,
                 std::string end_mac; std::string name; std::string alias; std::string dev_label;
                 std::int64_t action_type = 0; std::string time; std::string end_ssid;);
VELK_PUSH_RECORD(VELKChildProtectionInfo, VELKRouterPushInfo,
                 std::string end_mac; std::string name; std::string alias; std::string dev_label;
                 std::string access_time; std::int64_t url_type = 0; std::string url; std::string end_ssid;);
VELK_PUSH_RECORD(VELKUSBWarningInfo, VELKRouterPushInfo, std::string end_mac; std::string end_ssid;);
VELK_PUSH_RECORD(VELKAppUpdatePushInfo, VELKPushInfo, std::int32_t versionCode = 0;);
// Never built by the factory (it has no code for them).
VELK_PUSH_RECORD(VELKRomUpdatePushInfo, VELKRouterPushInfo, std::string version;);
VELK_PUSH_RECORD(VELKRomUpdateResultPushInfo, VELKRouterPushInfo, std::string result;);

#undef VELK_PUSH_RECORD

class VELKPushInfoFactory {
 public:
  // The record of the type code of "zavo"; none for a code without a class
  // or for a "zavo" that is no dictionary.
  static VELKPushInfoRef createPushInfoByType(const nlohmann::json& zavo);
};

namespace velk::push_values {
// A text field's value: a string as it is, a number as its decimal text, else "".
std::string text(const nlohmann::json& v);
// An integer field's value: a number's integer part, a string's leading
// digits after an optional sign, else 0.
std::int64_t integer(const nlohmann::json& v);
}  // namespace velk::push_values

// A card that shows a push record. The queue's handlers make cards by class
// name through the screen factory and hand them the record through this.
class VELKPushRecordCard {
 public:
  virtual ~VELKPushRecordCard() = default;
  virtual void setPushRecord(const VELKPushInfoRef& record) = 0;
};
