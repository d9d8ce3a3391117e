// The HTTP transport of the router CGI and cloud command families, against
// loopback servers: addresses, headers, form text, pinning, the service
// checker, login cookies, login and refusal pages, network failures and
// envelope errors with the handler chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/log_recorder.h"
#include "platform/net/url_encoding.h"
#include "platform/strings.h"
#include "road_fixture.h"
#include "support/http_test_server.h"
#include "support/tls_certs.h"

namespace velk::test {
namespace {

using nlohmann::json;

void replyJson(httplib::Response& res, const json& body) { res.set_content(body.dump(), "application/json"); }

// Answers the token of a local login reply, as the login parser does.
class TokenParser : public VELKCGIParser {
 public:
  // A payload without a token gives an empty JSON string and not a null result, so the code that
  // reads the token finds a string in both cases.
  VELKResult parseResult(const json& payload) override {
    return payload.is_object() && payload.contains("token_id") ? payload["token_id"] : json("");
  }
};

// Records the code of each error offered to it, with -1 standing for no error at all. Its answer
// of 0 ends the handler chain, as the envelope test shows with a second handler that stays unused.
class ConsumingHandler : public VELKErrorHandlerProtocol {
 public:
  int run() override {
    seen.push_back(error ? error->errorCode : -1);
    return answer;
  }
  std::vector<std::int64_t> seen;
  int answer = 0;
};

class TransportTest : public RoadTest {
 protected:
  // The base fixture goes first, as it resets the session and registers the services. The routes
  // follow, then the start, and the host override comes last because the port is known only once
  // the server runs.
  void SetUp() override {
    RoadTest::SetUp();
    router.post("/router/status.cgi", [](const httplib::Request&, httplib::Response& res) {
      replyJson(res, {{"err_no", 0}, {"uptime", 7}});
    });
    router.get("/webnoauth/model.cgi", [](const httplib::Request&, httplib::Response& res) {
      replyJson(res, {{"err_no", 0}, {"model", "HALO8"}});
    });
    router.post("/router/web_login.cgi", [this](const httplib::Request&, httplib::Response& res) {
      // Read through the fixture when the request arrives, so a test can change the cookie between
      // two logins without registering the route again.
      res.set_header("Set-Cookie", loginCookie);
      replyJson(res, {{"err_no", 0}, {"token_id", "tok-42"}});
    });
    // Stands for a router whose login has lapsed: instead of JSON it redirects to the login page.
    // The device header is set on the redirect and on the page, so it is there whichever of the
    // two replies is examined.
    router.post("/router/stale.cgi", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/login_pc.htm");
      if (extender) res.set_header("Device-Model", "OrbT4");
    });
    router.get("/login_pc.htm", [this](const httplib::Request&, httplib::Response& res) {
      if (extender) res.set_header("Device-Model", "OrbT4");
      res.set_content("<html>login</html>", "text/html");
    });
    router.post("/router/forbidden.cgi",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/pop_html/forbid.htm"); });
    router.get("/pop_html/forbid.htm", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>forbid</html>", "text/html");
    });
    router.post("/router/fail.cgi", [](const httplib::Request&, httplib::Response& res) {
      // The HTTP status is a plain success; the failure is in the envelope alone, so it takes the
      // path of a mapped router error and not that of a network failure.
      replyJson(res, {{"err_no", 10001}, {"err_msg", "wrong password"}});
    });
    router.post("/router/broken.cgi", [](const httplib::Request&, httplib::Response& res) {
      // The body claims success on purpose: the status must decide before the envelope is looked
      // at.
      res.status = 500;
      replyJson(res, {{"err_no", 0}});
    });
    ASSERT_TRUE(router.start());
    config::setOverride(config::kRouterHost, "127.0.0.1:" + std::to_string(router.port()));
  }

  void TearDown() override {
    std::error_code ec;
    // The form with an error code doesn't throw if the file can't be removed. The name is empty in
    // tests that started no cloud.
    if (!caFile.empty()) std::filesystem::remove(caFile, ec);
    RoadTest::TearDown();
  }

  std::string local(const std::string& path) const { return "http://" + config::routerHost() + path; }

