/*
 * Runs a simulated device on one thread that polls its sockets and a wake pipe. Scan requests are
 * parsed, recorded and, once the device has joined, answered. Provisioning datagrams carry their
 * data in the destination address: the bytes gather in a map until a whole stream is there, which
 * is then checked, decrypted and offered to the join check. TCP connections carry length-prefixed
 * JSON frames, answered from a per-connection inbox. The thread and the outside callers share the
 * device's state under one mutex, while sockets, connections and collected bytes belong to the
 * thread alone until it has been joined.
 */
#include "sim/smart_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <zlib.h>

#include "platform/bounded_json.h"

namespace velk::sim {

namespace smart_device_io {
namespace {

// Counts the body only, not the 4-byte length before it: 65536 still passes, 65537 ends the
// connection.
constexpr std::size_t kMaxDeviceFrame = 64 * 1024;
constexpr std::size_t kMaxConnections = 8;

using Key = std::array<std::uint32_t, 4>;

// Eight hex digits fill one word, first digit highest, so "00000001" at the front gives k[0] = 1.
// A length other than 32 or a character that is no hex digit gives no key.
std::optional<Key> keyFromHex(const std::string& hex) {
  if (hex.size() != 32) return std::nullopt;
  Key k{};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    k[i / 8] = (k[i / 8] << 4) | static_cast<std::uint32_t>(d);
  }
  return k;
}

// Big-endian read; the caller must make sure that four bytes exist from `at` on.
std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string put32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Undoes 32 TEA rounds on the first 8 bytes of the block. The sum starts at its value after the
// last round (the multiplication wraps modulo 2^32) and steps down, and z is restored before y,
// because encryption changed y first in each round.
std::string teaDecrypt(const std::string& block, const Key& k) {
  std::uint32_t y = be32(block, 0), z = be32(block, 4), sum = 0x9E3779B9u * 32u;
  for (int i = 0; i < 32; ++i) {
    z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    sum -= 0x9E3779B9u;
  }
  return put32(y) + put32(z);
}

// The inverse of the phone's buffer mode (a short tail rides on the ciphertext before it).
std::string unseal(const std::string& sealed, const Key& k) {
  const std::size_t n = sealed.size();
  if (n == 0) return {};
  // Input shorter than a block must not get here, since teaDecrypt reads 8 bytes. decodeStream
  // keeps to this by refusing blocks under 12 bytes, 4 of which are the CRC.
  if (n <= 8) return teaDecrypt(sealed, k);
  const std::size_t whole = n / 8, rest = n % 8;
  std::string blocks = sealed;
  std::string tailPlain;
  // The last 8 bytes were sealed last, over a few ciphertext bytes of the block before plus the
  // tail, so they must be opened first. With n = 13, whole is 1, rest 5 and back 3: bytes 5 to 12
  // decrypt to the 3 missing ciphertext bytes of block 0 and the 5 plain tail bytes.
  if (rest != 0) {
    const std::size_t back = 8 - rest;
    const std::string tail = teaDecrypt(sealed.substr(n - 8), k);
    blocks = sealed.substr(0, whole * 8 - back) + tail.substr(0, back);
    tailPlain = tail.substr(back);
  }
  std::string out;
  for (std::size_t i = 0; i < whole; ++i) out += teaDecrypt(blocks.substr(i * 8, 8), k);
  return out + tailPlain;
}

std::uint32_t crc(const std::string& s) {
  return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()),
                                            static_cast<uInt>(s.size())));
}

// Header fields: bit i of the little-endian value is character i of the bit text.
struct Header {
  std::size_t ssid = 0, password = 0, extra = 0;
};
std::optional<Header> readHeader(const std::string& h) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(h[i])) << (8 * i);
  // Takes the lowest bit of the range as the most significant digit, the reverse of a plain shift
  // and mask. A 6-bit length of 12 is the text 001100, so in the field starting at bit 10 it sets
  // bits 12 and 13.
  auto field = [&](int from, int width) {
    std::uint32_t out = 0;
    for (int b = 0; b < width; ++b) out = (out << 1) | ((v >> (from + b)) & 1u);
    return out;
  };
  // The fixed bit patterns must match before the lengths are believed; collect() relies on this to
  // drop bytes that do not form a header.
  if (field(0, 2) != 1 || field(2, 3) != 1 || field(5, 5) != 0 || field(29, 3) != 0) return std::nullopt;
  return Header{field(10, 6), field(16, 7), field(23, 6)};
}

