/*
 * Produces an identifier for the installation and reads the hardware address it may rest on.
 * uniqueIdentifier picks the source by system version and hashes it, except in the last fallback,
 * where the stored text goes out as it is. The stored value is generated when the setting is
 * empty, written back and then reused, so clearing that setting changes the identifier.
 */
#include "cloud_query/system_utils.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/app_info_utility.h"
#include "core/settings_keys.h"
#include "core/string_additions.h"
#include "platform/crypto.h"
#include "platform/settings.h"

namespace {

// A fresh random UUID in its standard 36-character text.
std::string newUuidText() {
  std::string b = velk::crypto::randomBytes(16);
  if (b.size() != 16) b.assign(16, '\0');
  // The masks mark the value as a version 4 UUID of the standard variant and leave the other bits
  // alone: 0xAB at index 6 becomes 0x4B, and 0xFF at index 8 becomes 0xBF.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  std::string hex = velk::crypto::toHex(b, true);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// The installation's stored random identifier, made and kept on first use.
std::string storedIdentifier() {
  auto& settings = velk::SettingsStore::standard();
  std::string id = settings.stringForKey(velk::settings_keys::kHandwardenUUID);
  if (id.empty()) {
    id = newUuidText();
    settings.setString(velk::settings_keys::kHandwardenUUID, id);
    settings.synchronize();
  }
  return id;
}

}  // namespace

std::string SystemUtils::uniqueIdentifier() {
  // Tested before the MAC is asked for: from 7.0 on localMacAddress answers "N/A", and hashing
  // that would give the same identifier everywhere.
  if (VELKAppInfoUtility::systemVersion() >= 7.0) {
    return NSString_MD5::md5String(storedIdentifier());
  }
  if (auto mac = localMacAddress(); mac && !mac->empty()) return NSString_MD5::md5String(*mac);
  return storedIdentifier();
}

std::optional<std::string> SystemUtils::localMacAddress() {
  if (VELKAppInfoUtility::systemVersion() >= 7.0) return std::string("N/A");
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || std::strcmp(a->ifa_name, "en0") != 0) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen < 6) continue;
    // Six pairs of digits, five colons and the final zero make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0], ll->sll_addr[1],
                  ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
    std::string mac = text;
    for (auto& c : mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out = mac;
    break;
  }
  freeifaddrs(list);
  return out;
}
