#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/reachability.h"
#include "platform/render/window_server.h"
#include "platform/wifi.h"
#include "platform/share_kits.h"
#include "render_fixture.h"
#include "support/raw_client.h"

namespace velk::ui::test {
namespace {

using velk::test::RawClient;

int statusOf(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return -1;
  return std::atoi(response.substr(9, 3).c_str());
}

// Whether the answer's headers forbid every other page to frame it.
bool forbidsFraming(const std::string& response) {
  const std::string head = response.substr(0, response.find("\r\n\r\n") + 2);
  return head.find("\r\nX-Frame-Options: DENY\r\n") != std::string::npos &&
         head.find("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n") != std::string::npos;
}

// Whether the answer's headers say that the connection ends after it, and
// nothing of keeping it.
bool saysClose(const std::string& response) {
  const std::string head = response.substr(0, response.find("\r\n\r\n") + 2);
  return head.find("\r\nConnection: close\r\n") != std::string::npos && head.find("Keep-Alive") == std::string::npos;
}

class WindowServerTest : public RenderTest<velk::test::RealClockTest> {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    buildScreen(true);
    ASSERT_TRUE(server.start(0));
  }
  void TearDown() override {
    server.stop();
    RenderTest::TearDown();
  }

  // Runs `requests` on a client thread while the main run loop serves the
  // server's work, as the application's own loop would.
  void client(const std::function<void(httplib::Client&)>& requests) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      httplib::Client c("127.0.0.1", server.port());
      c.set_read_timeout(10, 0);
      requests(c);
      done = true;
    });
    bool finished = waitFor([&] { return done.load(); }, 20);
    t.join();
    ASSERT_TRUE(finished);
  }

  // Runs `body` on another thread while the main run loop serves the page.
  void aside(const std::function<void()>& body, double seconds = 30) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      body();
      done = true;
    });
    bool finished = waitFor([&] { return done.load(); }, seconds);
    t.join();
    ASSERT_TRUE(finished);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

  // The page's own script under node (window_page_harness.mjs) against this
  // server; its last line of output as JSON.
  nlohmann::json runPageHarness(const std::string& mode = {}) {
    std::string out;
#ifdef VELK_NODE
    aside([&] {
      std::string command = std::string(VELK_NODE) + " " + VELK_PAGE_HARNESS + " " + server.url() + " " + mode + " 2>&1";
      FILE* p = ::popen(command.c_str(), "r");
      if (!p) return;
      char buf[4096];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      ::pclose(p);
    });
#endif
    auto j = nlohmann::json::parse(out.substr(out.find_last_of('\n', out.size() - 2) + 1), nullptr, false);
    if (!j.is_object()) ADD_FAILURE() << out;
    return j;
  }

  WindowServer server;
  httplib::Headers action{{"X-Velk", "1"}};
};

TEST_F(WindowServerTest, ServesThePageThePictureAndItsVersion) {
  std::string page, svg, version1, version2;
  int svgStatus = 0;
  client([&](httplib::Client& c) {
    if (auto r = c.Get("/")) page = r->body;
    if (auto r = c.Get("/screen.svg")) {
      svgStatus = r->status;
      svg = r->body;
    }
    if (auto r = c.Get("/version")) version1 = r->body;
    if (auto r = c.Get("/version")) version2 = r->body;
  });
  EXPECT_NE(page.find("<img id=\"screen\""), std::string::npos);
  EXPECT_EQ(svgStatus, 200);
  EXPECT_NE(svg.find(">登录</text>"), std::string::npos) << svg;
  auto v = nlohmann::json::parse(version1, nullptr, false);
  ASSERT_TRUE(v.is_object()) << version1;
  EXPECT_EQ(v["width"], 320);
  EXPECT_EQ(v["height"], 568);
  // Nothing changed between the two polls.
  EXPECT_EQ(version1, version2);
}

