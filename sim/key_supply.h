// The simulators' RSA key pairs. Making one takes a good part of a simulator's
// start, and a test run starts a thousand simulators: when VELK_SIM_KEYS names
// a folder, the n-th key pair a process asks for is read from that folder
// (made and kept there the first time), so that every run after the first
// reads its keys. Two simulators of one process still get different keys, as
// do the key pairs a service makes afresh (`crypto::RsaKey::generate`).
#pragma once

#include <optional>

#include "platform/crypto.h"

namespace velk::sim {

std::optional<crypto::RsaKey> suppliedRsaKey(int bits);

}  // namespace velk::sim
