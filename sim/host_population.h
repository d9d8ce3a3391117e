// The simulated router's hosts: a population of generated devices, each from
// its index (the same index always gives the same device), with a MAC whose
// vendor prefix is that of its maker and the index in the low three bytes.
// While a router's world runs, its clock decides which of them are online
// (the phone, host 0, always is; the others join and leave every 45 world
// seconds) and how fast each one moves data.
#pragma once

#include <string>
#include <vector>

#include "sim/wire.h"

namespace velk::sim::hosts {

// The most hosts a living world holds ("world devices N").
inline constexpr long long kMaxWorldDevices = 250;
// The hosts of a world nobody sized.
inline constexpr long long kDefaultWorldDevices = 10;
// Kinds: 0 phone, 1 laptop, 2 Android phone, 3 desktop PC (unknown to the
// identification service), 4 phone, 5 tablet, 6 TV, 7 printer, 8 reader, 9 console.
inline constexpr int kKinds = 10;

// The vendor prefix ("3C:22:FB") of a kind.
const char* ouiOfKind(int kind);
// The host's MAC ("3C:22:FB:00:00:05"), in upper case.
std::string macOf(long long index);
// The index of a generated host's MAC (any case, ":" or "-"): its kind's
// prefix, or the first prefix of all ("3C:22:FB") for any kind. False for
// every other MAC.
bool indexOfMac(const std::string& mac, long long* index);
// The host as the router's device list writes it.
json generated(long long index);

// The hosts of a population online at a world time, in index order.
std::vector<long long> onlineAt(double clock, long long population);
long long onlineCountAt(double clock, long long population);
// The host's figures at a world time: speeds that move, traffic and online
// time that grow.
void liveFigures(json& host, long long index, double clock);

}  // namespace velk::sim::hosts