TEST_F(WindowServerTest, ClicksAndKeysReachTheViews) {
  std::vector<std::pair<int, std::string>> answers;
  std::string before, after;
  auto keep = [&](const httplib::Result& r) { answers.emplace_back(r ? r->status : -1, r ? r->body : ""); };
  client([&](httplib::Client& c) {
    if (auto r = c.Get("/version")) before = r->body;
    keep(c.Post("/tap?x=160&y=222", action, "", "text/plain"));         // the button's centre
    keep(c.Post("/tap?x=160&y=280", action, "", "text/plain"));         // the text field
    keep(c.Post("/type", action, "管理员ab", "text/plain; charset=utf-8"));
    keep(c.Post("/key?name=Backspace", action, "", "text/plain"));
    keep(c.Post("/key?name=Enter", action, "", "text/plain"));
    keep(c.Post("/tap?x=5&y=500", action, "", "text/plain"));           // nothing there takes a tap
    if (auto r = c.Get("/version")) after = r->body;
  });
  ASSERT_EQ(answers.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(answers[i], (std::pair<int, std::string>{200, "ok"})) << i;
  EXPECT_EQ(answers[5].first, 422);
  EXPECT_EQ(answers[5].second, "error: nothing takes a tap at (5,500)");
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(field->text(), "管理员a");
  EXPECT_NE(before, after);
}

// A drag or wheel turn on the page scrolls what lies under the point, and
// the tap targets tell where to click.
TEST_F(WindowServerTest, ScrollsWhatLiesUnderThePoint) {
  auto list = std::make_shared<ScrollView>(Rect{0, 320, 320, 200});
  list->setContentSize({320, 600});
  window->addSubview(list);
  std::vector<std::pair<int, std::string>> answers;
  std::string targets;
  client([&](httplib::Client& c) {
    for (const char* path : {"/scroll?x=100&y=400&dy=150", "/scroll?x=100&y=400&dy=-40&dx=10", "/scroll?x=5&y=100&dy=5"}) {
      auto r = c.Post(path, action, "", "text/plain");
      answers.emplace_back(r ? r->status : -1, r ? r->body : "");
    }
    if (auto r = c.Get("/targets")) targets = r->body;
  });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], (std::pair<int, std::string>{200, "ok: ScrollView offset=(0,150)"}));
  EXPECT_EQ(answers[1], (std::pair<int, std::string>{200, "ok: ScrollView offset=(0,110)"}));
  EXPECT_EQ(answers[2], (std::pair<int, std::string>{422, "error: nothing scrolls at (5,100)"}));
  EXPECT_EQ(list->contentOffset(), (Point{0, 110}));
  EXPECT_NE(targets.find("\n160 222 Button text=\"登录\""), std::string::npos) << targets;
}

// A swipe area as a card's: its button opens when let go more than half out,
// else it closes again.
struct SnappingSwipe : ScrollViewDelegate {
  void scrollViewDidEndDragging(ScrollView& sv, bool) override {
    sv.setContentOffset({sv.contentOffset().x > 40 ? 80.0 : 0.0, 0});
  }
};

