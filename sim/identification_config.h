// Deployment values of the simulated identification service. The public half
// of its key pair and the nonce text must equal the application's
// configuration ("identification_server_keys", "identification_nonce"); the
// defaults of both sides are these values.
#pragma once

#include <string>

namespace velk::sim {

struct IdentificationSimConfig {
  // Curve25519 secret key (hex) that opens the session keys sealed to the
  // service; its public key is 830842f8...fa27c6f.
  std::string secretKeyHex = "8dca0a25c9d18a1c8593d355c5cf4513d89be5d97ada9e3edc7f58d727c6b5a5";
  // The 24-character nonce text of the box.
  std::string nonce = "b50425152e8d9ff730ff012a";
  // Handed out with every new session key, in minutes.
  int lifetimeMinutes = 30;
  // Sessions kept at most; the oldest is forgotten first.
  int maxSessions = 4096;
};

}  // namespace velk::sim
