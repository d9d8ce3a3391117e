#include "platform/net/http_client.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "support/http_test_server.h"
#include "support/loop_fixture.h"
#include "support/tls_certs.h"

namespace velk::net {
namespace {

using test::HttpTestServer;

struct Outcome {
  bool done = false;
  bool onMainThread = false;
  int completions = 0;
  HttpResponse response;
  std::optional<HttpError> error;
};

HttpCompletion recordInto(std::shared_ptr<Outcome> out) {
  return [out](const HttpResponse& response, const std::optional<HttpError>& error) {
    out->completions++;
    out->done = true;
    out->onMainThread = RunLoop::main().isMainThread();
    out->response = response;
    out->error = error;
  };
}

void replyJson(httplib::Response& res, const std::string& body = R"({"ok":1})") {
  res.set_content(body, "application/json");
}

class HttpClientTest : public test::RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    server.post("/echo", [](const httplib::Request& req, httplib::Response& res) { replyJson(res); });
    server.get("/echo", [](const httplib::Request&, httplib::Response& res) { replyJson(res); });
    ASSERT_TRUE(server.start());
  }

  // Sends and drives the main loop until the completion ran.
  Outcome exchange(HttpRequest request, double bound = 10) {
    auto out = std::make_shared<Outcome>();
    HttpClient().send(std::move(request), recordInto(out));
    EXPECT_TRUE(waitFor([&] { return out->done; }, bound));
    EXPECT_TRUE(out->onMainThread);
    EXPECT_EQ(loop().externalWorkCount(), 0);
    return *out;
  }

  HttpRequest request(const std::string& path, HttpMethod method = HttpMethod::Post) {
    HttpRequest r;
    r.url = server.baseUrl() + path;
    r.method = method;
    r.acceptableContentTypes = {"application/json", "text/json", "text/javascript", "text/plain", "text/html"};
    r.decodeJson = true;
    return r;
  }

  HttpTestServer server;
};

TEST_F(HttpClientTest, FormPostGoesOutSortedAndEscaped) {
  HttpRequest r = request("/echo");
  r.form = {{"b", "x&y=z"},         {"a", "1+1 %"}, {"c", "中文"}, {"nil key", nullptr},
            {"nested", {{"k2", "v"}, {"k1", {"p", "q"}}}}, {"flag", true},   {"num", 42}};
  Outcome out = exchange(r);
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_EQ(out.response.statusCode, 200);
  EXPECT_EQ(out.response.json, nlohmann::json({{"ok", 1}}));

  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].body,
            "a=1%2B1%20%25&b=x%26y%3Dz&c=%E4%B8%AD%E6%96%87&flag=1&nested%5Bk1%5D%5B%5D=p&nested%5Bk1%5D%5B%5D=q"
            "&nested%5Bk2%5D=v&nil%20key&num=42");
  EXPECT_EQ(got[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(HttpClientTest, GetAppendsTheFormAsQuery) {
  struct Case {
    const char* path;
    const char* target;
  } cases[] = {{"/echo", "/echo?a=%26&b=2%203"}, {"/echo?x=1", "/echo?x=1&a=%26&b=2%203"}};
  for (const auto& c : cases) {
    HttpRequest r = request(c.path, HttpMethod::Get);
    r.form = {{"b", "2 3"}, {"a", "&"}};
    Outcome out = exchange(r);
    ASSERT_FALSE(out.error) << out.error->message;
    auto got = server.received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().method, "GET");
    EXPECT_EQ(got.back().target, c.target);
    EXPECT_EQ(got.back().body, "");
  }
}

// Requests one after another reuse the handles of those before: each sends
// its own method, body and header fields and nothing of the one before.
TEST_F(HttpClientTest, EachRequestSendsOnlyWhatItSays) {
  HttpRequest form = request("/echo");
  form.form = {{"a", "1"}};
  form.headers = {{"X-One", "1"}};
  HttpRequest get = request("/echo", HttpMethod::Get);
  HttpRequest raw = request("/echo");
  raw.rawBody = "raw";
  raw.headers = {{"Content-Type", "text/plain"}};
  HttpRequest parts = request("/echo");
  parts.files.push_back({"note", "note.txt", "text/plain", "", std::string("n"), {}, -1, nullptr});
  struct Step {
    const HttpRequest& request;
    const char* method;
    const char* body;  // null: a multipart body
    const char* type;
    const char* xOne;
  } steps[] = {
      {form, "POST", "a=1", "application/x-www-form-urlencoded; charset=utf-8", "1"},
      {get, "GET", "", "", ""},
      {raw, "POST", "raw", "text/plain", ""},
      {parts, "POST", nullptr, "multipart/form-data", ""},
      {form, "POST", "a=1", "application/x-www-form-urlencoded; charset=utf-8", "1"},
      {parts, "POST", nullptr, "multipart/form-data", ""},
      {get, "GET", "", "", ""},
      {form, "POST", "a=1", "application/x-www-form-urlencoded; charset=utf-8", "1"},
      {raw, "POST", "raw", "text/plain", ""},
      {get, "GET", "", "", ""},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    Outcome out = exchange(step.request);
    ASSERT_FALSE(out.error) << i << ": " << out.error->message;
    auto got = server.received().back();
    EXPECT_EQ(got.method, step.method) << i;
    EXPECT_EQ(got.header("X-One"), step.xOne) << i;
    if (step.body) {
      EXPECT_EQ(got.body, step.body) << i;
      EXPECT_EQ(got.header("Content-Type"), step.type) << i;
    } else {
      EXPECT_EQ(got.header("Content-Type").rfind(step.type, 0), 0u) << i;
      ASSERT_EQ(got.files.count("note"), 1u) << i;
      EXPECT_EQ(got.files.find("note")->second.content, "n") << i;
    }
  }
}

TEST_F(HttpClientTest, HeadersGoOutAndComeBackCaseInsensitively) {
  server.post("/cookie", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1;path=/");
    res.set_header("Set-Cookie", "b=2");
    res.set_header("device-model", "OrbT4");
    replyJson(res);
  });
  HttpRequest r = request("/cookie");
  r.headers = {{"Cookie", "ticket=abc"}, {"token_id", ""}, {"Referer", "http://192.168.1.1/new_index.htm"}};
  Outcome out = exchange(r);
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_EQ(out.response.header("set-cookie"), "a=1;path=/, b=2");
  EXPECT_EQ(out.response.headerValues("SET-COOKIE"), (std::vector<std::string>{"a=1;path=/", "b=2"}));
  EXPECT_EQ(out.response.header("Device-Model"), "OrbT4");
  EXPECT_EQ(out.response.header("X-Absent"), "");

  auto got = server.received().back();
  EXPECT_EQ(got.header("cookie"), "ticket=abc");
  EXPECT_EQ(got.header("Referer"), "http://192.168.1.1/new_index.htm");

  // An empty field still goes out (the parsing server above would drop it).
  test::RawCaptureServer raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  r.url = "http://127.0.0.1:" + std::to_string(raw.port()) + "/cookie";
  ASSERT_FALSE(exchange(r).error);
  EXPECT_NE(raw.requestHead().find("\r\ntoken_id:\r\n"), std::string::npos) << raw.requestHead();
}