// A decrypted block opens with its index and the complement of it (block 1: 1, 254), which shows
// that the key was right and the blocks are in order. The third byte is skipped unchecked, and the
// text follows.
std::optional<std::string> blockText(const std::string& plain, int index) {
  if (plain.size() < 3) return std::nullopt;
  if (static_cast<unsigned char>(plain[0]) != index || static_cast<unsigned char>(plain[1]) != 255 - index)
    return std::nullopt;
  std::string text = plain.substr(3);
  while (!text.empty() && text.back() == '\0') text.pop_back();  // a one-block text's padding
  return text;
}

// Returns the socket, or -1 with the reason. `bound` receives the real port, which matters when
// `port` is 0 and the system chooses one.
int udpSocket(const std::string& host, int port, int* bound, std::string* error) {
  // Non-blocking, so that a datagram which vanishes between poll and the read cannot stall the
  // device's only thread.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (error) *error = "smart device: cannot use UDP " + host + ":" + std::to_string(port) + " (" + std::strerror(errno) + ")";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *bound = ntohs(a.sin_port);
  return fd;
}

}  // namespace
}  // namespace smart_device_io

using namespace smart_device_io;

// What the I/O thread works with. The destructor closes the descriptors, so the thread must have
// been joined by then; when start() fails half way no thread exists yet, and dropping the Impl is
// the whole cleanup.
struct SmartDevice::Impl {
  int scanFd = -1, replyFd = -1, gustFd = -1, listenFd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  struct Connection {
    int fd;
    std::string inbox;
  };
  std::vector<Connection> connections;
  // The stream being collected from the group addresses: index -> byte.
  std::map<std::size_t, std::uint8_t> bytes;
  // The last complete stream, kept to recognise repeats. It goes with the Impl, so after stop()
  // and start() the same stream counts as new.
  std::string lastStream;
  ~Impl() {
    for (int fd : {scanFd, replyFd, gustFd, listenFd, wake[0], wake[1]})
      if (fd >= 0) ::close(fd);
    for (auto& c : connections) ::close(c.fd);
  }
};

SmartDevice::SmartDevice(SmartDeviceConfig config, JoinCheck join) : config_(std::move(config)), join_(std::move(join)) {
  state_.joined = config_.joined;
  state_.bindStatus = config_.bindStatus;
}

SmartDevice::~SmartDevice() { stop(); }

SmartDeviceState SmartDevice::state() const {
  std::lock_guard lk(mu_);
  return state_;
}

// The callback runs with the mutex held: calling state() or update() from inside it would
// deadlock.
void SmartDevice::update(const std::function<void(SmartDeviceState&)>& fn) {
  std::lock_guard lk(mu_);
  fn(state_);
}

// Needs no lock, as it reads only the configuration, which stays unchanged after construction.
json SmartDevice::scanReply() const {
  return {{"mac", config_.mac},     {"model", config_.model}, {"ip", config_.webAddress.empty() ? config_.address : config_.webAddress}, {"ssid", config_.ssid},
          {"vendor", "Orb"},        {"type", "extender"},     {"fw_ver", "1.0.4"},     {"isdefault", false},
          {"dev_id", "sim-" + config_.mac}};
}

// Layout: CRC of the header (4 bytes), header (4), then three blocks whose lengths the header
// gives. Each block is a CRC followed by its sealed text. One failed check rejects the whole
// stream, so a caller never sees part of it.
std::optional<SmartDevice::Decoded> SmartDevice::decodeStream(const std::string& s, const std::string& teaKeyHex) {
  auto key = keyFromHex(teaKeyHex);
  if (!key || s.size() < 8) return std::nullopt;
  const std::string header = s.substr(4, 4);
  if (be32(s, 0) != crc(header)) return std::nullopt;
  auto h = readHeader(header);
  if (!h) return std::nullopt;
  std::size_t at = 8;
  std::string texts[3];
  const std::size_t lengths[3] = {h->ssid, h->password, h->extra};
  for (int i = 0; i < 3; ++i) {
    // A length includes the block's own CRC, and the smallest block holds one 8-byte cipher block.
    // The text "abc" with its 3 leading bytes makes 6, padded to 8, so its length is 12.
    if (lengths[i] < 4 + 8 || at + lengths[i] > s.size()) return std::nullopt;
    const std::uint32_t want = be32(s, at);
    const std::string sealed = s.substr(at + 4, lengths[i] - 4);
    // The CRC covers the ciphertext, so damage in transit is found before decryption; a wrong key
    // shows up only in blockText.
    if (crc(sealed) != want) return std::nullopt;
    auto text = blockText(unseal(sealed, *key), i);
    if (!text) return std::nullopt;
    texts[i] = *text;
    at += lengths[i];
  }
  return Decoded{texts[0], texts[1], texts[2]};
}