// A drag on the page is one finger's drag however slowly it goes: the finger
// down, its moves, the lift. A slow sideways drag opens a card's swipe button
// (drag by drag, each small step snapped shut again); a drag past the top of
// a list pulls it and springs back; the wheel stays within the content.
TEST_F(WindowServerTest, ADragInStepsIsOneDrag) {
  auto snap = std::make_shared<SnappingSwipe>();
  auto card = std::make_shared<ScrollView>(Rect{0, 360, 320, 80});
  card->setContentSize({400, 80});
  card->setDelegate(snap);
  window->addSubview(card);
  auto list = std::make_shared<TableView>(Rect{0, 480, 320, 80});
  window->addSubview(list);
  std::vector<std::pair<int, std::string>> answers;
  client([&](httplib::Client& c) {
    for (const char* path : {"/drag/begin?x=300&y=400", "/drag/move?dx=30", "/drag/move?dx=20&dy=1",
                             "/drag/end", "/drag/begin?x=100&y=500", "/drag/move?dy=-80", "/drag/end",
                             "/drag/move?dx=5", "/drag/begin?x=1&y=x", "/wheel?x=100&y=500&dy=-50"}) {
      auto r = c.Post(path, action, "", "text/plain");
      answers.emplace_back(r ? r->status : -1, r ? r->body : "");
    }
  });
  const std::vector<std::pair<int, std::string>> expected = {
      {200, "ok"},
      {200, "ok: ScrollView offset=(30,0)"},
      {200, "ok: ScrollView offset=(50,0)"},
      {200, "ok: ScrollView offset=(80,0)"},
      {200, "ok"},
      // A table bounces however short: pulled by half the finger's way.
      {200, "ok: TableView offset=(0,-40)"},
      {200, "ok: TableView is at its end that way"},
      {422, "error: no drag has begun (drag-begin <x> <y>)"},
      {400, "a drag begins at the numbers x and y"},
      {200, "ok: TableView is at its end that way"},
  };
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(card->contentOffset(), (Point{80, 0}));
  EXPECT_EQ(list->contentOffset(), Point{});

#ifdef VELK_NODE
  // The page itself: a slow drag with the mouse goes out as one drag.
  card->setContentOffset({0, 0});
  auto j = runPageHarness("drag");
  ASSERT_TRUE(j.is_object());
  std::vector<std::string> sent = j["sent"];
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), "drag/begin?x=300.0&y=400.0");
  EXPECT_EQ(sent[sent.size() - 2], "drag/end");
  EXPECT_EQ(sent.back(), "wheel?x=100.0&y=520.0&dx=0.0&dy=30.0");
  double across = 0;
  for (std::size_t i = 1; i + 2 < sent.size(); ++i) {
    ASSERT_EQ(sent[i].rfind("drag/move?dx=", 0), 0u) << sent[i];
    across += std::stod(sent[i].substr(13));
  }
  EXPECT_EQ(across, 80);
  EXPECT_EQ(card->contentOffset(), (Point{80, 0}));
  EXPECT_EQ(j["status"], nlohmann::json::parse(R"(["ok: TableView is at its end that way", "ok"])"));
#endif
}

// The share kits' apps answer from the page: what they hold, and a reply
// when nothing waits for one.
TEST_F(WindowServerTest, ShareButtonsReachTheServicesApps) {
  sharekit::ShareKit::messaging().reset();
  std::vector<std::pair<int, std::string>> answers;
  client([&](httplib::Client& c) {
    for (const char* body : {"", "installed messaging no", "answer messaging 0"}) {
      auto r = c.Post("/share", action, body, "text/plain");
      answers.emplace_back(r ? r->status : -1, r ? r->body : "");
    }
  });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].first, 200);
  EXPECT_NE(answers[0].second.find("messaging: installed; nothing pending"), std::string::npos) << answers[0].second;
  EXPECT_NE(answers[1].second.find("messaging: not installed"), std::string::npos) << answers[1].second;
  EXPECT_EQ(answers[2], (std::pair<int, std::string>{422, "error: nothing pending at the messaging service"}));
  sharekit::ShareKit::messaging().reset();
}

// The page's "Open" field makes a screen by its class name; only a class
// name is taken.
TEST_F(WindowServerTest, OpensAScreenByItsClassName) {
  std::vector<std::pair<int, std::string>> answers;
  client([&](httplib::Client& c) {
    for (const char* name : {"VELKNotBuiltViewController", "", "open%20x", "..%2FVELK", "VELK%0Aquit"}) {
      auto r = c.Post((std::string("/open?name=") + name).c_str(), action, "", "text/plain");
      answers.emplace_back(r ? r->status : -1, r ? r->body : "");
    }
  });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], (std::pair<int, std::string>{200, "ok: VELKNotBuiltViewController (not built yet: a placeholder)"}));
  for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i].first, 400) << i;
}

