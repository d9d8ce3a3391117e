/*
 * Turns a VELKResult, whose C++ type is known only at run time, into JSON. While static objects
 * are initialised, the record list macro fills two tables: writers keyed by the type held in a
 * result, and one empty-record form per class. resultJson picks the writer by that type; the
 * writer casts the result back and passes it to toJson, which chooses its branch at compile time
 * and recurses through optionals, pointers, lists and record parts. A new record type needs one
 * line in the macro, provided that toJson has a branch for it.
 */
#include "console/record_json.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "api/cloud_account.h"
#include "api/device_commands.h"
#include "api/firmware_update.h"
#include "api/guest_network.h"
#include "api/host_monitor_commands.h"
#include "api/host_rule_commands.h"
#include "api/json_api_commands.h"
#include "api/json_api_records.h"
#include "api/network_status.h"
#include "api/radio_commands.h"
#include "api/record_fill.h"
#include "api/router_identity.h"
#include "api/router_status.h"
#include "api/security_protection.h"
#include "api/storage_commands.h"
#include "api/touch_link_commands.h"
#include "api/vpn_reboot_commands.h"
#include "api/wan_settings.h"
#include "api/wifi_commands.h"
#include "api/wireless_uplink.h"
#include "api/router_data_records.h"
#include "session/router_records.h"