  // An HTTPS "cloud" whose certificate names `names`, and the CA the
  // application trusts (the cloud's own unless `trustedCa` is given).
  std::unique_ptr<HttpTestServer> startCloud(const std::vector<std::string>& names,
                                             const TestCertificate* trustedCa = nullptr) {
    // A new authority is made on each call, and it signs the server's certificate even when
    // another one is given as trusted. That mismatch is what makes the server untrusted to the
    // client.
    cloudCa = makeTestCa("Road Test CA");
    auto cloud = std::make_unique<HttpTestServer>(makeServerCertificate(cloudCa, names));
    cloud->post("/api/router/ugetsystemstatus", [](const httplib::Request&, httplib::Response& res) {
      replyJson(res, {{"errcode", 0}, {"vdata", {{"err_no", 0}, {"uptime", 9}}}});
    });
    // An ASSERT can't be used here, because it returns without a value and this function has to
    // return the server.
    EXPECT_TRUE(cloud->start());
    std::error_code ec;
    // The file name contains the port, so a second call in the same test would otherwise leave the
    // first file behind.
    if (!caFile.empty()) std::filesystem::remove(caFile, ec);
    caFile = (std::filesystem::temp_directory_path() / ("road-ca-" + std::to_string(cloud->port()) + ".der")).string();
    // The stream is a temporary and closes at the end of this statement, so the certificate is
    // fully written before the override names it.
    std::ofstream(caFile, std::ios::binary) << (trustedCa ? trustedCa->certDer : cloudCa.certDer);
    config::setOverride(config::kCaCertificatePath, caFile);
    config::setOverride(config::kCloudApiBase, cloud->baseUrl() + "/api");
    return cloud;
  }

  HttpTestServer router;
  TestCertificate cloudCa;
  std::string caFile;
  std::string loginCookie = "sid=xyz;path=/";
  bool extender = false;
};

TEST_F(TransportTest, LocalRequestCarriesCookieRefererTokenAndAnEscapedForm) {
  manageRouter(true);
  VELKDataPersister::sharedInstance().saveTokenId("tok-1");
  auto c = std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi"));
  // The JSON object keeps its keys sorted, which fixes the order of the form text compared below.
  c->body = {{"name", "a&b=c"}, {"noneed", "noneed"}};
  auto out = send(c, std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->successes, 1);
  EXPECT_EQ(out->failures, 0);
  EXPECT_TRUE(out->allOnMainThread);
  EXPECT_EQ(out->json()->at("uptime"), 7);

  auto got = router.received().back();
  EXPECT_EQ(got.header("Cookie"), "sid=abc123");
  EXPECT_EQ(got.header("Referer"), local("/new_index.htm"));
  EXPECT_EQ(got.header("token_id"), "tok-1");
  // One pass turns "a&b=c" into "a%26b%3Dc". A second pass would escape the percent signs too and
  // give "a%2526b%253Dc".
  EXPECT_EQ(got.body, "name=a%26b%3Dc&noneed=noneed") << "values are escaped once, by the client";
}

TEST_F(TransportTest, LocalRequestWithoutTicketHasNoCookieAndAnEmptyToken) {
  // The empty string is the ticket. The token is empty as well, since the fixture clears the saved
  // one before each test.
  manageRouter(true, kRouterBssid, "");
  auto out = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi")),
                  std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->successes, 1);
  EXPECT_FALSE(router.received().back().headers.count("Cookie"));
  // The test server drops empty header fields, so read them off the request.
  auto req = cgi->buildRequest(*std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/x.cgi")));
  std::map<std::string, std::string> fields(req->headers.begin(), req->headers.end());
  EXPECT_EQ(fields.count("Cookie"), 0u);
  // Must come before the lookup: operator[] on a map adds a missing key with an empty value, and
  // the next check would then pass without the header being there.
  ASSERT_EQ(fields.count("token_id"), 1u);
  EXPECT_EQ(fields["token_id"], "");
  EXPECT_EQ(fields["Referer"], local("/new_index.htm"));
}

TEST_F(TransportTest, TimeoutIsFiveSecondsOnlyForTheModelQuery) {
  auto model = std::make_shared<CGICommand>("VELKCGIRecognizer", local("/webnoauth/model.cgi"));
  // Turns the command into a GET, as the built request confirms below. The route for this address
  // is registered for GET too.
  model->requestMode = 1;
  auto req = cgi->buildRequest(*model);
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->timeoutSeconds, 5);
  EXPECT_EQ(req->method, net::HttpMethod::Get);
  auto other = std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi"));
  // The same service gives 30 seconds to another command, so the short limit belongs to the one
  // request and isn't left behind in the service.
  EXPECT_EQ(cgi->buildRequest(*other)->timeoutSeconds, 30);

