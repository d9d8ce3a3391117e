// UDP and TCP sockets on the main run loop, for the peers the application
// talks to without HTTP (device scans, broadcasts, framed TCP links).
//
// Every socket is a run-loop source: its events (sent, received, connected,
// read, wrote, closed) run on the loop's thread, in the order they happen,
// and an operation's failure comes as a SocketError in the event that ends
// it. Operations are called on the loop's thread. Sockets live in shared
// pointers: an event keeps its socket alive while it runs, so a handler may
// close or drop the socket it is told about. Dropping the last reference
// closes the socket without an event.
//
// Time-outs run on the loop's clock (virtual in tests). Sockets hold no
// ExternalWork: on the virtual clock, a test that waits for a peer outside
// the loop holds a token itself; loopback exchanges between sockets of the
// loop need none, since the loop looks at its sources before moving time.
//
// Addresses are dotted IPv4 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runloop.h"

namespace velk::net {

inline constexpr const char* kSocketDomain = "velk.net.socket";

enum class SocketErrorCode {
  BadConfig = 1,       // not possible in the socket's state (closed, bound twice, not connected ...)
  BadParam = 2,        // an address, port or length that cannot be used
  ConnectTimeout = 3,  // no connection within the time-out
  ReadTimeout = 4,     // a read did not complete within its time-out
  WriteTimeout = 5,    // a write or datagram did not go out within its time-out
  Closed = 7,          // the peer closed the connection, or the socket was closed first
  Other = 8,           // a failure of the system (its errno in sysError)
};

struct SocketError {
  SocketErrorCode code = SocketErrorCode::Other;
  int sysError = 0;
  std::string message;
};

struct SocketAddress {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};

// The address (as text) and port of a connected socket's own end, or of its
// peer's, IPv4 or IPv6; an empty host and port 0 when it cannot be told.
SocketAddress localEndOf(int fd);
SocketAddress peerEndOf(int fd);

class UdpSocket : public std::enable_shared_from_this<UdpSocket> {
 public:
  struct Events {
    std::function<void(long tag)> sent;
    std::function<void(long tag, const SocketError& error)> notSent;
    std::function<void(std::string data, const SocketAddress& from)> received;
    // After close(), closeAfterSending() or a failure of the socket; no error for a close asked for.
    std::function<void(const std::optional<SocketError>& error)> closed;
  };

  static std::shared_ptr<UdpSocket> make(Events events = {}, RunLoop& loop = RunLoop::main());
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  void setEvents(Events events) { events_ = std::move(events); }
  // Options go before bindToPort().
  std::optional<SocketError> enableBroadcast(bool on);
  std::optional<SocketError> enableReusePort(bool on);
  // Port 0: any free port (localPort() tells which).
  std::optional<SocketError> bindToPort(std::uint16_t port, const std::string& host = "0.0.0.0");
  // Every datagram from then on comes through Events::received.
  std::optional<SocketError> beginReceiving();
  void pauseReceiving();
  // Queues a datagram; Events::sent or notSent follows. Time-out <= 0: none.
  void sendData(std::string data, const std::string& host, std::uint16_t port, double timeoutSeconds, long tag);
  // Closes now: queued datagrams are not sent (notSent, Closed), then Events::closed.
  void close();
  // Closes once every queued datagram went out or failed.
  void closeAfterSending();

  std::uint16_t localPort() const;
  bool isClosed() const { return closed_; }

  // Largest datagram received (and sent) whole.
  static constexpr std::size_t kMaxDatagram = 65507;

 private:
  struct Datagram {
    std::string data;
    SocketAddress to;
    double deadline;
    long tag;
  };
  UdpSocket(Events events, RunLoop& loop) : events_(std::move(events)), loop_(loop) {}
  std::optional<SocketError> ensureSocket();
  void updateSource();
  void onReady(unsigned ready);
  void flush();
  void expire();
  void finishClose(std::optional<SocketError> error);

