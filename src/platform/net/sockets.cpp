/*
 * Drives non-blocking IPv4 sockets from a RunLoop: the loop reports a descriptor ready, onReady
 * does what can be done without blocking, and the outcome reaches the owner's handlers through
 * emit. UDP and TCP sockets keep pending work in queues, and updateSource derives from them which
 * readiness to watch, so it has to run after a queue changes. Deadlines are stored with the queued
 * entries, and a timer is set for the earliest. Short of destruction, both kinds end in
 * finishClose, which marks the socket closed before it releases anything and posts the last events
 * to the loop. Handlers run in the middle of the work loops, so those loops test the state again
 * after each one.
 */
#include "platform/net/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace velk::net {

namespace {

// Infinity lets std::min pick a real deadline over an absent one; a minimum that is still kNever
// means that no timer is needed.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Datagrams read in one turn of the loop, so that a flood cannot hold it.
constexpr int kDatagramsPerTurn = 64;
// Bounds the buffer of one recv, so that a read of the full 64 MiB is gathered in at least 1024
// steps rather than through one huge buffer.
constexpr std::size_t kReadChunk = 64u << 10;

// The error number is a parameter because errno may be overwritten between the failing call and
// this one; callers with work in between save it first.
SocketError systemError(int err, const std::string& what) {
  return SocketError{SocketErrorCode::Other, err, what + ": " + std::strerror(err)};
}

SocketError socketError(SocketErrorCode code, std::string message) { return SocketError{code, 0, std::move(message)}; }

// Only dotted text passes: inet_pton does no name lookup, so this cannot block, and "localhost"
// gives nullopt. Port 0 passes, since binding accepts it; callers that need a destination refuse
// it themselves.
std::optional<sockaddr_in> ipv4(const std::string& host, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return std::nullopt;
  return addr;
}

SocketAddress addressOf(const sockaddr_in& addr) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  return SocketAddress{text, ntohs(addr.sin_port)};
}

// Asks the kernel rather than remembering the requested port, so that a bind to port 0 reports the
// port really chosen. No descriptor or a failed query gives 0.
std::uint16_t boundPort(int fd) {
  if (fd < 0) return 0;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

// An empty result means success. The TCP code ignores the result for TCP_NODELAY, where a failure
// costs only delay.
std::optional<SocketError> setFlag(int fd, int level, int option, bool on, const char* what) {
  int value = on ? 1 : 0;
  if (::setsockopt(fd, level, option, &value, sizeof value) != 0) return systemError(errno, what);
  return std::nullopt;
}

// Turns a duration into an absolute time on the loop's clock: 2.5 s asked for at 12.0 gives 14.5,
// while 0 or less gives kNever.
double deadlineAfter(RunLoop& loop, double timeoutSeconds) {
  return timeoutSeconds > 0 ? loop.now() + timeoutSeconds : kNever;
}

// Calls one event handler of a copy, so that a handler that replaces the
// socket's events while it runs does not destroy itself.
template <typename Fn, typename... Args>
void emit(const Fn& handler, Args&&... args) {
  // An owner may leave out handlers it does not need; calling an empty std::function would throw.
  if (!handler) return;
  Fn copy = handler;
  copy(std::forward<Args>(args)...);
}

}  // namespace

namespace {

SocketAddress endOf(int fd, int (*get)(int, sockaddr*, socklen_t*)) {
  // Large enough for either family; ss_family then tells which layout the kernel filled in.
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (fd < 0 || get(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return {text, ntohs(in.sin_port)};
  } else if (a.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(a);
    if (::inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text)) return {text, ntohs(in.sin6_port)};
  }
  return {};
}

}  // namespace

SocketAddress localEndOf(int fd) { return endOf(fd, ::getsockname); }
SocketAddress peerEndOf(int fd) { return endOf(fd, ::getpeername); }

// ---- UDP ----

std::shared_ptr<UdpSocket> UdpSocket::make(Events events, RunLoop& loop) {
  return std::shared_ptr<UdpSocket>(new UdpSocket(std::move(events), loop));
}

// The source goes before the descriptor, because the system may give the same number to the next
// socket opened. After finishClose fd_ is -1, so nothing is closed twice.
UdpSocket::~UdpSocket() {
  if (source_) source_->remove();
  if (expiry_) expiry_->invalidate();
  if (fd_ >= 0) ::close(fd_);
}