  // GET puts the form text into the query.
  model->body = {{"noneed", "noneed"}};
  auto out = send(model, std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->successes, 1);
  EXPECT_EQ(router.received().back().target, "/webnoauth/model.cgi?noneed=noneed");
}

// The command still carries the router's address; the session not being in local mode is what
// sends it to the cloud. The reply wraps the router's envelope in "vdata", and the uptime of 9
// shows that the inner part reaches the caller.
TEST_F(TransportTest, CloudRequestIsPinnedAndCarriesRidAndTicketButNoCookie) {
  auto cloud = startCloud({"127.0.0.1"});
  manageRouter(false);
  signIn();
  auto out = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi")),
                  std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_EQ(out->json()->at("uptime"), 9);
  auto got = cloud->received().back();
  EXPECT_EQ(got.target, "/api/router/ugetsystemstatus");
  EXPECT_FALSE(got.headers.count("Cookie"));
  EXPECT_EQ(got.header("Referer"), local("/new_index.htm"));
  // The account text is escaped as a whole, including the percent sign it already contains, so
  // "%3D" travels as "%253D" and one decoding gives back the same text.
  EXPECT_EQ(got.body, "qt=" + net::percentEncode("Q=u%3D1&x;T=s+2/y") + "&rid=71860001");
  EXPECT_TRUE(router.received().empty());
}

TEST_F(TransportTest, UntrustedOrMisnamedCloudCertificateFailsLikeANetworkError) {
  TestCertificate otherCa = makeTestCa("Somebody Else");
  for (int misnamed = 0; misnamed < 2; ++misnamed) {
    // Each round has one fault and no other: first the right address under an authority the
    // application doesn't trust, then a trusted authority with a certificate for a different name.
    // Either one has to be enough to end the request.
    auto cloud = misnamed ? startCloud({"cloud.example.test"}) : startCloud({"127.0.0.1"}, &otherCa);
    manageRouter(false);
    auto out = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi")),
                    std::make_shared<VELKCGIParser>());
    ASSERT_EQ(out->failures, 1);
    EXPECT_EQ(out->successes, 0);
    EXPECT_EQ(out->error->errorCode, 200000) << misnamed;
    EXPECT_EQ(out->error->type, 2);
  }
}

TEST_F(TransportTest, ReplyForAnotherRouterIs300005) {
  manageRouter(true);
  auto c = std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi"));
  auto out = std::make_shared<Outcome>();
  // Sent directly and not through send(), which would wait for the end. The callbacks run on the
  // main loop, which turns again in waitFor, so the switch below takes effect before the reply is
  // judged.
  VELKServiceDispacher::shareInstance().sendCommand(c, std::make_shared<VELKCGIParser>(), successInto(out),
                                                    failureInto(out));
  manageRouter(true, kOtherBssid);  // the user switched routers while the request ran
  ASSERT_TRUE(waitFor([&] { return out->done(); }));
  ASSERT_EQ(out->failures, 1);
  EXPECT_EQ(out->successes, 0);
  EXPECT_EQ(out->error->errorCode, 300005);
  EXPECT_EQ(out->error->type, 3);
  EXPECT_EQ(out->error->errorMsg, localizedString("architecture error discard request"));
}

