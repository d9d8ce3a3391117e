// Where the smart-device link kit sends and listens, read from the
// application's configuration at each use (core/app_config.h).
//
// The kit's datagrams go to a broadcast address and to multicast groups whose
// address carries the provisioning stream. On a real home network those are
// the values below (kDeploymentBroadcastHost, first octet 224); the
// configuration's defaults point at loopback instead, where the simulated
// smart device listens, so that nothing leaves this machine unless a
// deployment asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "smart_link/bn_global_addtions.h"

inline constexpr const char* kBNDeploymentBroadcastHost = "255.255.255.255";
inline constexpr int kBNDeploymentMulticastNetwork = 224;

struct BNKitConfig {
  std::string broadcastHost;        // scan requests and broadcast rounds
  int multicastNetwork = 0;         // first octet of the provisioning groups
  std::uint16_t scanLocalPort = 0;  // the phone's scan socket (0: any free port)
  std::uint16_t scanPort = 0;       // where devices listen for scans
  std::uint16_t bindPort = 0;       // the devices' TCP port
  std::uint16_t gustbindPort = 0;   // where provisioning datagrams go
  std::string localInterface;       // the phone's interface (its own address is never a device)
  BNTeaKey defaultTeaKey{};         // the provisioning cipher's built-in key

  // The values the configuration holds now.
  static BNKitConfig current();
};

// The kit's diagnostic lines. Nothing is written unless a sink is installed
// or VELK_SMART_LINK_LOG is set (then they go to standard error).
void BNLog(const std::string& line);
void BNSetLogSink(void (*sink)(const std::string& line));
