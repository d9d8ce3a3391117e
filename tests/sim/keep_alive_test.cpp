// Connections kept alive by the simulated peers (SimConfig::keepAlive).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

// One TCP connection to a loopback port, speaking HTTP/1.1 by hand.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A GET on the connection; the reply's head, or nothing when the server
  // ended the connection (or said nothing within `seconds`).
  std::optional<std::string> get(const std::string& path, double seconds = 5) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (fd_ < 0 || ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return std::nullopt;
    std::size_t end = std::string::npos;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
      if (!readSome(seconds)) return std::nullopt;
    std::string head = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    std::size_t length = 0;
    if (auto at = head.find("Content-Length: "); at != std::string::npos)
      length = std::strtoull(head.c_str() + at + 16, nullptr, 10);
    while (pending_.size() < length)
      if (!readSome(seconds)) return std::nullopt;
    pending_.erase(0, length);
    return head;
  }

  // Whether the server ends the connection within `seconds`.
  bool endsWithin(double seconds) {
    while (readSome(seconds)) {
    }
    return closed_;
  }

 private:
  bool readSome(double seconds) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
    char piece[4096];
    const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(piece, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
  bool closed_ = false;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A connection serves as many requests as the simulator keeps it alive for,
// the last reply saying that the connection closes; by default that is one.
TEST(KeepAliveTest, AConnectionServesUpToItsRequests) {
  for (std::size_t keepAlive : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE("keep alive " + std::to_string(keepAlive));
    SimConfig config;
    config.keepAlive = keepAlive;
    Simulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    for (int port : {sim.routerPort(), sim.identificationPort()}) {
      Connection connection(port);
      std::size_t served = 0;
      while (auto head = connection.get("/webnoauth/model.cgi")) {
        ++served;
        EXPECT_EQ(head->find("Connection: close") != std::string::npos, served == keepAlive) << *head;
      }
      EXPECT_EQ(served, keepAlive);
    }
    sim.stop();
  }
}

// An idle kept-alive connection ends when its server closes: at a refusing
// fault at once, and at the simulator's stop, which does not wait for it.
TEST(KeepAliveTest, KeptAliveConnectionsEndWithTheirServer) {
  SimConfig config;
  config.keepAlive = 100;
  Simulator sim(config);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  Connection refused(sim.routerPort());
  ASSERT_TRUE(refused.get("/webnoauth/model.cgi"));
  Connection stopped(sim.identificationPort());
  ASSERT_TRUE(stopped.get("/macquery"));

  auto start = std::chrono::steady_clock::now();
  sim.addFault(Fault::at(FaultKind::Refuse, "").on("router"));
  EXPECT_TRUE(refused.endsWithin(3));
  EXPECT_LT(secondsSince(start), 1.0);
  sim.clearFaults();
  Connection again(sim.routerPort());
  EXPECT_TRUE(again.get("/webnoauth/model.cgi")) << "the router listens again";

  start = std::chrono::steady_clock::now();
  sim.stop();
  EXPECT_LT(secondsSince(start), 1.0) << "the stop waited for an idle connection";
  EXPECT_TRUE(stopped.endsWithin(1));
}

}  // namespace
}  // namespace velk::sim::test