TEST_F(HttpClientTest, HeaderWithLineBreakIsRefusedBeforeSending) {
  HttpRequest r = request("/echo");
  r.headers = {{"Cookie", "a=1\r\nX-Injected: 1"}};
  Outcome out = exchange(r);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, HttpErrorCode::BadUrl);
  EXPECT_TRUE(server.received().empty());
}

TEST_F(HttpClientTest, RepliesFailingAGateComeWithTheResponse) {
  server.post("/status500", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    replyJson(res, R"({"err":1})");
  });
  server.post("/xml", [](const httplib::Request&, httplib::Response& res) { res.set_content("<a/>", "text/xml"); });
  server.post("/broken", [](const httplib::Request&, httplib::Response& res) { replyJson(res, "{\"a\":"); });
  server.post("/html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"html\":true}", "Text/HTML; charset=utf-8");
  });
  server.post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  struct Case {
    const char* path;
    int status;
    int code;  // 0: success
    const char* body;
  } cases[] = {
      {"/status500", 500, HttpErrorCode::BadServerResponse, R"({"err":1})"},
      {"/xml", 200, HttpErrorCode::UnacceptableContentType, "<a/>"},
      {"/broken", 200, HttpErrorCode::JsonInvalid, "{\"a\":"},
      {"/html", 200, 0, "{\"html\":true}"},
      {"/empty", 204, 0, ""},
  };
  for (const auto& c : cases) {
    Outcome out = exchange(request(c.path));
    EXPECT_EQ(out.error ? out.error->code : 0, c.code) << c.path;
    EXPECT_EQ(out.response.statusCode, c.status) << c.path;
    EXPECT_EQ(out.response.body, c.body) << c.path;
    EXPECT_EQ(out.response.url, server.baseUrl() + c.path);
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndTheFinalAddressKept) {
  server.post("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
  server.post("/stale", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/login_pc.htm"); });
  server.get("/login_pc.htm", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Device-Model", "OrbT4");
    res.set_content("<html>login</html>", "text/xml");
  });
  Outcome ok = exchange(request("/old"));
  ASSERT_FALSE(ok.error) << ok.error->message;
  EXPECT_EQ(ok.response.url, server.baseUrl() + "/echo");

  // A failed request still tells where it ended and what the last reply said.
  Outcome failed = exchange(request("/stale"));
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, HttpErrorCode::UnacceptableContentType);
  EXPECT_EQ(failed.response.url, server.baseUrl() + "/login_pc.htm");
  EXPECT_EQ(failed.response.header("device-model"), "OrbT4");
  EXPECT_EQ(failed.response.body, "<html>login</html>");
}

TEST_F(HttpClientTest, RedirectsStayOnTheSameSchemeHostAndPort) {
  server.post("/keep", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
  server.post("/see", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 303); });
  server.post("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 307); });
  server.post("/away", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"), 307);
  });
  HttpTestServer other;
  other.post("/steal", [](const httplib::Request&, httplib::Response& res) { replyJson(res, R"({"stolen":1})"); });
  ASSERT_TRUE(other.start());

  // On the same origin 307 repeats the POST as it was; 303 goes on as a GET.
  HttpRequest keep = request("/keep");
  keep.form = {{"secret", "s"}};
  keep.headers = {{"token_id", "tok"}};
  ASSERT_FALSE(exchange(keep).error);
  auto got = server.received().back();
  EXPECT_EQ(got.method + " " + got.target + " " + got.body + " " + got.header("token_id"), "POST /echo secret=s tok");
  HttpRequest see = request("/see");
  see.form = {{"secret", "s"}};
  Outcome seen = exchange(see);
  ASSERT_FALSE(seen.error);
  EXPECT_EQ(seen.response.url, server.baseUrl() + "/echo");
  got = server.received().back();
  EXPECT_EQ(got.method + " " + got.target + " " + got.body, "GET /echo ");
  EXPECT_EQ(exchange(request("/loop")).error->code, HttpErrorCode::TooManyRedirects);

  // Anywhere else the redirect is not followed: its own reply is the last one.
  const std::string targets[] = {other.baseUrl() + "/steal", server.baseUrl("localhost") + "/steal",
                                 "https://127.0.0.1:" + std::to_string(server.port()) + "/steal"};
  for (const auto& target : targets) {
    HttpRequest away = request("/away");
    away.form = {{"to", target}};
    away.headers = {{"token_id", "tok"}};
    Outcome out = exchange(away);
    ASSERT_TRUE(out.error) << target;
    EXPECT_EQ(out.error->code, HttpErrorCode::BadServerResponse) << target;
    EXPECT_EQ(out.response.statusCode, 307);
    EXPECT_EQ(out.response.url, server.baseUrl() + "/away");
    EXPECT_EQ(out.response.header("Location"), target);
    EXPECT_EQ(server.received().back().target, "/away") << target;
  }
  EXPECT_TRUE(other.received().empty());
}

