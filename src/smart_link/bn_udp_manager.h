// The smart-device link kit's UDP half: the scan for devices waiting to be set
// up or bound (a request on the broadcast address, repeated on a timer, whose
// JSON replies build the found-device table), and phone-side provisioning (the
// Wi-Fi name and password sent as a stream carried by multicast group
// addresses and broadcast datagram lengths).
//
// Driven from the main thread: the scan timer, the scan socket's events and
// the reply parser run on the main run loop. The found-device event is
// delivered on a background queue with a snapshot of the table. The
// provisioning send loop runs on a thread of its own with a socket of its own
// and paces itself; its stop may come from the main thread at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/sockets.h"
#include "platform/runloop.h"
#include "smart_link/bn_global_addtions.h"
#include "smart_link/bn_kit_config.h"
#include "smart_link/bn_smart_device_info.h"

using BNSmartDeviceTable = std::map<std::string, BNSmartDeviceInfo>;

class BNUDPManagerDelegate {
 public:
  virtual ~BNUDPManagerDelegate() = default;
  virtual void udpManagerDidStartScanLoop() {}
  virtual void udpManagerDidStopScanLoop() {}
  // On a background queue: the whole table, old entries included.
  virtual void udpManagerDidFindDevices(const BNSmartDeviceTable& devices) { (void)devices; }
  virtual void udpManagerDidConfigGustbind() {}
  virtual void udpManagerDidStartGustbind() {}
  virtual void udpManagerDidStopGustbind() {}
};

// One provisioning round's bytes and datagrams, as pure functions (the sender
// uses them; tests and the simulated device check against them).
namespace BNGustbind {
// Limits of the stream's header fields and of the group address's index.
inline constexpr std::size_t kMaxSsidBlock = 59;      // 6-bit field, less the CRC
inline constexpr std::size_t kMaxPasswordBlock = 123;  // 7-bit field, less the CRC
inline constexpr std::size_t kMaxExtraBlock = 59;
inline constexpr std::size_t kMaxStream = 256;
// A plain block: marker, length in UTF-16 units (mod 256), UTF-8 text.
std::string plainBlock(int index, const std::optional<std::string>& text);
// The whole stream, or nothing (with the reason) when a text does not fit.
std::optional<std::string> createStream(const std::optional<std::string>& ssid,
                                        const std::optional<std::string>& password,
                                        const std::optional<std::string>& extra, const BNTeaKey& key,
                                        std::string* why = nullptr);
// The 4 header bytes for the encrypted blocks' lengths (each plus its CRC).
std::string headerBytes(std::size_t ssidLength, std::size_t passwordLength, std::size_t extraLength);
// The group of stream byte `b` at index `i` under the given first octet.
std::string multicastGroup(int firstOctet, std::size_t i, std::uint8_t b);
// The datagram lengths of one broadcast round, padding triples included.
std::vector<std::size_t> broadcastLengths(std::string_view stream, std::uint64_t paddingInterval);
}  // namespace BNGustbind

class BNUDPManager : public std::enable_shared_from_this<BNUDPManager> {
 public:
  // Bounds of one scan socket's tables. A home has a few devices waiting to
  // be set up or bound at once; 64 is far past any real one. A home network
  // is one /24 (254 hosts); 256 source addresses cover it. Past them, forged
  // replies from ever new addresses cost no memory and no reports (each
  // report hands on a copy of the whole table).
  static constexpr std::size_t kMaxScanDevices = 64;
  static constexpr std::size_t kMaxScanSources = 256;

  static std::shared_ptr<BNUDPManager> sharedManager();
  // Tests: a fresh manager (its scan id from 0), not the shared one.
  static std::shared_ptr<BNUDPManager> makeForTesting();
  ~BNUDPManager();

  void setDelegate(std::weak_ptr<BNUDPManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  // ---- scan ----
  void startScanLoopWithTimIntelval(double seconds);
  void stopScanLoop();
  void startScan();
  void stopScan();
  // The phone's own address on the configured interface, or "error".
  static std::string getLocalIPAddress(const std::string& interfaceName);

  bool isScanSocketReady() const { return isScanSocketReady_; }
  std::int64_t scanID() const { return scanID_; }
  const BNSmartDeviceTable& scanedDevice() const { return scanedDevice_; }
  const std::vector<std::string>& addressArray() const { return addressArray_; }
  std::string localAddress() const { return localAddress_; }
  // The scan socket's local port (0 when there is none).
  std::uint16_t scanLocalPort() const;
  // Whether a resend of a failed request is waiting.
  bool resendPending() const { return resendTimer_ != nullptr; }

  // One datagram as received on the scan socket (filter, then parse).
  void receiveScanDatagram(std::string data, const std::string& fromAddress);
  // The reply's object when it is one with a "mac" member, else nothing.
  static std::optional<nlohmann::json> parseScanReply(std::string_view datagram);

  // ---- provisioning ----
  void configGustbindWithFrameSendInterval(std::uint64_t microseconds, std::uint64_t paddingInterval,
                                           const std::optional<std::string>& customTEAKey,
                                           std::uint64_t multicastRound, std::uint64_t broadcastRound);
  // False (nothing sent, the stop event given) when a text does not fit the stream.
  bool startGustbindWithSSID(const std::optional<std::string>& ssid, const std::optional<std::string>& password,
                             const std::optional<std::string>& extraData, long timeoutSeconds);
  void stopGustbind();
  bool gustbindSocketReady() const;
  bool gustbindWorking() const;
  // The key a run would use now.
  BNTeaKey currentKey() const;

 private:
  BNUDPManager();
  struct Run;
  struct Sender;
  void setupScanSocket();
  void sendScanData();
  void scheduleResend();
  std::shared_ptr<BNUDPManagerDelegate> delegate() const { return delegate_.lock(); }

  std::weak_ptr<BNUDPManagerDelegate> delegate_;
  // Scan.
  std::shared_ptr<velk::net::UdpSocket> scanUdpClient_;
  bool isScanSocketReady_ = false;
  bool isSendingData_ = false;
  std::string localAddress_;
  std::vector<std::string> addressArray_;
  velk::TimerRef scanTimer_;
  velk::TimerRef resendTimer_;
  std::int64_t scanID_ = 0;
  BNSmartDeviceTable scanedDevice_;
  BNKitConfig scanConfig_;
  // Provisioning: the custom key, the sender's pacing and rounds (shared
  // with the send loops) and the runs going.
  std::optional<BNTeaKey> customTEAKey_;
  std::shared_ptr<Sender> sender_;
  std::vector<std::shared_ptr<Run>> runs_;
};
