#include "console/record_json.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "api/cloud_account.h"
#include "api/guest_network.h"
#include "api/host_monitor_commands.h"
#include "api/host_rule_commands.h"
#include "api/network_status.h"
#include "api/router_identity.h"
#include "api/security_protection.h"
#include "api/storage_commands.h"
#include "api/touch_link_commands.h"
#include "api/wan_settings.h"
#include "api/device_commands.h"
#include "session/router_data_records.h"

namespace velk::console {

namespace {

// ---- the writer of one value ------------------------------------------------------

// Filled per record type below: writes the record's fields into an object.
template <typename R>
struct RecordWriter;

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsPointer : std::false_type {};
template <typename T>
struct IsPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
nlohmann::json toJson(const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return value;
  } else if constexpr (IsOptional<T>::value || IsPointer<T>::value) {
    return value ? toJson(*value) : nlohmann::json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& element : value) list.push_back(toJson(element));
    return list;
  } else if constexpr (std::is_base_of_v<VELKJSONModel, T>) {
    return value.JSONDictionary();
  } else {
    nlohmann::json object = nlohmann::json::object();
    RecordWriter<T>::write(value, object);
    return object;
  }
}

// ---- the registry of result types -------------------------------------------------

using Writer = std::function<nlohmann::json(const VELKResult&)>;

std::map<std::type_index, Writer>& writers() {
  static std::map<std::type_index, Writer> table;
  return table;
}

template <typename T>
void addWriter() {
  writers().emplace(std::type_index(typeid(T)),
                    [](const VELKResult& r) { return toJson(*velkResultAs<T>(r)); });
}

// A record comes as itself, behind a pointer, or in a list of pointers.
template <typename R>
bool addRecord() {
  addWriter<R>();
  addWriter<std::shared_ptr<R>>();
  addWriter<std::vector<std::shared_ptr<R>>>();
  addWriter<std::optional<std::vector<std::shared_ptr<R>>>>();
  return true;
}

[[maybe_unused]] const bool kPlainValues = [] {
  addWriter<nlohmann::json>();
  addWriter<std::string>();
  addWriter<std::vector<std::string>>();
  addWriter<bool>();
  addWriter<std::int32_t>();
  addWriter<std::int64_t>();
  addWriter<double>();
  return true;
}();

// ---- record tables ----------------------------------------------------------------

// VELK_FOR_EACH(m, a, b, c) expands to m(a) m(b) m(c).
#define VELK_PARENS ()
#define VELK_EXPAND(...) VELK_EXPAND3(VELK_EXPAND3(VELK_EXPAND3(VELK_EXPAND3(__VA_ARGS__))))
#define VELK_EXPAND3(...) VELK_EXPAND2(VELK_EXPAND2(VELK_EXPAND2(VELK_EXPAND2(__VA_ARGS__))))
#define VELK_EXPAND2(...) VELK_EXPAND1(VELK_EXPAND1(VELK_EXPAND1(VELK_EXPAND1(__VA_ARGS__))))
#define VELK_EXPAND1(...) __VA_ARGS__
#define VELK_FOR_EACH(m, ...) __VA_OPT__(VELK_EXPAND(VELK_FOR_EACH_STEP(m, __VA_ARGS__)))
#define VELK_FOR_EACH_STEP(m, first, ...) m(first) __VA_OPT__(VELK_FOR_EACH_AGAIN VELK_PARENS(m, __VA_ARGS__))
#define VELK_FOR_EACH_AGAIN() VELK_FOR_EACH_STEP

#define VELK_FIELD_JSON(field) object[#field] = toJson(record.field);

// The table of a record: its fields by name, and its registration.
#define VELK_RECORD_JSON(Type, ...)                                 \
  template <>                                                       \
  struct RecordWriter<Type> {                                       \
    static void write(const Type& record, nlohmann::json& object) { \
      VELK_FOR_EACH(VELK_FIELD_JSON, __VA_ARGS__)                   \
    }                                                               \
  };                                                                \
  [[maybe_unused]] const bool kRecord_##Type = addRecord<Type>();

// Identity and login.
VELK_RECORD_JSON(VELKWebOrbRecognizerInfo, model_name, version, mode, bind_bssid)
VELK_RECORD_JSON(VELKFuncRouterInfo, mode, model, fw_ver, ios_av, ios_fu, android_av, android_fu, feature)
VELK_RECORD_JSON(VELKFuncPlugInfo, name, ver, status, feature)
VELK_RECORD_JSON(VELKFuncListInfo, routerInfo, pluginInfos)
VELK_RECORD_JSON(VELKRouterPWDInfo, user, password)
VELK_RECORD_JSON(VELKRouterPWDNewInfo, user, password)
VELK_RECORD_JSON(VELKCGIRouterInitWiFiInfo, app_ssid, wire_enable, network_mode, ap_mode, wep_key, wpa_key,
                 wpa_keytime, wpa_mode, wpa_tkaes_flag)
VELK_RECORD_JSON(VELKCGICommonSuccess, success)

// Router records kept by the session, and the cloud's account records.
VELK_RECORD_JSON(VELKCGITimer, day, start_hour, start_min, end_hour, end_min, weekStr, starStr)
VELK_RECORD_JSON(VELKCGIWirelessBaseInfo, AP_SSID, wire_enable, radio_criterion, network_mode, network_type,
                 channel_width, br_enable, wire_mac, region, repeater_SSID, channel_band, channel_num, waln_partition,
                 sSID_broadcast, status_channel_num, noise, timer_enable, timer)
VELK_RECORD_JSON(VELKWebOrbRouter, rid, mac, wifi_mac, ssid, broad_id, broad_version, online)
VELK_RECORD_JSON(VELKWebOrbRouterStatusInfo, uptime, model, version, cpu, memory)
VELK_RECORD_JSON(VELKWebOrbHonorInfo, honorURLStr, updateDate)

