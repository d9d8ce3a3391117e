// What the router manager uses of the smart-device link kit (smart_link/: the
// router's gustbind readiness and its list of unconnected smart devices over
// HTTP, and the UDP scan for unbound devices whose reports go to the kit's
// delegate) and the list of extenders seen on the home network.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "smart_link/bn_sdk_manager.h"

// Whether a found smart device is one of the maker's extenders that the
// add-extender flow accepts: its model, letter case ignored, begins with "T4"
// or "OrbT4" ("AT4" does not).
bool isAcceptedExtenderModel(std::string_view model);

// An extender found on the home network.
struct VELKLocalRepeterInfo {
  std::string mac;
  std::string ssid;
  std::string ip;
  bool operator==(const VELKLocalRepeterInfo&) const = default;
};

// The extenders found on the home network, kept in the settings store
// ("localFoundRepeters") as a list of {"mac", "ssid", "ip"}. MACs compare as
// MAC addresses.
class VELKLocalRepeterDataManager {
 public:
  static VELKLocalRepeterDataManager& shareManager();

  std::vector<VELKLocalRepeterInfo> foundRepeters() const;
  bool isRepeterInLocalFoundRepeterListByMac(const std::string& mac) const;
  std::optional<VELKLocalRepeterInfo> localRepeaterInfoWithMAC(const std::string& mac) const;
  // Replaces the entry of the same MAC or appends; saves.
  void addLocalFoundRepeter(const VELKLocalRepeterInfo& info);
  // Replaces the entry of the same MAC; nothing when there is none.
  void updateFoundRepeterInfoWithNewInfo(const VELKLocalRepeterInfo& info);
  // Removes the entry of that MAC; saves.
  void removeLocalFoundRepeterByMac(const std::string& mac);
  // Forgets every entry (a test's fresh start).
  void removeAll();

 private:
  VELKLocalRepeterDataManager() = default;
  void save(const std::vector<VELKLocalRepeterInfo>& list);
};
