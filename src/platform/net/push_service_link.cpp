/*
 * Keeps one TCP connection to a push service and turns what arrives into device tokens and
 * payloads for the application. usePushService() stores the address and installs a registrar; the
 * connection opens once that registrar is called with true. The link then announces the
 * application id and reads frames in two alternating steps, a four-byte length and a JSON body.
 * The token held in memory marks the link as registered and is cleared whenever the connection
 * ends.
 */
#include "platform/net/push_service_link.h"

#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/net/sockets.h"
#include "platform/remote_notifications.h"
#include "platform/runloop.h"

namespace velk::push {

namespace {

constexpr double kConnectTimeout = 10;
constexpr long kTagLength = 1;
constexpr long kTagBody = 2;

// Empty input, an odd length and a non-hex digit all give an empty string, which onFrame() treats
// as a bad token. "4aF0" gives the two bytes 0x4A and 0xF0.
std::string bytesOfHex(const std::string& hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  if (hex.size() % 2 != 0) return out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

class Link {
 public:
  static Link& shared() {
    static Link link;
    return link;
  }

  // Drops the current link without opening another; the new address is used from the next
  // setRegistering(true).
  void configure(std::string host, std::uint16_t port, std::string applicationId) {
    host_ = std::move(host);
    port_ = port;
    applicationId_ = std::move(applicationId);
    close();
  }

  void setRegistering(bool on) {
    if (!on || host_.empty() || port_ == 0) return close();
    // A link still waiting for its token is left alone: onFrame() delivers the token when it
    // comes.
    if (socket_ && !socket_->isDisconnected()) {
      // Registered already: the platform hands the same token again.
      if (!token_.empty()) deliverDeviceToken(token_);
      return;
    }
    open();
  }

  bool registered() const { return socket_ && socket_->isConnected() && !token_.empty(); }

 private:
  void close() {
    token_.clear();
    // The member is emptied and the handlers are removed before disconnecting, so a deliberate
    // close is not reported as a registration failure.
    if (auto s = std::exchange(socket_, nullptr)) {
      s->setEvents({});
      s->disconnect();
    }
  }

  void open() {
    close();
    net::TcpSocket::Events events;
    events.connected = [this](const std::string&, std::uint16_t) {
      const std::string hello = nlohmann::json{{"register", applicationId_}}.dump();
      socket_->writeData(pushFrame(hello), kConnectTimeout, 0);
      readLength();
    };
    events.read = [this](std::string data, long tag) { onRead(std::move(data), tag); };
    events.disconnected = [this](const std::optional<net::SocketError>& error) {
      // Only a link lost before its token arrived counts as a failed registration. A later loss
      // just clears the token, and the next setRegistering(true) connects again.
      const bool wasRegistered = !token_.empty();
      token_.clear();
      if (!wasRegistered) deliverRegistrationFailure(error ? error->message : "push service closed the connection");
    };
    socket_ = net::TcpSocket::make(std::move(events));
    if (auto error = socket_->connectToHost(host_, port_, kConnectTimeout)) {
      socket_ = nullptr;
      deliverRegistrationFailure(error->message);
    }
  }

  void readLength() {
    if (socket_) socket_->readDataToLength(4, 0, kTagLength);
  }

  void onRead(std::string data, long tag) {
    if (!socket_) return;
    if (tag == kTagLength) {
      std::size_t length = 0;
      // Big-endian: bytes 0, 0, 1, 2 give 258. The limit is checked before the body is asked for,
      // so an announced length cannot make the link buffer more than kMaxFrame.
      for (unsigned char c : data) length = length * 256 + c;
      if (length == 0 || length > kMaxFrame) {
        std::cerr << "velk: push service frame of " << length << " bytes refused; link closed\n";
        close();
        deliverRegistrationFailure("push service frame too long");
        return;
      }
      socket_->readDataToLength(length, 0, kTagBody);
      return;
    }
    onFrame(data);
    // The next frame is read on the loop's next turn, after what this one
    // handed over (a payload goes on to the main queue): a service that sends
    // faster than the application takes its pushes waits in its socket, and a
    // flood of any length holds one frame in memory at a time.
    RunLoop::main().post([this, socket = std::weak_ptr<net::TcpSocket>(socket_)] {
      if (auto s = socket.lock(); s && s == socket_) readLength();
    });
  }

  void onFrame(const std::string& text) {
    const nlohmann::json frame = parseJsonBounded(text, kMaxPayloadDepth);
    if (!frame.is_object()) {
      std::cerr << "velk: push service frame dropped: not a JSON object within " << kMaxPayloadDepth << " levels\n";
      return;
    }
    // A text token wins over a payload in the same frame; a token of another type is passed over
    // and the payload is still looked for.
    if (auto it = frame.find("token"); it != frame.end() && it->is_string()) {
      token_ = bytesOfHex(it->get<std::string>());
      if (token_.empty()) {
        std::cerr << "velk: push service token dropped: not hexadecimal\n";
        return;
      }
      deliverDeviceToken(token_);
      return;
    }
    if (auto it = frame.find("payload"); it != frame.end()) {
      deliverPayload(*it);
      return;
    }
    std::cerr << "velk: push service frame dropped: neither a token nor a payload\n";
  }

  std::string host_;
  std::uint16_t port_ = 0;
  std::string applicationId_;
  std::shared_ptr<net::TcpSocket> socket_;
  std::string token_;
};

}  // namespace

void usePushService(const std::string& host, std::uint16_t port, const std::string& applicationId) {
  Link::shared().configure(host, port, applicationId);
  setRegistrar([](bool registering) { Link::shared().setRegistering(registering); });
}

bool pushServiceRegistered() { return Link::shared().registered(); }

// Prefixes the byte count, high byte first, as onRead() expects it: 258 bytes of JSON start with
// 0, 0, 1, 2.
std::string pushFrame(const std::string& json) {
  const auto n = static_cast<std::uint32_t>(json.size());
  std::string out;
  out += static_cast<char>((n >> 24) & 0xFF);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
  return out + json;
}

}  // namespace velk::push