TEST_F(WindowServerTest, RefusesForeignPagesAndBadRequests) {
  struct Case {
    const char* what;
    std::function<httplib::Result(httplib::Client&)> send;
    int status;
  };
  std::vector<Case> cases = {
      {"post without the header", [](httplib::Client& c) { return c.Post("/tap?x=160&y=222", "", "text/plain"); }, 403},
      {"another host name",
       [this](httplib::Client& c) {
         httplib::Headers h = action;
         h.emplace("Host", "evil.example");
         return c.Post("/tap?x=160&y=222", h, "", "text/plain");
       },
       403},
      {"tap without numbers", [this](httplib::Client& c) { return c.Post("/tap?x=abc", action, "", "text/plain"); }, 400},
      {"unknown key", [this](httplib::Client& c) { return c.Post("/key?name=F1", action, "", "text/plain"); }, 400},
      {"empty typing", [this](httplib::Client& c) { return c.Post("/type", action, "\n", "text/plain"); }, 400},
      {"share with other characters",
       [this](httplib::Client& c) { return c.Post("/share", action, "answer messaging 0\ntap 1 1", "text/plain"); }, 400},
      {"scroll without a point", [this](httplib::Client& c) { return c.Post("/scroll?dy=10", action, "", "text/plain"); }, 400},
      {"scroll by a word",
       [this](httplib::Client& c) { return c.Post("/scroll?x=1&y=1&dy=down", action, "", "text/plain"); }, 400},
      {"scroll beyond the bound",
       [this](httplib::Client& c) { return c.Post("/scroll?x=1&y=1&dy=1e300", action, "", "text/plain"); }, 400},
  };
  std::vector<int> statuses;
  client([&](httplib::Client& c) {
    for (auto& k : cases) {
      auto r = k.send(c);
      statuses.push_back(r ? r->status : -1);
    }
  });
  ASSERT_EQ(statuses.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(statuses[i], cases[i].status) << cases[i].what;
  EXPECT_EQ(taps, 0);
}

}  // namespace
}  // namespace velk::ui::test

