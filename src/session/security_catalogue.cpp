/*
 * Turns the bundled catalogue of security switches into objects whose states can be changed. One
 * process-wide holder reads the property list; each switch set then builds its own categories,
 * items and sub-items from it, so changing a state affects neither the holder nor another set.
 * Values of the wrong type become empty text, an empty list or zero instead of failing. Lookups go
 * by name, and the counts are computed from the items' current states.
 */
#include "session/security_catalogue.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/file_manager.h"
#include "platform/plist.h"

namespace velk::security {

std::int32_t int32Of(const nlohmann::json& v) {
  std::int64_t n = 0;
  if (v.is_number_integer()) {
    n = v.get<std::int64_t>();
  } else if (v.is_number_unsigned()) {
    n = std::numeric_limits<std::int64_t>::max();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // Both bounds lie inside the 64-bit range, so the cast is defined. The fraction is cut off,
    // 2.9 giving 2, and NaN fails both tests and gives 0.
    n = d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  } else if (v.is_boolean()) {
    n = v.get<bool>() ? 1 : 0;
  } else if (v.is_string()) {
    std::string_view sv = v.get_ref<const std::string&>();
    while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t' || sv.front() == '\n')) sv.remove_prefix(1);
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
    // Parsing stops at the first character that is not a digit: "12abc" gives 12. Text without a
    // number, or a number beyond 64 bits, gives 0.
    if (std::from_chars(sv.data(), sv.data() + sv.size(), n).ec != std::errc()) n = 0;
  }
  // Values beyond 32 bits stop at the nearest limit instead of wrapping, so the text "3000000000"
  // becomes 2147483647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

namespace {

std::string catalogueText(const nlohmann::json& dic, const char* key) {
  if (!dic.is_object()) return {};
  auto it = dic.find(key);
  return it != dic.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const nlohmann::json& catalogueList(const nlohmann::json& dic, const char* key) {
  // Static because the function returns a reference, which must stay valid when there is no list
  // to point to. Otherwise the reference points into dic and lives only as long as dic does.
  static const nlohmann::json kEmpty = nlohmann::json::array();
  if (!dic.is_object()) return kEmpty;
  auto it = dic.find(key);
  return it != dic.end() && it->is_array() ? *it : kEmpty;
}

std::int32_t catalogueNumber(const nlohmann::json& dic, const char* key) {
  if (!dic.is_object()) return 0;
  auto it = dic.find(key);
  return it == dic.end() ? 0 : int32Of(*it);
}

}  // namespace
}  // namespace velk::security

using velk::security::catalogueList;
using velk::security::catalogueNumber;
using velk::security::catalogueText;

VELKSecurityInfoConfig& VELKSecurityInfoConfig::shareInstance() {
  // Never deleted, so it can still be used while other static objects are being destroyed at exit.
  static VELKSecurityInfoConfig* config = new VELKSecurityInfoConfig();  // lives as long as the process
  return *config;
}

VELKSecurityInfoConfig::VELKSecurityInfoConfig() { foreceLoadConfig(); }

void VELKSecurityInfoConfig::foreceLoadConfig() {
  // Cleared first, so a missing file or one whose top level is not an array leaves no content
  // rather than the old one. Switch sets built earlier keep their own objects.
  content.reset();
  auto path = VELKFileManager::shareInstance().getFilePathInMainBundle(velk::security::kCatalogueFile);
  if (!path) return;
  auto read = velk::plist::readFile(*path);
  if (read && read->is_array()) content = std::move(*read);
}

void VELKSecuritySubItem::initWithDic(const nlohmann::json& dic) {
  name = catalogueText(dic, "item_content_desc");
  state = catalogueNumber(dic, "item_content_state");
}

void VELKSecurityItem::initWithDic(const nlohmann::json& dic) {
  name = catalogueText(dic, "item_name");
  desc = catalogueText(dic, "item_desc");
  state = catalogueNumber(dic, "item_state");
  onIcon = catalogueText(dic, "item_name_on_icon");
  offIcon = catalogueText(dic, "item_name_off_icon");
  // A missing list arrives as an empty array, so sub-items from an earlier call are still cleared.
  createSubItems(catalogueList(dic, "item_content_list"));
}

void VELKSecurityItem::createSubItems(const nlohmann::json& list) {
  subItems.clear();
  for (const auto& d : list) subItems.push_back(std::make_shared<VELKSecuritySubItem>(d));
}

void VELKSecurityItem::setAllSubItemsValue(std::int32_t value) {
  // Changes the sub-items only; the item's own state stays as it was.
  for (auto& s : subItems) s->state = value;
}

void VELKSecurityCategory::initWithDic(const nlohmann::json& dic) {
  name = catalogueText(dic, "category_name");
  icon = catalogueText(dic, "category_icon");
  offIcon = catalogueText(dic, "category_off_icon");
  action = catalogueText(dic, "category_action");
  createItems(catalogueList(dic, "category"));
}

void VELKSecurityCategory::createItems(const nlohmann::json& list) {
  items.clear();
  for (const auto& d : list) items.push_back(std::make_shared<VELKSecurityItem>(d));
}

std::shared_ptr<VELKSecurityItem> VELKSecurityCategory::getItemByName(const std::string& itemName) const {
  // Names need not be unique: the first match in catalogue order is returned, and null when there
  // is none.
  for (const auto& i : items)
    if (i->name == itemName) return i;
  return nullptr;
}

bool VELKSecurityCategory::areNotAllOnProtection() const {
  // Only a state of exactly 0 counts as off here, and a category without items answers false.
  return std::any_of(items.begin(), items.end(), [](const auto& i) { return i->state == 0; });
}

void VELKSecuritySwitchInfo::loadSafetyConfig() {
  // Cleared before the catalogue is checked, so without one the set ends up empty. Reloading makes
  // new objects and discards states changed in the old ones.
  switchCategories.clear();
  const auto& config = VELKSecurityInfoConfig::shareInstance().getSecurityConfiguration();
  if (!config) return;
  for (const auto& d : *config) switchCategories.push_back(std::make_shared<VELKSecurityCategory>(d));
}

std::shared_ptr<VELKSecurityCategory> VELKSecuritySwitchInfo::getCategoryByName(const std::string& categoryName) const {
  for (const auto& c : switchCategories)
    if (c->name == categoryName) return c;
  return nullptr;
}

std::shared_ptr<VELKSecurityItem> VELKSecuritySwitchInfo::getItemByName(const std::string& itemName) const {
  // Searches category by category, so an item name used in two categories yields the one in the
  // earlier category.
  for (const auto& c : switchCategories)
    if (auto item = c->getItemByName(itemName)) return item;
  return nullptr;
}

std::int32_t VELKSecuritySwitchInfo::getProtectionOnItemCount() {
  // Both counters are recomputed on each call, so allItemsCount is current only after this method
  // has run. States 1, 0 and 2 give a total of 3 and a result of 2; a negative state counts
  // towards the total only.
  allItemsCount = 0;
  protectionOnItemsCount = 0;
  std::int32_t on = 0;
  for (const auto& c : switchCategories) {
    for (const auto& i : c->items) {
      ++allItemsCount;
      if (i->state > 0) ++on;
    }
  }
  protectionOnItemsCount = on;
  return protectionOnItemsCount;
}
