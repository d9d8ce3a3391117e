/*
 * Converts the router's status reply into one status record made of optional parts, and renders
 * those parts as text. parseResult hands the payload to statusFrom, which looks up each section by
 * key and builds a part only when that section is an object. Most parts are filled from a field
 * table by partFrom and fillPart, and describe walks the same table, so a field added to a table
 * is both read and printed. The two Wi-Fi bands have their own key table, because one record type
 * serves both sections.
 */
#include "api/router_status.h"

#include <span>
#include <variant>

namespace {

// The router sends every value of a part as a text: a text field keeps a
// non-empty text, an integer field takes the leading integer of a non-empty
// text; a value of any other shape is skipped.
template <typename R>
using Key = velk::api::Field<R>;

// Fields whose value is skipped keep the default they had in the record. An integer sent as the
// JSON number 5 is skipped too; only the text "5" is taken.
template <typename R>
void fillPart(R& record, const nlohmann::json& dict, std::span<const Key<R>> keys) {
  for (const auto& k : keys) {
    const nlohmann::json& v = velk::jsonv::member(dict, k.key);
    // is_string has to be tested before get_ref, which throws on any other type.
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) continue;
    if (auto text = std::get_if<std::string R::*>(&k.slot)) {
      // get_if returns a pointer to the stored member pointer, hence two stars: the inner one
      // yields the member pointer and .* applies it to the record.
      record.**text = v.get<std::string>();
    } else if (auto number = std::get_if<std::int32_t R::*>(&k.slot)) {
      record.**number = velk::api::int32Of(v);
    }
  }
}

// The record is never null: a section with none of the known keys gives one with all its defaults.
template <typename R>
std::shared_ptr<R> partFrom(const nlohmann::json& dict, std::span<const Key<R>> keys) {
  auto record = std::make_shared<R>();
  fillPart(*record, dict, keys);
  return record;
}

// "key=value" pairs of the table's fields on one line.
template <typename R>
std::string describe(const char* name, const R& record, std::span<const Key<R>> keys) {
  // Produces text such as "name { a=1, b=x }". The closing " }" is always the last two characters,
  // which the hardware description relies on.
  std::string out = std::string(name) + " {";
  // The first field follows a plain space and later ones a comma, so no separator is left at the
  // end.
  const char* sep = " ";
  for (const auto& k : keys) {
    out += sep;
    out += k.key;
    out += "=";
    if (auto text = std::get_if<std::string R::*>(&k.slot)) {
      out += record.**text;
    } else if (auto number = std::get_if<std::int32_t R::*>(&k.slot)) {
      out += std::to_string(record.**number);
    }
    sep = ", ";
  }
  return out + " }";
}

using Hw = VELKRouterHardwareInfo;
const auto kHardware = velk::api::RecordTable<Hw>::fields();

using WanC = VELKRouterWANConfig;
const auto kWanConfig = velk::api::RecordTable<WanC>::fields();

using WanS = VELKRouterWANStatus;
const auto kWanStatus = velk::api::RecordTable<WanS>::fields();

using LanC = VELKRouterLANConfig;
const auto kLanConfig = velk::api::RecordTable<LanC>::fields();

using LanS = VELKRouterLANStatus;
const auto kLanStatus = velk::api::RecordTable<LanS>::fields();

using Dyn = VELKRouterDynamicInfo;
const auto kDynamic = velk::api::RecordTable<Dyn>::fields();

using Sta = VELKRouterStaticInfo;
const auto kStation = velk::api::RecordTable<Sta>::fields();

using Safe = VELKRouterSafeSwitch;
const auto kSafeSwitch = velk::api::RecordTable<Safe>::fields();

using Net = VELKRouterInternetStatus;
const auto kInternet = velk::api::RecordTable<Net>::fields();

// The Wi-Fi fields with their keys in the 2.4 GHz and the 5 GHz section.
struct BandKey {
  // An optional field keeps a value the router did not send apart from one it sent empty.
  std::optional<std::string> VELKRouterNgConfig::*field;
  const char* key2g;
  const char* key5g;
};
using Ng = VELKRouterNgConfig;
// Both keys are written out because the band mark is not always at the end: it stands before
// "_set" in the last two rows. The lookup is literal, so the spelling must match the reply
// exactly, "bandwith" included.
const BandKey kBand[] = {
    {&Ng::wifi_channel, "wifi_channel_2g", "wifi_channel_5g"},
    {&Ng::wifi_channel_healthy, "wifi_channel_quality_2g", "wifi_channel_quality_5g"},
    {&Ng::wifi_ssid, "wifi_ssid_2g", "wifi_ssid_5g"},
    {&Ng::wifi_ssid_hidden, "wifi_ssid_hidden_2g", "wifi_ssid_hidden_5g"},
    {&Ng::wifi_status, "wifi_status_2g", "wifi_status_5g"},
    {&Ng::wifi_strength, "wifi_strength_2g", "wifi_strength_5g"},
    {&Ng::wifi_psw, "wifi_pw_2g", "wifi_pw_5g"},
    {&Ng::wifi_channel_set, "wifi_channel_2g_set", "wifi_channel_5g_set"},
    {&Ng::wifi_bandwidth_set, "wifi_bandwith_2g_set", "wifi_bandwith_5g_set"},
};

