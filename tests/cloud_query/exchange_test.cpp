// The query exchange against the simulated identification service (and a
// plain test server for the transport's edges): envelopes, sessions, faults,
// uploads.
#include <chrono>
#include <fstream>
#include <thread>

#include "cloud_query/messages/mac_response.pb.h"
#include "identification_fixture.h"
#include "support/http_test_server.h"

namespace velk::test {
namespace {

class ExchangeTest : public IdentificationSimTest {
 protected:
  // One MAC query through a fresh client, envelope and query, as the client makes them.
  bool post(std::vector<std::uint8_t>& out, const std::string& partName = "",
            const std::vector<std::string>* files = nullptr) {
    CurlHttpClient http;
    skyvet::V11 envelope;
    envelope.SetHttpClient(&http);
    VxQuery query(&envelope, V6KeyManager::KEYID_MACQUERY, partName);
    return query.Query(KZCloudQuery::serviceUrl(), KZCloudQuery::buildRequest({"3c:22:fb:00:00:00"}), files, out,
                       10000);
  }
  bool post() {
    std::vector<std::uint8_t> out;
    return post(out);
  }
  sim::json last() const {
    auto all = queries();
    return all.empty() ? sim::json() : all.back().decrypted;
  }
  // The envelope of the last query the service logged; a text that says
  // what was logged instead when that query carries none.
  std::string lastEnvelope() const {
    const sim::json d = last();
    if (d.is_object() && d.contains("envelope")) return d.value("envelope", "");
    std::string seen = "(no envelope logged; the service's log:";
    for (const auto& e : sim.log()) seen += " " + e.path + "=" + std::to_string(e.status);
    return seen + ")";
  }
};

TEST_F(ExchangeTest, KeyExchangeThenSessionsUntilTheServiceForgetsOrTheLifetimeEnds) {
  std::vector<std::uint8_t> payload;
  ASSERT_TRUE(post(payload));
  ASSERT_EQ("V6", lastEnvelope());
  EXPECT_EQ(8, last()["server_key_number"]);
  const int sid = last()["issued_session_id"];
  EXPECT_EQ("3c:22:fb:00:00:00", last()["request"]["macs"][0]["mac"]);
  // The payload is the reply followed by one zero byte.
  ASSERT_FALSE(payload.empty());
  EXPECT_EQ(0, payload.back());
  macquery::resp::Message reply;
  ASSERT_TRUE(reply.ParseFromArray(payload.data(), static_cast<int>(payload.size() - 1)));
  EXPECT_EQ(1, reply.mac_result().macs_size());

  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(post());
    EXPECT_EQ("V11", lastEnvelope());
    EXPECT_EQ(sid, last()["session_id"]);
  }

  // The service forgets: the client fails, and keeps its session until its
  // lifetime ends, so the next request is V11 again.
  sim.identification().forgetSessions();
  EXPECT_FALSE(post());
  EXPECT_EQ("V11", lastEnvelope());
  EXPECT_EQ(3, last()["reply_status"]);
  EXPECT_FALSE(post());
  EXPECT_EQ("V11", lastEnvelope());

