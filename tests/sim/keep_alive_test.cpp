// Connections kept alive by the simulated peers (SimConfig::keepAlive).
#include <chrono>
#include <optional>
#include <string>

#include "sim_fixture.h"
#include "support/raw_client.h"

namespace velk::sim::test {
namespace {

// One TCP connection to a loopback port, speaking HTTP/1.1 by hand.
class Connection {
 public:
  explicit Connection(int port) : client_(port) {}

  // A GET on the connection; the reply's head, or nothing when the server
  // ended the connection (or said nothing within `seconds`).
  std::optional<std::string> get(const std::string& path, double seconds = 5) {
    if (!client_.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return std::nullopt;
    const std::string reply = client_.readResponse(seconds);
    const auto end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    return reply.substr(0, end + 4);
  }

  // Whether the server ends the connection within `seconds`.
  bool endsWithin(double seconds) { return client_.readToEnd(seconds); }

 private:
  velk::test::RawClient client_;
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
