/*
 * Finds smart devices by broadcasting scan requests and hands Wi-Fi details to a device that has
 * no connection yet. A repeating timer sends the requests through one socket, and filtered replies
 * build a device table that is passed to the delegate as a copy. For provisioning, the texts are
 * encrypted into a byte stream once, and a detached thread then repeats it until its flag is
 * cleared or the timeout comes. The datagrams hold only zeros: the data lies in the multicast
 * address or in the datagram's length. Send loops share their pacing and round counters under a
 * mutex, while each has its own socket, stream and stop flag.
 */
#include "smart_link/bn_udp_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/json_value.h"
#include "core/utf16.h"
#include "platform/bounded_json.h"
#include "platform/netif.h"

namespace {

constexpr long kScanTag = 1;
constexpr double kSendTimeoutSeconds = 10;
constexpr double kResendSeconds = 2;
constexpr std::size_t kPadding[] = {50, 73, 124};

std::string describe(const velk::net::SocketError& e) { return e.message.empty() ? "socket error" : e.message; }

}  // namespace

// ---- the provisioning stream ------------------------------------------------------------------------

std::string BNGustbind::plainBlock(int index, const std::optional<std::string>& text) {
  std::string block;
  // Index 1 with the text "abc" gives 01 FE 03 61 62 63. An absent text still yields the three
  // leading bytes, with a length of 0.
  block.push_back(static_cast<char>(index));
  block.push_back(static_cast<char>(255 - index));
  // The count is in UTF-16 units although the text goes out as UTF-8, so it is not the byte
  // length: "é" counts 1 but takes 2 bytes.
  const std::size_t units = text ? velk::utf16::fromUtf8(*text).size() : 0;
  block.push_back(static_cast<char>(units % 256));
  if (text) block += *text;
  return block;
}

std::string BNGustbind::headerBytes(std::size_t ssidLength, std::size_t passwordLength, std::size_t extraLength) {
  // The field widths 2 + 3 + 5 + 6 + 7 + 6 + 3 add up to exactly 32 bits. Changing one means
  // changing another, and the block limits with it.
  std::string bits = BNGlobalAddtions::binaryStringWithValue(1, 2) + BNGlobalAddtions::binaryStringWithValue(1, 3) +
                     BNGlobalAddtions::binaryStringWithValue(0, 5) +
                     BNGlobalAddtions::binaryStringWithValue(ssidLength, 6) +
                     BNGlobalAddtions::binaryStringWithValue(passwordLength, 7) +
                     BNGlobalAddtions::binaryStringWithValue(extraLength, 6) +
                     BNGlobalAddtions::binaryStringWithValue(0, 3);
  const std::uint32_t v = BNGlobalAddtions::valueWithBinaryString(bits);
  std::string out;
  // Lowest byte first: a value of 0x480C2860 goes out as 60 28 0C 48.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

std::optional<std::string> BNGustbind::createStream(const std::optional<std::string>& ssid,
                                                    const std::optional<std::string>& password,
                                                    const std::optional<std::string>& extra, const BNTeaKey& key,
                                                    std::string* why) {
  const std::optional<std::string>* texts[] = {&ssid, &password, &extra};
  const std::size_t limits[] = {kMaxSsidBlock, kMaxPasswordBlock, kMaxExtraBlock};
  const char* names[] = {"SSID", "password", "extra data"};
  std::string blocks;
  std::size_t lengths[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::string sealed = BNGlobalAddtions::gustbindTEAEncryptData(plainBlock(i, *texts[i]), key);
    // The limit applies to the encrypted size, not to the text. 59 bytes plus the 4-byte CRC make
    // 63, the most a 6-bit field holds; for the password 123 + 4 = 127 fills 7 bits.
    if (sealed.size() > limits[i]) {
      if (why) *why = std::string(names[i]) + " too long for the provisioning stream";
      return std::nullopt;
    }
    lengths[i] = sealed.empty() ? 0 : sealed.size() + 4;
    // Each CRC covers the encrypted bytes and stands in front of them.
    blocks += BNGlobalAddtions::int32ToBytes(BNGlobalAddtions::CRC32WithData(sealed)) + sealed;
  }
  // The header needs the encrypted lengths, so it is built last although it is sent ahead of the
  // blocks.
  const std::string header = headerBytes(lengths[0], lengths[1], lengths[2]);
  std::string stream = BNGlobalAddtions::int32ToBytes(BNGlobalAddtions::CRC32WithData(header)) + header + blocks;
  // Texts that each fit can still be too long together: 63 + 127 + 63 bytes of blocks and 8 for
  // the header and its CRC make 261. The position of a byte has to fit one address octet, which
  // allows 256.
  if (stream.size() > kMaxStream) {
    if (why) *why = "provisioning stream longer than " + std::to_string(kMaxStream) + " bytes";
    return std::nullopt;
  }
  return stream;
}

// Index 5 and byte 200 give 5 ^ 200 = 205, and 205 & 127 = 77, so the group ends in .77.5.200. The
// second octet lets a receiver check the other two. `i` must be below 256 to form a valid address.
std::string BNGustbind::multicastGroup(int firstOctet, std::size_t i, std::uint8_t b) {
  return std::to_string(firstOctet) + "." + std::to_string((i ^ b) & 127) + "." + std::to_string(i) + "." +
         std::to_string(b);
}

std::vector<std::size_t> BNGustbind::broadcastLengths(std::string_view stream, std::uint64_t paddingInterval) {
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(stream[i]);
    // Each stream byte becomes two lengths: its index with a checksum of the byte, then the byte
    // with a checksum of the index. Multiplying by 4 frees the two low bits for the checksum.
    // Index 3 and byte 10 give 62 and 90 before those bits are added.
    lengths.push_back(50 + ((4 * i) | BNGlobalAddtions::checksumWithValue(b)));
    lengths.push_back(50 + ((4u * b) | BNGlobalAddtions::checksumWithValue(static_cast<std::uint8_t>(i % 256))));
  }
  // An interval of 0 would divide by zero in the loop below.
  if (paddingInterval == 0) paddingInterval = 1;
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n < lengths.size(); ++n) {
    out.push_back(lengths[n]);
    // With an interval of 6, the 12 lengths of six stream bytes get a triple after the 6th and the
    // 12th, 18 lengths in all.
    if ((n + 1) % paddingInterval == 0) out.insert(out.end(), std::begin(kPadding), std::end(kPadding));
  }
  return out;
}

