// Datagrams from chosen loopback source addresses (127.0.0.0/8 is all the
// host's own on Linux), for tests of peers that answer over UDP: many
// different senders without a network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk::test {

// The i-th of a run of distinct loopback addresses, none of them 127.0.0.x:
// 127.1.0.1, 127.1.0.2 ... (200 to a third octet).
std::string loopbackSourceAddress(std::size_t i);

// Sends `data` from `fromAddress` (port chosen by the kernel) to 127.0.0.1:toPort.
bool sendUdpFrom(const std::string& fromAddress, std::uint16_t toPort, std::string_view data);

}  // namespace velk::test
