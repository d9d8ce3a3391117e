// UDP and TCP sockets on the main run loop, over loopback: datagrams and
// broadcasts, a framed TCP exchange, and the errors of each.
#include "platform/net/sockets.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/http_test_server.h"
#include "support/loop_fixture.h"

namespace velk::net {
namespace {

struct Datagram {
  std::string data;
  SocketAddress from;
  bool onMain = false;
};

// A receiver on `host`:0 that keeps what arrives.
struct Receiver {
  std::vector<Datagram> got;
  std::shared_ptr<UdpSocket> socket;
  // Port 0 lets the kernel pick a free port, so tests read the real one from localPort(). The
  // checks are EXPECT, not ASSERT, because a fatal assertion returns from its function and cannot
  // stand in a constructor.
  explicit Receiver(const std::string& host = "127.0.0.1") {
    UdpSocket::Events events;
    // The callback holds a pointer to this Receiver, so the object must stay where it is and
    // outlive the deliveries.
    events.received = [this](std::string data, const SocketAddress& from) {
      got.push_back({std::move(data), from, RunLoop::main().isMainThread()});
    };
    socket = UdpSocket::make(events);
    EXPECT_FALSE(socket->bindToPort(0, host));
    EXPECT_FALSE(socket->beginReceiving());
  }
};

// What a sender was told.
struct SendLog {
  std::vector<long> sent;
  std::vector<std::pair<long, SocketError>> notSent;
  int closed = 0;
  // The handlers write through this, so a log must outlive the socket it was given to; the tests
  // declare the log before the socket, which destroys them in the right order.
  UdpSocket::Events events() {
    UdpSocket::Events e;
    e.sent = [this](long tag) { sent.push_back(tag); };
    e.notSent = [this](long tag, const SocketError& error) { notSent.emplace_back(tag, error); };
    e.closed = [this](const std::optional<SocketError>&) { ++closed; };
    return e;
  }
};

using UdpTest = test::RealClockTest;

TEST_F(UdpTest, DatagramsArriveOnTheMainThreadWithTheirSender) {
  Receiver receiver;
  SendLog log;
  auto sender = UdpSocket::make(log.events());
  ASSERT_FALSE(sender->bindToPort(0, "127.0.0.1"));
  sender->sendData("hello", "127.0.0.1", receiver.socket->localPort(), 5, 1);
  // The largest datagram the class allows must arrive whole, in one piece and behind the short
  // one.
  sender->sendData(std::string(UdpSocket::kMaxDatagram, 'x'), "127.0.0.1", receiver.socket->localPort(), 5, 2);
  // Arrival and the sender's notice are separate events, so the wait asks for both before either
  // list is looked at.
  ASSERT_TRUE(waitFor([&] { return receiver.got.size() == 2 && log.sent.size() == 2; }));
  EXPECT_EQ(receiver.got[0].data, "hello");
  EXPECT_EQ(receiver.got[1].data.size(), UdpSocket::kMaxDatagram);
  EXPECT_TRUE(receiver.got[0].onMain);
  EXPECT_EQ(receiver.got[0].from.host, "127.0.0.1");
  EXPECT_EQ(receiver.got[0].from.port, sender->localPort());
  EXPECT_EQ(log.sent, (std::vector<long>{1, 2}));

  // Paused, nothing is delivered; resumed, what waited arrives.
  receiver.socket->pauseReceiving();
  sender->sendData("while paused", "127.0.0.1", receiver.socket->localPort(), 5, 3);
  // The third tag in sent shows that the datagram has left the sender, so the quiet that follows
  // is due to the pause.
  ASSERT_TRUE(waitFor([&] { return log.sent.size() == 3; }));
  // A condition that is never true keeps the loop running for the whole 0.05 s, in which a wrong
  // delivery would show.
  loop().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(receiver.got.size(), 2u);
  ASSERT_FALSE(receiver.socket->beginReceiving());
  ASSERT_TRUE(waitFor([&] { return receiver.got.size() == 3; }));
  EXPECT_EQ(receiver.got[2].data, "while paused");
}

TEST_F(UdpTest, BroadcastOnLoopbackNeedsTheBroadcastOption) {
  // The loopback network's broadcast address reaches sockets bound to every address.
  Receiver receiver("0.0.0.0");
  SendLog log;
  auto sender = UdpSocket::make(log.events());
  // The test never bound this sender. Without the broadcast option the kernel refuses the send
  // with EACCES, which arrives as Other with the errno kept in sysError.
  sender->sendData("scan", "127.255.255.255", receiver.socket->localPort(), 5, 1);
  ASSERT_TRUE(waitFor([&] { return log.notSent.size() == 1; }));
  EXPECT_EQ(log.notSent[0].first, 1);
  EXPECT_EQ(log.notSent[0].second.code, SocketErrorCode::Other);
  EXPECT_EQ(log.notSent[0].second.sysError, EACCES);

  ASSERT_FALSE(sender->enableBroadcast(true));
  sender->sendData("scan", "127.255.255.255", receiver.socket->localPort(), 5, 2);
  ASSERT_TRUE(waitFor([&] { return receiver.got.size() == 1; }));
  EXPECT_EQ(receiver.got[0].data, "scan");
  EXPECT_EQ(receiver.got[0].from.host, "127.0.0.1");
  EXPECT_EQ(log.sent, (std::vector<long>{2}));
}

TEST_F(UdpTest, ErrorsAndClosing) {
  Receiver receiver;
  SendLog log;
  auto socket = UdpSocket::make(log.events());
  // A port in use is refused; so is a second bind, an address that is no IPv4, a port 0 to send to.
  auto inUse = socket->bindToPort(receiver.socket->localPort(), "127.0.0.1");
  // The bind returns an optional error, where empty means success. It must hold an error here
  // before sysError may be read from it.
  ASSERT_TRUE(inUse);
  EXPECT_EQ(inUse->sysError, EADDRINUSE);
  // The failed bind left the socket unbound and usable, so the same socket can still take a port.
  ASSERT_FALSE(socket->bindToPort(0, "127.0.0.1"));
  EXPECT_EQ(socket->bindToPort(0, "127.0.0.1")->code, SocketErrorCode::BadConfig);
  EXPECT_EQ(UdpSocket::make()->bindToPort(0, "localhost")->code, SocketErrorCode::BadParam);
  // sendData is not asked for a result; a refusal comes through notSent with the tag. A host name
  // counts as a bad parameter, as does port 0.
  socket->sendData("x", "router.local", 9, 5, 1);
  socket->sendData("x", "127.0.0.1", 0, 5, 2);
  ASSERT_TRUE(waitFor([&] { return log.notSent.size() == 2; }));
  EXPECT_EQ(log.notSent[0].second.code, SocketErrorCode::BadParam);
  EXPECT_EQ(log.notSent[1].second.code, SocketErrorCode::BadParam);

  // Closing after sending lets the queued datagrams go first.
  socket->sendData("last", "127.0.0.1", receiver.socket->localPort(), 5, 3);
  socket->closeAfterSending();
  // Queued after the close was asked for, so tag 4 is refused although tag 3, queued before it,
  // still goes out.
  socket->sendData("too late", "127.0.0.1", receiver.socket->localPort(), 5, 4);
  ASSERT_TRUE(waitFor([&] { return log.closed == 1 && receiver.got.size() == 1 && log.notSent.size() == 3; }));
  EXPECT_EQ(receiver.got[0].data, "last");
  EXPECT_EQ(log.sent, (std::vector<long>{3}));
  EXPECT_EQ(log.notSent[2].first, 4);
  EXPECT_EQ(log.notSent[2].second.code, SocketErrorCode::BadConfig);
  EXPECT_TRUE(socket->isClosed());
  EXPECT_EQ(socket->beginReceiving()->code, SocketErrorCode::BadConfig);
}

class UdpVirtualClockTest : public test::VirtualClockTest {};

TEST_F(UdpVirtualClockTest, ADatagramOnLoopbackArrivesWithoutTheClockMoving) {
  bool timerFired = false;
  // A witness for the clock: if the loop skipped ahead to its next timer instead of waiting for
  // the socket, this would fire and now() would read 3.
  loop().postAfter(3, [&] { timerFired = true; });
  Receiver receiver;
  SendLog log;
  auto sender = UdpSocket::make(log.events());
  sender->sendData("now", "127.0.0.1", receiver.socket->localPort(), 2, 1);
  EXPECT_TRUE(loop().runUntil([&] { return receiver.got.size() == 1; }, 10));
  EXPECT_EQ(loop().now(), 0);
  EXPECT_FALSE(timerFired);
  EXPECT_EQ(log.sent, (std::vector<long>{1}));
}

// One side of a TCP exchange and what it was told.
struct Peer {
  std::shared_ptr<TcpSocket> socket;
  std::vector<std::string> reads;
  std::vector<long> wrote;
  bool connected = false;
  // Starts true and is narrowed with &&, so one callback off the main thread leaves it false for
  // good.
  bool allOnMain = true;
  // Two layers: the outer optional is empty until the connection ends, the inner one is empty when
  // it ended without an error. So an outer value with nothing inside is a plain disconnect.
  std::optional<std::optional<SocketError>> ended;