TEST_F(TransportTest, LocalReplyAfterTheJoinedWiFiChangedIs300006EvenWhenTheExchangeFailed) {
  for (bool failedExchange : {false, true}) {
    manageRouter(true);
    // With nothing listening on the port, the exchange itself fails and would be reported as
    // 200002. The changed network takes precedence over that error.
    std::string address = failedExchange ? "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x.cgi"
                                         : local("/router/status.cgi");
    auto out = std::make_shared<Outcome>();
    VELKServiceDispacher::shareInstance().sendCommand(
        std::make_shared<CGICommand>("VELKCGISystemStatusCommand", address), std::make_shared<VELKCGIParser>(),
        successInto(out), failureInto(out));
    // Moves the phone to another network while the session keeps its router, so the two BSSIDs no
    // longer agree.
    wifi::setNetworkOverride(wifi::Network{"Neighbour", kOtherBssid});
    ASSERT_TRUE(waitFor([&] { return out->done(); }));
    ASSERT_EQ(out->failures, 1) << failedExchange;
    EXPECT_EQ(out->error->errorCode, 300006) << failedExchange;
    EXPECT_EQ(out->error->errorMsg, localizedString("architecture error local router changed"));
  }
  // The bind BSSID, when set, is the reference instead of the joined Wi-Fi.
  manageRouter(true);
  // The same address as kRouterBssid, written in lower case with hyphens. The request succeeds, so
  // the comparison has to ignore case and separators.
  session->bind = "c8-ee-a6-10-20-31";
  wifi::setNetworkOverride(wifi::Network{"Extender", kOtherBssid});
  auto ok = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi")),
                 std::make_shared<VELKCGIParser>());
  EXPECT_EQ(ok->successes, 1);
}

TEST_F(TransportTest, LoginReplyGivesCookieDictionaryWithOnlyATrailingPathStripped) {
  struct {
    const char* setCookie;
    // The path is removed only where it ends the text. In the second row "HttpOnly" follows it, so
    // the whole cookie is kept as it came.
    const char* cookie;
  } rows[] = {{"sid=xyz;path=/", "sid=xyz"}, {"sid=xyz;path=/;HttpOnly", "sid=xyz;path=/;HttpOnly"}};
  for (const auto& r : rows) {
    loginCookie = r.setCookie;
    // The login is read whatever router is current: it is on the checker's skip list.
    manageRouter(true, kOtherBssid);
    // Has to follow manageRouter, which joins the network of the router it is given. The result is
    // a mismatch that would fail an ordinary command with 300006.
    wifi::setNetworkOverride(wifi::Network{"Home", kRouterBssid});
    auto login = std::make_shared<CGICommand>("VELKCGILoginCommand", local("/router/web_login.cgi"));
    auto out = send(login, std::make_shared<TokenParser>());
    ASSERT_EQ(out->successes, 1) << r.setCookie;
    // The result joins two sources: the cookie comes from the reply's header and the token from
    // what the parser returned.
    EXPECT_EQ(*out->json(), (json{{"cookie", r.cookie}, {"tokenid", "tok-42"}}));
  }
  // A text that is nothing but the suffix becomes empty, while "/x" after the path means that the
  // text doesn't end in the suffix and nothing is cut.
  EXPECT_EQ(stripTrailingCookiePath(";path=/"), "");
  EXPECT_EQ(stripTrailingCookiePath("a;path=/x"), "a;path=/x");
}

// The same login page gives 110002 for a plain router and 110005 in two other cases: the reply
// carries the device header, or the command has the repeater login's class name. The refusal page
// has its own code and message.
TEST_F(TransportTest, LoginPageAndRefusalPage) {
  manageRouter(true);
  struct {
    const char* name;
    const char* path;
    bool extender;
    std::int64_t code;
    const char* msg;
  } rows[] = {
      {"VELKCGISystemStatusCommand", "/router/stale.cgi", false, 110002, "密码错误，请重新登录"},
      {"VELKCGISystemStatusCommand", "/router/stale.cgi", true, 110005, "密码错误，请重新登录"},
      {"VELKLoginRepeterCMD", "/router/stale.cgi", false, 110005, "密码错误，请重新登录"},
      {"VELKCGISystemStatusCommand", "/router/forbidden.cgi", false, 110003,
       "管理路由器被拒绝， 10分钟后可以再次管理"},
  };
  for (const auto& r : rows) {
    // Set before sending, because the server's handlers read it while they answer.
    extender = r.extender;
    auto out = send(std::make_shared<CGICommand>(r.name, local(r.path)), std::make_shared<VELKCGIParser>());
    ASSERT_EQ(out->failures, 1) << r.path;
    EXPECT_EQ(out->successes, 0);
    EXPECT_EQ(out->error->type, 1);
    EXPECT_EQ(out->error->errorCode, r.code) << r.name << r.path << r.extender;
    EXPECT_EQ(out->error->errorMsg, r.msg);
    EXPECT_NE(out->error->sourceError, nullptr);
  }
}

