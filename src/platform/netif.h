// The machine's network interface addresses, read from the operating system
// (getifaddrs). Tests may inject the list instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velk::netif {

enum class Family { IPv4, IPv6 };

struct Address {
  std::string interfaceName;  // "en0", "eth0", "pdp_ip0" ...
  Family family = Family::IPv4;
  std::string address;  // standard text form, without a scope suffix
  bool up = true;
  bool running = true;
  bool loopback = false;
};

// Every IPv4 and IPv6 address of every interface, in the system's order.
std::vector<Address> addresses();

// Tests: the list to report, or nullopt to read the operating system again.
void setAddressesOverride(std::optional<std::vector<Address>> list);

}  // namespace velk::netif