// Opens the descriptor on first use and keeps it from then on. The closed_ test comes first
// because a closed socket also has fd_ at -1 and would otherwise be opened anew.
std::optional<SocketError> UdpSocket::ensureSocket() {
  if (closed_) return socketError(SocketErrorCode::BadConfig, "The socket is closed.");
  if (fd_ >= 0) return std::nullopt;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return systemError(errno, "socket");
  // The callback holds a weak reference: the socket owns the source, and a strong one would keep
  // the socket from ever being destroyed. It starts with no events watched; updateSource turns
  // them on.
  source_ = loop_.addSource(fd_, 0, [weak = weak_from_this()](unsigned ready) {
    if (auto self = weak.lock()) self->onReady(ready);
  });
  return std::nullopt;
}

std::optional<SocketError> UdpSocket::enableBroadcast(bool on) {
  if (auto e = ensureSocket()) return e;
  return setFlag(fd_, SOL_SOCKET, SO_BROADCAST, on, "SO_BROADCAST");
}

std::optional<SocketError> UdpSocket::enableReusePort(bool on) {
  if (auto e = ensureSocket()) return e;
  // The kernel looks at the reuse options during bind, so setting them later would not help this
  // binding.
  if (bound_) return socketError(SocketErrorCode::BadConfig, "Options go before binding.");
  if (auto e = setFlag(fd_, SOL_SOCKET, SO_REUSEADDR, on, "SO_REUSEADDR")) return e;
  return setFlag(fd_, SOL_SOCKET, SO_REUSEPORT, on, "SO_REUSEPORT");
}

std::optional<SocketError> UdpSocket::bindToPort(std::uint16_t port, const std::string& host) {
  if (auto e = ensureSocket()) return e;
  if (bound_) return socketError(SocketErrorCode::BadConfig, "The socket is already bound.");
  auto addr = ipv4(host, port);
  if (!addr) return socketError(SocketErrorCode::BadParam, "Not an IPv4 address: " + host);
  // A failed bind leaves bound_ false, so the caller may try another port on the same socket.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return systemError(errno, "bind");
  bound_ = true;
  return std::nullopt;
}

std::optional<SocketError> UdpSocket::beginReceiving() {
  if (auto e = ensureSocket()) return e;
  receiving_ = true;
  updateSource();
  return std::nullopt;
}

// Also works from within a received handler, since onReady tests receiving_ before each datagram.
// What arrives meanwhile waits in the kernel as far as its buffer has room.
void UdpSocket::pauseReceiving() {
  receiving_ = false;
  updateSource();
}

std::uint16_t UdpSocket::localPort() const { return boundPort(fd_); }

void UdpSocket::sendData(std::string data, const std::string& host, std::uint16_t port, double timeoutSeconds,
                         long tag) {
  // Holds the error of the first check that fails. ensureSocket comes last, so that a datagram
  // refused for its address or size opens no descriptor.
  std::optional<SocketError> refused;
  auto addr = ipv4(host, port);
  if (closeWhenSent_ || closed_) {
    refused = socketError(SocketErrorCode::BadConfig, "The socket is closed.");
  } else if (!addr || port == 0) {
    refused = socketError(SocketErrorCode::BadParam, "Not an IPv4 address and port: " + host);
  } else if (data.size() > kMaxDatagram) {
    refused = socketError(SocketErrorCode::BadParam, "The datagram is too large.");
  } else {
    refused = ensureSocket();
  }
  if (refused) {
    // Told on the loop's next turn, as every outcome of a send is.
    loop_.post([self = shared_from_this(), tag, error = *refused] { emit(self->events_.notSent, tag, error); });
    return;
  }
  // Nothing is sent here: the datagram waits for the writable event, and expire sets the timer
  // again in case this deadline is now the earliest.
  queue_.push_back(Datagram{std::move(data), SocketAddress{host, port}, deadlineAfter(loop_, timeoutSeconds), tag});
  updateSource();
  expire();
}

void UdpSocket::closeAfterSending() {
  if (closed_) return;
  // From here on sendData refuses new datagrams, so the queue can only shrink; flush or expire
  // closes the socket when it finds it empty.
  closeWhenSent_ = true;
  if (queue_.empty()) finishClose(std::nullopt);
}

void UdpSocket::close() { finishClose(std::nullopt); }

