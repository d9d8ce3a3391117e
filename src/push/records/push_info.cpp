/*
 * Turns the loosely typed JSON of one router event into a typed record. text and integer convert
 * single values, and the lookup helpers below them give null for a missing key, so the
 * constructors read fields without checks of their own. The event constructors hand the whole
 * dictionary to their base, which reads the top level, and then take their own fields from the
 * nested data. The factory at the end picks the class by the event code.
 */
#include "push/records/push_info.h"

#include <charconv>
#include <cmath>

#include "platform/strings.h"

namespace velk::push_values {

std::string text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A whole number that came as a float loses its fraction: 12.0 gives "12", while 12.5 goes
    // through dump. The bound keeps the cast within the range where a double holds whole numbers
    // exactly.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return std::to_string(static_cast<std::int64_t>(d));
    return v.dump();
  }
  return {};
}

std::int64_t integer(const nlohmann::json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The range is tested before the cast because converting a double beyond int64 is undefined;
    // NaN fails both comparisons and gives 0. The fraction is cut toward zero, so -12.7 becomes
    // -12.
    return d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  }
  if (!v.is_string()) return 0;
  std::string_view s = v.get_ref<const std::string&>();
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::int64_t out = 0;
  // from_chars accepts no leading plus, which is why the sign was taken off above. Parsing stops
  // at the first non-digit, so "-12abc" gives -12. Empty text, a leading space or a number too
  // large for 64 bits gives 0.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc()) return 0;
  return negative ? -out : out;
}

}  // namespace velk::push_values

namespace {

using velk::push_values::integer;
using velk::push_values::text;

// The shared null lets lookups be chained: without data, the second lookup searches a null and
// gets null again. The result refers into obj, so obj must outlive its use.
const nlohmann::json& at(const nlohmann::json& obj, const char* key) {
  static const nlohmann::json none;
  if (!obj.is_object()) return none;
  auto it = obj.find(key);
  return it == obj.end() ? none : *it;
}

const nlohmann::json& dataOf(const nlohmann::json& zavo) { return at(zavo, "data"); }

std::string dataText(const nlohmann::json& zavo, const char* key) { return text(at(dataOf(zavo), key)); }

// A value out of range becomes 0 and is not clamped: 3000000000 is stored as 0.
std::int32_t int32Of(std::int64_t v) {
  return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<std::int32_t>(v);
}

// A value kept as it came, when it is of a kind the reader takes.
nlohmann::json keptValue(const nlohmann::json& v) { return v.is_string() || v.is_number() ? v : nlohmann::json(); }

// Gives the code a record keeps. A code added to the factory needs a case here and in desc as
// well, or its record carries type 0 and an empty description.
std::int32_t storedType(std::int64_t code) {
  switch (code) {
    case 1: case 2: case 3: case 4: case 15: case 16: case 17: case 101: return static_cast<std::int32_t>(code);
    case 5: case 6: return 5;
    default: return 0;
  }
}

}  // namespace

VELKPushInfo::VELKPushInfo(const nlohmann::json& zavo) : type(storedType(integer(at(zavo, "type")))) {}

std::string VELKPushInfo::desc() const {
  const char* key = nullptr;
  switch (type) {
    case 1: key = "push-new device join"; break;
    case 2: key = "push-device off"; break;
    case 3: key = "push-ssid changed"; break;
    case 4: key = "tesk request"; break;
    case 5: key = "attack block"; break;
    case 15: key = "push-family watch"; break;
    case 16: key = "push-child protection"; break;
    case 17: key = "push-usb warning"; break;
    case 101: key = "push-new app version"; break;
    default: return {};
  }
  return velk::localizedString(key);
}

// These come from the top level, beside data, so this ssid and the one inside data are separate
// values and may differ.
VELKRouterPushInfo::VELKRouterPushInfo(const nlohmann::json& zavo)
    : VELKPushInfo(zavo), router_id(text(at(zavo, "rid"))), mac(text(at(zavo, "mac"))), ssid(text(at(zavo, "ssid"))) {}