// ---- the sender's settings and its runs ----------------------------------------------------------------

// The settings and round counters of the one sender, shared by its runs.
struct BNUDPManager::Sender {
  // Guards every field below: the main thread changes the settings while send loops read them and
  // advance the counters.
  std::mutex mu;
  std::uint64_t packetIntervalMs = 1;
  std::uint64_t sendIntervalUs = 2750;
  std::uint64_t paddingInterval = 6;
  // With these defaults just the multicast form is sent, until a configuration asks for broadcast
  // rounds.
  std::uint64_t broadcastRounds = 0;
  std::uint64_t multicastRounds = 1;
  // Raised by a configuration and lowered by the first send step that sees it, which restarts both
  // counters.
  bool newConfig = true;
  // Which of the two forms the next step sends.
  bool useBroadcast = false;
  std::uint64_t broadcastCounter = 0;
  std::uint64_t multicastCounter = 0;
};

// One send loop: its flag, its socket (owned by its thread) and its copy of
// the addresses.
struct BNUDPManager::Run {
  // Cleared by the main thread and polled by the send thread without a lock, hence atomic.
  std::atomic<bool> working{true};
  std::atomic<bool> socketReady{false};
  // Filled in before the thread starts and not changed afterwards, so the thread reads both
  // without locking.
  BNKitConfig config;
  std::string stream;
};

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps in small pieces so that a stop is seen soon.
void pace(const std::atomic<bool>& working, std::chrono::microseconds d) {
  const auto until = Clock::now() + d;
  // A wait of 50 ms is slept as 20, 20 and 10, so a stop is noticed after about one piece, however
  // long the configured gap.
  constexpr auto kPiece = std::chrono::milliseconds(20);
  while (working.load()) {
    const auto now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kPiece));
  }
}