// Unlike fillPart, this keeps an empty text: "wifi_ssid_2g": "" gives a field holding "", while a
// missing key or a value that is not a text leaves the field without a value.
std::shared_ptr<VELKRouterNgConfig> bandFrom(const nlohmann::json& dict, bool fiveG) {
  auto config = std::make_shared<VELKRouterNgConfig>();
  for (const auto& b : kBand) {
    const nlohmann::json& v = velk::jsonv::member(dict, fiveG ? b.key5g : b.key2g);
    if (v.is_string()) (*config).*b.field = v.get<std::string>();
  }
  return config;
}

// The band for logs, without its password.
std::string describeBand(const char* name, const VELKRouterNgConfig& c) {
  // "(null)" marks a field that was not received; an empty one prints as nothing.
  auto v = [](const std::optional<std::string>& o) { return o ? *o : std::string("(null)"); };
  return std::string(name) + " { ssid=" + v(c.wifi_ssid) + ", channel=" + v(c.wifi_channel) +
         ", status=" + v(c.wifi_status) + ", strength=" + v(c.wifi_strength) + " }";
}

// The section's object, or null when the reply has no such object.
const nlohmann::json* section(const nlohmann::json& payload, const char* key) {
  // The returned pointer does not own the object, so it may be used only while the payload is
  // alive.
  const nlohmann::json& v = velk::jsonv::member(payload, key);
  return v.is_object() ? &v : nullptr;
}

}  // namespace

// ---- part records ------------------------------------------------------------------

std::shared_ptr<VELKRouterHardwareInfo> VELKRouterHardwareInfo::initWithDictionary(const nlohmann::json& dict) {
  auto record = partFrom<Hw>(dict, kHardware);
  const nlohmann::json& antenna = velk::jsonv::member(dict, "antenna");
  // The antenna value is accepted as a JSON number, which the table's text-only rule would skip,
  // and is stored as text. An antenna sent as a text is not taken by this step.
  if (antenna.is_number()) record->antenna = velk::jsonv::text(antenna);
  return record;
}
std::string VELKRouterHardwareInfo::description() const {
  std::string out = describe<Hw>("hardware", *this, kHardware);
  // Inserts before the closing " }", turning "hardware { a=1 }" into "hardware { a=1, antenna=3
  // }".
  out.insert(out.size() - 2, ", antenna=" + antenna);
  return out;
}

std::shared_ptr<VELKRouterWANConfig> VELKRouterWANConfig::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<WanC>(dict, kWanConfig);
}
std::string VELKRouterWANConfig::description() const { return describe<WanC>("wan_config", *this, kWanConfig); }

std::shared_ptr<VELKRouterWANStatus> VELKRouterWANStatus::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<WanS>(dict, kWanStatus);
}
std::string VELKRouterWANStatus::description() const { return describe<WanS>("wan_status", *this, kWanStatus); }

std::shared_ptr<VELKRouterLANConfig> VELKRouterLANConfig::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<LanC>(dict, kLanConfig);
}
std::string VELKRouterLANConfig::description() const { return describe<LanC>("lan_config", *this, kLanConfig); }

std::shared_ptr<VELKRouterLANStatus> VELKRouterLANStatus::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<LanS>(dict, kLanStatus);
}
std::string VELKRouterLANStatus::description() const { return describe<LanS>("lan_status", *this, kLanStatus); }

std::shared_ptr<VELKRouterDynamicInfo> VELKRouterDynamicInfo::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<Dyn>(dict, kDynamic);
}
std::string VELKRouterDynamicInfo::description() const { return describe<Dyn>("dynamic_info", *this, kDynamic); }

std::shared_ptr<VELKRouterStaticInfo> VELKRouterStaticInfo::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<Sta>(dict, kStation);
}
std::string VELKRouterStaticInfo::description() const { return describe<Sta>("station_info", *this, kStation); }

std::shared_ptr<VELKRouterSafeSwitch> VELKRouterSafeSwitch::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<Safe>(dict, kSafeSwitch);
}
std::string VELKRouterSafeSwitch::description() const { return describe<Safe>("safe_switch", *this, kSafeSwitch); }

// Counts the switches that are exactly 0; any other value counts as on. With values 1, 0, 1, 1, 0,
// 1 the result is 2, and the range is 0 to 6. A switch missing from the reply counts by its
// default value.
std::int32_t VELKRouterSafeSwitch::safeSwitchOffCount() const {
  std::int32_t off = 0;
  for (std::int32_t sw : {stat_brute_attack_switch, stat_anti_stealer, stat_anti_dns_cheat, stat_urlcheck,
                          stat_heart_bleed_switch, stat_arp_attack_switch}) {
    if (sw == 0) ++off;
  }
  return off;
}

