/*
 * Talks to one smart device over TCP, turning each request into a length-prefixed JSON frame and
 * each matching reply into a delegate call. A ping or bind first makes sure of a connection to the
 * wanted address, then sets the current tag and writes the frame. The finished write asks for a
 * four-byte head, the head asks for its body, and the parsed body is matched against the current
 * tag. Hotspot details go out on whatever connection is already there, so a ping or bind has to
 * come before them. Socket callbacks hold the manager weakly and do nothing once it is gone.
 */
#include "smart_link/bn_tcp_manager.h"

#include "core/json_value.h"
#include "platform/bounded_json.h"
#include "smart_link/bn_errors.h"
#include "smart_link/bn_kit_config.h"

namespace {

constexpr double kTcpTimeoutSeconds = 15;
constexpr double kSwitchPauseSeconds = 0.5;
// Read tags tell didRead which half of a frame has arrived; their values stay apart from the write
// tags 0 to 3.
constexpr long kHeadTag = 10;
constexpr long kBodyTag = 11;

const char* writeName(long tag) {
  switch (tag) {
    case BNTCPManager::kTagQt: return "didWriteDataWithTag: bind";
    case BNTCPManager::kTagAck: return "didWriteDataWithTag: bind reply";
    case BNTCPManager::kTagPing: return "didWriteDataWithTag: ping";
    case BNTCPManager::kTagHotspot: return "didWriteDataWithTag: send ssid+pwd";
    default: return "didWriteDataWithTag: unknown";
  }
}

}  // namespace

std::string BNFrame::encode(const nlohmann::json& object) {
  const std::string body = object.dump(4);
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out;
  // Each cast keeps the low 8 bits, so a body of 300 bytes (0x12C) gets the head 00 00 01 2C.
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  return out + body;
}

std::uint32_t BNFrame::bodyLength(std::string_view head) {
  std::uint32_t v = 0;
  // The unsigned cast stops a byte of 0x80 or more from being sign-extended over the bits already
  // gathered. Missing bytes count as low zeros: a head of just 01 2C reads as 0x012C0000, not as
  // 300.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | (i < head.size() ? static_cast<unsigned char>(head[i]) : 0u);
  return v;
}

std::optional<nlohmann::json> BNFrame::decodeBody(std::string_view body) {
  if (body.size() > kMaxBody) return std::nullopt;
  nlohmann::json v = velk::parseJsonBounded(body);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  return v;
}

std::shared_ptr<BNTCPManager> BNTCPManager::sharedManager() {
  // Kept to the end of the process: its sockets belong to the main run loop,
  // which must not be gone when they close.
  static auto* shared = new std::shared_ptr<BNTCPManager>(new BNTCPManager());
  return *shared;
}

std::shared_ptr<BNTCPManager> BNTCPManager::makeForTesting() { return std::shared_ptr<BNTCPManager>(new BNTCPManager()); }

BNTCPManager::~BNTCPManager() {
  if (switchTimer_) switchTimer_->invalidate();
  if (client_) {
    // Handlers go first, so that the disconnect below reports nothing to a manager being
    // destroyed.
    client_->setEvents({});
    client_->disconnect();
  }
}

velk::net::TcpSocket::Events BNTCPManager::events() {
  // The manager owns the socket and the socket holds these handlers; a strong pointer here would
  // form a cycle and keep both alive.
  std::weak_ptr<BNTCPManager> weak = weak_from_this();
  velk::net::TcpSocket::Events e;
  e.connected = [weak](const std::string& host, std::uint16_t port) {
    auto self = weak.lock();
    if (!self) return;
    BNLog("socket did connect to host:" + host + " port:" + std::to_string(port));
    // Set before the delegate is called, so that managerReady() is already true inside its
    // callback.
    self->isSocketReady_ = true;
    if (auto d = self->delegate()) d->tcpManagerDidConnectToHost(host, port);
  };
  e.wrote = [weak](long tag) {
    if (auto self = weak.lock()) self->didWrite(tag);
  };
  e.read = [weak](std::string data, long tag) {
    if (auto self = weak.lock()) self->didRead(std::move(data), tag);
  };
  e.disconnected = [weak](const std::optional<velk::net::SocketError>& error) {
    if (auto self = weak.lock()) self->disconnected(error);
  };
  return e;
}