TEST_F(HttpClientTest, DirectRequestsNeverGoThroughTheEnvironmentsProxy) {
  // A request after a direct one goes through the proxy again.
  for (bool direct : {false, true, false}) {
    test::RawCaptureServer proxy(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
        "{\"proxy\":1}");
    test::ScopedProxyEnvironment environment(proxy.port());
    size_t before = server.received().size();
    HttpRequest r = request("/echo");
    r.direct = direct;
    Outcome out = exchange(r);
    ASSERT_FALSE(out.error) << out.error->message;
    if (direct) {
      EXPECT_EQ(out.response.json, nlohmann::json({{"ok", 1}}));
      EXPECT_EQ(server.received().size(), before + 1);
      EXPECT_EQ(proxy.requestHead(), "");
    } else {
      // The proxy works: a request that is not direct goes through it.
      EXPECT_EQ(out.response.json, nlohmann::json({{"proxy", 1}}));
      EXPECT_EQ(server.received().size(), before);
      EXPECT_EQ(proxy.requestHead().rfind("POST " + server.baseUrl() + "/echo ", 0), 0u) << proxy.requestHead();
    }
  }
}

TEST_F(HttpClientTest, TransportFailuresHaveTheirCodes) {
  test::SilentTcpServer silent;
  ASSERT_GT(silent.port(), 0);
  HttpRequest slow = request("/");
  slow.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/never";
  slow.timeoutSeconds = 1;
  auto started = std::chrono::steady_clock::now();
  Outcome timedOut = exchange(slow);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(timedOut.error);
  EXPECT_EQ(timedOut.error->code, HttpErrorCode::TimedOut);
  EXPECT_EQ(timedOut.error->domain, kUrlDomain);
  EXPECT_GE(took, 0.95);
  EXPECT_LT(took, 3.0);

  HttpRequest refused = request("/");
  refused.url = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/";
  Outcome out = exchange(refused);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, HttpErrorCode::CannotConnectToHost);
  EXPECT_EQ(out.response.url, refused.url);

  HttpRequest other = request("/");
  other.url = "ftp://127.0.0.1/file";
  EXPECT_EQ(exchange(other).error->code, HttpErrorCode::UnsupportedUrl);
}

// A reply that keeps coming, a byte a second, is never idle: a command still
// ends with -1001 once its whole time-out has passed. A long transfer is not
// bound whole: it takes such a reply as long as the reply keeps its floor's
// pace, window after window, and fails with -1001 once a window goes by
// below it. An upload is a long transfer until its body is out; its reply is
// then bound whole, from there, as a command's is.
TEST_F(HttpClientTest, ATricklingReplyEndsByItsBoundOrItsFloor) {
  struct Drip {
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
  };
  auto drip = std::make_shared<Drip>();
  // "/drip?n=N": N bytes, one a second (on the server's thread), after the request's body.
  auto dripping = [drip](const httplib::Request& req, httplib::Response& res) {
    const std::size_t count = std::stoul(req.get_param_value("n"));
    res.set_chunked_content_provider(
        "application/octet-stream", [drip, count, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          if (sent > 0) {
            std::unique_lock lock(drip->mu);
            if (drip->cv.wait_for(lock, std::chrono::seconds(1), [&] { return drip->stop; })) return false;
          }
          if (sent == count) {
            sink.done();
            return true;
          }
          ++sent;
          return sink.write("x", 1);
        });
  };
  server.get("/drip", dripping);
  server.post("/drip", dripping);
  const std::string file(256 * 1024, 'f');
  struct Case {
    const char* name;
    bool longTransfer;
    bool upload;
    std::size_t bytes;
    double floorPerSecond;  // over windows of 2 s; 0: the default floor
    double failsAfter;      // 0: the whole reply comes
  } cases[] = {
      {"command", false, false, 8, 0, 2},
      {"long transfer at its floor's pace, past its window", true, false, 4, 0.5, 0},
      {"long transfer below its floor", true, false, 30, 4, 2},
      {"upload whose reply trickles", true, true, 30, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r = request("/drip?n=" + std::to_string(c.bytes), c.upload ? HttpMethod::Post : HttpMethod::Get);
    r.acceptableContentTypes.clear();
    r.decodeJson = false;
    r.timeoutSeconds = c.longTransfer && !c.upload ? 5 : 2;
    r.longTransfer = c.longTransfer;
    if (c.floorPerSecond > 0) {
      r.lowSpeedLimit = c.floorPerSecond;
      r.lowSpeedTime = 2;
    }
    if (c.upload) {
      MultipartFile part;
      part.fieldName = "file";
      part.fileName = "f.bin";
      part.data = file;
      r.files.push_back(std::move(part));
    }
    auto started = std::chrono::steady_clock::now();
    Outcome out = exchange(r, 12);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (c.failsAfter == 0) {
      ASSERT_FALSE(out.error) << out.error->message;
      EXPECT_EQ(out.response.body, std::string(c.bytes, 'x'));
    } else {
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.error->code, HttpErrorCode::TimedOut);
      EXPECT_EQ(out.error->domain, kUrlDomain);
      EXPECT_GE(took, c.failsAfter - 0.05);
      EXPECT_LT(took, c.failsAfter + 1.5);
      EXPECT_GT(out.response.body.size(), 0u);  // the reply had begun
    }
    if (c.upload) {
      auto got = server.received();
      ASSERT_FALSE(got.empty());
      auto part = got.back().files.find("file");
      ASSERT_NE(part, got.back().files.end());
      EXPECT_EQ(part->second.content.size(), file.size()) << "the body went out whole";
    }
  }
  {
    std::lock_guard lock(drip->mu);
    drip->stop = true;
  }
  drip->cv.notify_all();
}

