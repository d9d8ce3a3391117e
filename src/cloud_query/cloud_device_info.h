// One device-identification result. A property its source did not fill is
// absent; records read from the cache table carry the empty text for a brand,
// model or product name the service did not give.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct CloudDeviceInfo {
  std::int32_t macId = 0;  // position of the MAC in the list sent to the service
  std::optional<std::string> mac;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::string> deviceId;
  std::optional<std::string> sytemVersion;
  std::optional<std::string> is_assist_installed;
  std::optional<std::string> is_guard_installed;
  std::optional<std::string> last_check_date;
  std::optional<std::string> product_name;

  // The present properties by name (for the console and logs).
  nlohmann::json toJson() const;
};

// Records are shared by the memory cache and the lookups that hand them out;
// receivers read them only.
using CloudDeviceInfoRef = std::shared_ptr<const CloudDeviceInfo>;