void BNTCPManager::connectTo(const std::string& ip, std::function<void()> then) {
  // Read once and captured below, so a delayed connect uses the port that was configured when the
  // request was made.
  const std::uint16_t port = BNKitConfig::current().bindPort;
  // `then` runs at once on a ready connection to the same host. On the other paths it runs only
  // after setupSocketWithHost succeeds, without waiting for the connected event.
  if (isSocketReady_ && client_ && client_->connectedHost() == ip) return then();
  if (isSocketReady_ && client_) {
    // Another device: end this connection, give it a moment, then connect anew.
    client_->disconnect();
    if (switchTimer_) switchTimer_->invalidate();
    std::weak_ptr<BNTCPManager> weak = weak_from_this();
    switchTimer_ = velk::RunLoop::main().postAfter(kSwitchPauseSeconds, [weak, ip, port, then = std::move(then)] {
      auto self = weak.lock();
      if (!self) return;
      self->switchTimer_ = nullptr;
      if (self->setupSocketWithHost(ip, port)) then();
    });
    return;
  }
  if (setupSocketWithHost(ip, port)) then();
}

bool BNTCPManager::setupSocketWithHost(const std::string& host, std::uint16_t port) {
  // The replaced socket loses its handlers, so a late event from it cannot change the state of the
  // new connection.
  if (client_) client_->setEvents({});
  client_ = velk::net::TcpSocket::make(events());
  if (auto e = client_->connectToHost(host, port, kTcpTimeoutSeconds)) {
    BNLog("连接到socket失败");
    client_ = nullptr;
    if (auto d = delegate()) d->tcpManagerSetupFailedWithError(BNErrorWithSocketError(*e), host, port);
    return false;
  }
  // Nothing of the previous connection may leak into this one: no half-read frame, close reason or
  // expected reply. Because the tag is reset here, ping and bind set theirs inside the
  // continuation, after this has run.
  currentTag_ = -1;
  currentData_.clear();
  closing_ = nullptr;
  return true;
}

void BNTCPManager::pingToDeviceWithIP(const std::string& ip) {
  std::weak_ptr<BNTCPManager> weak = weak_from_this();
  connectTo(ip, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->currentTag_ = kTagPing;
    self->sendDataWithInfo({{"type", "ping"}, {"sequence", self->bindCounter_}});
  });
}

void BNTCPManager::bindDeviceWithQT(const std::optional<std::string>& qt, const std::string& ip) {
  std::weak_ptr<BNTCPManager> weak = weak_from_this();
  // The ticket is copied into the closure, which may run half a second later, when the caller's
  // reference is no longer usable.
  connectTo(ip, [weak, ticket = qt.value_or("")] {
    auto self = weak.lock();
    if (!self) return;
    self->currentTag_ = kTagQt;
    self->sendDataWithInfo({{"type", "qt"}, {"sequence", self->bindCounter_}, {"data", {{"qt", ticket}}}});
  });
}

void BNTCPManager::sendSSID(const std::string& ssid, const std::string& pwd) {
  // The tag must be in place before sending: it labels the write and later decides which reply
  // parseData accepts.
  currentTag_ = kTagHotspot;
  sendDataWithInfo({{"type", "hotspot"}, {"sequence", bindCounter_}, {"data", {{"ssid", ssid}, {"pwd", pwd}}}});
}

void BNTCPManager::sendDataWithInfo(nlohmann::json info) {
  if (client_) client_->writeData(BNFrame::encode(info), kTcpTimeoutSeconds, currentTag_);
  // All request kinds share one sequence, which a new connection does not restart. On a fresh
  // manager a ping carries 0, a following bind 1 and its ack 2. The number moves on even when
  // there is no socket to write to.
  ++bindCounter_;
}

void BNTCPManager::didWrite(long tag) {
  BNLog(writeName(tag));
  // Reading is driven by writing: each completed write, the ack included, asks for one reply head.
  if (client_) client_->readDataToLength(4, kTcpTimeoutSeconds, kHeadTag);
}

