/*
 * Reads the machine's Wi-Fi state and interface addresses from the platform layer and reduces them
 * to strings, a map or JSON. Nothing is kept between calls, so two calls can differ when the
 * network changes. The SSID name is taken from the SSID record, and the preferred address is
 * picked from the address map, so both sides must spell the "<interface>/<family>" keys alike.
 */
#include "core/wifi_utility.h"

#include <unistd.h>

#include "platform/netif.h"
#include "platform/wifi.h"

namespace {
const char* familyWord(velk::netif::Family f) { return f == velk::netif::Family::IPv4 ? "ipv4" : "ipv6"; }
}  // namespace

nlohmann::json VELKWiFiUtility::fetchSSIDInfo() {
  auto info = nlohmann::json::object();
  for (const auto& name : velk::wifi::supportedInterfaces()) {
    auto current = velk::wifi::currentNetworkInfo(name);
    if (current.is_object() && !current.empty()) {
      // The first interface with a non-empty record wins; the ones after it are not asked.
      info.update(current);
      break;
    }
  }
  return info;
}

std::string VELKWiFiUtility::fetchSSIDName() {
  auto info = fetchSSIDInfo();
  auto it = info.find("SSID");
  // The type is tested because get<std::string>() throws on a value that is not a string.
  return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string VELKWiFiUtility::fetchBSSID() {
  auto joined = velk::wifi::joinedNetwork();
  return joined ? joined->bssid : std::string();
}

std::string VELKWiFiUtility::hostname() {
  char name[255] = {};
  // The last byte stays zero, as gethostname need not terminate a name it cuts short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(name) + ".local";
}

std::map<std::string, std::string> VELKWiFiUtility::getIPAddresses() {
  std::map<std::string, std::string> out;
  for (const auto& a : velk::netif::addresses()) {
    if (!a.up || a.loopback) continue;
    out[a.interfaceName + "/" + familyWord(a.family)] = a.address;
  }
  // A desktop has no phone's Wi-Fi interface: the joined network's address stands in for it.
  if (!out.count("en0/ipv4")) {
    if (auto joined = velk::wifi::address()) out["en0/ipv4"] = *joined;
  }
  return out;
}

std::string VELKWiFiUtility::getIPAddress(bool preferIPv4) {
  static const char* const v4First[] = {"en0/ipv4", "en0/ipv6", "pdp_ip0/ipv4", "pdp_ip0/ipv6"};
  static const char* const v6First[] = {"en0/ipv6", "en0/ipv4", "pdp_ip0/ipv6", "pdp_ip0/ipv4"};
  auto addresses = getIPAddresses();
  // The interface outranks the family: with only "en0/ipv6" and "pdp_ip0/ipv4" present, preferring
  // IPv4 still gives the en0 address.
  for (const char* key : preferIPv4 ? v4First : v6First) {
    if (auto it = addresses.find(key); it != addresses.end()) return it->second;
  }
  return "0.0.0.0";
}

std::string VELKWiFiUtility::localIPAddress() {
  for (const auto& a : velk::netif::addresses()) {
    if (!a.up || !a.running || a.loopback) continue;
    if (a.address.rfind("192.168.", 0) == 0) return a.address;
  }
  return {};
}