void UdpSocket::updateSource() {
  if (!source_) return;
  // Writable is watched only while something is queued. An idle UDP socket is nearly always
  // writable and would otherwise wake the loop without end.
  unsigned events = (receiving_ ? SourceEvent::Readable : 0u) | (queue_.empty() ? 0u : SourceEvent::Writable);
  source_->setEvents(events);
}

void UdpSocket::onReady(unsigned ready) {
  // A handler may drop the owner's last reference; this one keeps the members valid until the
  // method returns.
  auto keep = shared_from_this();
  if ((ready & SourceEvent::Readable) && receiving_) {
    std::vector<char> buffer(kMaxDatagram + 1);
    // The flags are tested each time round because the received handler may close the socket or
    // pause receiving.
    for (int i = 0; i < kDatagramsPerTurn && !closed_ && receiving_; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;  // nothing more now (a reported ICMP error is of no use here either)
      // A count of 0 is an empty datagram, not an end of the stream as in TCP, and is handed over
      // as an empty string.
      emit(events_.received, std::string(buffer.data(), static_cast<std::size_t>(n)), addressOf(from));
    }
  }
  if (!closed_ && (ready & SourceEvent::Writable)) flush();
  // Only when no reading or writing was reported, since those calls collect a pending error
  // themselves.
  if (!closed_ && (ready & SourceEvent::Error) && !(ready & (SourceEvent::Readable | SourceEvent::Writable))) {
    // A pending error (an ICMP answer to an earlier datagram): read it so that it is not reported again.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
  }
}