namespace velk::ui::test {
namespace {

// What the page refuses it refuses on the request line and headers alone: the
// body declared is not sent until the answer came, so an answer other than a
// timeout's shows that nothing waited for it; then the connection ends, and
// what is sent as the body (here a request of its own) is never read.
TEST_F(WindowServerTest, RefusesOnTheHeadersBeforeReadingABody) {
  auto post = [&](const std::string& hostName, const std::string& extra) {
    return "POST /type HTTP/1.1\r\nHost: " + hostName + "\r\n" + extra + "\r\n";
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  std::string big = "Content-Length: 300000000\r\n";
  std::vector<Case> cases = {
      {"another host", post("evil.example", "X-Velk: 1\r\n" + big), 403},
      {"two hosts", post(host(), "Host: evil.example\r\nX-Velk: 1\r\nContent-Length: 1\r\n"), 403},
      {"no X-Velk", post(host(), big), 403},
      {"too long", post(host(), "X-Velk: 1\r\n" + big), 413},
      {"just over the bound", post(host(), "X-Velk: 1\r\nContent-Length: 65537\r\n"), 413},
      {"asks to continue", post(host(), "X-Velk: 1\r\nExpect: 100-continue\r\n" + big), 413},
      {"in chunks", post(host(), "X-Velk: 1\r\nTransfer-Encoding: chunked\r\n"), 411},
      {"no length", post(host(), "X-Velk: 1\r\n"), 411},
      {"length not a number", post(host(), "X-Velk: 1\r\nContent-Length: -1\r\n"), 400},
      // Another page in a browser: its origin, or what the browser says of it.
      {"another port's page", post(host(), "X-Velk: 1\r\nOrigin: http://127.0.0.1:1\r\n" + big), 403},
      {"another name of the host", post(host(), "X-Velk: 1\r\nOrigin: http://localhost:" +
                                                    std::to_string(server.port()) + "\r\n" + big), 403},
      {"an opaque origin", post(host(), "X-Velk: 1\r\nOrigin: null\r\n" + big), 403},
      {"the page's origin and another", post(host(), "X-Velk: 1\r\nOrigin: http://" + host() +
                                                         "\r\nOrigin: http://evil.example\r\n" + big), 403},
      {"another site's fetch", post(host(), "X-Velk: 1\r\nSec-Fetch-Site: cross-site\r\n" + big), 403},
      {"the same site's fetch", post(host(), "X-Velk: 1\r\nSec-Fetch-Site: same-site\r\n" + big), 403},
      {"another site behind the page's origin",
       post(host(), "X-Velk: 1\r\nOrigin: http://" + host() + "\r\nSec-Fetch-Site: cross-site\r\n" + big), 403},
  };
  std::string smuggled = "POST /tap?x=160&y=222 HTTP/1.1\r\nHost: " + host() + "\r\nX-Velk: 1\r\nContent-Length: 0\r\n\r\n";
  std::vector<std::string> answers(cases.size()), after(cases.size());
  std::vector<bool> closed(cases.size());
  aside([&] {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      RawClient c(server.port());
      c.send(cases[i].request);
      answers[i] = c.readResponse(10);
      c.send(smuggled);
      closed[i] = c.readToEnd(10, &after[i]);
    }
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(statusOf(answers[i]), cases[i].status) << answers[i];
    EXPECT_TRUE(forbidsFraming(answers[i])) << answers[i];
    EXPECT_EQ(answers[i].find("100 Continue"), std::string::npos);
    EXPECT_NE(answers[i].find("\r\nContent-Length: "), std::string::npos);
    EXPECT_TRUE(saysClose(answers[i])) << answers[i];
    EXPECT_TRUE(closed[i]);
    EXPECT_EQ(after[i], "");
  }
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(field->text(), "");

  // Up to the bound a body is read.
  int status = 0;
  client([&](httplib::Client& c) {
    if (auto r = c.Post("/tap?x=160&y=222", action, std::string(64 * 1024, 'a'), "text/plain")) status = r->status;
  });
  EXPECT_EQ(status, 200);
  EXPECT_EQ(taps, 1);
}

// A request whose end the page cannot tell (a line it could not read whole, or
// a body it does not read) gets its one answer and then the connection ends:
// the bytes after it, here a request of their own sent at once, are never
// taken for a next request.
TEST_F(WindowServerTest, AfterARequestWithoutATrustedEndTheConnectionEnds) {
  const std::string own = "Host: " + host() + "\r\n";
  const std::string next = "POST /tap?x=160&y=222 HTTP/1.1\r\n" + own + "X-Velk: 1\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"a header line too long", "GET /version HTTP/1.1\r\n" + own + "X-Padding: " + std::string(10000, 'a') + "\r\n\r\n",
       400},
      {"a path too long", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + own + "\r\n", 414},
      {"a request line of 100 KB", "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n" + own + "\r\n", 414},
      {"no request line", "NOT HTTP\r\n\r\n", 400},
      // A body's length the library would not see: white space before the
      // colon, a folded line, a line that ends without CR, a line without a colon.
      {"white space before a length's colon",
       "GET /version HTTP/1.1\r\n" + own + "Content-Length : " + std::to_string(next.size()) + "\r\n\r\n", 400},
      {"a tab before the chunks' colon",
       "GET /version HTTP/1.1\r\n" + own + "Transfer-Encoding\t: chunked\r\n\r\n", 400},
      {"a length folded onto the next line",
       "GET /version HTTP/1.1\r\n" + own + "Content-Length:\r\n " + std::to_string(next.size()) + "\r\n\r\n", 400},
      {"chunks folded with a tab",
       "GET /version HTTP/1.1\r\n" + own + "X-Note: a\r\n\tTransfer-Encoding: chunked\r\n\r\n", 400},
      {"a length ended by LF alone",
       "GET /version HTTP/1.1\r\n" + own + "Content-Length: " + std::to_string(next.size()) + "\n\r\n", 400},
      {"a line without a colon", "GET /version HTTP/1.1\r\n" + own + "Content-Length\r\n\r\n", 400},
      {"a body on a GET", "GET /version HTTP/1.1\r\n" + own + "Content-Length: " + std::to_string(next.size()) + "\r\n\r\n",
       200},
      {"two lengths on a GET", "GET /version HTTP/1.1\r\n" + own + "Content-Length: 0\r\nContent-Length: 4\r\n\r\n", 200},
      {"chunks on a GET", "GET /version HTTP/1.1\r\n" + own + "Transfer-Encoding: chunked\r\n\r\n", 200},
  };
  // Each on a fresh connection and on one kept alive by a request before it.
  const std::string first = "GET /version HTTP/1.1\r\n" + own + "\r\n";
  std::vector<std::string> got(cases.size() * 2), before(cases.size() * 2);
  std::vector<bool> closed(cases.size() * 2);
  aside([&] {
    for (std::size_t i = 0; i < got.size(); ++i) {
      RawClient c(server.port());
      if (i % 2 == 1) {
        c.send(first);
        before[i] = c.readResponse(10);
      }
      c.send(cases[i / 2].request + next);
      closed[i] = c.readToEnd(10, &got[i]);
    }
  });
  auto answers = [](const std::string& all) {
    std::size_t n = 0;
    for (auto at = all.find("HTTP/1.1 "); at != std::string::npos; at = all.find("HTTP/1.1 ", at + 1)) ++n;
    return n;
  };
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i / 2].what) + (i % 2 == 1 ? ", on a kept-alive connection" : ""));
    if (i % 2 == 1) {
      EXPECT_EQ(statusOf(before[i]), 200) << before[i];
      EXPECT_FALSE(saysClose(before[i])) << before[i];
    }
    EXPECT_EQ(statusOf(got[i]), cases[i / 2].status) << got[i].substr(0, 400);
    EXPECT_TRUE(forbidsFraming(got[i])) << got[i].substr(0, 400);
    EXPECT_EQ(answers(got[i]), 1u) << got[i].substr(0, 800);
    EXPECT_TRUE(saysClose(got[i])) << got[i].substr(0, 400);
    EXPECT_TRUE(closed[i]);
  }
  EXPECT_EQ(taps, 0);

  // A request with a plain end keeps its connection for the next one, empty
  // values and white space around a value included.
  RawClient c(server.port());
  std::string both;
  aside([&] {
    c.send("GET /version HTTP/1.1\r\n" + own + "X-Empty:\r\nX-Spaced: \t a b \t\r\nContent-Length:0\r\n\r\n" + next);
    for (int i = 0; i < 2 && answers(both) < 2; ++i) both += c.readResponse(10);
  });
  EXPECT_EQ(answers(both), 2u) << both;
  EXPECT_EQ(taps, 1);
}

