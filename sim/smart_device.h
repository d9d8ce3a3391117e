// A simulated smart device of the maker (an extender waiting to be set up):
// it answers the smart-device scan on its UDP port, reads the provisioning
// stream from the addresses of the datagrams it receives on its provisioning
// port, joins the Wi-Fi it was given when the name and password are the
// router's, and answers ping and bind frames on its TCP port.
//
// It listens on its own thread: UDP on 0.0.0.0 (broadcasts and the group
// addresses reach it there), replies and TCP from its own loopback address,
// so that the phone never takes it for itself. Ports 0 pick free ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/wire.h"

namespace velk::sim {

struct SmartDeviceConfig {
  std::string address = "127.0.0.2";  // its own address: replies and TCP come from here
  int scanPort = 0;                   // where it answers scans (0: a free port)
  int bindPort = 0;                   // its TCP port
  int gustbindPort = 0;               // where provisioning datagrams reach it
  int groupFirstOctet = 127;          // first octet of the provisioning groups it reads (224 on a real network)
  std::string teaKeyHex = "5b1e9c47a02d6f83c4e7190b2a6d8f35";  // the provisioning cipher's shared key
  std::string mac = "C8:EE:A6:50:00:01";
  std::string model = "OrbT4";
  std::string ssid = "Orb-Ext-5001";  // its own Wi-Fi name (reported under "ssid")
  bool joined = false;                // already on the home Wi-Fi: answers scans
  int bindStatus = 0;                 // "status" of its "qt_reply"
};

// What the device has seen and done.
struct SmartDeviceState {
  bool joined = false;
  std::string joinedSsid;
  int scanRequests = 0;
  std::vector<json> scans;          // the scan requests received, parsed
  std::vector<json> provisioned;    // each stream decoded: {"ssid","password","extra","joined"}
  std::vector<json> tcpMessages;    // every frame received, parsed ({"bad": reason} when not JSON)
  std::string boundTicket;          // the last "qt" accepted
  int bindStatus = 0;
};

class SmartDevice {
 public:
  // Asked when a stream names a Wi-Fi: true when it is the router's (the device then joins).
  using JoinCheck = std::function<bool(const std::string& ssid, const std::string& password, const SmartDeviceConfig&)>;

  explicit SmartDevice(SmartDeviceConfig config, JoinCheck join = {});
  ~SmartDevice();
  SmartDevice(const SmartDevice&) = delete;
  SmartDevice& operator=(const SmartDevice&) = delete;

  bool start(std::string* error = nullptr);
  void stop();

  int scanPort() const { return scanPort_; }
  int bindPort() const { return bindPort_; }
  int gustbindPort() const { return gustbindPort_; }
  const SmartDeviceConfig& config() const { return config_; }
  SmartDeviceState state() const;
  void update(const std::function<void(SmartDeviceState&)>& fn);

  // The scan reply it sends.
  json scanReply() const;
  // One stream as read from the group addresses: the three texts, or nothing
  // when a CRC or the header does not check out.
  struct Decoded {
    std::string ssid, password, extra;
  };
  static std::optional<Decoded> decodeStream(const std::string& stream, const std::string& teaKeyHex);

 private:
  struct Impl;
  void collect(Impl& io, std::size_t i, std::uint8_t b);
  // Answers the complete frames of a connection's inbox; false ends the connection.
  bool serveFrames(int fd, std::string& inbox);
  SmartDeviceConfig config_;
  JoinCheck join_;
  int scanPort_ = 0, bindPort_ = 0, gustbindPort_ = 0;
  mutable std::mutex mu_;
  SmartDeviceState state_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk::sim
