// The naming query the children and family screens share: one cloud query
// for the MACs of the router's devices and of the screen's own entries; its
// answer fills each device's product, model and brand, and hands each entry
// whose MAC it names a naming record filled the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/device_commands.h"
#include "cloud_query/cloud_device_info.h"
#include "core/common_utility.h"
#include "security/screen_parts.h"

namespace velk::security_screens {

using DeviceItems = std::vector<std::shared_ptr<VELKWebOrbDeviceInfo>>;

// The MACs (lower case) of the devices and of the entries, empty ones left out.
template <typename Entries>
std::vector<std::string> macsToName(const DeviceItems& devices, const Entries& entries) {
  std::vector<std::string> macs;
  for (const auto& d : devices)
    if (d->mac && !d->mac->empty()) macs.push_back(lowerMac(*d->mac));
  for (const auto& e : entries)
    if (!e->mac.empty()) macs.push_back(lowerMac(e->mac));
  return macs;
}

// Applies one answer: the devices take the records' cloud fields, and
// `name(entry, named)` runs for each entry a record names, `named` holding
// that record's cloud fields.
template <typename Entries, typename Name>
void applyCloudRecords(const std::vector<CloudDeviceInfoRef>& records, DeviceItems& devices, Entries& entries,
                       Name name) {
  for (const auto& r : records) {
    if (!r || !r->mac) continue;
    for (auto& d : devices) {
      if (!VELKCommonUtility::compareMac(d->mac.value_or(""), *r->mac)) continue;
      d->cloudQuery_ProductName = r->product_name;
      d->cloudQuery_Model = r->model;
      d->cloudQuery_Brand = r->brand;
    }
    for (auto& e : entries) {
      if (!VELKCommonUtility::compareMac(e->mac, *r->mac)) continue;
      VELKWebOrbDeviceInfo named;
      named.cloudQuery_ProductName = r->product_name;
      named.cloudQuery_Model = r->model;
      named.cloudQuery_Brand = r->brand;
      name(*e, named);
    }
  }
}

}  // namespace velk::security_screens