int openGustbindSocket() {
  // SOCK_CLOEXEC keeps the descriptor out of any program the process starts.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    BNLog(std::string(" ===== socket Failed =====  err:") + std::strerror(errno));
    return -1;
  }
  int on = 1;
  // Without this option the system refuses datagrams to a broadcast address. A failure is logged
  // and the socket is still returned, since multicast sends do not depend on it.
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    BNLog(std::string(" ===== enableBroadcast Failed =====  err:") + std::strerror(errno));
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
    BNLog(std::string(" ===== enableReusePort Failed =====  err:") + std::strerror(errno));
  return fd;
}

bool sendZeros(int fd, std::size_t length, const std::string& host, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Only a numeric IPv4 address is accepted; a host name ends here, as no lookup is made.
  if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) {
    BNLog("sendData     error:bad address " + host);
    return false;
  }
  static const std::string zeros(2048, '\0');
  // Lengths are capped at the 2048-byte buffer. The largest broadcast lengths, 50 + 4 * 255 plus
  // checksum bits, stay well under it.
  const std::size_t n = std::min(length, zeros.size());
  if (::sendto(fd, zeros.data(), n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    BNLog(std::string("didNotSendDataWithTag:2     error:") + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

// ---- the manager --------------------------------------------------------------------------------------

std::shared_ptr<BNUDPManager> BNUDPManager::sharedManager() {
  // Kept to the end of the process: its sockets belong to the main run loop,
  // which must not be gone when they close.
  static auto* shared = new std::shared_ptr<BNUDPManager>(new BNUDPManager());
  return *shared;
}

std::shared_ptr<BNUDPManager> BNUDPManager::makeForTesting() { return std::shared_ptr<BNUDPManager>(new BNUDPManager()); }

BNUDPManager::BNUDPManager() : sender_(std::make_shared<Sender>()) {
  scanConfig_ = BNKitConfig::current();
  // Has to follow the line above, which supplies the interface name. The result lets the receive
  // filter drop the phone's own broadcasts.
  localAddress_ = getLocalIPAddress(scanConfig_.localInterface);
}

BNUDPManager::~BNUDPManager() {
  // The threads are detached and own their run and the settings jointly, so flagging them is
  // enough and nothing is joined.
  for (auto& run : runs_) run->working = false;
  if (scanTimer_) scanTimer_->invalidate();
  if (resendTimer_) resendTimer_->invalidate();
  if (scanUdpClient_) {
    scanUdpClient_->setEvents({});
    scanUdpClient_->close();
  }
}

std::string BNUDPManager::getLocalIPAddress(const std::string& interfaceName) {
  std::string found = "error";
  for (const auto& a : velk::netif::addresses()) {
    // When the interface has several IPv4 addresses, the last one listed is taken.
    if (a.family == velk::netif::Family::IPv4 && a.interfaceName == interfaceName) found = a.address;
  }
  return found;
}

std::uint16_t BNUDPManager::scanLocalPort() const { return scanUdpClient_ ? scanUdpClient_->localPort() : 0; }

void BNUDPManager::startScanLoopWithTimIntelval(double seconds) {
  // Starting again replaces the running timer, so two loops never send side by side.
  if (scanTimer_) scanTimer_->invalidate();
  std::weak_ptr<BNUDPManager> weak = weak_from_this();
  scanTimer_ = velk::RunLoop::main().scheduleTimer(std::max(seconds, 0.001), true, [weak](velk::Timer&) {
    if (auto self = weak.lock()) self->startScan();
  });
  if (auto d = delegate()) d->udpManagerDidStartScanLoop();
  // Sends the first request now rather than after a full interval.
  scanTimer_->fire();
}

void BNUDPManager::stopScanLoop() {
  if (scanTimer_) scanTimer_->invalidate();
  scanTimer_ = nullptr;
  // A resend waiting for a failed request belongs to the loop: it goes with it.
  if (resendTimer_) resendTimer_->invalidate();
  resendTimer_ = nullptr;
  stopScan();
  if (auto d = delegate()) d->udpManagerDidStopScanLoop();
}

void BNUDPManager::startScan() {
  // The socket is made on the first tick and reused by later ones, so found devices add up until
  // the scan stops.
  if (!isScanSocketReady_) setupScanSocket();
  sendScanData();
}

void BNUDPManager::stopScan() {
  if (!scanUdpClient_) return;
  // The member is emptied before closing, so a nested call returns at the check above, while the
  // local pointer keeps the socket alive until the end. Without handlers, the close does not lead
  // back here through the closed event.
  auto socket = std::move(scanUdpClient_);
  socket->setEvents({});
  socket->close();
  isScanSocketReady_ = false;
}

void BNUDPManager::setupScanSocket() {
  // Read again for each new socket, so changed ports or hosts take effect after a stop and
  // restart.
  scanConfig_ = BNKitConfig::current();
  std::weak_ptr<BNUDPManager> weak = weak_from_this();
  velk::net::UdpSocket::Events events;
  events.sent = [weak](long) {
    if (auto self = weak.lock()) self->isSendingData_ = false;
  };
  events.notSent = [weak](long tag, const velk::net::SocketError& error) {
    auto self = weak.lock();
    if (!self) return;
    BNLog("udpSocket:didNotSendDataWithTag:dueToError:     error:" + describe(error));
    if (tag != kScanTag) return;
    self->isSendingData_ = false;
    BNLog("发送scan广播失败，2s后重新尝试; 第" + std::to_string(self->scanID_) + "次");
    self->scheduleResend();
  };
  events.received = [weak](std::string data, const velk::net::SocketAddress& from) {
    if (auto self = weak.lock()) self->receiveScanDatagram(std::move(data), from.host);
  };
  events.closed = [weak](const std::optional<velk::net::SocketError>& error) {
    auto self = weak.lock();
    if (!self) return;
    BNLog("udpSocketDidClose:withError:    error:" + (error ? describe(*error) : std::string("(null)")));
    self->isSendingData_ = false;
    // Dropping the closed socket makes the next timer tick set up a new one.
    self->stopScan();
  };
  if (!scanUdpClient_) scanUdpClient_ = velk::net::UdpSocket::make(events);
  if (auto e = scanUdpClient_->enableBroadcast(true)) BNLog(" ===== enableBroadcast Failed =====  err:" + describe(*e));
  if (auto e = scanUdpClient_->enableReusePort(true)) BNLog(" ===== enableReusePort Failed =====  err:" + describe(*e));
  if (auto e = scanUdpClient_->bindToPort(scanConfig_.scanLocalPort)) {
    BNLog(" ===== bind Failed =====  port:" + std::to_string(scanConfig_.scanLocalPort) + "  err:" + describe(*e));
  }
  if (auto e = scanUdpClient_->beginReceiving()) BNLog(" ===== beginReceiving Failed =====  err:" + describe(*e));
  isScanSocketReady_ = true;
  isSendingData_ = false;
  // Both tables belong to one socket's lifetime; clearing them lets devices seen in an earlier
  // scan be reported again.
  addressArray_.clear();
  scanedDevice_.clear();
}

void BNUDPManager::sendScanData() {
  const nlohmann::json request = {{"cmd", "scan"}, {"id", scanID_}, {"timeout", 10}};
  isSendingData_ = true;
  // The request above already holds the old value, so a new manager's first request has id 0. A
  // resend comes through here too and gets an id of its own.
  ++scanID_;
  if (scanUdpClient_) {
    scanUdpClient_->sendData(request.dump(4), scanConfig_.broadcastHost, scanConfig_.scanPort, kSendTimeoutSeconds,
                             kScanTag);
  }
  BNLog("send scan:" + request.dump());
}

void BNUDPManager::scheduleResend() {
  // One resend at a time: while sends keep failing, the failures of the
  // timer's own requests do not each start another chain.
  if (resendTimer_) return;
  std::weak_ptr<BNUDPManager> weak = weak_from_this();
  resendTimer_ = velk::RunLoop::main().postAfter(kResendSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before sending, so that a failure of this very request can schedule the next resend.
    self->resendTimer_ = nullptr;
    self->sendScanData();
  });
}

void BNUDPManager::receiveScanDatagram(std::string data, const std::string& fromAddress) {
  // The receive filter: the phone itself, an unknown source and an address
  // already parsed on this socket never reach the parser.
  if (fromAddress == localAddress_ || fromAddress == "0.0.0.0" || fromAddress.empty()) return;
  if (std::find(addressArray_.begin(), addressArray_.end(), fromAddress) != addressArray_.end()) return;
  // At 256 sources new addresses are dropped before any parsing.
  if (addressArray_.size() >= kMaxScanSources) return;
  BNLog("Data.length = " + std::to_string(data.size()));
  BNLog("receive addressIP: " + fromAddress);
  // Noted before parsing, so a source that sends something unusable is not parsed again on this
  // socket.
  addressArray_.push_back(fromAddress);
  auto reply = parseScanReply(data);
  if (!reply) return;
  BNLog("scan receive:" + reply->dump());
  const std::string mac = velk::jsonv::text((*reply)["mac"]);
  // The first reply for a "mac" value stays; a later one with the same value does not overwrite
  // it. At 64 entries the table stops growing.
  if (!scanedDevice_.count(mac) && scanedDevice_.size() < kMaxScanDevices)
    scanedDevice_.emplace(mac, BNSmartDeviceInfo::initWithDictionary(*reply));
  if (scanedDevice_.empty()) return;
  auto d = delegate();
  if (!d) return;
  // The table keeps changing on the main loop, so the background job gets a copy. Holding `d`
  // keeps the delegate alive until the job has run.
  velk::DispatchQueue::global().async([d, snapshot = scanedDevice_] { d->udpManagerDidFindDevices(snapshot); });
}

std::optional<nlohmann::json> BNUDPManager::parseScanReply(std::string_view datagram) {
  if (datagram.size() > velk::net::UdpSocket::kMaxDatagram) return std::nullopt;
  nlohmann::json reply = velk::parseJsonBounded(datagram);
  if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
  auto it = reply.find("mac");
  // A null "mac" counts as missing, since the value becomes the device's key in the table.
  if (it == reply.end() || it->is_null()) return std::nullopt;
  return reply;
}

// ---- provisioning -------------------------------------------------------------------------------------

void BNUDPManager::configGustbindWithFrameSendInterval(std::uint64_t microseconds, std::uint64_t paddingInterval,
                                                       const std::optional<std::string>& customTEAKey,
                                                       std::uint64_t multicastRound, std::uint64_t broadcastRound) {
  {
    // One lock over all assignments keeps a send loop from mixing old and new settings. A loop
    // already running picks them up at its next step.
    std::lock_guard lock(sender_->mu);
    sender_->newConfig = true;
    sender_->sendIntervalUs = microseconds;
    // 0 becomes 1 and 500 becomes 100. Round counts are capped at 100 as well but may be 0, which
    // turns that form off.
    sender_->paddingInterval = std::clamp<std::uint64_t>(paddingInterval, 1, 100);
    sender_->multicastRounds = std::min<std::uint64_t>(multicastRound, 100);
    sender_->broadcastRounds = std::min<std::uint64_t>(broadcastRound, 100);
  }
  // Left outside the lock because the send threads do not use it: a running stream is already
  // encrypted, so the key matters from the next start on. Passing no key returns to the configured
  // default.
  customTEAKey_ = customTEAKey ? BNGlobalAddtions::teaKeyWithText(*customTEAKey) : std::nullopt;
  if (auto d = delegate()) d->udpManagerDidConfigGustbind();
}

BNTeaKey BNUDPManager::currentKey() const {
  return customTEAKey_ ? *customTEAKey_ : BNKitConfig::current().defaultTeaKey;
}

bool BNUDPManager::gustbindSocketReady() const {
  return std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return r->socketReady.load(); });
}