void BNTCPManager::didRead(std::string data, long tag) {
  if (!client_) return;
  if (tag == kHeadTag) {
    BNLog("did read HEAD");
    // The head stays at the front of the buffer, because parseData reads the length from it again
    // once the body is appended.
    currentData_ = std::move(data);
    const std::uint32_t length = BNFrame::bodyLength(currentData_);
    // A body of exactly 65536 bytes is still read; 65537 ends the connection.
    if (length > BNFrame::kMaxBody) {
      // A head announcing more than a device sensibly sends: end the
      // connection instead of reading it.
      closeWithError(BNErrorWithCode(kBNErrorFrameTooLarge, "frame of " + std::to_string(length) +
                                                                " bytes exceeds " + std::to_string(BNFrame::kMaxBody)));
      return;
    }
    // With no body to wait for, the frame is finished here and the next head is requested
    // directly, since no write is due to do so.
    if (length == 0) {
      parseData();
      client_->readDataToLength(4, kTcpTimeoutSeconds, kHeadTag);
      return;
    }
    client_->readDataToLength(length, kTcpTimeoutSeconds, kBodyTag);
    return;
  }
  if (tag == kBodyTag) {
    BNLog("did read Body");
    currentData_ += data;
    parseData();
  }
}

void BNTCPManager::parseData() {
  const std::uint32_t length = BNFrame::bodyLength(currentData_);
  std::string_view body(currentData_);
  // remove_prefix past the end is undefined, hence the cap for a buffer shorter than a head.
  body.remove_prefix(std::min<std::size_t>(4, body.size()));
  body = body.substr(0, length);
  auto reply = BNFrame::decodeBody(body);
  // `body` points into this buffer, so it may be cleared only after decoding.
  currentData_.clear();
  if (!reply) return;
  const auto type = reply->find("type");
  const std::string kind = type != reply->end() && type->is_string() ? type->get<std::string>() : std::string();
  if (currentTag_ == kTagQt && kind == "qt_reply") {
    // Moving the tag on makes a second qt_reply fall through unused. The ack goes out before the
    // status is looked at, so the device gets it for a failed bind too.
    currentTag_ = kTagAck;
    sendDataWithInfo({{"type", "ack"}, {"sequence", bindCounter_}});
    nlohmann::json data = reply->contains("data") ? (*reply)["data"] : nlohmann::json();
    // "status" is read as the router's error numbers are: only a whole
    // number 0 is bound; a fraction, a number past 64 bits, other text, a
    // truth value or no status at all is not.
    const nlohmann::json& s = velk::jsonv::member(data, "status");
    const auto status = (s.is_null() || s.is_boolean()) ? std::nullopt : velk::jsonv::code(s);
    if (auto d = delegate()) {
      // An empty optional does not equal 0, so a status that could not be read takes the failure
      // branch.
      if (status == 0) {
        d->tcpManagerDidBindDeviceSuccess(data);
      } else {
        d->tcpManagerDidBindDeviceFailed(data);
      }
    }
  } else if (currentTag_ == kTagPing && kind == "ping_reply") {
    if (auto d = delegate()) d->tcpManagerDidPingToDeviceSuccess(*reply);
  }
}

void BNTCPManager::closeWithError(VELKErrorRef error) {
  // Stored before disconnecting, because the disconnected handler takes its reason from here.
  closing_ = std::move(error);
  if (client_) client_->disconnect();
}

void BNTCPManager::disconnected(const std::optional<velk::net::SocketError>& error) {
  // The kit's own reason wins over the socket's error; with neither, the delegate receives null.
  VELKErrorRef reason = closing_ ? closing_ : error ? BNErrorWithSocketError(*error) : nullptr;
  BNLog("socketDidDisconnect:withError: error:" + (reason ? reason->errorMsg : std::string("(null)")));
  closing_ = nullptr;
  // State is reset before the delegate hears of it, so it can start a new connection from its
  // callback.
  deallocSocket();
  if (auto d = delegate()) d->tcpManagerDisconnectedWithError(reason);
}

void BNTCPManager::deallocSocket() {
  if (client_ && !client_->isDisconnected()) {
    // Handlers are taken off during the disconnect so that a deliberate close is not reported to
    // the delegate, then put back on the same socket object.
    client_->setEvents({});
    client_->disconnect();
    client_->setEvents(events());
  }
  isSocketReady_ = false;
}
