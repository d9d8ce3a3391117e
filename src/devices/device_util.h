// Display names of hosts. VELKDeviceUtil names a VELKWebOrbDeviceInfo from, in
// this order of preference, the user's alias, the router's device label (one
// with a "-"), the identification result the caller copied in (product name,
// model, brand), the host name the router reports and fixed fallback texts,
// and gives it a brand or platform number ("band_id"). Brand and platform
// names are normalised through the table "device_band_match.plist"
// (VELKDeviceBandMatchConfig), read once; without the file every lookup finds
// nothing and the names come from the record alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/device_commands.h"

class VELKDeviceBandMatchConfig {
 public:
  // Read from the resources on first use, never changed.
  static const VELKDeviceBandMatchConfig& shareInstance();
  // A table from a property list's root ({"band_match": [...], "plat_match": [...]});
  // anything else gives an empty table.
  explicit VELKDeviceBandMatchConfig(const nlohmann::json& root);
  static VELKDeviceBandMatchConfig fromFile(const std::filesystem::path& file);

  // The first brand entry whose "band_identifier" occurs in the lower-cased text.
  std::optional<nlohmann::json> translateBrand(const std::string& text) const;
  // The first platform entry matching the lower-cased text: equal to
  // "plat_identifier" when "plat_match_condition" is "==", else containing it.
  std::optional<nlohmann::json> translatePlatName(const std::optional<std::string>& text) const;

  const nlohmann::json& bands() const { return bands_; }
  const nlohmann::json& plats() const { return plats_; }

 private:
  nlohmann::json bands_ = nlohmann::json::array();
  nlohmann::json plats_ = nlohmann::json::array();
  // Each entry's identifier read once (entries without one left out), in
  // the table's order: a device list names hundreds of hosts per refresh.
  struct Matcher {
    std::string id;
    bool exact = false;
    std::size_t entry = 0;
  };
  std::vector<Matcher> bandMatchers_, platMatchers_;
};

class VELKDeviceUtil {
 public:
  using Table = VELKDeviceBandMatchConfig;
  // Sets realDeviceName (and band_id when the identification branch runs).
  static void complexDeviceNameDefination(VELKWebOrbDeviceInfo& device, const Table& table = Table::shareInstance());
  static void complexCloudQueryDevice(VELKWebOrbDeviceInfo& device, const Table& table = Table::shareInstance());
  // realDeviceName and band_id from the brand alone; returns band_id (may be empty).
  static std::string brandIDByDevice(VELKWebOrbDeviceInfo& device, const Table& table = Table::shareInstance());
  static void translateBrand(const std::string& brand, VELKWebOrbDeviceInfo& withDevice,
                             const Table& table = Table::shareInstance());
  static void translatePlatName(const std::optional<std::string>& name, VELKWebOrbDeviceInfo& withDevice,
                                const Table& table = Table::shareInstance());
  // The display brand of a brand text, or nothing.
  static std::optional<std::string> translateBrand(const std::string& brand, const Table& table = Table::shareInstance());
  // The display platform name of a device name, or nothing.
  static std::optional<std::string> translatePlatName(const std::string& name,
                                                      const Table& table = Table::shareInstance());
};