bool BNUDPManager::gustbindWorking() const {
  return std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return r->working.load(); });
}

bool BNUDPManager::startGustbindWithSSID(const std::optional<std::string>& ssid,
                                         const std::optional<std::string>& password,
                                         const std::optional<std::string>& extraData, long timeoutSeconds) {
  std::string why;
  // Built once on the calling thread, so a text that does not fit is refused before a thread or
  // socket exists.
  auto stream = BNGustbind::createStream(ssid, password, extraData, currentKey(), &why);
  if (!stream) {
    // Texts that overflow the header's fields would go out as a corrupted
    // stream: nothing is sent.
    BNLog("startGustbind refused: " + why);
    if (auto d = delegate()) d->udpManagerDidStopGustbind();
    return false;
  }
  auto run = std::make_shared<Run>();
  run->config = BNKitConfig::current();
  run->stream = std::move(*stream);
  runs_.erase(std::remove_if(runs_.begin(), runs_.end(), [](const auto& r) { return !r->working.load(); }),
              runs_.end());
  runs_.push_back(run);
  // The thread captures this pointer and the run but not the manager, which may therefore be
  // destroyed while the thread is finishing.
  auto sender = sender_;
  std::thread([run, sender] {
    int fd = -1;
    while (run->working.load()) {
      // Opened inside the loop so that a failure is retried every 100 ms until it succeeds or the
      // run is stopped.
      if (fd < 0) {
        fd = openGustbindSocket();
        run->socketReady = fd >= 0;
        if (fd < 0) {
          pace(run->working, std::chrono::milliseconds(100));
          continue;
        }
      }
      // One hybrid step.
      bool broadcast = false, send = true;
      std::uint64_t sendUs, padding, packetMs;
      {
        // The settings are copied under the lock and the sending happens after it is released. A
        // multicast round of 100 bytes at 2750 µs takes about 0.28 s, which a configuration call
        // would otherwise have to wait out.
        std::lock_guard lock(sender->mu);
        Sender& s = *sender;
        if (s.newConfig) {
          s.newConfig = false;
          s.broadcastCounter = 0;
          s.multicastCounter = 0;
        }
        sendUs = s.sendIntervalUs;
        padding = s.paddingInterval;
        packetMs = s.packetIntervalMs;
        // With both forms turned off the loop stays alive but idle, ready for a new configuration.
        if (s.broadcastRounds == 0 && s.multicastRounds == 0) {
          send = false;
        } else if (s.useBroadcast) {
          // If broadcast was turned off while it was due, 0 < 0 skips this step, and the counter
          // check below hands over to multicast.
          send = s.broadcastCounter < s.broadcastRounds;
          broadcast = true;
          if (++s.broadcastCounter >= s.broadcastRounds) {
            s.broadcastCounter = 0;
            if (s.multicastRounds != 0) s.useBroadcast = false;
          }
        } else {
          // One step is one pass over the whole stream. With 2 multicast rounds and 1 broadcast
          // round the order is multicast, multicast, broadcast, then again from the start. A form
          // switches to the other only if that one has rounds of its own.
          send = s.multicastCounter < s.multicastRounds;
          if (++s.multicastCounter >= s.multicastRounds) {
            s.multicastCounter = 0;
            if (s.broadcastRounds != 0) s.useBroadcast = true;
          }
        }
      }
      const auto gap = std::chrono::microseconds(sendUs);
      if (send && broadcast) {
        for (std::size_t len : BNGustbind::broadcastLengths(run->stream, padding)) {
          // Tested for each datagram, so a stop ends the round in the middle instead of at its
          // end.
          if (!run->working.load()) break;
          sendZeros(fd, len, run->config.broadcastHost, run->config.gustbindPort);
          pace(run->working, gap);
        }
      } else if (send) {
        for (std::size_t i = 0; i < run->stream.size() && run->working.load(); ++i) {
          const auto b = static_cast<std::uint8_t>(run->stream[i]);
          // The single zero byte is just filler: index and value are in the group address. A
          // failed send is logged and the loop moves on, as the stream is repeated anyway.
          sendZeros(fd, 1, BNGustbind::multicastGroup(run->config.multicastNetwork, i, b), run->config.gustbindPort);
          pace(run->working, gap);
        }
      }
      // This pause also keeps an idle loop from spinning.
      pace(run->working, std::chrono::milliseconds(packetMs));
    }
    if (fd >= 0) ::close(fd);
    run->socketReady = false;
  }).detach();
  std::weak_ptr<BNUDPManager> weak = weak_from_this();
  // The timer remembers its own run. If that run was stopped by hand and another one started, the
  // old timer finds its flag cleared and leaves the new run alone. A negative timeout counts as 0.
  velk::RunLoop::main().postAfter(std::max<long>(timeoutSeconds, 0), [weak, run] {
    auto self = weak.lock();
    if (self && run->working.load()) self->stopGustbind();
  });
  if (auto d = delegate()) d->udpManagerDidStartGustbind();
  return true;
}

void BNUDPManager::stopGustbind() {
  // The flags must be cleared before the list: emptying it only drops the manager's references,
  // and the threads would keep sending. Nothing waits for them here, so a datagram already under
  // way may still go out.
  for (auto& run : runs_) run->working = false;
  runs_.clear();
  if (auto d = delegate()) d->udpManagerDidStopGustbind();
}