// A server that takes an upload's body at a pace of its own, as a router
// behind a weak link or on a slow disk does: its program reads the body a few
// hundred bytes at a time, no faster than `bytesPerSecond`, then answers at
// once, or drips its reply a byte a second. Its receive buffer is set before
// it listens, so that the connection opens with that window: the sender's own
// buffers still take the whole body at once. A small buffer keeps what the
// server took and has not read yet within what the shortened bounds of a test
// allow (a router's tens of KiB are to a minute's window what 8 KiB are to
// two seconds); Linux's usual 128 KiB, with the segments of a real link,
// shows how the acknowledgements come: in bursts, each time the window
// reopens after the program read about half of it. One connection: with
// `keptAlive` it first answers a GET there, and the upload comes on the same
// connection, as on a router that keeps its connections open.
class SlowReadingServer {
 public:
  struct Setup {
    double bytesPerSecond = 0;
    bool dripReply = false;
    int receiveBuffer = 8192;  // bytes the connection's buffer holds (the kernel keeps twice what is asked)
    int segment = 0;           // the largest segment's payload; 0: the loopback's own
    bool keptAlive = false;
    bool unaskedContinue = false;  // "100 Continue" as soon as the upload's head is in, though not asked for
  };

  explicit SlowReadingServer(const Setup& setup) : setup_(setup) {
    fd_ = test::bindLoopback(port_);
    const int asked = setup.receiveBuffer / 2;
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked) != 0 ||
        (setup.segment > 0 && ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &setup.segment, sizeof setup.segment) != 0) ||
        ::listen(fd_, 4) != 0)
      return;
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowReadingServer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  SlowReadingServer(const SlowReadingServer&) = delete;
  SlowReadingServer& operator=(const SlowReadingServer&) = delete;

  std::string url(const std::string& path = "/upload") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The body taken so far, whether it was all there, and the requests the
  // connection carried.
  std::string body() const {
    std::lock_guard lock(mu_);
    return body_;
  }
  bool whole() const {
    std::lock_guard lock(mu_);
    return whole_;
  }
  int requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Waits until `due` (false when the server stops first).
  bool waitUntil(std::chrono::steady_clock::time_point due) {
    std::unique_lock lock(mu_);
    return !cv_.wait_until(lock, due, [&] { return stop_; });
  }

  // Reads a request's head; what came after it stays in `pending`.
  static std::optional<std::string> readHead(int conn, std::string& pending) {
    char piece[256];
    std::size_t end = std::string::npos;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(conn, piece, sizeof piece, 0);
      if (n <= 0) return std::nullopt;
      pending.append(piece, static_cast<std::size_t>(n));
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    return head;
  }

  static bool sendAll(int conn, std::string_view text) {
    return ::send(conn, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  void serve() {
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    {
      std::lock_guard lock(mu_);
      conn_ = conn;
    }
    std::string pending;
    std::optional<std::string> head;
    for (;;) {
      head = readHead(conn, pending);
      if (!head) return finish(conn);
      {
        std::lock_guard lock(mu_);
        ++requests_;
      }
      if (head->rfind("GET ", 0) != 0) break;
      if (!sendAll(conn, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok")) return finish(conn);
    }
    if (setup_.unaskedContinue && !sendAll(conn, "HTTP/1.1 100 Continue\r\n\r\n")) return finish(conn);
    std::string lower = *head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    const std::size_t length = at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
    {
      std::lock_guard lock(mu_);
      body_ = pending;
    }
    char piece[256];
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t taken = pending.size(); taken < length;) {
      const auto due = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(taken) / setup_.bytesPerSecond));
      if (!waitUntil(due)) return finish(conn);
      const ssize_t n = ::recv(conn, piece, std::min(sizeof piece, length - taken), 0);
      if (n <= 0) return finish(conn);
      taken += static_cast<std::size_t>(n);
      std::lock_guard lock(mu_);
      body_.append(piece, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      whole_ = true;
    }
    bool sent = sendAll(conn, setup_.dripReply
                                  ? "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 30\r\n\r\n"
                                  : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
    for (auto next = std::chrono::steady_clock::now(); sent && setup_.dripReply && waitUntil(next);
         next += std::chrono::seconds(1))
      sent = sendAll(conn, "x");
    finish(conn);
  }

  void finish(int conn) {
    {
      std::lock_guard lock(mu_);
      conn_ = -1;
    }
    ::close(conn);
  }

  Setup setup_;
  int fd_ = -1;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  int conn_ = -1;
  std::string body_;
  bool whole_ = false;
  int requests_ = 0;
};

// An upload's body is on its way, and judged by its floor alone, until the
// server has taken it; only then is the reply bound whole by the time-out.
// Each case runs on a fresh connection and on one that a GET used first, all
// side by side:
// - a server that takes the body at five times the floor takes longer than
//   the time-out, yet the upload goes through and the server has every byte;
//   also when it sends an interim "100 Continue" it was not asked for (not
//   the reply: no bound starts there);
// - one that takes it at half the floor fails by the floor;
// - a reply that drips once the server has the body still ends by the
//   time-out, counted from there;
// - a server whose program reads from Linux's usual 128 KiB buffer, over the
//   segments of a real link, acknowledges in bursts, with pauses longer than
//   the time-out and about as long as the floor's window: at twice the floor
//   it goes through; at a quarter of it, it fails by the floor.
// Then seeded cases of the same kinds: buffers of 16 to 64 KiB, rates well
// above the floor or far below it, on either kind of connection, with or
// without an interim reply.
TEST_F(HttpClientTest, AnUploadMovesAtTheRoutersPaceUntilItHasTheBody) {
  struct Case {
    std::string name;
    SlowReadingServer::Setup setup;
    std::size_t fileBytes;
    double timeout;
    double floorPerSecond;
    double floorWindow;
    double endsFrom, endsBy;  // seconds from the upload's start
    const char* failure;      // a text of the failure's message; null: it goes through
  };
  // The bounds of the small cases: the time-out and the floor's window 2 s, the floor 1 KiB/s.
  constexpr double kBound = 2;
  constexpr double kFloor = 1024;
  // The large buffers' bounds: the real ones (a 30 s time-out, 1 KiB/s over
  // 60 s) 24 times quicker, so that the floor banks and owes the same 60 KiB.
  constexpr double kScale = 24;
  constexpr double kScaledFloor = kFloor * kScale;
  constexpr double kScaledWindow = 60 / kScale;
  constexpr double kScaledTimeout = 30 / kScale;
  // An upload that moves at `rate`: it ends about when the server has read its file.
  auto lands = [](std::string name, SlowReadingServer::Setup setup, std::size_t bytes, double timeout, double floor,
                  double window) {
    const double at = static_cast<double>(bytes) / setup.bytesPerSecond;
    return Case{std::move(name), setup, bytes, timeout, floor, window, at - 0.3, at + 1.5, nullptr};
  };
  // One that moves below its floor: it fails by the floor, no sooner than one
  // window (the floor owes a window's bytes) and no later than it takes to
  // spend what it banked (a window's bytes) and owe as many.
  auto fails = [](std::string name, SlowReadingServer::Setup setup, std::size_t bytes, double timeout, double floor,
                  double window) {
    const double by = 2 * window / (1 - setup.bytesPerSecond / floor);
    return Case{std::move(name), setup, bytes, timeout, floor, window, window - 0.05, by + 1, "too slowly"};
  };
  std::vector<Case> cases;
  for (bool keptAlive : {false, true}) {
    const std::string on = keptAlive ? ", on a kept-alive connection" : ", on a fresh connection";
    SlowReadingServer::Setup fast{5 * kFloor};
    fast.keptAlive = keptAlive;
    SlowReadingServer::Setup slow = fast;
    slow.bytesPerSecond = kFloor / 2;
    SlowReadingServer::Setup dripping = fast;
    dripping.dripReply = true;
    SlowReadingServer::Setup continuing = fast;
    continuing.unaskedContinue = true;
    SlowReadingServer::Setup bursting = fast;
    bursting.receiveBuffer = 128 * 1024;
    bursting.segment = 1436;
    bursting.bytesPerSecond = 2 * kScaledFloor;
    SlowReadingServer::Setup starving = bursting;
    starving.bytesPerSecond = kScaledFloor / 4;
    cases.push_back(lands("five times the floor" + on, fast, 12 * 1024, kBound, kFloor, kBound));
    cases.push_back(fails("half the floor" + on, slow, 12 * 1024, kBound, kFloor, kBound / 2));
    cases.push_back({"five times the floor, the reply dripping" + on, dripping, 12 * 1024, kBound, kFloor, kBound,
                     12.0 / 5 + kBound - 0.3, 12.0 / 5 + kBound + 1.5, "timed out"});
    cases.push_back(lands("five times the floor, an unasked 100 Continue" + on, continuing, 12 * 1024, kBound, kFloor,
                          kBound));
    cases.push_back(lands("twice the floor into 128 KiB" + on, bursting, 256 * 1024, kScaledTimeout, kScaledFloor,
                          kScaledWindow));
    cases.push_back(fails("a quarter of the floor into 128 KiB" + on, starving, 256 * 1024, kScaledTimeout,
                          kScaledFloor, kScaledWindow));
  }
  std::mt19937 pick(69);
  for (int i = 0; i < 6; ++i) {
    SlowReadingServer::Setup setup;
    setup.receiveBuffer = (16 * 1024) << (pick() % 3);
    setup.segment = pick() % 2 ? 1436 : 0;
    setup.keptAlive = pick() % 2;
    setup.unaskedContinue = pick() % 2;
    const bool above = i % 2 == 0;
    const double times = above ? 1.5 + std::uniform_real_distribution<double>(0, 2.5)(pick)
                               : std::uniform_real_distribution<double>(0, 0.125)(pick);
    setup.bytesPerSecond = std::max(1.0, times * kScaledFloor);
    char name[160];
    std::snprintf(name, sizeof name, "seeded %d: %.2f times the floor into %d KiB, %s segments%s%s", i, times,
                  setup.receiveBuffer / 1024, setup.segment ? "1436-byte" : "loopback", setup.keptAlive ? ", kept alive" : "",
                  setup.unaskedContinue ? ", 100 Continue" : "");
    const std::size_t bytes = 3 * static_cast<std::size_t>(setup.receiveBuffer);
    cases.push_back(above ? lands(name, setup, bytes, kScaledTimeout, kScaledFloor, kScaledWindow)
                          : fails(name, setup, bytes, kScaledTimeout, kScaledFloor, kScaledWindow));
  }
  struct Running {
    std::unique_ptr<SlowReadingServer> server;
    std::shared_ptr<Outcome> out = std::make_shared<Outcome>();
    std::shared_ptr<double> took = std::make_shared<double>(0);  // seconds from the start to the completion
    std::shared_ptr<double> wholeAt = std::make_shared<double>(-1);  // when the progress first said it was all sent
  };
  std::vector<Running> running(cases.size());
  std::vector<std::shared_ptr<Outcome>> gets;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    running[i].server = std::make_unique<SlowReadingServer>(cases[i].setup);
    if (!cases[i].setup.keptAlive) continue;
    HttpRequest get = request("/before", HttpMethod::Get);
    get.url = running[i].server->url("/before");
    get.acceptableContentTypes.clear();
    get.decodeJson = false;
    gets.push_back(std::make_shared<Outcome>());
    HttpClient().send(std::move(get), recordInto(gets.back()));
  }
  ASSERT_TRUE(waitFor([&] { return std::all_of(gets.begin(), gets.end(), [](auto& o) { return o->done; }); }, 5));
  for (const auto& get : gets) ASSERT_FALSE(get->error) << get->error->message;
  std::mt19937 rng(11);
  std::vector<std::string> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string file(c.fileBytes, '\0');
    for (auto& ch : file) ch = static_cast<char>(rng());
    files.push_back(file);
    HttpRequest r = request("/upload");
    r.url = running[i].server->url();
    r.acceptableContentTypes.clear();
    r.decodeJson = false;
    r.longTransfer = true;
    r.timeoutSeconds = c.timeout;
    r.lowSpeedLimit = c.floorPerSecond;
    r.lowSpeedTime = c.floorWindow;
    r.files.push_back({"file", "photo.jpg", "image/jpeg", "", std::move(file), {}, -1, nullptr});
    const auto started = std::chrono::steady_clock::now();
    r.uploadProgress = [wholeAt = running[i].wholeAt, started](std::int64_t done, std::int64_t total) {
      if (done == total && *wholeAt < 0)
        *wholeAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    HttpClient().send(std::move(r), [took = running[i].took, started, record = recordInto(running[i].out)](
                                        HttpResponse& response, const std::optional<HttpError>& error) {
      *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      record(response, error);
    });
  }
  ASSERT_TRUE(waitFor([&] { return std::all_of(running.begin(), running.end(), [](auto& r) { return r.out->done; }); },
                      20));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Running& run = running[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.server->requests(), c.setup.keptAlive ? 2 : 1) << "the upload's connection";
    EXPECT_GE(*run.took, c.endsFrom);
    EXPECT_LT(*run.took, c.endsBy);
    const std::optional<HttpError>& error = run.out->error;
    if (!c.failure) {
      EXPECT_FALSE(error) << error->message << " after " << *run.took << " s";
      EXPECT_EQ(run.out->response.body, "ok");
    } else {
      EXPECT_TRUE(error) << "it went through after " << *run.took << " s";
      EXPECT_EQ(error.value_or(HttpError{}).code, HttpErrorCode::TimedOut);
      EXPECT_NE(error.value_or(HttpError{}).message.find(c.failure), std::string::npos)
          << error.value_or(HttpError{}).message << " after " << *run.took << " s";
    }
    // The server has the whole body, byte for byte, unless it took it below the floor.
    EXPECT_EQ(run.server->whole(), c.setup.bytesPerSecond > c.floorPerSecond);
    if (run.server->whole()) {
      EXPECT_NE(run.server->body().find(files[i]), std::string::npos) << "the file's bytes, in one piece";
      // The progress follows what the router took, not what the kernel's
      // buffers swallowed at once: it is whole only near the body's end.
      EXPECT_GE(*run.wholeAt, c.endsFrom / 2) << "the progress said 100 % too early";
    }
  }
}

