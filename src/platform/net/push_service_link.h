// The link between the remote-notification stand-in and a push service over
// loopback TCP: the stand-in for the phone's push service. On a registration
// the link connects, asks for a device token and hands it to the application;
// then every payload the service sends for this phone is handed to the
// application as a received remote notification. The token belongs to the
// link's connection: the service gives any other registrant (another process
// naming the same application, or this one after a reconnect) a token of its
// own.
//
// Frames both ways: a 4-byte big-endian length, then that many bytes of JSON.
//   phone → service  {"register": "<application id>"}
//   service → phone  {"token": "<hexadecimal token>"} | {"payload": {...}}
// A frame longer than kMaxFrame ends the connection; a frame that is not JSON,
// nests too deeply or has neither key is dropped with a log line. A frame is
// read only once the one before has been handed over and what that queued on
// the main run loop has run, so that a service sending faster than that waits
// in its socket rather than in the application's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk::push {

inline constexpr std::size_t kMaxFrame = 64 * 1024;
inline constexpr std::size_t kMaxPayloadDepth = 16;

// Registrations from now on go to the push service at host:port ("" or port 0:
// none, and a registration delivers nothing).
void usePushService(const std::string& host, std::uint16_t port, const std::string& applicationId);
// Whether the link is connected and registered (for tests).
bool pushServiceRegistered();

// A frame of the link's format.
std::string pushFrame(const std::string& json);

}  // namespace velk::push