VELKNewDevicePushInfo::VELKNewDevicePushInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  end_mac = dataText(z, "endmac");
  device_name = dataText(z, "name");
  device_ssid = dataText(z, "ssid");
  device_time = dataText(z, "time");
}

VELKDeviceOffPushInfo::VELKDeviceOffPushInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  end_mac = dataText(z, "endmac");
}

VELKSSIDChangePushInfo::VELKSSIDChangePushInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  end_mac = dataText(z, "endmac");
  ssid_new = dataText(z, "new_ssid");
}

VELKTeskRequestInfo::VELKTeskRequestInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  touch_time = keptValue(at(dataOf(z), "touch_time"));
  left_time = keptValue(at(dataOf(z), "left_time"));
  end_mac = dataText(z, "endmac");
  end_ssid = dataText(z, "ssid");
}

VELKAttackBlockInfo::VELKAttackBlockInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  attackBlockCount = int32Of(integer(at(dataOf(z), "total")));
  // This event has the device under mac, where the other records with an end_mac read endmac. The
  // inherited mac comes from the top level and stays untouched.
  end_mac = dataText(z, "mac");
  end_name = dataText(z, "name");
  end_ssid = dataText(z, "ssid");
  end_time = dataText(z, "time");
}

VELKFamilyWatchInfo::VELKFamilyWatchInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  end_mac = dataText(z, "endmac");
  name = dataText(z, "name");
  alias = dataText(z, "alias");
  dev_label = dataText(z, "dev_label");
  action_type = integer(at(dataOf(z), "action_type"));
  time = dataText(z, "time");
  end_ssid = dataText(z, "ssid");
}

VELKChildProtectionInfo::VELKChildProtectionInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  end_mac = dataText(z, "endmac");
  name = dataText(z, "name");
  alias = dataText(z, "alias");
  dev_label = dataText(z, "dev_label");
  access_time = dataText(z, "access_time");
  url_type = integer(at(dataOf(z), "url_type"));
  url = dataText(z, "url");
  end_ssid = dataText(z, "ssid");
}

VELKUSBWarningInfo::VELKUSBWarningInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  end_mac = dataText(z, "endmac");
  end_ssid = dataText(z, "ssid");
}

VELKAppUpdatePushInfo::VELKAppUpdatePushInfo(const nlohmann::json& z) : VELKPushInfo(z) {
  versionCode = int32Of(integer(at(dataOf(z), "version_code")));
}

VELKRomUpdatePushInfo::VELKRomUpdatePushInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  version = dataText(z, "version");
}

VELKRomUpdateResultPushInfo::VELKRomUpdateResultPushInfo(const nlohmann::json& z) : VELKRouterPushInfo(z) {
  // The text is chosen and localised while the record is built, so the record holds finished
  // wording and not the error code.
  result = velk::localizedString(integer(at(dataOf(z), "errcode")) != 0 ? "fail to update rom" : "ok to update rom");
}

VELKPushInfoRef VELKPushInfoFactory::createPushInfoByType(const nlohmann::json& zavo) {
  if (!zavo.is_object()) return nullptr;
  // The switch works on the full 64-bit code, so 4294967297 is not cut down to 1 but gives no
  // record. Codes 5 and 6 share a class whose base constructor stores both as 5.
  switch (integer(at(zavo, "type"))) {
    case 1: return std::make_shared<VELKNewDevicePushInfo>(zavo);
    case 2: return std::make_shared<VELKDeviceOffPushInfo>(zavo);
    case 3: return std::make_shared<VELKSSIDChangePushInfo>(zavo);
    case 4: return std::make_shared<VELKTeskRequestInfo>(zavo);
    case 5: case 6: return std::make_shared<VELKAttackBlockInfo>(zavo);
    case 15: return std::make_shared<VELKFamilyWatchInfo>(zavo);
    case 16: return std::make_shared<VELKChildProtectionInfo>(zavo);
    case 17: return std::make_shared<VELKUSBWarningInfo>(zavo);
    case 101: return std::make_shared<VELKAppUpdatePushInfo>(zavo);
    default: return nullptr;
  }
}