TEST_F(HttpClientTest, CancelEndsTheRequestOnce) {
  test::SilentTcpServer silent;
  HttpRequest r = request("/");
  r.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/never";
  r.timeoutSeconds = 30;
  auto out = std::make_shared<Outcome>();
  HttpTask task = HttpClient().send(r, recordInto(out));
  EXPECT_FALSE(task.finished());
  task.cancel();
  ASSERT_TRUE(waitFor([&] { return out->done; }, 5));
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code, HttpErrorCode::Cancelled);
  EXPECT_TRUE(out->onMainThread);
  EXPECT_TRUE(task.finished());
  task.cancel();  // after the end: nothing more happens
  loop().drain();
  EXPECT_EQ(out->completions, 1);
}

TEST_F(HttpClientTest, KeepsConnectionsAliveAndRunsRequestsConcurrently) {
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(exchange(request("/echo")).error);
  auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].remotePort, got[1].remotePort);
  EXPECT_EQ(got[1].remotePort, got[2].remotePort);

  // The server answers only once all of them are in: one at a time would stall.
  constexpr int kConcurrent = 4;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  server.post("/together", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    bool all = cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= kConcurrent; });
    replyJson(res, all ? R"({"all":true})" : R"({"all":false})");
  });
  std::vector<std::shared_ptr<Outcome>> outs;
  for (int i = 0; i < kConcurrent; ++i) {
    outs.push_back(std::make_shared<Outcome>());
    HttpClient().send(request("/together"), recordInto(outs.back()));
  }
  ASSERT_TRUE(waitFor([&] { return std::all_of(outs.begin(), outs.end(), [](auto& o) { return o->done; }); }));
  for (auto& o : outs) {
    ASSERT_FALSE(o->error) << o->error->message;
    EXPECT_EQ(o->response.json["all"], true);
  }
}

