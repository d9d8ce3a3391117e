/*
 * Writes a display name and a brand or platform number into a device record, using an ordered
 * table of identifiers. Building the table filters the file's entries and prepares matchers that
 * point back to them by index; each lookup returns a copy of the first entry that matches. Naming
 * stops at a usable alias or label; otherwise it picks a name from the identification texts or the
 * host name and passes it through the platform lookup, which may replace both name and number.
 * Because the record is both input and output, what an earlier call left in realDeviceName and
 * band_id affects the next one.
 */
#include "devices/device_util.h"

#include <algorithm>
#include <cctype>

#include "core/file_manager.h"
#include "core/json_value.h"
#include "platform/plist.h"

namespace {

using Json = nlohmann::json;
using Text = VELKWebOrbDeviceInfo::Text;

bool filled(const Text& t) { return t && !t->empty(); }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// An entry's value as text (a number in the file is read as its decimal text).
std::string field(const Json& entry, const char* key) {
  // A missing key, a non-object entry and a value of another type all come back as empty text, so
  // callers need only one test for "not usable".
  if (!entry.is_object()) return {};
  auto it = entry.find(key);
  if (it == entry.end()) return {};
  if (it->is_string() || it->is_number()) return velk::jsonv::text(*it);
  return {};
}

// Non-object elements are dropped here, so positions in the result can differ from those in the
// file; the matchers index this filtered array.
Json entriesOf(const Json& root, const char* key) {
  Json out = Json::array();
  if (!root.is_object()) return out;
  auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    if (e.is_object()) out.push_back(e);
  }
  return out;
}

// Only the first argument is folded, so the second must be given in lower case.
bool equalsIgnoringCase(const std::string& a, const char* b) { return lower(a) == b; }

}  // namespace

// ---- the table ----------------------------------------------------------------------

VELKDeviceBandMatchConfig::VELKDeviceBandMatchConfig(const Json& root)
    : bands_(entriesOf(root, "band_match")), plats_(entriesOf(root, "plat_match")) {
  // Identifiers are stored as written while lookups lower only the searched text, so the table has
  // to spell them in lower case to match.
  for (std::size_t i = 0; i < bands_.size(); ++i)
    // An entry without its identifier would match every text.
    if (auto id = field(bands_[i], "band_identifier"); !id.empty()) bandMatchers_.push_back({std::move(id), false, i});
  for (std::size_t i = 0; i < plats_.size(); ++i)
    if (auto id = field(plats_[i], "plat_identifier"); !id.empty())
      platMatchers_.push_back({std::move(id), field(plats_[i], "plat_match_condition") == "==", i});
}

VELKDeviceBandMatchConfig VELKDeviceBandMatchConfig::fromFile(const std::filesystem::path& file) {
  auto root = velk::plist::readFile(file);
  return VELKDeviceBandMatchConfig(root ? *root : Json());
}

const VELKDeviceBandMatchConfig& VELKDeviceBandMatchConfig::shareInstance() {
  // Built once and never destroyed, so references stay valid until the process ends; a file that
  // was missing on first use is not looked for again.
  static const VELKDeviceBandMatchConfig* table = [] {
    auto path = VELKFileManager::shareInstance().getFilePathInMainBundle("device_band_match.plist");
    return new VELKDeviceBandMatchConfig(path ? fromFile(*path) : VELKDeviceBandMatchConfig(Json()));
  }();
  return *table;
}

// Table order decides between overlapping identifiers: for "Redmi Note", an entry "mi" listed
// before "redmi" wins.
std::optional<Json> VELKDeviceBandMatchConfig::translateBrand(const std::string& text) const {
  const std::string l = lower(text);
  for (const auto& m : bandMatchers_)
    if (l.find(m.id) != std::string::npos) return bands_[m.entry];
  return std::nullopt;
}

std::optional<Json> VELKDeviceBandMatchConfig::translatePlatName(const std::optional<std::string>& text) const {
  if (!text) return std::nullopt;
  const std::string l = lower(*text);
  for (const auto& m : platMatchers_)
    if (m.exact ? l == m.id : l.find(m.id) != std::string::npos) return plats_[m.entry];
  return std::nullopt;
}

// ---- naming -------------------------------------------------------------------------