  TcpSocket::Events events() {
    TcpSocket::Events e;
    e.connected = [this](const std::string&, std::uint16_t) {
      connected = true;
      allOnMain = allOnMain && RunLoop::main().isMainThread();
    };
    e.read = [this](std::string data, long) {
      reads.push_back(std::move(data));
      allOnMain = allOnMain && RunLoop::main().isMainThread();
    };
    e.wrote = [this](long tag) { wrote.push_back(tag); };
    e.disconnected = [this](const std::optional<SocketError>& error) { ended = error; };
    return e;
  }
};

using TcpTest = test::RealClockTest;

TEST_F(TcpTest, AFramedExchangeOnLoopback) {
  // The server answers each 4-byte request with "pong", on the same loop.
  Peer server;
  auto listener = TcpListener::make([&](std::shared_ptr<TcpSocket> connection) {
    // The accepted connection is moved into the Peer, whose pointer keeps it alive after this
    // callback returns.
    server.socket = std::move(connection);
    TcpSocket::Events events = server.events();
    // Replaces the plain read handler from events(): it also answers, then asks for the next 4
    // bytes, because one readDataToLength yields one read.
    events.read = [&](std::string data, long) {
      server.reads.push_back(data);
      server.socket->writeData("pong", 5, 10);
      server.socket->readDataToLength(4, 5, 0);
    };
    server.socket->setEvents(events);
    server.socket->readDataToLength(4, 5, 0);
  });
  ASSERT_FALSE(listener->listen(0));

  Peer client;
  client.socket = TcpSocket::make(client.events());
  // Written before the connection is up: it goes once it is.
  client.socket->writeData("ping", 5, 1);
  ASSERT_FALSE(client.socket->connectToHost("127.0.0.1", listener->localPort(), 5));
  // Reads are framed by the length asked for, not by how the bytes arrive: the 4 bytes of "pong"
  // are split over two reads of 2 as "po" and "ng".
  ASSERT_FALSE(client.socket->readDataToLength(2, 5, 2));
  ASSERT_FALSE(client.socket->readDataToLength(2, 5, 3));
  ASSERT_TRUE(waitFor([&] { return client.reads.size() == 2; }));
  EXPECT_TRUE(client.connected);
  EXPECT_EQ(client.socket->connectedHost(), "127.0.0.1");
  EXPECT_EQ(client.socket->connectedPort(), listener->localPort());
  EXPECT_EQ(client.reads, (std::vector<std::string>{"po", "ng"}));
  EXPECT_EQ(client.wrote, (std::vector<long>{1}));
  EXPECT_EQ(server.reads, (std::vector<std::string>{"ping"}));
  EXPECT_TRUE(client.allOnMain);
  EXPECT_TRUE(server.allOnMain);

  // Disconnecting ends the client without error, and the server with "closed".
  client.socket->disconnect();
  ASSERT_TRUE(waitFor([&] { return client.ended && server.ended; }));
  EXPECT_FALSE(*client.ended);
  ASSERT_TRUE(*server.ended);
  EXPECT_EQ((*server.ended)->code, SocketErrorCode::Closed);
  EXPECT_FALSE(client.socket->isConnected());
  EXPECT_EQ(client.socket->connectedHost(), "");
}

TEST_F(TcpTest, ConnectionErrors) {
  // Nobody listens.
  Peer refused;
  refused.socket = TcpSocket::make(refused.events());
  ASSERT_FALSE(refused.socket->connectToHost("127.0.0.1", static_cast<std::uint16_t>(test::closedLoopbackPort()), 5));
  // connectToHost returned no error, since the refusal comes later from the network and is told
  // through disconnected.
  ASSERT_TRUE(waitFor([&] { return refused.ended.has_value(); }));
  ASSERT_TRUE(*refused.ended);
  EXPECT_EQ((*refused.ended)->code, SocketErrorCode::Other);
  EXPECT_EQ((*refused.ended)->sysError, ECONNREFUSED);
  EXPECT_FALSE(refused.connected);

  // Refused at once: a name instead of an address, a second connect, a read of nothing.
  auto socket = TcpSocket::make();
  EXPECT_EQ(socket->connectToHost("router.local", 80, 5)->code, SocketErrorCode::BadParam);
  EXPECT_EQ(socket->readDataToLength(0, 5, 1)->code, SocketErrorCode::BadParam);
  EXPECT_EQ(socket->readDataToLength(TcpSocket::kMaxReadLength + 1, 5, 1)->code, SocketErrorCode::BadParam);
  // A socket is good for one connection: even after its first attempt has ended, another connect
  // is BadConfig.
  EXPECT_EQ(refused.socket->connectToHost("127.0.0.1", 80, 5)->code, SocketErrorCode::BadConfig);

  // A port in use is refused to a second listener.
  auto first = TcpListener::make(nullptr);
  ASSERT_FALSE(first->listen(0));
  auto second = TcpListener::make(nullptr);
  auto inUse = second->listen(first->localPort());
  ASSERT_TRUE(inUse);
  EXPECT_EQ(inUse->sysError, EADDRINUSE);
}

class TcpVirtualClockTest : public test::VirtualClockTest {};

TEST_F(TcpVirtualClockTest, AReadThatGetsNothingTimesOutOnTheLoopsClock) {
  test::SilentTcpServer silent;  // the kernel accepts; nobody answers
  Peer client;
  client.socket = TcpSocket::make(client.events());
  ASSERT_FALSE(client.socket->connectToHost("127.0.0.1", static_cast<std::uint16_t>(silent.port()), 30));
  ASSERT_FALSE(client.socket->readDataToLength(4, 15, 1));
  EXPECT_TRUE(loop().runUntil([&] { return client.ended.has_value(); }, 60));
  // The limits differ so that the time tells which one acted: 15 is the read's, 30 would be the
  // connect's and 60 the end of runUntil.
  EXPECT_EQ(loop().now(), 15);
  ASSERT_TRUE(*client.ended);
  EXPECT_EQ((*client.ended)->code, SocketErrorCode::ReadTimeout);
}

}  // namespace
}  // namespace velk::net