namespace velk::console {

namespace {

// Every record type of the command set, one name per line. Each is written
// from its table and its parts (or, for a record that keeps a stored form of
// its own, from that form).
#define VELK_CONSOLE_RECORDS(X)             \
  X(VELKWebOrbRecognizerInfo)               \
  X(VELKFuncRouterInfo)                     \
  X(VELKFuncPlugInfo)                       \
  X(VELKFuncListInfo)                       \
  X(VELKRouterPWDInfo)                      \
  X(VELKRouterPWDNewInfo)                   \
  X(VELKCGIRouterInitWiFiInfo)              \
  X(VELKCGICommonSuccess)                   \
  X(VELKWebOrbRouter)                       \
  X(VELKWebOrbRouterStatusInfo)             \
  X(VELKWebOrbHonorInfo)                    \
  X(VELKNewYearValidTypeInfo)               \
  X(VELKPreInstalledPluginInfo)             \
  X(VELKWebOrbDeviceInfo)                   \
  X(VELKWebOrbBlackInfo)                    \
  X(VELKWebOrbWanSpeedInfo)                 \
  X(VELKROMUpdateInfo)                      \
  X(VELKROMDownloadInfo)                    \
  X(VELKWebOrbRomUpdateInfo)                \
  X(VELKRouterRomUpdataInfo)                \
  X(VELKRouterRomUpdateProgressInfo)        \
  X(VELKCGIVisitorStatus)                   \
  X(VELKCGIVisitorDevice)                   \
  X(VELKCGIMacFilterInfo)                   \
  X(VELKCGIHostMonitorConnectSpeedInfo)     \
  X(VELKCGIDeviceDumpInfo)                  \
  X(VELKCGIDeviceInfo)                      \
  X(VELKCGIQOSLimitRuleInfo)                \
  X(VELKCGIQOSUndefineDeviceInfo)           \
  X(VELKCGIARPBindDeviceInfo)               \
  X(VELKRouterJoiningDevice)                \
  X(VELKRouterJoiningGuestDevice)           \
  X(VELKRouterJoiningDevicesList)           \
  X(VELKRouterBlackDevicesList)             \
  X(VELKChannelInfo)                        \
  X(VELKRouterSafeIndicator)                \
  X(VELKVirusInfo)                          \
  X(VELKRouterInit)                         \
  X(VELKWIFITime)                           \
  X(VELKRouterRadioPower)                   \
  X(VELKRouterModel)                        \
  X(VELKRouterBindInfo)                     \
  X(VELKCGISystemStatus)                    \
  X(VELKCGIConnectStatusInfo)               \
  X(VELKCGIWebPortInfo)                     \
  X(VELKCGIWebRemoteInfo)                   \
  X(VELKCGILanInfo)                         \
  X(WirelessChannelInfoNormal)              \
  X(WirelessChannelInfo24)                  \
  X(WirelessChannelInfo5)                   \
  X(VELKAllChannelInfo)                     \
  X(VELKCGILedLightTimerInfo)               \
  X(VELKNewTimerInfo)                       \
  X(VELKRouterHardwareInfo)                 \
  X(VELKRouterWANConfig)                    \
  X(VELKRouterWANStatus)                    \
  X(VELKRouterLANConfig)                    \
  X(VELKRouterLANStatus)                    \
  X(VELKRouterNgConfig)                     \
  X(VELKRouterDynamicInfo)                  \
  X(VELKRouterStaticInfo)                   \
  X(VELKRouterSafeSwitch)                   \
  X(VELKRouterInternetStatus)               \
  X(VELKRouterStatus)                       \
  X(VELKCGIOrbInterceptInfo)                \
  X(VELKCGIDDOSInfo)                        \
  X(VELKCGIARPStatusInfo)                   \
  X(VELKCGINetPermitInfo)                   \
  X(VELKFamilyMemberInfo)                   \
  X(VELKWebOrbChildrenInfo)                 \
  X(VELKSafetyLog)                          \
  X(VELKStorageFileInfo)                    \
  X(VELKStorageGetBackupDirInfo)            \
  X(DiskPartInfo)                           \
  X(DiskInfo)                               \
  X(VELKUSBDiskInfo)                        \
  X(VELKCGIStoreInfo)                       \
  X(VELKWebOrbQLConfig)                     \
  X(VELKWebOrbQuickLinkDevice)              \
  X(VELKWeeklyReportDeviceInfo)             \
  X(VELKWeeklyReportInfo)                   \
  X(VELKCGISSHInfo)                         \
  X(VELKCGIRebootTimerInfo)                 \
  X(VELKCGIPPOEInfo)                        \
  X(VELKCGIDHCPInfo)                        \
  X(VELKCGIStaticInfo)                      \
  X(VELKCGIXingTongINnfo)                   \
  X(VELKCGIWanInfo)                         \
  X(VELKCGIWirelessSecInfo)                 \
  X(WiFiSSIDInfoForG8)                      \
  X(VELKAllSSIDInfo)                        \
  X(VELKCGITimer)                           \
  X(VELKCGIWirelessBaseInfo)                \
  X(VELKCGIWISPInfo)                        \
  X(VELKCGIWISPModeInfo)                    \
  X(VELKCGIWISPScanInfo)                    \
  X(VELKCGIScanedAp)                        \
  X(VELKWebOrbRepeaterGetRepeaterDataInfo)  \
  X(VELKCGIWISPConnInfo)

// ---- the writer of one value ------------------------------------------------------

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsPointer : std::false_type {};
// Only std::shared_ptr is matched. A part held by a raw pointer or a unique_ptr is not, and so
// misses the null handling in toJson.
template <typename T>
struct IsPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// A record described by a table, parts or a base record.
template <typename R>
concept Described = velk::api::HasRecordTable<R> || velk::api::HasRecordParts<R> || velk::api::HasRecordBase<R>;

// Declared ahead because the recursion is mutual: writeRecord calls toJson for each part, and
// toJson comes back through recordJson. Argument-dependent lookup would not find this function for
// a std::string or a number, so the name must be visible before writeRecord.
template <typename T>
nlohmann::json toJson(const T& value);

// One member of a table (a text, a number or a boolean) under its name.
// Written once for each type of member rather than in every record's writer:
// the records' writers only find the member.
using Member = std::variant<const std::string*, const std::int32_t*, const std::int64_t*, const bool*, const double*,
                            const float*>;

// The pointer in member leads into the record being written and is used only during this call. A
// float is widened to double by the JSON library, so 0.1f prints as 0.10000000149011612.
[[gnu::noinline]] void writeMember(nlohmann::json& object, const char* name, Member member) {
  std::visit([&](const auto* value) { object[name] = *value; }, member);
}

// A part under its name ("name()": a part read through its accessor).
[[gnu::noinline]] void writePart(nlohmann::json& object, std::string_view name, nlohmann::json value) {
  // A part named "devices()" is stored as "devices"; a name without the brackets is left alone.
  if (name.ends_with("()")) name.remove_suffix(2);
  // Assignment replaces an entry of the same name, so a part wins over a table member written
  // earlier.
  object[std::string(name)] = std::move(value);
}

// The record's base first, then its table under the members' names, then its parts.
template <typename R>
void writeRecord(const R& record, nlohmann::json& object) {
  // The record is passed as a reference to its base, and bases of the base follow by recursion.
  // Writing the base first lets a derived member of the same name replace the inherited one. The
  // order has no effect on the printed text, since nlohmann::json keeps its object keys sorted.
  if constexpr (velk::api::HasRecordBase<R>) writeRecord<typename velk::api::RecordBase<R>::type>(record, object);
  if constexpr (velk::api::HasRecordTable<R>) {
    for (const auto& field : velk::api::RecordTable<R>::fields()) {
      // The slot is a variant of pointers to members; applying the held one to this record gives
      // the address of the actual field. A field type outside the alternatives of Member does not
      // compile here, so a new kind of field needs a new alternative there.
      writeMember(object, field.name, std::visit([&](auto member) { return Member(&(record.*member)); }, field.slot));
    }
  }
  if constexpr (velk::api::HasRecordParts<R>) {
    // Parts may be records, pointers or lists, so each goes through toJson again. The records must
    // form a tree: one that reaches itself through its parts would recurse without end.
    velk::api::RecordParts<R>::each(
        record, [&](std::string_view name, const auto& value) { writePart(object, name, toJson(value)); });
  }
}

// One record as an object. Compiled once per record type and called from
// every place that holds one (behind a pointer, in a list, as a part of
// another record): inlined there, the optimiser would copy each record's
// writer into every holder and spend minutes on this one file.
template <typename R>
[[gnu::noinline]] nlohmann::json recordJson(const R& record) {
  // Starts as an object because a default JSON value is null; a record that writes nothing then
  // prints as {}.
  nlohmann::json object = nlohmann::json::object();
  writeRecord(record, object);
  return object;
}

// The branches are tested in order and only the chosen one is compiled for a given T. Described
// comes before the VELKJSONModel test, so a model that has a table or parts is written from those
// and not from JSONDictionary().
template <typename T>
nlohmann::json toJson(const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return value;
  } else if constexpr (IsOptional<T>::value || IsPointer<T>::value) {
    // An empty optional and a null pointer both become null. For an optional list this keeps "no
    // list" (null) apart from "a list with nothing in it" ([]).
    return value ? toJson(*value) : nlohmann::json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    // Created as an array so that an empty vector prints as [] and not as null. Null pointers in
    // the list stay as null elements, which keeps the positions.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& element : value) list.push_back(toJson(element));
    return list;
  } else if constexpr (Described<T>) {
    return recordJson(value);
  } else if constexpr (std::is_base_of_v<VELKJSONModel, T>) {
    return value.JSONDictionary();
  } else {
    // The condition depends on T, so it fails only when toJson is instantiated for an unsupported
    // type. A new result type without a form is thus stopped at build time.
    static_assert(sizeof(T) == 0, "a record type without a table, parts or a stored form");
  }
}

// ---- the registry of result types -------------------------------------------------

using Writer = nlohmann::json (*)(const VELKResult&);

// A local static is built at the first call, so the table exists by the time the initialiser of
// kRegistered adds rows. After that it is only read.
std::map<std::type_index, Writer>& writers() {
  static std::map<std::type_index, Writer> table;
  return table;
}

// Out of line: the registration below adds hundreds of rows.
[[gnu::noinline]] void addWriter(const std::type_info& type, Writer writer) {
  // emplace keeps the row already there, so registering a type twice changes nothing.
  writers().emplace(std::type_index(type), writer);
}

template <typename T>
nlohmann::json writeResult(const VELKResult& r) {
  // The cast is not checked here: the table hands this writer only results whose held type is T,
  // because addWriter files it under typeid(T).
  return toJson(*velkResultAs<T>(r));
}

template <typename T>
void addWriter() {
  addWriter(typeid(T), &writeResult<T>);
}

// A record comes as itself, behind a pointer, or in a list of pointers.
template <typename R>
void addRecord() {
  // The lookup matches the exact type, so each way of holding a record needs its own row. A
  // std::vector<R> of plain records has none, and such a result is reported as not printable.
  addWriter<R>();
  addWriter<std::shared_ptr<R>>();
  addWriter<std::vector<std::shared_ptr<R>>>();
  addWriter<std::optional<std::vector<std::shared_ptr<R>>>>();
}

template <typename R>
nlohmann::json emptyRecordJson() {
  // Needs R to have a default constructor. The fields show whatever values that constructor leaves
  // in them.
  return toJson(std::make_shared<R>());
}

std::vector<RecordForm>& forms() {
  static std::vector<RecordForm> list;
  return list;
}

[[gnu::noinline]] void addForm(const char* name, nlohmann::json (*emptyJson)()) {
  // The name pointer is kept, not copied, so it must outlive the list; the registration passes
  // string literals. Unlike the writers, forms do not drop duplicates, so a class listed twice in
  // the macro would appear twice.
  forms().push_back({name, emptyJson});
}

// Runs once during static initialisation. A call to resultJson or recordForms from another file's
// static initialiser could come earlier and find the tables still empty.
[[maybe_unused]] const bool kRegistered = [] {
  addWriter<nlohmann::json>();
  addWriter<std::string>();
  addWriter<std::vector<std::string>>();
  addWriter<bool>();
  addWriter<std::int32_t>();
  addWriter<std::int64_t>();
  addWriter<double>();
// Expands to four writers and one form per record; #R turns the class name into the text shown for
// the form.
#define VELK_CONSOLE_RECORD_ROW(R) \
  addRecord<R>();                  \
  addForm(#R, &emptyRecordJson<R>);
  VELK_CONSOLE_RECORDS(VELK_CONSOLE_RECORD_ROW)
#undef VELK_CONSOLE_RECORD_ROW
  return true;
}();

}  // namespace

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // Falls back to the mangled name when demangling fails. The text is copied before the buffer is
  // released below.
  std::string text = status == 0 && name ? name : type.name();
  // __cxa_demangle allocates its result with malloc, so free is the matching release; a null
  // pointer is allowed.
  std::free(name);
  return text;
}

// There are three outcomes. No value: null, printable, empty type name. A type without a writer:
// null, not printable, type name set. Otherwise the JSON with its type name. Callers must check
// printable to tell an unknown type from nil.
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

const std::vector<RecordForm>& recordForms() {
  (void)kRegistered;
  // The forms stand in the order of the macro list, and the reference stays valid for the life of
  // the program.
  return forms();
}

}  // namespace velk::console