std::shared_ptr<VELKRouterInternetStatus> VELKRouterInternetStatus::initWithDictionary(const nlohmann::json& dict) {
  return partFrom<Net>(dict, kInternet);
}
std::string VELKRouterInternetStatus::description() const {
  return describe<Net>("internet_status", *this, kInternet);
}

// Adds the permit setting to the six switches, so the result runs from 0 to 7. Two switches off
// with need_permit 1 gives 2; the same switches with need_permit 0 gives 3.
std::int32_t VELKRouterStatus::unopenedSafeItemCount() const {
  std::int32_t count = safeSwitch ? safeSwitch->safeSwitchOffCount() : 0;
  // The two missing parts are treated differently: no safeSwitch adds nothing, but no staticInfo
  // counts as one unopened item. With both absent the result is 1.
  if (!staticInfo || staticInfo->need_permit == 0) ++count;
  return count;
}

std::string VELKRouterStatus::description() const {
  std::string out = "VELKRouterStatus\n";
  // A generic lambda, since each part is a different type; a null part leaves no line at all.
  auto line = [&](const auto& part) {
    if (part) out += "  " + part->description() + "\n";
  };
  line(hardwareInfo);
  line(wanConfig);
  line(wanStatus);
  line(lanConfig);
  line(lanStatus);
  // The bands go through describeBand rather than the lambda, so the text contains only the fields
  // chosen there.
  if (twoGConfig) out += "  " + describeBand("wifi_2gconfig", *twoGConfig) + "\n";
  line(dynamicInfo);
  line(staticInfo);
  if (fiveGConfig) out += "  " + describeBand("wifi_5gconfig", *fiveGConfig) + "\n";
  line(safeSwitch);
  line(internetStatus);
  return out;
}

// ---- command and parser ----------------------------------------------------------

VELKQueryRouterStatusCmd::VELKQueryRouterStatusCmd()
    : configDic{{"profile", "1"},      {"wifi_2gconfig", "1"}, {"wifi_5gconfig", "1"}, {"lan_config", "0"},
                {"lan_status", "1"},   {"wan_config", "0"},    {"wan_status", "0"},    {"dynamic_info", "1"},
                {"station_info", "1"}, {"safe_switch", "1"},   {"internet_status", "1"}} {}

// Any object gives a status, even an empty one, with every part null. Code that reads a part must
// therefore test it first, as unopenedSafeItemCount does.
std::shared_ptr<VELKRouterStatus> VELKRouterStatusParser::statusFrom(const nlohmann::json& payload) {
  if (!payload.is_object()) return nullptr;
  auto status = std::make_shared<VELKRouterStatus>();
  // Some section keys differ from the member they fill: "profile" becomes hardwareInfo and,
  // further down, "station_info" becomes staticInfo.
  if (auto s = section(payload, "profile")) status->hardwareInfo = VELKRouterHardwareInfo::initWithDictionary(*s);
  if (auto s = section(payload, "wan_config")) status->wanConfig = VELKRouterWANConfig::initWithDictionary(*s);
  if (auto s = section(payload, "wan_status")) status->wanStatus = VELKRouterWANStatus::initWithDictionary(*s);
  if (auto s = section(payload, "lan_config")) status->lanConfig = VELKRouterLANConfig::initWithDictionary(*s);
  if (auto s = section(payload, "lan_status")) status->lanStatus = VELKRouterLANStatus::initWithDictionary(*s);
  // The flag selects the key column of kBand, so it has to agree with the section: false reads the
  // "_2g" keys and true the "_5g" keys. With the wrong flag, none of the keys would match and the
  // fields would stay unset.
  if (auto s = section(payload, "wifi_2gconfig")) status->twoGConfig = bandFrom(*s, false);
  if (auto s = section(payload, "wifi_5gconfig")) status->fiveGConfig = bandFrom(*s, true);
  if (auto s = section(payload, "dynamic_info")) status->dynamicInfo = VELKRouterDynamicInfo::initWithDictionary(*s);
  if (auto s = section(payload, "station_info")) status->staticInfo = VELKRouterStaticInfo::initWithDictionary(*s);
  if (auto s = section(payload, "safe_switch")) status->safeSwitch = VELKRouterSafeSwitch::initWithDictionary(*s);
  if (auto s = section(payload, "internet_status")) {
    status->internetStatus = VELKRouterInternetStatus::initWithDictionary(*s);
  }
  return status;
}

VELKResult VELKRouterStatusParser::parseResult(const nlohmann::json& payload) {
  auto status = statusFrom(payload);
  // Turns the null status of a payload that is not an object into an empty result instead of a
  // result holding a null pointer.
  if (!status) return {};
  return status;
}