// Does nothing when already running. The sockets are opened in a local Impl that becomes a member
// only after the last of them succeeded, so a failed start leaves the device stopped and can be
// tried again.
bool SmartDevice::start(std::string* error) {
  if (impl_) return true;
  auto impl = std::make_unique<Impl>();
  if ((impl->scanFd = udpSocket("0.0.0.0", config_.scanPort, &scanPort_, error)) < 0) return false;
  int ignored = 0;
  if ((impl->replyFd = udpSocket(config_.address, 0, &ignored, error)) < 0) return false;
  if ((impl->gustFd = udpSocket("0.0.0.0", config_.gustbindPort, &gustbindPort_, error)) < 0) return false;
  int on = 1;
  ::setsockopt(impl->gustFd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  impl->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(config_.bindPort));
  ::inet_pton(AF_INET, config_.address.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  if (impl->listenFd < 0 || ::bind(impl->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(impl->listenFd, 8) != 0 || ::getsockname(impl->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (error) *error = "smart device: cannot listen on " + config_.address + ":" + std::to_string(config_.bindPort);
    return false;
  }
  bindPort_ = ntohs(a.sin_port);
  if (::pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Moving the pointer leaves the Impl where it is, so the raw pointer given to the thread holds
  // until stop() has joined it.
  impl_ = std::move(impl);
  Impl* io = impl_.get();
  io->thread = std::thread([this, io] {
    // Larger than the biggest UDP datagram, so none is cut short.
    std::vector<char> buf(70000);
    for (;;) {
      // Rebuilt each round because connections come and go. The first four places are fixed, and
      // connections start at index 4.
      std::vector<pollfd> fds = {{io->wake[0], POLLIN, 0}, {io->scanFd, POLLIN, 0}, {io->gustFd, POLLIN, 0},
                                 {io->listenFd, POLLIN, 0}};
      for (const auto& c : io->connections) fds.push_back({c.fd, POLLIN, 0});
      // Waits without a time limit, so only the wake pipe lets stop() end an idle thread.
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(io->scanFd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n > 0) {
          json request = parseJsonBounded(std::string_view(buf.data(), static_cast<std::size_t>(n)));
          bool answer = false;
          {
            std::lock_guard lk(mu_);
            if (request.is_object() && textAt(request, "cmd") == "scan") {
              ++state_.scanRequests;
              // The counter goes on after the list stops growing at 1000 entries.
              if (state_.scans.size() < 1000) state_.scans.push_back(request);
              answer = state_.joined;  // a device waiting for its Wi-Fi is not on the network yet
            }
          }
          if (answer) {
            const std::string reply = scanReply().dump();
            ::sendto(io->replyFd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fl);
          }
        }
      }
      if (fds[2].revents & POLLIN) {
        char control[256];
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // The payload is ignored and may be empty; only the destination address in the control
        // data counts.
        if (::recvmsg(io->gustFd, &msg, 0) >= 0) {
          for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            const std::uint32_t to = ntohl(info.ipi_addr.s_addr);
            const int first = static_cast<int>(to >> 24), x = static_cast<int>((to >> 16) & 0xFF);
            const std::size_t i = (to >> 8) & 0xFF;
            const auto b = static_cast<std::uint8_t>(to & 0xFF);
            if (first == config_.groupFirstOctet && x == static_cast<int>((i ^ b) & 127)) collect(*io, i, b);
          }
        }
      }
      if (fds[3].revents & POLLIN) {
        const int fd = ::accept4(io->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A ninth connection is accepted and closed at once; left in the queue, it would keep poll
        // returning.
        if (fd >= 0 && io->connections.size() < kMaxConnections) {
          io->connections.push_back({fd, {}});
        } else if (fd >= 0) {
          ::close(fd);
        }
      }
      for (std::size_t k = 4; k < fds.size(); ++k) {
        if (!fds[k].revents) continue;
        // Looked up by descriptor, not by position, since an erase earlier in this loop shifts the
        // later connections.
        auto it = std::find_if(io->connections.begin(), io->connections.end(), [&](const auto& c) { return c.fd == fds[k].fd; });
        if (it == io->connections.end()) continue;
        const ssize_t n = ::recv(it->fd, buf.data(), buf.size(), 0);
        bool close = n <= 0;
        if (n > 0) {
          it->inbox.append(buf.data(), static_cast<std::size_t>(n));
          close = !serveFrames(it->fd, it->inbox);
        }
        if (close) {
          ::close(it->fd);
          io->connections.erase(it);
        }
      }
    }
  });
  return true;
}

// Runs on the device's thread for each valid address. Bytes may come in any order and more than
// once; while one is missing, the map simply waits for the next call.
void SmartDevice::collect(Impl& io, std::size_t i, std::uint8_t b) {
  io.bytes[i] = b;
  // Complete once the header is known and every byte it announces has come.
  std::string head;
  for (std::size_t k = 0; k < 8; ++k) {
    auto it = io.bytes.find(k);
    if (it == io.bytes.end()) return;
    head.push_back(static_cast<char>(it->second));
  }
  auto h = readHeader(head.substr(4));
  if (!h) {
    io.bytes.clear();
    return;
  }
  // Lengths of 12, 20 and 12 make a stream of 52 bytes, indices 0 to 51.
  const std::size_t total = 8 + h->ssid + h->password + h->extra;
  std::string stream;
  for (std::size_t k = 0; k < total; ++k) {
    auto it = io.bytes.find(k);
    if (it == io.bytes.end()) return;
    stream.push_back(static_cast<char>(it->second));
  }
  // Emptied before decoding, so that the next round is collected from nothing and cannot mix with
  // this one.
  io.bytes.clear();
  if (stream == io.lastStream) return;  // the same stream again, round after round
  io.lastStream = stream;
  auto decoded = decodeStream(stream, config_.teaKeyHex);
  if (!decoded) return;
  // Asked before the mutex is taken, so the check may read state(). It must not call stop(), which
  // would make this thread join itself. Without a check the device never joins.
  const bool joins = join_ && join_(decoded->ssid, decoded->password, config_);
  std::lock_guard lk(mu_);
  state_.provisioned.push_back(
      {{"ssid", decoded->ssid}, {"password", decoded->password}, {"extra", decoded->extra}, {"joined", joins}});
  // A refused stream leaves an earlier join as it was.
  if (joins) {
    state_.joined = true;
    state_.joinedSsid = decoded->ssid;
  }
}

// A frame is a big-endian 32-bit length and that many bytes of JSON: {"type":"ping"} travels as 00
// 00 00 0F and 15 bytes. One read may hold several frames or part of one; an incomplete frame
// stays in the inbox for the next read.
bool SmartDevice::serveFrames(int fd, std::string& inbox) {
  while (inbox.size() >= 4) {
    const std::uint32_t length = be32(inbox, 0);
    if (length > kMaxDeviceFrame) return false;
    if (inbox.size() < 4 + length) return true;
    const std::string body = inbox.substr(4, length);
    inbox.erase(0, 4 + length);
    json message = parseJsonBounded(body);
    json reply;
    {
      std::lock_guard lk(mu_);
      if (!message.is_object()) {
        state_.tcpMessages.push_back({{"bad", "not a JSON object"}});
        continue;
      }
      if (state_.tcpMessages.size() < 1000) state_.tcpMessages.push_back(message);
      const std::string type = textAt(message, "type");
      const json sequence = message.contains("sequence") ? message["sequence"] : json(0);
      if (type == "ping") {
        reply = {{"type", "ping_reply"}, {"sequence", sequence}};
      } else if (type == "qt") {
        const json& data = message.contains("data") && message["data"].is_object() ? message["data"] : json::object();
        // The ticket is kept only when the configured status is 0; the reply goes out either way
        // and carries the status.
        if (state_.bindStatus == 0) state_.boundTicket = textAt(data, "qt");
        reply = {{"type", "qt_reply"}, {"sequence", sequence}, {"data", {{"status", state_.bindStatus}}}};
      }
    }
    // Messages of other types are recorded but get no answer.
    if (reply.is_null()) continue;
    const std::string bytes = reply.dump(4);
    const std::string frame = put32(static_cast<std::uint32_t>(bytes.size())) + bytes;
    // A partial send also ends the connection, because the peer could no longer tell where the
    // next frame begins.
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return false;
  }
  return true;
}

// The order matters: wake the thread, join it, and only then close the descriptors it polls. The
// recorded state survives, so it can still be read afterwards. start() and stop() use impl_
// without a lock and must not overlap.
void SmartDevice::stop() {
  if (!impl_) return;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(impl_->wake[1], &c, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();
}

}  // namespace velk::sim