TEST_F(TransportTest, RouterRequestsNeverGoThroughAProxy) {
  // Answers 502 to whatever reaches it, so a request sent by way of the proxy would fail as well
  // as leave a trace in requestHead().
  RawCaptureServer proxy("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ScopedProxyEnvironment environment(proxy.port());
  manageRouter(true);
  auto out = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/status.cgi")),
                  std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_EQ(router.received().size(), 1u);
  EXPECT_EQ(proxy.requestHead(), "");
}

TEST_F(TransportTest, RedirectToAnotherHostIsNotFollowed) {
  // The router's token and the request's body stay with the router.
  HttpTestServer other;
  other.post("/router/status.cgi", [](const httplib::Request&, httplib::Response& res) {
    replyJson(res, {{"err_no", 0}, {"uptime", 666}});
  });
  ASSERT_TRUE(other.start());
  router.post("/router/elsewhere.cgi", [&other](const httplib::Request&, httplib::Response& res) {
    // Status 307 keeps the method and the body. If the client followed it, the password would
    // reach the other server and its route would answer with success, so both checks at the end
    // would notice.
    res.set_redirect(other.baseUrl() + "/router/status.cgi", 307);
  });
  manageRouter(true);
  VELKDataPersister::sharedInstance().saveTokenId("tok-1");
  auto c = std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/elsewhere.cgi"));
  c->body = {{"password", "secret"}};
  auto out = send(c, std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->failures, 1);
  EXPECT_EQ(out->error->errorCode, 200000);
  EXPECT_TRUE(other.received().empty());
}

// Three ways to fail: a closed port refuses the connection and gives 200002, a server that accepts
// but stays silent runs into the timeout and gives 200004, and a status of 500 gives 200000 even
// though its body reports no error.
TEST_F(TransportTest, NetworkFailuresAreMapped) {
  manageRouter(true);
  SilentTcpServer silent;
  struct {
    std::string address;
    std::int64_t code;
  } rows[] = {
      {"http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/router/x.cgi", 200002},
      {"http://127.0.0.1:" + std::to_string(silent.port()) + "/router/x.cgi", 200004},
      {local("/router/broken.cgi"), 200000},
  };
  // The usual limit is 30 seconds, longer than the 10 that send() waits, so without this the
  // silent server would fail the test before its timeout came.
  cgi->http_timeout = 1;
  for (const auto& r : rows) {
    auto out = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", r.address),
                    std::make_shared<VELKCGIParser>());
    ASSERT_EQ(out->failures, 1) << r.address;
    EXPECT_EQ(out->successes, 0);
    EXPECT_EQ(out->error->type, 2);
    EXPECT_EQ(out->error->errorCode, r.code) << r.address;
  }
}

// A started log recorder keeps each failed request with its event id, and
// never the passwords of its body.
TEST_F(TransportTest, FailedRequestsAreRecordedWithoutSecrets) {
  manageRouter(true);
  auto& recorder = AppRecorder::sharedRecorder();
  // Entries from earlier tests would satisfy the searches below, so both the recorder and the
  // stored log are emptied before recording starts.
  recorder.reset();
  VELKLogSender().clearLog();
  recorder.startAtLevel(1, std::make_shared<VELKLogSender>(), nullptr, false);
  auto command = std::make_shared<CGICommand>(
      "VELKCGISystemStatusCommand", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/router/x.cgi");
  command->body = {{"password", "hunter2-secret"}, {"mode", "1"}};
  auto out = send(command, std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->failures, 1);
  auto failed = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/fail.cgi")),
                     std::make_shared<VELKCGIParser>());
  ASSERT_EQ(failed->failures, 1);
  // Read before the log is cleared. The recorder is then reset at once, ahead of the checks, so
  // that later tests don't record into it.
  std::string log = VELKLogSender().readLog().value_or("");
  recorder.reset();
  VELKLogSender().clearLog();
  EXPECT_NE(log.find("0:3"), std::string::npos) << log;
  EXPECT_NE(log.find("0:0"), std::string::npos) << log;
  EXPECT_NE(log.find("Response Error: 200002"), std::string::npos) << log;
  EXPECT_NE(log.find("/router/x.cgi"), std::string::npos) << log;
  // The path of the same request is in the log, so the missing password isn't due to the request
  // having gone unrecorded.
  EXPECT_EQ(log.find("hunter2-secret"), std::string::npos) << log;
}

