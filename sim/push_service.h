// The phone's push service, simulated: a loopback TCP listener that phones
// register with (each connection gets a device token of its own, which lives
// as long as the connection, whatever application id it names) and that hands
// payloads to the phone of a token. Frames both ways are a 4-byte big-endian
// length and that many bytes of JSON:
//   phone → service  {"register": "<application id>"}
//   service → phone  {"token": "<64 hexadecimal digits>"} | {"payload": {...}}
// The cloud's push routes decide what to send (see push_events.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/wire.h"

namespace velk::sim {

class PushService {
 public:
  PushService();
  ~PushService();
  PushService(const PushService&) = delete;
  PushService& operator=(const PushService&) = delete;

  // Listens on host:port (0: a free port). False (with the reason) when the
  // port cannot be had: a port in use is refused.
  bool start(const std::string& host, int port, std::string* error);
  void stop();
  int port() const;

  // Hands the payload to the phone registered with this token; false when no
  // phone with it is connected.
  bool deliver(const std::string& token, const json& payload);
  // Every payload handed over: {"token", "payload"}, oldest first.
  std::vector<json> delivered() const;
  // The tokens of connected, registered phones.
  std::vector<std::string> connectedTokens() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk::sim
