// The router protections the security centre knows: three categories of two
// items each, read once from the shipped catalogue
// "velk_security_support_feature.plist" (a root array of category
// dictionaries, in display order). Every router record builds its own live
// copy (VELKSecuritySwitchInfo) whose item states the security reading, the
// one-step recovery and the switches screen change; states never pass from one
// router to another and are not stored.
//
// An item's state is 0 (off) or 1 (on); a router may answer other integers,
// and each reader applies its own test: counted as on when above 0, left alone
// by the recovery when not 0, its switch shown on when not 0.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::security {

inline constexpr const char* kCatalogueFile = "velk_security_support_feature.plist";

// Category and item names the system compares against.
inline constexpr const char* kHomeCategory = "Home security protection";
inline constexpr const char* kRouterCategory = "Router security protection";
inline constexpr const char* kWiFiCategory = "WiFi security protection";
inline constexpr const char* kPhoneNetworkItem = "phone network protection";
inline constexpr const char* kShoppingItem = "network shopping protection";
inline constexpr const char* kArpItem = "anti-arp protection";
inline constexpr const char* kDnsItem = "dns protection";
inline constexpr const char* kWiFiPasswordItem = "WiFi password protection";
inline constexpr const char* kNetPermitItem = "net permit protection";

// The integer of a catalogue or reply value: a number, or the leading optional
// sign and digits of a text; 0 for anything else; kept within 32 bits.
std::int32_t int32Of(const nlohmann::json& v);

}  // namespace velk::security

// The catalogue loader, one per process: the file is read once.
class VELKSecurityInfoConfig {
 public:
  static VELKSecurityInfoConfig& shareInstance();
  // Reads the file into content (nothing when it is missing, unreadable or
  // not an array).
  void foreceLoadConfig();
  const std::optional<nlohmann::json>& getSecurityConfiguration() const { return content; }

  std::optional<nlohmann::json> content;

  // For tests: the catalogue as given (nothing: no catalogue).
  void setContentForTesting(std::optional<nlohmann::json> c) { content = std::move(c); }

 private:
  VELKSecurityInfoConfig();
};

class VELKSecuritySubItem {
 public:
  VELKSecuritySubItem() = default;
  explicit VELKSecuritySubItem(const nlohmann::json& dic) { initWithDic(dic); }
  void initWithDic(const nlohmann::json& dic);

  std::string name;
  std::int32_t state = 0;
};

class VELKSecurityItem {
 public:
  VELKSecurityItem() = default;
  explicit VELKSecurityItem(const nlohmann::json& dic) { initWithDic(dic); }
  void initWithDic(const nlohmann::json& dic);
  void createSubItems(const nlohmann::json& list);
  void setAllSubItemsValue(std::int32_t value);

  std::string name;
  std::string desc;
  std::string onIcon;
  std::string offIcon;
  std::int32_t state = 0;
  std::vector<std::shared_ptr<VELKSecuritySubItem>> subItems;
};

class VELKSecurityCategory {
 public:
  VELKSecurityCategory() = default;
  explicit VELKSecurityCategory(const nlohmann::json& dic) { initWithDic(dic); }
  void initWithDic(const nlohmann::json& dic);
  void createItems(const nlohmann::json& list);
  // The first item of the name, or none.
  std::shared_ptr<VELKSecurityItem> getItemByName(const std::string& itemName) const;
  bool areNotAllOnProtection() const;

  std::string name;
  std::string icon;
  std::string offIcon;
  std::string action;
  std::vector<std::shared_ptr<VELKSecurityItem>> items;
};

// One router's live catalogue.
class VELKSecuritySwitchInfo {
 public:
  VELKSecuritySwitchInfo() { loadSafetyConfig(); }
  void loadSafetyConfig();

  const std::vector<std::shared_ptr<VELKSecurityCategory>>& getCategories() const { return switchCategories; }
  std::shared_ptr<VELKSecurityCategory> getCategoryByName(const std::string& categoryName) const;
  std::shared_ptr<VELKSecurityItem> getItemByName(const std::string& itemName) const;
  // Recounts: every item, and those whose state is above 0.
  std::int32_t getProtectionOnItemCount();
  // From the counts last taken (true before any count).
  bool areAllProtectionItemsOn() const { return protectionOnItemsCount >= allItemsCount; }

  std::vector<std::shared_ptr<VELKSecurityCategory>> switchCategories;
  std::int32_t allItemsCount = 0;
  std::int32_t protectionOnItemsCount = 0;
};

// A title and a status; nothing in the application makes one.
struct VELKSecuritySwitchItem {
  std::string title;
  std::int32_t status = 0;
};
