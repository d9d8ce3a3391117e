// The client identity of the MAC query: the machine identifier sent as "mid",
// and the phone's own Wi-Fi MAC.
#pragma once

#include <optional>
#include <string>

class SystemUtils {
 public:
  // Never empty. On system 7.0 or later, the MD5 (32 upper-case hexadecimal
  // digits) of the application's vendor identifier; this platform has none,
  // so the installation's stored random identifier ("HandwardenUUID", made
  // on first use) stands in for it. Earlier systems: the MD5 of the Wi-Fi
  // MAC when it can be read, else the stored identifier itself.
  static std::string uniqueIdentifier();
  // "N/A" on system 7.0 or later; earlier, the link-level address of "en0"
  // as six upper-case groups joined by ":", or nothing.
  static std::optional<std::string> localMacAddress();
};