// Storage.
VELK_RECORD_JSON(VELKCGIStoreInfo, devName, diskType, diskFlag, fsType, mountPoint, diskAllSize, diskFreeSize)

// WAN configuration.
VELK_RECORD_JSON(VELKCGIPPOEInfo, version, user, pass, serverName, acName, pppoeConf, pppoeConfRadio, outTime, dnsArr)
VELK_RECORD_JSON(VELKCGIDHCPInfo, user, pass, serverName, acName, dnsArr)
VELK_RECORD_JSON(VELKCGIStaticInfo, serverIp, gwIp, user, pass, serverName, acName, ip, mask, gw, dnsArr)
VELK_RECORD_JSON(VELKCGIXingTongINnfo, xingkongOsVersion, xingkongVersion, hostName, user, pass, serverName, acName,
                 ppoeConf, outTime, dnsArr)
VELK_RECORD_JSON(VELKCGIWanInfo, uiname, connectType, isp, ispRadio, timerEnable, timerDay, startHour, startMinute,
                 endHour, endMinute, workMode, workModeRaido, mtu, lineDetect, macClone, macCurrent, macDefault,
                 upBandWidth, downBandWidth, PPOE, DHCP, Static, xingKongInfo, wangTongPPOE, guangDianStatic, hnDHCP,
                 hnPPOE, hLJStatic, connectTypeId)

// Network state, LAN and web management.
VELK_RECORD_JSON(VELKCGISystemStatus, upTime, cpu, memory, policyVersion, connects, model, version)
VELK_RECORD_JSON(VELKCGIConnectStatusInfo, status, ip, status_wisp, ip_wisp)
VELK_RECORD_JSON(VELKCGILanInfo, lanIp, lanMask, dhcpEnable, dhcpStart, dhcpEnd)
VELK_RECORD_JSON(VELKCGIWebPortInfo, port)
VELK_RECORD_JSON(VELKCGIWebRemoteInfo, remoteERadio, remotemPort, remotemE)

// Hosts.
VELK_RECORD_JSON(VELKCGIDeviceDumpInfo, ip, connCount, upByte, downByte, lan, hostName, isNormal, mac, upTime,
                 userGroupName, upSpeedQOS, downSpeedQOS, inBlackList, inWhiteList, inSpeedLimit, uploadLimitSpeed,
                 downloadLimitSpeed)
VELK_RECORD_JSON(VELKCGIDeviceInfo, mac, mode, send_pkts, rec_pkts, sendSpeed, dimOut, connTime, hostName, deviceType,
                 deviceLabel)
VELK_RECORD_JSON(VELKCGIQOSLimitRuleInfo, enable, name, user_type, lan_host_flag, lan_host_ip, lan_host_mask, prot,
                 start_port, end_port, src_start_port, src_end_port, up_max_speed, down_max_speed, up_share_speed,
                 down_share_speed, max_count, id, arrange_id, prio, timer_enable)
VELK_RECORD_JSON(VELKCGIQOSUndefineDeviceInfo, down_max_speed, down_share_speed, max_count, up_max_speed,
                 up_share_speed)
VELK_RECORD_JSON(VELKCGIARPBindDeviceInfo, ip, mac, hostName, type, bind_mode, dev)
VELK_RECORD_JSON(VELKCGIMacFilterInfo, ap_id, mac)
VELK_RECORD_JSON(VELKCGIVisitorStatus, enable, ssid, broadcast_ssid, host_isolation, auth, wpa_key, auto_close_enable)
VELK_RECORD_JSON(VELKCGIVisitorDevice, mac, mode, tx_rate, rx_rate, elapsed, host_name)

// Protection.
VELK_RECORD_JSON(VELKCGIOrbInterceptInfo, enable, protect_days, http_normal, http_trojan, http_chang_set, http_trick,
                 http_malvare, http_trojan_down, today_http_normal, today_http_trojan, today_http_chang_set,
                 today_http_trick, today_http_malvare, today_http_trojan_down)
VELK_RECORD_JSON(VELKCGIDDOSInfo, lan2lan_status, wanping_status, attack_hard, attack_driver, attack_system,
                 attack_application, filter)
VELK_RECORD_JSON(VELKCGIARPStatusInfo, arp_mode, arp_rate)
VELK_RECORD_JSON(VELKCGINetPermitInfo, enable_deny_router, enable_deny_computer)

// The 40 counters of the WAN interface come from their own field list.
template <>
struct RecordWriter<VELKCGIHostMonitorConnectSpeedInfo> {
  static void write(const VELKCGIHostMonitorConnectSpeedInfo& record, nlohmann::json& object) {
    VELK_CONN_SPEED_FIELDS(VELK_FIELD_JSON)
  }
};

[[maybe_unused]] const bool kConnectSpeed = addRecord<VELKCGIHostMonitorConnectSpeedInfo>();
// Records that write themselves as JSON dictionaries.
[[maybe_unused]] const bool kJsonModels = addRecord<VELKWebOrbDeviceInfo>() && addRecord<VELKWeeklyReportDeviceInfo>() &&
                         addRecord<VELKWeeklyReportInfo>();

}  // namespace

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type.name();
  std::free(name);
  return text;
}

ResultJson resultJson(const VELKResult& result) {
  ResultJson out;
  if (!result.has_value()) return out;
  out.typeName = typeName(result.type());
  const auto& table = writers();
  auto it = table.find(std::type_index(result.type()));
  if (it == table.end()) {
    out.printable = false;
    return out;
  }
  out.value = it->second(result);
  return out;
}

}  // namespace velk::console