void VELKDeviceUtil::translateBrand(const std::string& brand, VELKWebOrbDeviceInfo& d, const Table& table) {
  d.realDeviceName = brand;
  auto entry = table.translateBrand(brand);
  if (!entry) {
    // Clears a number left from before, so an unknown brand cannot keep it; the empty text counts
    // as unset for filled() and lets later fallbacks apply.
    d.band_id = std::string();
    return;
  }
  const std::string name = field(*entry, "band_name");
  if (!name.empty()) d.realDeviceName = name;
  d.band_id = field(*entry, "band_number");
}

void VELKDeviceUtil::translatePlatName(const std::optional<std::string>& name, VELKWebOrbDeviceInfo& d,
                                       const Table& table) {
  auto entry = table.translatePlatName(name);
  // A PC whose name matches nothing is looked up again as "pc", so its own name can give way to
  // that entry's plat_name.
  if (!entry && d.isPC) entry = table.translatePlatName(std::string("pc"));
  if (!entry) return;
  const std::string plat = field(*entry, "plat_name");
  if (!plat.empty()) d.realDeviceName = plat;
  // Blank table fields leave the record alone, unlike in translateBrand: brand number "5" survives
  // a platform entry without a number, but becomes "9" if the entry says "9".
  const std::string number = field(*entry, "plat_number");
  if (!number.empty()) d.band_id = number;
}

void VELKDeviceUtil::complexCloudQueryDevice(VELKWebOrbDeviceInfo& d, const Table& table) {
  if (filled(d.cloudQuery_ProductName)) {
    d.realDeviceName = d.cloudQuery_ProductName;
  } else if (filled(d.cloudQuery_Model)) {
    d.realDeviceName = d.cloudQuery_Model;
  } else if (filled(d.cloudQuery_Brand)) {
    // An Apple brand with a host name skips the brand table, leaving the number to the platform
    // lookup below.
    if (equalsIgnoringCase(*d.cloudQuery_Brand, "apple") && filled(d.name)) {
      d.realDeviceName = d.name;
    } else {
      translateBrand(*d.cloudQuery_Brand, d, table);
    }
  } else if (filled(d.name)) {
    d.realDeviceName = d.name;
  } else {
    d.realDeviceName = d.isPC ? (d.isAdmin ? "我的电脑" : "家里的电脑") : (d.isAdmin ? "我的手机" : "家里的手机");
    d.band_id = d.isPC ? "36" : "1";
  }
  // Runs after every branch, so even the fallback texts and their numbers can be replaced by a
  // table match.
  translatePlatName(d.realDeviceName, d, table);
  if (!filled(d.band_id)) d.band_id = "1";
}

void VELKDeviceUtil::complexDeviceNameDefination(VELKWebOrbDeviceInfo& d, const Table& table) {
  // The alias and label exits leave band_id untouched; a caller that needs the number has to call
  // brandIDByDevice as well.
  if (filled(d.alias)) {
    d.realDeviceName = d.alias;
    return;
  }
  if (filled(d.device_label) && d.device_label->find('-') != std::string::npos) {
    d.realDeviceName = d.device_label;
    return;
  }
  complexCloudQueryDevice(d, table);
}

// May overwrite realDeviceName with the brand or host name, so a name chosen earlier must be read
// before this call. With no brand text, a band_id already present is returned unchanged.
std::string VELKDeviceUtil::brandIDByDevice(VELKWebOrbDeviceInfo& d, const Table& table) {
  if (filled(d.cloudQuery_Brand)) {
    if (equalsIgnoringCase(*d.cloudQuery_Brand, "apple") && filled(d.name)) {
      d.realDeviceName = d.name;
    } else {
      translateBrand(*d.cloudQuery_Brand, d, table);
    }
  }
  if (!filled(d.band_id)) translatePlatName(d.realDeviceName, d, table);
  return d.band_id.value_or(std::string());
}

std::optional<std::string> VELKDeviceUtil::translateBrand(const std::string& brand, const Table& table) {
  auto entry = table.translateBrand(brand);
  if (!entry) return std::nullopt;
  std::string name = field(*entry, "band_name");
  // A matched entry without a display name counts as no match, so a returned text is never empty.
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> VELKDeviceUtil::translatePlatName(const std::string& name, const Table& table) {
  auto entry = table.translatePlatName(name);
  if (!entry) return std::nullopt;
  std::string plat = field(*entry, "plat_name");
  if (plat.empty()) return std::nullopt;
  return plat;
}
