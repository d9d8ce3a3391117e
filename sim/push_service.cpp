/*
 * Serves phones from one background thread that polls the listening socket, a wake pipe and the
 * phones' connections. start opens the sockets and launches the thread, which accepts phones,
 * collects their bytes and answers each register frame with the connection's token. deliver runs
 * on its caller's thread and writes straight to the phone's socket. One mutex guards the phones
 * and the record of deliveries, and the thread lets go of it while it polls. stop wakes the
 * thread, joins it and then closes the remaining connections.
 */
#include "sim/push_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace velk::sim {

namespace {

// Limits the frames read from phones; frames sent to them are not measured against it.
constexpr std::size_t kMaxFrame = 64 * 1024;

std::string frameOf(const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  std::string out;
  // The highest byte goes first: a text of 300 bytes gets the prefix 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  return out + text;
}

std::string randomTokenHex() {
  static const char* const kHex = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 64; ++i) out += kHex[rd() % 16];
  return out;
}

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error return instead of a SIGPIPE, which would end the process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

struct PushService::Impl {
  struct Phone {
    std::string inbox;
    std::string token;
  };

  mutable std::mutex mu;
  // Also the running flag: -1 means stopped, and the thread leaves when it sees that.
  int listenFd = -1;
  int wakeRead = -1, wakeWrite = -1;
  // Atomic, so that port() can read it without the mutex.
  std::atomic<int> port{0};
  std::thread thread;
  std::map<int, Phone> phones;  // by socket
  std::vector<json> delivered;

  // The caller holds mu.
  bool tokenInUse(const std::string& token) const {
    for (const auto& [fd, phone] : phones)
      if (phone.token == token) return true;
    return false;
  }

  void wake() {
    if (wakeWrite >= 0) {
      const char c = 0;
      [[maybe_unused]] ssize_t n = ::write(wakeWrite, &c, 1);
    }
  }

  // The caller holds mu. References and iterators to this phone are dead afterwards.
  void dropPhone(int fd) {
    ::close(fd);
    phones.erase(fd);
  }

  // Frames read so far from a phone (under mu). False: the phone is dropped.
  bool onData(int fd, Phone& phone) {
    // One read may bring several frames or only a piece of one, so whole frames are taken until
    // too few bytes are left.
    while (phone.inbox.size() >= 4) {
      std::size_t length = 0;
      for (int i = 0; i < 4; ++i) length = length * 256 + static_cast<unsigned char>(phone.inbox[static_cast<std::size_t>(i)]);
      if (length == 0 || length > kMaxFrame) return false;
      // The rest of the frame has not arrived; the bytes stay in the inbox for the next read.
      if (phone.inbox.size() < 4 + length) return true;
      // With exceptions off, bad JSON gives a discarded value, which is not an object and is
      // skipped below like an unknown frame.
      const json frame = json::parse(phone.inbox.substr(4, length), nullptr, false);
      // Removed before the frame is judged, so that skipping it cannot read the same bytes again.
      phone.inbox.erase(0, 4 + length);
      if (!frame.is_object() || !frame.contains("register") || !frame["register"].is_string()) continue;
      // A token belongs to the connection that registered: another process
      // that names the same application gets a token of its own, never this
      // one's pushes. Registering again on the connection keeps its token.
      while (phone.token.empty()) {
        std::string token = randomTokenHex();
        if (!tokenInUse(token)) phone.token = std::move(token);
      }
      if (!sendAll(fd, frameOf(json{{"token", phone.token}}.dump()))) return false;
    }
    return true;
  }