  // A lifetime of one minute: the session serves requests up to sixty seconds
  // after the reply and no longer. (The service keeps real time; a minute is
  // longer than this test runs.)
  std::time_t now = std::time(nullptr);
  V6KeyManager::SetClockForTesting([&now] { return now; });
  V6KeyManager::instance().ResetForTesting();
  sim.identification().update([](sim::IdentificationState& s) { s.lifetimeMinutes = 1; });
  ASSERT_TRUE(post());
  EXPECT_EQ("V6", lastEnvelope());
  EXPECT_EQ(1, last()["lifetime_minutes"]);
  ASSERT_TRUE(post());
  EXPECT_EQ("V11", lastEnvelope());
  now += 60;
  ASSERT_TRUE(post());
  EXPECT_EQ("V11", lastEnvelope());
  now += 1;
  ASSERT_TRUE(post());
  EXPECT_EQ("V6", lastEnvelope());
}

TEST_F(ExchangeTest, LifetimeIsMeasuredInMinutesFromTheReply) {
  std::time_t now = std::time(nullptr);
  V6KeyManager::SetClockForTesting([&now] { return now; });
  sim.identification().update([](sim::IdentificationState& s) { s.lifetimeMinutes = 2; });
  ASSERT_TRUE(post());
  now += 120;  // equality is still valid
  ASSERT_TRUE(post());
  EXPECT_EQ("V11", lastEnvelope());
  now += 1;
  ASSERT_TRUE(post());
  EXPECT_EQ("V6", lastEnvelope());
}

TEST_F(ExchangeTest, AReplyWithoutASessionKeepsTheKeyExchange) {
  sim.identification().update([](sim::IdentificationState& s) { s.issueSessions = false; });
  std::vector<std::uint8_t> payload;
  ASSERT_TRUE(post(payload));
  EXPECT_EQ("V6", lastEnvelope());
  macquery::resp::Message reply;
  ASSERT_TRUE(reply.ParseFromArray(payload.data(), static_cast<int>(payload.size() - 1)));  // the whole plaintext
  ASSERT_TRUE(post());
  EXPECT_EQ("V6", lastEnvelope());
}

TEST_F(ExchangeTest, FaultsFailTheExchangeWithoutConfirmingAKey) {
  sim::Fault damaged;
  damaged.server = "identification";
  damaged.kind = sim::FaultKind::WrongShape;  // a wrong checksum
  damaged.times = 1;
  sim.addFault(damaged);
  EXPECT_FALSE(post());
  ASSERT_TRUE(post());
  EXPECT_EQ("V6", lastEnvelope());  // the damaged reply confirmed nothing

  for (auto kind : {sim::FaultKind::Http500, sim::FaultKind::Html, sim::FaultKind::Refuse}) {
    auto f = sim::Fault::at(kind, "/macquery").on("identification").hits(1);
    sim.addFault(f);
    EXPECT_FALSE(post()) << sim::faultKindName(kind);
  }
  // A session status other than 0 fails the request and keeps the session.
  sim.identification().update([](sim::IdentificationState& s) { s.v11Status = 5; });
  EXPECT_FALSE(post());
  sim.identification().update([](sim::IdentificationState& s) { s.v11Status = 0; });
  ASSERT_TRUE(post());
  EXPECT_EQ("V11", lastEnvelope());

  // An error code: the envelope is sound, the reply carries the code and no results.
  sim::Fault code;
  code.server = "identification";
  code.kind = sim::FaultKind::ErrorCode;
  code.code = 5;
  code.times = 1;
  sim.addFault(code);
  std::vector<std::uint8_t> payload;
  ASSERT_TRUE(post(payload));
  macquery::resp::Message reply;
  ASSERT_TRUE(reply.ParseFromArray(payload.data(), static_cast<int>(payload.size() - 1)));
  EXPECT_EQ(5, reply.error_code());
  EXPECT_FALSE(reply.has_mac_result());
}

TEST_F(ExchangeTest, NothingIsSentForAnEmptyRequestOrWithoutAClient) {
  CurlHttpClient http;
  skyvet::V11 envelope;
  VxQuery query(&envelope, 5, "");
  std::vector<std::uint8_t> out{1};
  EXPECT_FALSE(query.Query(KZCloudQuery::serviceUrl(), "x", nullptr, out, 1000));  // no HTTP client
  envelope.SetHttpClient(&http);
  EXPECT_FALSE(query.Query(KZCloudQuery::serviceUrl(), "", nullptr, out, 1000));
  EXPECT_EQ(std::vector<std::uint8_t>{1}, out);
  EXPECT_TRUE(queries().empty());
}

TEST_F(ExchangeTest, UploadsEncryptCopiesAndLeaveTheCallersFiles) {
  const auto dir = paths::dataRoot() / "upload";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "report.txt").string();
  std::ofstream(file) << std::string(3000, 'r');
  const std::vector<std::string> files{file};

  for (const char* envelope : {"V6", "V11"}) {
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(post(out, "request", &files)) << envelope;
    EXPECT_EQ(envelope, lastEnvelope());
    ASSERT_TRUE(last().contains("files")) << last().dump();
    const auto part = last()["files"][0];
    ASSERT_TRUE(part.is_object()) << last().dump();
    EXPECT_EQ("SuspiciousFiledata", part["name"]);
    EXPECT_EQ(3000, part["plain_bytes"]);
    EXPECT_TRUE(part["crc_ok"].get<bool>());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".bin"));
  }
  // A file that cannot be read fails the request before anything is sent.
  const std::size_t before = queries().size();
  const std::vector<std::string> missing{(dir / "missing.txt").string()};
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(post(out, "request", &missing));
  EXPECT_EQ(before, queries().size());
}