  Events events_;
  RunLoop& loop_;
  int fd_ = -1;
  bool bound_ = false;
  bool receiving_ = false;
  bool closed_ = false;
  bool closeWhenSent_ = false;
  SourceRef source_;
  TimerRef expiry_;
  std::deque<Datagram> queue_;
};

class TcpSocket : public std::enable_shared_from_this<TcpSocket> {
 public:
  struct Events {
    std::function<void(const std::string& host, std::uint16_t port)> connected;
    std::function<void(long tag)> wrote;
    std::function<void(std::string data, long tag)> read;
    // The end of the connection: no error after disconnect().
    std::function<void(const std::optional<SocketError>& error)> disconnected;
  };

  static std::shared_ptr<TcpSocket> make(Events events = {}, RunLoop& loop = RunLoop::main());
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  void setEvents(Events events) { events_ = std::move(events); }
  // Starts connecting; Events::connected or disconnected (ConnectTimeout, Other) follows.
  std::optional<SocketError> connectToHost(const std::string& host, std::uint16_t port, double timeoutSeconds);
  // Queued, also before the connection is up; Events::wrote follows. A write
  // that does not go out within its time-out (> 0) ends the connection.
  void writeData(std::string data, double timeoutSeconds, long tag);
  // Reads exactly `length` bytes (1 .. kMaxReadLength); Events::read follows.
  // Reads complete in the order asked; one past its time-out ends the connection.
  std::optional<SocketError> readDataToLength(std::size_t length, double timeoutSeconds, long tag);
  // Closes the connection; Events::disconnected follows without error.
  void disconnect();

  bool isConnected() const { return state_ == State::Connected; }
  bool isDisconnected() const { return state_ == State::Closed || state_ == State::Idle; }
  std::string connectedHost() const { return isConnected() ? peer_.host : std::string(); }
  std::uint16_t connectedPort() const { return isConnected() ? peer_.port : 0; }
  std::uint16_t localPort() const;

  static constexpr std::size_t kMaxReadLength = 64u << 20;

 private:
  friend class TcpListener;
  enum class State { Idle, Connecting, Connected, Closed };
  struct Write {
    std::string data;
    std::size_t sent = 0;
    double deadline;
    long tag;
  };
  struct Read {
    std::size_t length;
    double deadline;
    long tag;
  };
  TcpSocket(Events events, RunLoop& loop) : events_(std::move(events)), loop_(loop) {}
  void adopt(int fd, SocketAddress peer);
  void updateSource();
  void onReady(unsigned ready);
  void onConnected();
  void pump();
  void scheduleDeadline();
  void fail(SocketError error);
  void finishClose(std::optional<SocketError> error, bool notify);

  Events events_;
  RunLoop& loop_;
  int fd_ = -1;
  State state_ = State::Idle;
  SocketAddress peer_;
  SourceRef source_;
  TimerRef deadline_;
  double connectDeadline_ = 0;
  std::deque<Write> writes_;
  std::deque<Read> reads_;
  std::string inbox_;
  bool dataWaiting_ = false;
};

// A TCP server socket on the loop: every connection comes to `accepted`,
// already connected (set its events there). A port in use is refused.
class TcpListener : public std::enable_shared_from_this<TcpListener> {
 public:
  using Accepted = std::function<void(std::shared_ptr<TcpSocket> connection)>;
  static std::shared_ptr<TcpListener> make(Accepted accepted, RunLoop& loop = RunLoop::main());
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Port 0: any free port (localPort() tells which).
  std::optional<SocketError> listen(std::uint16_t port, const std::string& host = "127.0.0.1");
  std::uint16_t localPort() const;
  void close();

 private:
  TcpListener(Accepted accepted, RunLoop& loop) : accepted_(std::move(accepted)), loop_(loop) {}
  void onReady();
  Accepted accepted_;
  RunLoop& loop_;
  int fd_ = -1;
  SourceRef source_;
};

}  // namespace velk::net