void UdpSocket::flush() {
  while (!queue_.empty() && !closed_) {
    Datagram& d = queue_.front();
    // Always holds a value: sendData queues only datagrams whose address has already been parsed.
    auto addr = ipv4(d.to.host, d.to.port);
    ssize_t n = ::sendto(fd_, d.data.data(), d.data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    // The kernel's buffer is full: the datagram stays at the front, and the order is kept for the
    // next writable event.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The error and the tag are copied before pop_front, which destroys the datagram that d refers
    // to. Popping comes before the event, so that a handler calling close() does not have the same
    // tag reported a second time.
    int err = errno;
    long tag = d.tag;
    queue_.pop_front();
    if (n < 0)
      emit(events_.notSent, tag, systemError(err, "sendto"));
    else
      emit(events_.sent, tag);
  }
  if (closed_) return;
  updateSource();
  expire();
  // expire may already have closed the socket; finishClose then returns at once.
  if (queue_.empty() && closeWhenSent_) finishClose(std::nullopt);
}

// Fails the datagrams past their time-out and waits for the next one to be due.
void UdpSocket::expire() {
  if (expiry_) {
    expiry_->invalidate();
    expiry_.reset();
  }
  double now = loop_.now();
  double next = kNever;
  // With now at 10 and deadlines 9, 12 and kNever, the first datagram is dropped and reported,
  // next becomes 12, and the timer is set for 2 s.
  for (auto it = queue_.begin(); it != queue_.end() && !closed_;) {
    if (it->deadline <= now) {
      long tag = it->tag;
      it = queue_.erase(it);
      emit(events_.notSent, tag, socketError(SocketErrorCode::WriteTimeout, "The datagram was not sent in time."));
      // Starting over may leave next at the deadline of a datagram that has since gone. That is at
      // worst too early and costs one needless wake-up.
      it = queue_.begin();  // the handler may have changed the queue
      continue;
    }
    next = std::min(next, it->deadline);
    ++it;
  }
  if (closed_) return;
  updateSource();
  if (next != kNever) {
    expiry_ = loop_.scheduleTimer(next - now, false, [weak = weak_from_this()](Timer&) {
      if (auto self = weak.lock()) self->expire();
    });
  }
  if (queue_.empty() && closeWhenSent_) finishClose(std::nullopt);
}

void UdpSocket::finishClose(std::optional<SocketError> error) {
  if (closed_) return;
  // Set before anything is released, so that a second close, from whichever path, does nothing.
  closed_ = true;
  if (source_) source_->remove();
  if (expiry_) expiry_->invalidate();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::vector<long> unsent;
  for (const auto& d : queue_) unsent.push_back(d.tag);
  queue_.clear();
  // Posted, so that close() returns before any handler runs. The strong reference keeps the socket
  // alive until then, and the handlers used are those set when the task runs. Unsent tags are told
  // in queue order, before the closed event.
  loop_.post([self = shared_from_this(), unsent = std::move(unsent), error = std::move(error)] {
    for (long tag : unsent)
      emit(self->events_.notSent, tag, socketError(SocketErrorCode::Closed, "The socket was closed."));
    emit(self->events_.closed, error);
  });
}

// ---- TCP ----

std::shared_ptr<TcpSocket> TcpSocket::make(Events events, RunLoop& loop) {
  return std::shared_ptr<TcpSocket>(new TcpSocket(std::move(events), loop));
}

// Releases things directly rather than through finishClose, whose shared_from_this() would throw
// once the last reference is gone.
TcpSocket::~TcpSocket() {
  if (source_) source_->remove();
  if (deadline_) deadline_->invalidate();
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t TcpSocket::localPort() const { return boundPort(fd_); }

std::optional<SocketError> TcpSocket::connectToHost(const std::string& host, std::uint16_t port,
                                                    double timeoutSeconds) {
  // A socket makes one connection in its life: once closed it cannot connect again. The errors
  // returned below leave it Idle, so a call with a bad address may be repeated.
  if (state_ != State::Idle) return socketError(SocketErrorCode::BadConfig, "The socket is in use or closed.");
  auto addr = ipv4(host, port);
  if (!addr || port == 0) return socketError(SocketErrorCode::BadParam, "Not an IPv4 address and port: " + host);
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return systemError(errno, "socket");
  // Turns off Nagle's algorithm, so that a small write does not wait for the acknowledgement of an
  // earlier one.
  setFlag(fd_, IPPROTO_TCP, TCP_NODELAY, true, "TCP_NODELAY");
  peer_ = SocketAddress{host, port};
  // Set before connect(), because fail and scheduleDeadline both act on the state.
  state_ = State::Connecting;
  connectDeadline_ = deadlineAfter(loop_, timeoutSeconds);
  source_ = loop_.addSource(fd_, SourceEvent::Writable, [weak = weak_from_this()](unsigned ready) {
    if (auto self = weak.lock()) self->onReady(ready);
  });
  // EINPROGRESS is the usual answer of a non-blocking connect: the attempt goes on, and its result
  // is read in onReady.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 && errno != EINPROGRESS) {
    // Told through the disconnected event, as every failed connection is.
    fail(systemError(errno, "connect"));
    return std::nullopt;
  }
  // Connected or not, the writable source tells on the loop's next turn.
  scheduleDeadline();
  return std::nullopt;
}

// Takes ownership of a descriptor that is already connected and non-blocking. No connected event
// follows, since the listener hands the socket over as connected.
void TcpSocket::adopt(int fd, SocketAddress peer) {
  fd_ = fd;
  peer_ = std::move(peer);
  state_ = State::Connected;
  setFlag(fd_, IPPROTO_TCP, TCP_NODELAY, true, "TCP_NODELAY");
  source_ = loop_.addSource(fd_, 0, [weak = weak_from_this()](unsigned ready) {
    if (auto self = weak.lock()) self->onReady(ready);
  });
  updateSource();
}

void TcpSocket::writeData(std::string data, double timeoutSeconds, long tag) {
  if (state_ == State::Closed) return;  // nothing goes out of a closed connection
  // The time-out counts from this call, even while the connection is still being made. On an Idle
  // socket no timer is set yet; connectToHost sets one that includes the writes already queued.
  writes_.push_back(Write{std::move(data), 0, deadlineAfter(loop_, timeoutSeconds), tag});
  updateSource();
  scheduleDeadline();
}

std::optional<SocketError> TcpSocket::readDataToLength(std::size_t length, double timeoutSeconds, long tag) {
  if (length == 0 || length > kMaxReadLength)
    return socketError(SocketErrorCode::BadParam, "A read takes 1 to " + std::to_string(kMaxReadLength) + " bytes.");
  if (state_ == State::Closed) return socketError(SocketErrorCode::BadConfig, "The socket is closed.");
  reads_.push_back(Read{length, deadlineAfter(loop_, timeoutSeconds), tag});
  // The flag only stops watching while nobody wants the data. Cleared here, it lets the socket be
  // probed again once the queued reads are done.
  dataWaiting_ = false;
  updateSource();
  scheduleDeadline();
  return std::nullopt;
}

void TcpSocket::disconnect() {
  if (state_ == State::Idle || state_ == State::Closed) return;
  finishClose(std::nullopt, true);
}

void TcpSocket::updateSource() {
  if (!source_ || state_ == State::Closed) return;
  unsigned events = 0;
  if (state_ == State::Connecting) {
    events = SourceEvent::Writable;
  } else if (state_ == State::Connected) {
    // Readable also without a read asked for, to see the peer close; data
    // then waits in the kernel until a read asks for it.
    if (!reads_.empty() || !dataWaiting_) events |= SourceEvent::Readable;
    if (!writes_.empty()) events |= SourceEvent::Writable;
  }
  source_->setEvents(events);
}

void TcpSocket::onReady(unsigned ready) {
  auto keep = shared_from_this();
  if (state_ == State::Connecting) {
    // SO_ERROR holds the outcome of the connection attempt: 0 for none or success, otherwise an
    // error such as ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      fail(systemError(err, "connect"));
      return;
    }
    // Without either flag the attempt may still be under way, as SO_ERROR is 0 then too.
    if (!(ready & (SourceEvent::Writable | SourceEvent::Error))) return;
    onConnected();
    return;
  }
  if (state_ != State::Connected) return;
  if (reads_.empty() && (ready & SourceEvent::Readable)) {
    // No read asked for: only an end of the connection is of interest now.
    char probe;
    // MSG_PEEK leaves the byte for a later read. If the peer sends 10 bytes and then closes, this
    // sees data, and the close is noticed only after those bytes have been read.
    ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {
      fail(socketError(SocketErrorCode::Closed, "The peer closed the connection."));
      return;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      fail(systemError(errno, "recv"));
      return;
    }
    // Data waits for a read: not watched again until one is asked for.
    if (n > 0) dataWaiting_ = true;
  }
  pump();
}