  void run() {
    for (;;) {
      std::vector<pollfd> fds;
      {
        // The lock ends with this block, before the poll, so deliver and stop can get in while the
        // thread waits. The set is rebuilt each round to pick up phones that came or went.
        std::lock_guard lk(mu);
        if (listenFd < 0) return;
        fds.push_back({listenFd, POLLIN, 0});
        fds.push_back({wakeRead, POLLIN, 0});
        for (const auto& [fd, phone] : phones) fds.push_back({fd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      std::lock_guard lk(mu);
      // stop may have closed the listening socket during the poll, so this is checked again before
      // the descriptors are used.
      if (listenFd < 0) return;
      if (fds[1].revents) {
        char buf[64];
        [[maybe_unused]] ssize_t n = ::read(wakeRead, buf, sizeof buf);
      }
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd >= 0) {
          // A phone that stops reading holds a delivery up for at most this long.
          timeval bound{2, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
          phones[fd] = Phone{};
        }
      }
      // Entries 0 and 1 are the listener and the wake pipe; the phones follow.
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        const int fd = fds[i].fd;
        auto it = phones.find(fd);
        if (it == phones.end()) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is a connection closed by the phone, a negative value an error. Either way its token
        // ends with it.
        if (n <= 0) {
          dropPhone(fd);
          continue;
        }
        it->second.inbox.append(buf, static_cast<std::size_t>(n));
        if (it->second.inbox.size() > 4 + kMaxFrame || !onData(fd, it->second)) dropPhone(fd);
      }
    }
  }
};

PushService::PushService() : impl_(std::make_unique<Impl>()) {}
PushService::~PushService() { stop(); }

bool PushService::start(const std::string& host, int port, std::string* error) {
  Impl& d = *impl_;
  // A second start keeps the running listener and ignores the new address.
  if (d.listenFd >= 0) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (d.listenFd >= 0) ::close(d.listenFd);
    d.listenFd = -1;
    return false;
  };
  d.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (d.listenFd < 0) return fail(std::string("push service: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return fail("push service: bad host " + host);
  if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(d.listenFd, 16) != 0)
    return fail("push service: cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno));
  // With port 0 the system picks the port, so the real one is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(d.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  d.port = ntohs(addr.sin_port);
  int pipeFds[2];
  // Non-blocking, because wake writes while the mutex is held and must not wait there. The pipe
  // has to exist before the thread starts, since the thread polls it from its first round.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("push service: pipe");
  d.wakeRead = pipeFds[0];
  d.wakeWrite = pipeFds[1];
  d.thread = std::thread([&d] { d.run(); });
  return true;
}

void PushService::stop() {
  Impl& d = *impl_;
  {
    std::lock_guard lk(d.mu);
    // Makes a second stop harmless, such as the destructor's after an explicit one.
    if (d.listenFd < 0) return;
    ::close(d.listenFd);
    d.listenFd = -1;
    // The poll has no timeout, so without this byte the thread could sleep on and the join would
    // wait for it.
    d.wake();
  }
  // Joined without the mutex: the thread needs it once more to see that listenFd is -1.
  if (d.thread.joinable()) d.thread.join();
  std::lock_guard lk(d.mu);
  for (const auto& [fd, phone] : d.phones) ::close(fd);
  d.phones.clear();
  ::close(d.wakeRead);
  ::close(d.wakeWrite);
  d.wakeRead = d.wakeWrite = -1;
  d.port = 0;
}

int PushService::port() const { return impl_->port; }

bool PushService::deliver(const std::string& token, const json& payload) {
  Impl& d = *impl_;
  std::lock_guard lk(d.mu);
  // Connections that have not registered carry an empty token, which an empty argument would
  // otherwise match.
  if (token.empty()) return false;
  for (auto it = d.phones.begin(); it != d.phones.end(); ++it) {
    if (it->second.token != token) continue;
    if (!sendAll(it->first, frameOf(json{{"payload", payload}}.dump()))) return false;
    // Recorded only once the whole frame has been written to the socket.
    d.delivered.push_back({{"token", token}, {"payload", payload}});
    return true;
  }
  return false;
}

std::vector<json> PushService::delivered() const {
  std::lock_guard lk(impl_->mu);
  return impl_->delivered;
}

std::vector<std::string> PushService::connectedTokens() const {
  std::lock_guard lk(impl_->mu);
  std::vector<std::string> out;
  for (const auto& [fd, phone] : impl_->phones) {
    if (!phone.token.empty()) out.push_back(phone.token);
  }
  return out;
}

}  // namespace velk::sim