// No other page may frame the page: every answer says so, whatever it is.
// Actions from the page itself (its origin, the browser saying the same
// origin, or a tool that says nothing of either) are carried out.
TEST_F(WindowServerTest, EveryAnswerForbidsFramingAndThePageItselfActs) {
  const std::string own = "Host: " + host() + "\r\n";
  const std::string action = "X-Velk: 1\r\nContent-Length: 0\r\n";
  const std::string localhost = "localhost:" + std::to_string(server.port());
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  std::vector<Case> cases = {
      {"the page", "GET / HTTP/1.1\r\n" + own + "Sec-Fetch-Dest: iframe\r\nSec-Fetch-Site: cross-site\r\n\r\n", 200},
      {"its head", "HEAD / HTTP/1.1\r\n" + own + "Connection: close\r\n\r\n", 200},
      {"the version", "GET /version HTTP/1.1\r\n" + own + "\r\n", 200},
      {"the picture", "GET /screen.svg HTTP/1.1\r\n" + own + "\r\n", 200},
      {"nothing there", "GET /nowhere HTTP/1.1\r\n" + own + "\r\n", 404},
      {"another host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"no request line", "NOT HTTP\r\n\r\n", 400},
      {"a path too long", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + own + "\r\n", 414},
      {"a tap from the page",
       "POST /tap?x=160&y=222 HTTP/1.1\r\n" + own + "Origin: http://" + host() + "\r\nSec-Fetch-Site: same-origin\r\n" +
           action + "\r\n",
       200},
      {"a tap from the page under the host's name",
       "POST /tap?x=160&y=222 HTTP/1.1\r\nHost: " + localhost + "\r\nOrigin: http://" + localhost + "\r\n" + action +
           "\r\n",
       200},
      {"a tap typed into the browser", "POST /tap?x=160&y=222 HTTP/1.1\r\n" + own + "Sec-Fetch-Site: none\r\n" + action + "\r\n",
       200},
      {"a tap where nothing is", "POST /tap?x=5&y=500 HTTP/1.1\r\n" + own + action + "\r\n", 422},
      {"a tap without numbers", "POST /tap?x=abc HTTP/1.1\r\n" + own + action + "\r\n", 400},
      {"a tap from another page",
       "POST /tap?x=160&y=222 HTTP/1.1\r\n" + own + "Origin: http://127.0.0.2:8080\r\n" + action + "\r\n", 403},
  };
  std::vector<std::string> answers(cases.size());
  aside([&] {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      RawClient c(server.port());
      c.send(cases[i].request);
      // A HEAD's answer names the length of a body it does not carry: it is
      // read to the connection's end.
      if (cases[i].request.rfind("HEAD", 0) == 0) c.readToEnd(10, &answers[i]);
      else answers[i] = c.readResponse(10);
    }
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(statusOf(answers[i]), cases[i].status) << answers[i].substr(0, 400);
    EXPECT_TRUE(forbidsFraming(answers[i])) << answers[i].substr(0, 400);
  }
  EXPECT_EQ(taps, 3);
}

// Clients that stop halfway through a request hold only their own
// connections: the page goes on answering, and they are dropped soon. So are
// clients that send a request a byte at a time, or headers without end.
TEST_F(WindowServerTest, HalfSentRequestsNeitherBlockThePageNorStay) {
  std::vector<std::unique_ptr<RawClient>> stalled;
  std::string versionBody;
  int tapStatus = 0;
  std::vector<bool> waiting;
  aside([&] {
    for (int i = 0; i < 64; ++i) {
      auto c = std::make_unique<RawClient>(server.port());
      if (i % 2 == 0)
        c->send("POST /tap?x=160&y=222 HTTP/1.1\r\nHost: " + host() + "\r\nX-Ve");
      else
        c->send("POST /type HTTP/1.1\r\nHost: " + host() + "\r\nX-Velk: 1\r\nContent-Length: 100\r\n\r\nab");
      stalled.push_back(std::move(c));
    }
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(10, 0);
    if (auto r = c.Get("/version")) versionBody = r->body;
    if (auto r = c.Post("/tap?x=160&y=222", action, "", "text/plain")) tapStatus = r->status;
    for (auto& s : stalled) waiting.push_back(s->stillWaiting());
  });
  EXPECT_NE(versionBody.find("\"version\""), std::string::npos);
  EXPECT_EQ(tapStatus, 200);
  EXPECT_EQ(taps, 1);
  // The stalled requests were still unanswered then: the page did not wait for them.
  EXPECT_EQ(std::count(waiting.begin(), waiting.end(), true), 64);

  std::vector<std::string> ends(stalled.size());
  std::vector<bool> closed(stalled.size());
  bool trickleEnded = false;
  std::size_t flooded = 0;
  aside([&] {
    for (std::size_t i = 0; i < stalled.size(); ++i) closed[i] = stalled[i]->readToEnd(15, &ends[i]);
    // A byte every 100 ms: each read comes in time, the request never does.
    RawClient trickle(server.port());
    std::string request = "GET /version HTTP/1.1\r\nHost: " + host() + "\r\nX-Padding: " + std::string(200, 'a');
    for (std::size_t i = 0; i < request.size() && !trickleEnded; ++i) {
      trickle.send(request.substr(i, 1));
      trickleEnded = trickle.readToEnd(0.1);
    }
    // Headers without end: the connection ends long before 32 MB.
    RawClient flood(server.port());
    std::string lines = "GET /version HTTP/1.1\r\nHost: " + host() + "\r\n";
    while (lines.size() < 64 * 1024) lines += "X-Padding: " + std::string(100, 'a') + "\r\n";
    while (flooded < 32u << 20 && flood.send(lines)) flooded += lines.size();
  });
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    EXPECT_TRUE(closed[i]) << i;
    EXPECT_NE(statusOf(ends[i]), 200) << ends[i];
  }
  EXPECT_TRUE(trickleEnded);
  EXPECT_LT(flooded, 32u << 20);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(field->text(), "");
}