void TcpSocket::onConnected() {
  state_ = State::Connected;
  connectDeadline_ = kNever;
  // Comes before the pump, so that connected precedes the wrote event of anything queued earlier.
  // The handler may disconnect, hence the test that follows; what it queues goes out in the same
  // turn.
  emit(events_.connected, peer_.host, peer_.port);
  if (state_ == State::Connected) pump();
}

// Sends, then receives, until the kernel would block, the queues are empty or the connection ends.
// It finishes by setting the watched events and the timer to match what is left.
void TcpSocket::pump() {
  while (state_ == State::Connected && !writes_.empty()) {
    Write& w = writes_.front();
    // Goes on where the last send stopped: if 60000 of 100000 bytes were taken, the next call
    // offers the other 40000. MSG_NOSIGNAL turns a broken connection into an error rather than a
    // SIGPIPE, which by default ends the process.
    ssize_t n = ::send(fd_, w.data.data() + w.sent, w.data.size() - w.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      fail(systemError(errno, "send"));
      return;
    }
    w.sent += static_cast<std::size_t>(n);
    // An empty write passes at once, with 0 sent of 0, and still gets its wrote event.
    if (w.sent < w.data.size()) continue;
    long tag = w.tag;
    writes_.pop_front();
    emit(events_.wrote, tag);
  }
  std::vector<char> buffer;
  while (state_ == State::Connected && !reads_.empty()) {
    Read& r = reads_.front();
    // inbox_ gathers the bytes of the front read across turns. The read is removed before its
    // event, so a handler may ask for the next one, such as a body after its 4-byte length, and
    // this loop goes on with it.
    if (inbox_.size() >= r.length) {
      std::string data = inbox_.substr(0, r.length);
      inbox_.erase(0, r.length);
      long tag = r.tag;
      reads_.pop_front();
      emit(events_.read, std::move(data), tag);
      continue;
    }
    // Never more than the read asks for: what follows stays with the kernel.
    std::size_t want = std::min(r.length - inbox_.size(), kReadChunk);
    buffer.resize(want);
    ssize_t n = ::recv(fd_, buffer.data(), want, MSG_DONTWAIT);
    // The peer closed before the read was complete; fail discards the bytes gathered so far.
    if (n == 0) {
      fail(socketError(SocketErrorCode::Closed, "The peer closed the connection."));
      return;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      fail(systemError(errno, "recv"));
      return;
    }
    inbox_.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (state_ != State::Connected) return;
  updateSource();
  scheduleDeadline();
}

void TcpSocket::scheduleDeadline() {
  if (deadline_) {
    deadline_->invalidate();
    deadline_.reset();
  }
  if (state_ == State::Closed || state_ == State::Idle) return;
  double next = state_ == State::Connecting ? connectDeadline_ : kNever;
  // Each entry has its own time-out, so the earliest deadline may be anywhere in the queue and all
  // of it is searched.
  for (const auto& w : writes_) next = std::min(next, w.deadline);
  for (const auto& r : reads_) next = std::min(next, r.deadline);
  if (next == kNever) return;
  // A deadline already past gives a delay of 0 rather than a negative one. The callback judges the
  // state afresh when it runs, and sets a new timer if nothing is due yet.
  deadline_ = loop_.scheduleTimer(std::max(0.0, next - loop_.now()), false, [weak = weak_from_this()](Timer&) {
    auto self = weak.lock();
    if (!self || self->state_ == State::Closed) return;
    double now = self->loop_.now();
    if (self->state_ == State::Connecting && self->connectDeadline_ <= now) {
      self->fail(socketError(SocketErrorCode::ConnectTimeout, "The connection was not made in time."));
      return;
    }
    for (const auto& w : self->writes_) {
      if (w.deadline <= now) {
        // fail clears the queue being walked, so the return has to follow at once.
        self->fail(socketError(SocketErrorCode::WriteTimeout, "A write did not go out in time."));
        return;
      }
    }
    for (const auto& r : self->reads_) {
      if (r.deadline <= now) {
        self->fail(socketError(SocketErrorCode::ReadTimeout, "A read did not complete in time."));
        return;
      }
    }
    self->scheduleDeadline();
  });
}

// The queues are empty afterwards: callers return straight away and must not use a reference into
// them.
void TcpSocket::fail(SocketError error) { finishClose(std::move(error), true); }

void TcpSocket::finishClose(std::optional<SocketError> error, bool notify) {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  if (source_) source_->remove();
  if (deadline_) deadline_->invalidate();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Unfinished writes and reads get no event of their own; disconnected is the only word the owner
  // has of them.
  writes_.clear();
  reads_.clear();
  inbox_.clear();
  if (notify) {
    // Posted, so that a connection refused at once is still told after connectToHost has returned.
    loop_.post([self = shared_from_this(), error = std::move(error)] { emit(self->events_.disconnected, error); });
  }
}

// ---- TCP listener ----

std::shared_ptr<TcpListener> TcpListener::make(Accepted accepted, RunLoop& loop) {
  return std::shared_ptr<TcpListener>(new TcpListener(std::move(accepted), loop));
}

TcpListener::~TcpListener() { close(); }

std::optional<SocketError> TcpListener::listen(std::uint16_t port, const std::string& host) {
  if (fd_ >= 0) return socketError(SocketErrorCode::BadConfig, "The listener already listens.");
  auto addr = ipv4(host, port);
  if (!addr) return socketError(SocketErrorCode::BadParam, "Not an IPv4 address: " + host);
  // Kept in a local until listening has succeeded, so that a failure leaves fd_ at -1 and listen
  // may be called again.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return systemError(errno, "socket");
  // Rebinding over connections in TIME_WAIT, never beside another listener.
  setFlag(fd, SOL_SOCKET, SO_REUSEADDR, true, "SO_REUSEADDR");
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(fd, 64) != 0) {
    // Saved because closing the descriptor may change errno.
    int err = errno;
    ::close(fd);
    return systemError(err, "listen");
  }
  fd_ = fd;
  source_ = loop_.addSource(fd_, SourceEvent::Readable, [weak = weak_from_this()](unsigned) {
    if (auto self = weak.lock()) self->onReady();
  });
  return std::nullopt;
}

std::uint16_t TcpListener::localPort() const { return boundPort(fd_); }

// Connections already accepted have descriptors of their own and stay open. With fd_ back at -1,
// listen may be called again.
void TcpListener::close() {
  if (source_) source_->remove();
  source_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpListener::onReady() {
  auto keep = shared_from_this();
  // At most 64 connections a turn, so that a burst cannot hold the loop; fd_ is tested each time
  // because the handler may close the listener.
  for (int i = 0; i < 64 && fd_ >= 0; ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // The flags are given here because on Linux an accepted socket does not inherit non-blocking
    // mode from its listener.
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing more now, or the peer gave up first
    auto connection = TcpSocket::make({}, loop_);
    connection->adopt(fd, addressOf(from));
    // Without a handler the connection's only reference ends with this round, and its destructor
    // closes it.
    if (accepted_) {
      Accepted handler = accepted_;
      handler(std::move(connection));
    }
  }
}

}  // namespace velk::net