TEST_F(TransportTest, EnvelopeErrorIsMappedAndOfferedToHandlersBeforeTheFailureCallback) {
  manageRouter(true);
  auto consumer = std::make_shared<ConsumingHandler>();
  auto never = std::make_shared<ConsumingHandler>();
  VELKCGIHttpSystemErrorManager::sharedManager().registeHandler(consumer, 1);
  // The handler registered with 1 is asked before the one with 5. As the first consumes the error,
  // the second has to see nothing.
  VELKCGIHttpSystemErrorManager::sharedManager().registeHandler(never, 5);
  auto out = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/fail.cgi")),
                  std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->failures, 1) << "a consumed error still reaches the caller";
  EXPECT_EQ(out->successes, 0);
  EXPECT_EQ(out->error->errorCode, 36);
  // The mapped code 36 is what callers and handlers see; the router's own number 10001 and its
  // message stay available in the source error.
  EXPECT_EQ(out->error->sourceError->code, 10001);
  EXPECT_EQ(out->error->sourceError->domain, "wrong password");
  EXPECT_EQ(consumer->seen, (std::vector<std::int64_t>{36}));
  EXPECT_TRUE(never->seen.empty());

  // Without a parser the decoded reply itself is the result.
  auto raw = send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/fail.cgi")), nullptr);
  ASSERT_EQ(raw->successes, 1);
  EXPECT_EQ(raw->json()->at("err_no"), 10001);
}

TEST_F(TransportTest, LocalOnlyStorageCommandIsNeverSentThroughTheCloud) {
  auto cloud = startCloud({"127.0.0.1"});
  manageRouter(false);
  // Builds a new command for each of the two sends below, so the second doesn't reuse an object
  // that has already been through the dispatcher.
  auto storage = [&] { return std::make_shared<WebOrbCommand>("VELKStorageManageLocalOnlylCommand", local("/x.cgi")); };
  auto out = send(storage(), std::make_shared<VELKWebOrbParser>());
  ASSERT_EQ(out->failures, 1);
  EXPECT_EQ(out->error->errorCode, 99999);
  EXPECT_EQ(out->error->type, 2);
  EXPECT_EQ(out->error->errorMsg, "");

  int called = 0;
  // The same refusal with no failure callback: the dispatcher has to cope with the empty one,
  // returns no handle, and must not report the refusal through the success callback.
  auto handle = VELKServiceDispacher::shareInstance().sendCommand(
      storage(), std::make_shared<VELKWebOrbParser>(), [&](const VELKResult&) { ++called; }, nullptr);
  EXPECT_EQ(handle, nullptr);
  // The condition never holds, so the loop runs for the full 0.3 seconds and gives a late callback
  // or request the chance to show itself.
  loop().runUntil([] { return false; }, 0.3);
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(cloud->received().empty());
}

TEST_F(TransportTest, CancelledRequestEndsOnTheFailurePath) {
  manageRouter(true);
  // Accepts the connection and never answers, which keeps the request open long enough to be
  // cancelled and rules out a reply arriving first.
  SilentTcpServer silent;
  auto out = std::make_shared<Outcome>();
  auto handle = VELKServiceDispacher::shareInstance().sendCommand(
      std::make_shared<CGICommand>("VELKCGISystemStatusCommand",
                                   "http://127.0.0.1:" + std::to_string(silent.port()) + "/x.cgi"),
      std::make_shared<VELKCGIParser>(), successInto(out), failureInto(out));
  ASSERT_NE(handle, nullptr);
  handle->cancelService();
  // Cancelling isn't silent: the caller still gets its failure callback, with the general network
  // code 200000, so code that waits for an end doesn't hang.
  ASSERT_TRUE(waitFor([&] { return out->done(); }));
  EXPECT_EQ(out->failures, 1);
  EXPECT_EQ(out->error->errorCode, 200000);
}

}  // namespace
}  // namespace velk::test