// The page sends what is typed as whole strings, one request after another;
// each applies whole and in the order sent, input-method text included.
TEST_F(WindowServerTest, TypedTextAppliesWholeAndInOrder) {
  std::vector<int> statuses;
  client([&](httplib::Client& c) {
    auto keep = [&](const httplib::Result& r) { statuses.push_back(r ? r->status : -1); };
    keep(c.Post("/tap?x=160&y=280", action, "", "text/plain"));
    for (const char* piece : {"wifi", "密码", "是", " 12345678", "\xF0\x9F\x98\x80"})
      keep(c.Post("/type", action, piece, "text/plain; charset=utf-8"));
    keep(c.Post("/key?name=Backspace", action, "", "text/plain"));
    keep(c.Post("/type", action, "9\r\n", "text/plain; charset=utf-8"));
  });
  EXPECT_EQ(statuses, std::vector<int>(8, 200));
  EXPECT_EQ(field->text(), "wifi密码是 123456789");
}

// The page's own script, run by node against this server with a stand-in for
// the browser's document: what a person types goes out in order as whole
// strings (input-method text included), and a failed action shows as an error.
TEST_F(WindowServerTest, ThePageTypesInOrderAndShowsErrorsAsErrors) {
#ifndef VELK_NODE
  GTEST_SKIP() << "node is not installed";
#else
  auto j = runPageHarness();
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["sent"], nlohmann::json::parse(R"(["tap?x=160.0&y=280.0", "type ab你好", "key?name=Backspace",
                                                  "type 好", "tap?x=5.0&y=500.0"])"));
  EXPECT_EQ(j["shown"], nlohmann::json::parse(R"j([["ok", "ok"], ["error: nothing takes a tap at (5,500)", "error"]])j"));
  EXPECT_TRUE(j["backspaceKept"].get<bool>());
  EXPECT_EQ(field->text(), "ab你好");
