/*
 * Prepares guest and weekly report data for display. Touch-to-connect devices become guest
 * entries, and guest names come from identification results through VELKDeviceUtil. For a report,
 * nameReportDevices first writes names and numbers into its devices, weeklyReportViewData then
 * reads them into a JSON object, and setViewDataScript wraps that object in a script call;
 * building the view data earlier would miss the names. A separate check compares the origin of an
 * address with that of the report page. The functions share no state: results travel in return
 * values or in the report passed in.
 */
#include "devices/guest_report_rules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "api/device_commands.h"
#include "core/common_utility.h"
#include "core/string_additions.h"
#include "devices/device_util.h"

namespace velk::devices {

namespace {

using Json = nlohmann::json;

// Argument order is the order of preference; the pointers must be non-null and are only read
// during the call.
std::string firstNonEmpty(std::initializer_list<const std::string*> texts) {
  for (const auto* t : texts)
    if (!t->empty()) return *t;
  return {};
}

std::string lowered(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value read as a 64-bit integer: numbers truncated, texts by their
// leading integer (as the platform's longLongValue).
long long integerOf(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return 0;
    // Clamped before the cast, because converting a double outside the 64-bit range is undefined.
    // The limits lie slightly inside the range, so 9.21e18 already yields the maximum.
    if (d >= 9.2e18) return std::numeric_limits<long long>::max();
    if (d <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_string()) return 0;
  const std::string& s = v.get_ref<const std::string&>();
  // Reading stops at the first non-digit: " -12.7x" gives -12, and text without leading digits
  // gives 0.
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long out = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    const int digit = s[i] - '0';
    // Tested before multiplying, so the sum never overflows. With out at 922337203685477580, a
    // digit 7 still fits and reaches the maximum exactly, while an 8 returns the limit.
    if (out > (std::numeric_limits<long long>::max() - digit) / 10) return negative ? std::numeric_limits<long long>::min()
                                                                                    : std::numeric_limits<long long>::max();
    out = out * 10 + digit;
  }
  return negative ? -out : out;
}

// The value read as a floating point number (texts by their leading number).
double floatOf(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_string()) return 0;
  const std::string& s = v.get_ref<const std::string&>();
  char* end = nullptr;
  // Text without a leading number parses as 0; "inf", "nan" and overflowing text such as "1e999"
  // are turned into 0 as well.
  const double d = std::strtod(s.c_str(), &end);
  return std::isfinite(d) ? d : 0;
}

std::string printed(const char* format, double value) {
  // The longest finite double under "%f" takes 317 characters, so it fits. The format must consume
  // exactly one double.
  char buf[512];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// {"deviceId", "deviceName"} of each device of the report whose guest flag is as asked.
Json deviceEntries(const VELKWeeklyReportInfo& report, bool guests) {
  Json out = Json::array();
  for (const auto& d : report.deviceList) {
    if (!d) continue;
    const bool isGuest = velk::intValue(d->guest) != 0;
    if (isGuest != guests) continue;
    // deviceId carries the brand or platform number, not an identity, so several devices may share
    // one.
    out.push_back({{"deviceId", d->band_Id}, {"deviceName", d->realName}});
  }
  return out;
}

struct Origin {
  std::string scheme, host, port;
};

// The scheme, host and port of an absolute http(s) address; none for anything else.
std::optional<Origin> originOf(const std::string& url) {
  const auto sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  Origin o;
  // Scheme and host are case-insensitive in addresses, so both are lowered before they are
  // compared.
  o.scheme = lowered(url.substr(0, sep));
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  std::string rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  // With an '@' the authority starts with user information instead of the host; such addresses are
  // refused rather than split.
  if (authority.find('@') != std::string::npos || authority.empty()) return std::nullopt;
  // A bracketed IPv6 host contains colons itself, so the port is sought only after the closing
  // bracket, and anything else found there is refused.
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    o.host = lowered(authority.substr(0, close + 1));
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      o.port = after.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    o.host = lowered(authority.substr(0, colon));
    if (colon != std::string::npos) o.port = authority.substr(colon + 1);
  }
  for (char c : o.port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // Filling in the default makes an https address without a port equal to one ending in ":443".
  // Ports are compared as text, so "0443" would differ.
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : "80";
  if (o.host.empty()) return std::nullopt;
  return o;
}

}  // namespace

// ---- touch-to-connect ----

std::vector<std::shared_ptr<VELKCGIVisitorDevice>> touchLinkGuests(
    const std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>>& devices) {
  std::vector<std::shared_ptr<VELKCGIVisitorDevice>> out;
  out.reserve(10);
  for (const auto& d : devices) {
    // Null entries and those in other modes are left out, so the result can be shorter than the
    // input.
    if (!d || d->mode != 2) continue;
    auto guest = std::make_shared<VELKCGIVisitorDevice>();
    guest->mac = d->mac;
    guest->host_name = firstNonEmpty({&d->dev_alias, &d->dev_label, &d->dev_name});
    if (guest->host_name.empty()) guest->host_name = d->hostname;
    out.push_back(std::move(guest));
  }
  return out;
}

std::string touchLinkGuestName(const std::string& productName, const std::string& model, const std::string& current) {
  std::string name = firstNonEmpty({&productName, &model, &current});
  // The fallback also goes through the platform table, so the result is either a table name or
  // this text, never empty.
  if (name.empty()) name = "家里的手机";
  if (auto plat = VELKDeviceUtil::translatePlatName(name); plat && !plat->empty()) name = *plat;
  return name;
}

std::string guestHostName(const std::string& hostName, const CloudDeviceInfo* identified) {
  VELKWebOrbDeviceInfo host;
  if (!hostName.empty()) host.name = hostName;
  if (identified) {
    // Absent results become empty texts, which the naming code treats like unset ones; a product
    // name that is missing therefore falls through to the model, then the brand.
    host.cloudQuery_ProductName = identified->product_name.value_or("");
    host.cloudQuery_Model = identified->model.value_or("");
    host.cloudQuery_Brand = identified->brand.value_or("");
  }
  VELKDeviceUtil::complexDeviceNameDefination(host);
  return host.realDeviceName.value_or("");
}

std::string namelessGuestName(const CloudDeviceInfo* identified) { return guestHostName("", identified); }

std::string friendsCountText(std::size_t count) { return std::to_string(count) + "位朋友"; }

// ---- weekly report ----

bool textTruth(const std::string& text) {
  // Blanks, one sign and leading zeros are skipped before one character decides: " +007" is true
  // through its 7, while "000", "-0" and "no" are false.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

void nameReportDevices(VELKWeeklyReportInfo& report, const std::vector<CloudDeviceInfoRef>& results) {
  // One result may name several devices, and a later result for the same MAC overwrites an earlier
  // one. Devices without a result keep the names and numbers they had.
  for (const auto& r : results) {
    if (!r || !r->mac) continue;
    for (const auto& d : report.deviceList) {
      if (!d || !VELKCommonUtility::compareMac(*r->mac, d->mac)) continue;
      d->cloudQuery_ProductName = r->product_name.value_or("");
      d->cloudQuery_Model = r->model.value_or("");
      d->cloudQuery_Brand = r->brand.value_or("");
      const bool wireless = textTruth(d->wireless);
      // The alias is deliberately not copied: it would end the naming before the identification
      // branch sets a number. It takes precedence further down instead.
      VELKWebOrbDeviceInfo scratch;
      scratch.cloudQuery_ProductName = d->cloudQuery_ProductName;
      scratch.cloudQuery_Model = d->cloudQuery_Model;
      scratch.cloudQuery_Brand = d->cloudQuery_Brand;
      scratch.name = d->name;
      scratch.isPC = !wireless;
      VELKDeviceUtil::complexDeviceNameDefination(scratch);
      // Must come before brandIDByDevice, which can overwrite scratch.realDeviceName: product "X1"
      // of brand "Acme" is named "X1" here, but scratch holds the brand name afterwards.
      d->realName = !d->alias.empty() ? d->alias : scratch.realDeviceName.value_or("");
      d->band_Id = VELKDeviceUtil::brandIDByDevice(scratch);
      // Still empty when the brand is unknown to the table and the platform lookup supplies no
      // number either.
      if (d->band_Id.empty()) d->band_Id = wireless ? "1" : "36";
      if (d->realName.empty()) d->realName = wireless ? "家里的手机" : "家里的电脑";
    }
  }
}

bool reportHasData(const VELKWeeklyReportInfo* report) {
  // Either figure is enough, and a zero counts as data; only null means absent.
  return report && !(report->maxSpeed.is_null() && report->duration.is_null());
}

nlohmann::json weeklyReportViewData(const VELKWeeklyReportInfo& report, const std::string& avatarUrl,
                                    const std::string& userName) {
  Json data = Json::object();
  data["userInfo"] = {{"avatarUrl", avatarUrl}, {"userName", userName}};
  // Figures that are null leave their keys out of the object instead of sending null or zero to
  // the page.
  if (!report.maxDevices.is_null()) {
    data["maxDevicesCount"] = report.maxDevices;
    data["deviceCount"] = report.maxDevices;
  }
  if (!report.score.is_null()) data["score"] = report.score;
  if (!report.protect.is_null()) data["protectionAmount"] = std::to_string(static_cast<int>(integerOf(report.protect)));
  // Passes through float precision and prints six decimals: 12.5 becomes "12.500000", and 16777217
  // becomes "16777216.000000".
  if (!report.maxSpeed.is_null()) data["maxSpeed"] = printed("%f", static_cast<float>(floatOf(report.maxSpeed)));
  if (!report.duration.is_null()) data["runningTime"] = std::to_string(integerOf(report.duration));
  if (!report.totalTraffic.is_null()) data["routerTraffic"] = std::to_string(integerOf(report.totalTraffic));
  if (report.insertTime && !report.insertTime->empty()) data["insertTime"] = *report.insertTime;
  data["beatUsersCount"] = printed("%f", report.rate);
  data["otakus"] = deviceEntries(report, false);
  data["guests"] = deviceEntries(report, true);
  return data;
}

std::string setViewDataScript(const nlohmann::json& data) {
  // Non-ASCII text stays unescaped, which is why the loop below is needed. The replace handler
  // substitutes invalid UTF-8, where the default one would throw.
  std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
  // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line of script outside strings' JSON rules.
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      safe += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Together with the loop's own increment this passes all three bytes. In JSON the pair can
      // occur only inside strings, so the escape keeps the value unchanged.
      i += 2;
      continue;
    }
    safe += text[i];
  }
  return "setViewData(" + safe + ")";
}

bool isReportWebAddress(const std::string& url, const std::string& reportPage) {
  const auto a = originOf(url);
  const auto b = originOf(reportPage);
  // Paths and queries are ignored. If either address cannot be parsed the answer is false, so an
  // unusable reportPage matches nothing.
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

}  // namespace velk::devices
