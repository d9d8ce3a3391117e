/*
 * Lists the machine's IPv4 and IPv6 addresses, or hands out a copy of an injected list while one
 * is set. The mutex guards only that list and is released before the system is asked, which
 * happens afresh on each call.
 */
#include "platform/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

namespace velk::netif {

namespace {
std::mutex mu;
// An empty vector is an override too and reports no addresses; only nullopt leads to the system.
std::optional<std::vector<Address>> injected;
}  // namespace

std::vector<Address> addresses() {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (injected) return *injected;
  }
  std::vector<Address> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // An interface may come without an address, so this test must precede the read of sa_family.
    if (!ifa->ifa_addr || !ifa->ifa_name) continue;
    int af = ifa->ifa_addr->sa_family;
    if (af != AF_INET && af != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = af == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr)
                                    : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ifa->ifa_addr)->sin6_addr);
    if (!::inet_ntop(af, raw, text, sizeof text)) continue;
    Address a;
    a.interfaceName = ifa->ifa_name;
    a.family = af == AF_INET ? Family::IPv4 : Family::IPv6;
    a.address = text;
    a.up = (ifa->ifa_flags & IFF_UP) != 0;
    a.running = (ifa->ifa_flags & IFF_RUNNING) != 0;
    a.loopback = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

void setAddressesOverride(std::optional<std::vector<Address>> list) {
  std::lock_guard<std::mutex> lock(mu);
  injected = std::move(list);
}

}  // namespace velk::netif