// A request sent from a reply's handler leaves before the handler returns,
// not on the loop's next turn behind whatever else is queued.
TEST_F(HttpClientTest, RequestFromAHandlerIsOnTheWireAtOnce) {
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false;
  server.post("/next", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      arrived = true;
    }
    cv.notify_all();
    replyJson(res);
  });
  auto second = std::make_shared<Outcome>();
  bool seenInHandler = false;
  HttpClient().send(request("/echo"), [&](const HttpResponse&, const std::optional<HttpError>&) {
    HttpClient().send(request("/next"), recordInto(second));
    std::unique_lock lock(mu);
    seenInHandler = cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived; });
  });
  ASSERT_TRUE(waitFor([&] { return second->done; }));
  EXPECT_TRUE(seenInHandler);
  EXPECT_FALSE(second->error);
}

TEST_F(HttpClientTest, MultipartUploadArrivesIntactWithProgress) {
  std::string content(300 * 1024, '\0');
  std::mt19937 rng(7);
  for (auto& ch : content) ch = static_cast<char>(rng());
  auto path = std::filesystem::temp_directory_path() / ("velk-upload-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));

  HttpRequest r = request("/echo");
  r.form = {{"dir", "/照片"}, {"overwrite", 1}};
  r.files.push_back({"file", "photo 1.jpg", "image/jpeg", path.string(), std::nullopt, {}, -1, nullptr});
  r.files.push_back({"note", "note.txt", "text/plain", "", std::string("a&b=c"), {}, -1, nullptr});
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  bool progressOnMain = true;
  r.uploadProgress = [&](std::int64_t done, std::int64_t total) {
    progress.emplace_back(done, total);
    progressOnMain = progressOnMain && RunLoop::main().isMainThread();
  };
  Outcome out = exchange(r);
  std::filesystem::remove(path);
  ASSERT_FALSE(out.error) << out.error->message;

  auto got = server.received().back();
  EXPECT_NE(got.header("Content-Type").find("multipart/form-data; boundary="), std::string::npos);
  ASSERT_EQ(got.files.count("file"), 1u);
  const auto& file = got.files.find("file")->second;
  EXPECT_EQ(file.filename, "photo 1.jpg");
  EXPECT_EQ(file.content_type, "image/jpeg");
  EXPECT_TRUE(file.content == content);
  ASSERT_EQ(got.files.count("note"), 1u);
  EXPECT_EQ(got.files.find("note")->second.content, "a&b=c");
  ASSERT_EQ(got.files.count("dir"), 1u);
  EXPECT_EQ(got.files.find("dir")->second.content, "/照片");
  EXPECT_EQ(got.files.find("overwrite")->second.content, "1");

  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progressOnMain);
  EXPECT_EQ(progress.back().first, progress.back().second);
  EXPECT_GT(progress.back().second, static_cast<std::int64_t>(content.size()));
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);

  HttpRequest missing = request("/echo");
  missing.files.push_back({"file", "x.bin", "application/octet-stream", "/nonexistent/velk/x.bin", std::nullopt, {}, -1, nullptr});
  EXPECT_EQ(exchange(missing).error->code, HttpErrorCode::FileDoesNotExist);
}

