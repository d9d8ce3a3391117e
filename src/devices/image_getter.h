// Pictures for device kinds, for device models of the table
// "devicematchment.plist", for five Wi-Fi channel quality levels and for the
// WAN breakdown codes, and the display name of a host of the router's JSON
// device list. A name without a picture gives the empty image.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/view/graphics.h"

class VELKRouterJoiningDevice;

class VELKImageGetter {
 public:
  // The model table, read from the resources on first use.
  static const VELKImageGetter& shareInstance();
  explicit VELKImageGetter(nlohmann::json table);
  const nlohmann::json& deviceMathmentArray() const { return deviceMathmentArray_; }

  // Kind 0 phone, 1 pad, 2 computer ("_gray" behind the name when not enabled).
  static velk::ui::Image getDeviceIconByType(std::int64_t type, bool enable);
  static velk::ui::Image getDeviceIconByType(std::int64_t type) { return getDeviceIconByType(type, true); }
  // Only model 1001 has a picture of its own (from the table); every other id,
  // or a missing entry or picture, gives the phone.
  static velk::ui::Image getDeviceModelIconById(std::int64_t modelId);
  velk::ui::Image deviceModelIcon(std::int64_t modelId) const;
  // Levels 1 (best) to 5.
  static velk::ui::Image imageForChannelQualityLevel(std::int64_t level);
  static velk::ui::Image imageForBreakdownError(std::int64_t code);
  static std::string getShowNameFromDevice(const VELKRouterJoiningDevice& device);

 private:
  nlohmann::json deviceMathmentArray_;
};
