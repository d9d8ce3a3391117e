// The smart-device link kit's TCP half: one device at a time, "ping" to see
// that it answers and "qt" to bind it to the signed-in account with the
// account's ticket. Both directions speak frames of a 4-byte big-endian
// length and that many bytes of a JSON object.
//
// Sockets, events and callbacks are on the main run loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/net/sockets.h"

class BNTCPManagerDelegate {
 public:
  virtual ~BNTCPManagerDelegate() = default;
  virtual void tcpManagerSetupFailedWithError(const VELKErrorRef& error, const std::string& host, std::uint16_t port) {
    (void)error, (void)host, (void)port;
  }
  virtual void tcpManagerDidConnectToHost(const std::string& host, std::uint16_t port) { (void)host, (void)port; }
  virtual void tcpManagerDisconnectedWithError(const VELKErrorRef& error) { (void)error; }
  virtual bool tcpManagerShouldCancelOperation() { return false; }
  virtual void tcpManagerDidBindDeviceSuccess(const nlohmann::json& data) { (void)data; }
  virtual void tcpManagerDidBindDeviceFailed(const nlohmann::json& data) { (void)data; }
  virtual void tcpManagerDidPingToDeviceSuccess(const nlohmann::json& reply) { (void)reply; }
};

// Frames.
namespace BNFrame {
// The largest body the kit reads; a head announcing more ends the connection.
inline constexpr std::uint32_t kMaxBody = 64 * 1024;
// Length head (4 bytes, most significant first) and the pretty-printed object.
std::string encode(const nlohmann::json& object);
// The length a head announces (the first 4 bytes; fewer count as zero-extended).
std::uint32_t bodyLength(std::string_view head);
// A body's object, or nothing when it is not a JSON object.
std::optional<nlohmann::json> decodeBody(std::string_view body);
}  // namespace BNFrame

class BNTCPManager : public std::enable_shared_from_this<BNTCPManager> {
 public:
  enum Tag : long { kTagQt = 0, kTagAck = 1, kTagPing = 2, kTagHotspot = 3 };

  static std::shared_ptr<BNTCPManager> sharedManager();
  static std::shared_ptr<BNTCPManager> makeForTesting();
  ~BNTCPManager();

  void setDelegate(std::weak_ptr<BNTCPManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  void pingToDeviceWithIP(const std::string& ip);
  void bindDeviceWithQT(const std::optional<std::string>& qt, const std::string& ip);
  void sendSSID(const std::string& ssid, const std::string& pwd);
  bool managerReady() const { return isSocketReady_; }
  void deallocSocket();

  std::int64_t bindCounter() const { return bindCounter_; }
  long currentTag() const { return currentTag_; }

 private:
  BNTCPManager() = default;
  void connectTo(const std::string& ip, std::function<void()> then);
  bool setupSocketWithHost(const std::string& host, std::uint16_t port);
  void sendDataWithInfo(nlohmann::json info);
  void didWrite(long tag);
  void didRead(std::string data, long tag);
  void parseData();
  void disconnected(const std::optional<velk::net::SocketError>& error);
  void closeWithError(VELKErrorRef error);
  std::shared_ptr<BNTCPManagerDelegate> delegate() const { return delegate_.lock(); }
  velk::net::TcpSocket::Events events();

  std::weak_ptr<BNTCPManagerDelegate> delegate_;
  std::shared_ptr<velk::net::TcpSocket> client_;
  bool isSocketReady_ = false;
  long currentTag_ = -1;
  std::string currentData_;
  std::int64_t bindCounter_ = 0;
  // The error that ends the connection when the kit itself closes it (a head too large).
  VELKErrorRef closing_;
  velk::TimerRef switchTimer_;
};