// A part with header lines of its own is framed with exactly those lines; a
// file part of a declared length sends that many bytes of the file, and a
// file shorter than it fails the request instead of sending less.
TEST_F(HttpClientTest, PartHeadersAndDeclaredLengthAreSentAsGiven) {
  auto path = std::filesystem::temp_directory_path() / ("velk-part-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(path, std::ios::binary) << "0123456789";
  const char* reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  struct Case {
    MultipartFile part;
    std::string expectedPart;  // between the boundary line and the closing boundary
    bool fails;
  };
  const std::vector<Case> cases = {
      {{"", "", "", "", std::string("abc"), {"Content-Disposition: form-data; name=\"a.jpg\"; filename=\"/d/a.jpg\"; qid=\"7\""}, -1, nullptr},
       "Content-Disposition: form-data; name=\"a.jpg\"; filename=\"/d/a.jpg\"; qid=\"7\"\r\n\r\nabc", false},
      {{"", "", "", path.string(), std::nullopt,
        {"Content-Type: ", "Content-Disposition: form-data; name=\"\"; qid=\"7\"; filename=\"/d/b.mp4\""}, 4, nullptr},
       "Content-Type: \r\nContent-Disposition: form-data; name=\"\"; qid=\"7\"; filename=\"/d/b.mp4\"\r\n\r\n0123", false},
      {{"", "", "", path.string(), std::nullopt, {"Content-Type: "}, 11, nullptr}, "", true},
  };
  for (const auto& c : cases) {
    test::RawCaptureServer raw(reply);
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(raw.port()) + "/upload_file.cgi";
    r.files.push_back(c.part);
    Outcome out = exchange(r);
    if (c.fails) {
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.error->code, HttpErrorCode::FileDoesNotExist);
      continue;
    }
    ASSERT_FALSE(out.error) << out.error->message;
    const std::string body = raw.requestBody();
    const std::string boundary = body.substr(0, body.find("\r\n"));
    EXPECT_EQ(body, boundary + "\r\n" + c.expectedPart + "\r\n" + boundary + "--\r\n");
  }
  // A file still being written: the part waits for its bytes; a writer that fails fails the request.
  for (bool whole : {true, false}) {
    const auto grow = std::filesystem::temp_directory_path() / ("velk-grow-" + std::to_string(::getpid()));
    std::ofstream(grow, std::ios::binary).close();
    auto growing = std::make_shared<GrowingFile>();
    std::thread writer([&] {
      std::ofstream out(grow, std::ios::binary);
      out << "01" << std::flush;
      growing->grew(2);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer's own pace, not the test's
      if (whole) {
        out << "23" << std::flush;
        growing->grew(4);
      }
      growing->finish(whole);
    });
    test::RawCaptureServer raw(reply);
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(raw.port()) + "/upload_file.cgi";
    r.files.push_back({"", "", "", grow.string(), std::nullopt, {"Content-Type: "}, 4, growing});
    Outcome out = exchange(r);
    writer.join();
    if (whole) {
      ASSERT_FALSE(out.error) << out.error->message;
      EXPECT_NE(raw.requestBody().find("\r\n\r\n0123\r\n"), std::string::npos) << raw.requestBody();
    } else {
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.error->code, HttpErrorCode::FileDoesNotExist);
    }
    std::filesystem::remove(grow);
  }
  HttpRequest bad;
  bad.url = server.baseUrl() + "/echo";
  bad.files.push_back({"", "", "", "", std::string("x"), {"Content-Disposition: form-data; name=\"a\r\nX: y\""}, -1, nullptr});
  EXPECT_EQ(exchange(bad).error->code, HttpErrorCode::BadUrl);
  std::filesystem::remove(path);
}