// ---- the transport against a plain server ----

class TransportTest : public RealClockTest {};

TEST_F(TransportTest, SuccessNeedsABodyAndAStatusFrom200To300) {
  HttpTestServer server;
  server.post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server.post("/three-hundred", [](const httplib::Request&, httplib::Response& res) {
    res.status = 300;
    res.set_content("body", "application/octet-stream");
  });
  server.post("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no", "text/plain");
  });
  ASSERT_TRUE(server.start());
  CurlHttpClient http;
  CSimpleBuffer body("abc", 3), out;
  EXPECT_FALSE(http.Post(server.baseUrl() + "/empty", nullptr, body, out, 5000));
  ASSERT_TRUE(http.Post(server.baseUrl() + "/three-hundred", nullptr, body, out, 5000));
  EXPECT_EQ("body", out.str());
  EXPECT_TRUE(out.attached());
  EXPECT_FALSE(http.Post(server.baseUrl() + "/missing", nullptr, body, out, 5000));
  EXPECT_FALSE(http.Post("", nullptr, body, out, 5000));
  const auto got = server.received();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("abc", got[0].body);
  EXPECT_EQ("no-cache", got[0].header("Cache-Control"));
}

TEST_F(TransportTest, FormPartsCarryTheBodyAndEachNamedFile) {
  HttpTestServer server;
  server.post("/form", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  ASSERT_TRUE(server.start());
  const auto file = paths::dataRoot() / "part.bin";
  std::ofstream(file) << "file bytes";
  CurlHttpClient http;
  CSimpleBuffer body("envelope", 8), out;
  ASSERT_TRUE(http.Post(server.baseUrl() + "/form", ("request\nattachment=" + file.string()).c_str(), body, out, 5000));
  auto got = server.received();
  ASSERT_EQ(1u, got.size());
  ASSERT_EQ(2u, got[0].files.size());
  EXPECT_EQ("envelope", got[0].files.find("request")->second.content);
  EXPECT_EQ("file bytes", got[0].files.find("attachment")->second.content);
  // A file line without "=": nothing is sent.
  EXPECT_FALSE(http.Post(server.baseUrl() + "/form", "request\nattachment", body, out, 5000));
  EXPECT_EQ(1u, server.received().size());
}

TEST_F(TransportTest, RedirectsAreFollowedOnlyToTheSameOrigin) {
  HttpTestServer elsewhere;
  elsewhere.post("/stolen", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  ASSERT_TRUE(elsewhere.start());
  HttpTestServer server;
  const std::string away = elsewhere.baseUrl() + "/stolen";
  server.post("/away", [away](const httplib::Request&, httplib::Response& res) { res.set_redirect(away, 307); });
  server.post("/here", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final", 307); });
  server.post("/final", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("final:" + req.body, "text/plain");
  });
  ASSERT_TRUE(server.start());
  CurlHttpClient http;
  CSimpleBuffer body("abc", 3), out;
  ASSERT_TRUE(http.Post(server.baseUrl() + "/here", nullptr, body, out, 5000));
  EXPECT_EQ("final:abc", out.str());
  EXPECT_FALSE(http.Post(server.baseUrl() + "/away", nullptr, body, out, 5000));
  EXPECT_TRUE(elsewhere.received().empty());
}

// Six answers of 300 ms each (five same-origin redirects, then the body):
// each hop fits in a 1 s time-out, the whole transfer does not.
TEST_F(TransportTest, TheTimeOutBoundsTheWholeTransferRedirectsIncluded) {
  HttpTestServer server;
  server.post(R"(/hop/(\d))", [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's thread, not the test's
    const int n = std::stoi(req.matches[1]);
    if (n < 5) {
      res.set_redirect("/hop/" + std::to_string(n + 1), 307);
    } else {
      res.set_content("end", "text/plain");
    }
  });
  ASSERT_TRUE(server.start());
  CurlHttpClient http;
  CSimpleBuffer body("abc", 3), out;
  ASSERT_TRUE(http.Post(server.baseUrl() + "/hop/0", nullptr, body, out, 10000));
  EXPECT_EQ("end", out.str());
  ASSERT_EQ(6u, server.received().size());

  EXPECT_FALSE(http.Post(server.baseUrl() + "/hop/0", nullptr, body, out, 1000));
  EXPECT_LT(server.received().size(), 12u);  // the chain was cut before its end
}

}  // namespace
}  // namespace velk::test
