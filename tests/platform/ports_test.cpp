// Listening ports: a port in use is refused, never shared; ports on a command
// line are numbers from 0 to 65535 and nothing else.
#include "platform/ports.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/http_test_server.h"

namespace velk {
namespace {

TEST(Ports, APortIsDigitsFromZeroTo65535) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"0", 0},         {"80", 80},         {"65535", 65535},   {"08080", 8080},   {"65536", std::nullopt},
      {"-1", std::nullopt}, {"abc", std::nullopt}, {"80x", std::nullopt}, {"", std::nullopt},
      {" 80", std::nullopt}, {"80 ", std::nullopt}, {"+80", std::nullopt}, {"0x50", std::nullopt},
      {"99999999999", std::nullopt}, {"8.0", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(ports::parse(text), port) << '"' << text << '"';
}

// Other numbers of our servers' command lines (the requests a connection
// serves): digits only, within their bounds, both ends included.
TEST(Ports, ANumberIsDigitsWithinItsBounds) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"1", 1},           {"1000", 1000},     {"0", std::nullopt},  {"1001", std::nullopt}, {"-1", std::nullopt},
      {" 5", std::nullopt}, {"+5", std::nullopt}, {"2x", std::nullopt}, {"", std::nullopt},     {"0005", 5},
      {"9999999999", std::nullopt},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(ports::parseNumber(text, 1, 1000), n) << '"' << text << '"';
}

TEST(Ports, ASecondListenerOnAPortInUseIsRefused) {
  test::HttpTestServer first;
  first.get("/who", [](const httplib::Request&, httplib::Response& res) { res.set_content("first", "text/plain"); });
  ASSERT_TRUE(first.start());

  httplib::Server second;
  second.set_socket_options(ports::exclusiveListenerOptions);
  EXPECT_FALSE(second.bind_to_port("127.0.0.1", first.port()));
  EXPECT_EQ(ports::listenFailure("127.0.0.1", first.port()),
            "port " + std::to_string(first.port()) + " on 127.0.0.1 is already in use");
  httplib::Client client("127.0.0.1", first.port());
  auto res = client.Get("/who");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "first");

  EXPECT_NE(ports::listenFailure("192.0.2.1", first.port()).find("cannot be opened"), std::string::npos)
      << "an address this machine does not have";
}

}  // namespace
}  // namespace velk