// A reply body sent into a file: the file holds it whole, the response's body stays empty.
TEST_F(HttpClientTest, ReplyBodyGoesIntoAFile) {
  auto path = std::filesystem::temp_directory_path() / ("velk-reply-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path) << "old content that is longer than the reply";
  HttpRequest r = request("/echo");
  r.decodeJson = false;
  r.form = {{"a", "1"}};
  r.responseFile = path.string();
  Outcome out = exchange(r);
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_TRUE(out.response.body.empty());
  auto written = velk::paths::readFile(path);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("\"ok\""), std::string::npos) << *written;
  EXPECT_EQ(written->find("old content"), std::string::npos);
  std::filesystem::remove(path);
}

class HttpClientTlsTest : public test::RealClockTest {
 protected:
  static void SetUpTestSuite() {
    ca = new test::TestCertificate(test::makeTestCa("velk test CA"));
    otherCa = new test::TestCertificate(test::makeTestCa("another CA"));
    rightName = new test::TestCertificate(test::makeServerCertificate(*ca, {"127.0.0.1", "localhost"}));
    wrongName = new test::TestCertificate(test::makeServerCertificate(*ca, {"router.example.com"}));
  }
  static void TearDownTestSuite() {
    for (auto* c : {ca, otherCa, rightName, wrongName}) delete c;
  }
  static inline test::TestCertificate* ca = nullptr;
  static inline test::TestCertificate* otherCa = nullptr;
  static inline test::TestCertificate* rightName = nullptr;
  static inline test::TestCertificate* wrongName = nullptr;
};

TEST_F(HttpClientTlsTest, OnlyThePinnedAnchorAndTheRightHostPass) {
  ASSERT_FALSE(ca->certDer.empty());
  ASSERT_FALSE(rightName->certPem.empty());
  HttpTestServer good(*rightName);
  HttpTestServer misnamed(*wrongName);
  for (auto* s : {&good, &misnamed}) {
    s->post("/api", [](const httplib::Request&, httplib::Response& res) { replyJson(res); });
    ASSERT_TRUE(s->start());
  }
  struct Case {
    const char* label;
    HttpTestServer* server;
    std::string anchor;
    int code;
  } cases[] = {
      {"pinned CA", &good, ca->certDer, 0},
      {"another CA", &good, otherCa->certDer, HttpErrorCode::ServerCertificateUntrusted},
      {"wrong host name", &misnamed, ca->certDer, HttpErrorCode::ServerCertificateUntrusted},
      {"unreadable anchor", &good, "not a certificate", HttpErrorCode::ServerCertificateUntrusted},
      {"system anchors only", &good, "", HttpErrorCode::ServerCertificateUntrusted},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Outcome>();
    HttpRequest r;
    r.url = c.server->baseUrl() + "/api";
    r.pinnedAnchorDer = c.anchor;
    r.decodeJson = true;
    HttpClient().send(r, recordInto(out));
    ASSERT_TRUE(waitFor([&] { return out->done; })) << c.label;
    EXPECT_EQ(out->error ? out->error->code : 0, c.code) << c.label << ": " << (out->error ? out->error->message : "");
    if (!c.code) {
      EXPECT_EQ(out->response.json, nlohmann::json({{"ok", 1}}));
    }
  }
}

TEST_F(HttpClientTlsTest, RedirectNeverLeavesThePinnedServerOrDowngrades) {
  HttpTestServer cloud(*rightName);
  HttpTestServer plain;
  cloud.post("/api", [](const httplib::Request&, httplib::Response& res) { replyJson(res); });
  cloud.post("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/api", 307); });
  cloud.post("/clear", [&plain](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.baseUrl() + "/api", 307);
  });
  plain.post("/api", [](const httplib::Request&, httplib::Response& res) { replyJson(res, R"({"plain":1})"); });
  ASSERT_TRUE(cloud.start());
  ASSERT_TRUE(plain.start());
  struct Case {
    const char* path;
    int code;
    int status;
  } cases[] = {{"/moved", 0, 200}, {"/clear", HttpErrorCode::BadServerResponse, 307}};
  for (const auto& c : cases) {
    auto out = std::make_shared<Outcome>();
    HttpRequest r;
    r.url = cloud.baseUrl() + c.path;
    r.form = {{"ticket", "T=secret"}};
    r.pinnedAnchorDer = ca->certDer;
    r.decodeJson = true;
    HttpClient().send(r, recordInto(out));
    ASSERT_TRUE(waitFor([&] { return out->done; })) << c.path;
    EXPECT_EQ(out->error ? out->error->code : 0, c.code) << c.path;
    EXPECT_EQ(out->response.statusCode, c.status) << c.path;
    if (!c.code) {
      EXPECT_EQ(out->response.json, nlohmann::json({{"ok", 1}}));
    }
  }
  EXPECT_TRUE(plain.received().empty()) << "the ticket went out in clear";
}

// Under the virtual clock a request in flight holds time still: the loop waits
// for the reply instead of jumping to the end of its bound.
class HttpClientVirtualClockTest : public test::VirtualClockTest {};

TEST_F(HttpClientVirtualClockTest, RequestInFlightKeepsTheClockStill) {
  HttpTestServer server;
  server.post("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server's thread, not the test's
    replyJson(res);
  });
  ASSERT_TRUE(server.start());
  HttpRequest r;
  r.url = server.baseUrl() + "/slow";
  auto out = std::make_shared<Outcome>();
  HttpClient().send(r, recordInto(out));
  double before = loop().now();
  EXPECT_TRUE(loop().runUntil([&] { return out->done; }, 0.1));
  EXPECT_EQ(loop().now(), before);
  EXPECT_FALSE(out->error);
}

}  // namespace
}  // namespace velk::net