#endif
}

// The Wi-Fi panel beside the phone: the joined network, the networks in
// range to join, leave, and offline/online, each doing what the script
// command of the same name does; and its answers to bad joins.
TEST_F(WindowServerTest, TheWifiPanelJoinsLeavesAndSwitchesTheConnection) {
  wifi::setNetworksInRange({{"Home", "AA:00:00:00:00:01", "127.0.0.1:1"}, {"Attic Net", "BB:00:00:00:00:02"}});
  wifi::join({"Home", "AA:00:00:00:00:01"});
  struct Restore {
    ~Restore() {
      network::setOnline(true);
      wifi::setNetworkOverride(std::nullopt);
      wifi::setNetworksInRange({});
    }
  } restore;
  std::vector<int> refused;
  client([&](httplib::Client& c) {
    for (const char* bad : {"/wifi/join?ssid=&bssid=AA", "/wifi/join?ssid=Home", "/wifi/join?ssid=Home&bssid=A%20B",
                            "/wifi/join?ssid=Ho%0Ame&bssid=AA"}) {
      auto r = c.Post(bad, action, "", "text/plain");
      refused.push_back(r ? r->status : -1);
    }
  });
  EXPECT_EQ(refused, std::vector<int>(4, 400));
  EXPECT_EQ(wifi::joinedNetwork()->ssid, "Home");
#ifndef VELK_NODE
  GTEST_SKIP() << "node is not installed";
#else
  auto j = runPageHarness("wifi");
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["sent"], nlohmann::json::parse(R"(["wifi/join?ssid=Attic%20Net&bssid=BB%3A00%3A00%3A00%3A00%3A02",
                                                  "wifi/leave", "wifi/offline", "wifi/online"])"));
  EXPECT_EQ(j["labels"], nlohmann::json::parse(R"j(["Join Home (AA:00:00:00:00:01)", "Join Attic Net (BB:00:00:00:00:02)"])j"));
  EXPECT_EQ(j["seen"], nlohmann::json::parse(R"j([
    "Home (AA:00:00:00:00:01)", "Attic Net (BB:00:00:00:00:02)", ["", "joined"], "none",
    "offline", "Go online", "none", "Go offline"])j"));
  EXPECT_EQ(j["status"], "ok");
  EXPECT_FALSE(wifi::joinedNetwork());
  EXPECT_TRUE(network::isOnline());
#endif
}

}  // namespace
}  // namespace velk::ui::test
