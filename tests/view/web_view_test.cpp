// The web view stand-in against loopback pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/cookie_storage.h"
#include "platform/net/http_client.h"
#include "platform/view/web_view.h"
#include "support/http_test_server.h"
#include "support/loop_fixture.h"

namespace velk::ui {
namespace {

// Records the page events in order and may refuse addresses.
class Recorder : public WebViewDelegate {
 public:
  bool webViewShouldStartLoad(WebView&, const URLRequest& request, WebViewNavigationType) override {
    events.push_back("should " + request.url.substr(request.url.find('/', 8)));
    return request.url.find(refuse.empty() ? "\x01" : refuse) == std::string::npos;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override {
    events.push_back("finish");
    ++ended;
  }
  void webViewDidFailLoad(WebView&, const WebError& e) override {
    events.push_back("fail " + std::to_string(e.code));
    ++ended;
  }
  std::vector<std::string> events;
  std::string refuse;
  // Counts finishes and failures alike, so a test can wait for the end of a load without knowing
  // how it will end.
  int ended = 0;
};

class WebViewTest : public velk::test::RealClockTest {
 protected:
  // The cookie storage is shared by the whole process, so it is emptied here and again in
  // TearDown; a cookie left by another test would change the exact Cookie header compared below.
  void SetUp() override {
    RealClockTest::SetUp();
    HttpCookieStorage::shared().removeAll();
    web = std::make_shared<WebView>(Rect{0, 0, 320, 480});
    web->setDelegate(recorder);
    server.get("/index.htm", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "page=seen; Path=/");
      // The body's script appends its line to innerText, so that line appears only if scripts ran
      // against the page's text. The doubled backslash in the C++ literal leaves \n for the
      // script, which makes the addition a line of its own.
      res.set_content(
          "<html><head><title>扩展器 &amp; 路由</title><style>p{}</style>"
          "<script>function setViewData(d){ document.title = d.title; }</script></head>"
          "<body><h1>状态</h1><p>已连接&nbsp;2 台设备</p><a href=\"/next.htm\">下一页</a>"
          "<script>document.body.innerText += '\\n脚本已运行';</script></body></html>",
          "text/html; charset=utf-8");
    });
    server.get("/next.htm", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>Next</title><p>two</p>", "text/html");
    });
    server.get("/to-login", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/login.htm"); });
    server.get("/login.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("login", "text/html"); });
    // The paragraph stands after the endless script, so finding it among the lines proves that the
    // script did not hold back the rest of the page.
    server.get("/spin.htm", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>Spin</title><script>while(true){}</script><p>still here</p>", "text/html");
    });
    // Each block logs one line before it spins, which makes the number of console lines equal to
    // the number of blocks that were started.
    server.get("/fifty.htm", [](const httplib::Request&, httplib::Response& res) {
      std::string page = "<title>Fifty</title><p>shown</p>";
      for (int i = 0; i < 50; ++i) page += "<script>console.log('block'); while (true) {}</script>";
      res.set_content(page, "text/html");
    });
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    web.reset();
    HttpCookieStorage::shared().removeAll();
    RealClockTest::TearDown();
  }
  // The count is taken before the request, so an end that comes while loadRequest still runs is
  // not missed. It returns on a failed load too, and the caller checks which it was. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void load(const std::string& path, double timeout = 10) {
    int before = recorder->ended;
    web->loadRequest(URLRequest{server.baseUrl() + path, 1, timeout});
    ASSERT_TRUE(waitFor([&] { return recorder->ended > before; }, 20)) << path;
  }

  velk::test::HttpTestServer server;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<WebView> web;
};

TEST_F(WebViewTest, APageLoadsWithItsCookiesTitleTextAndScripts) {
  // The value itself holds an equals sign; it has to go out whole, as "ticket=a=b".
  HttpCookieStorage::shared().setCookie({"ticket", "a=b", "127.0.0.1", "/", false, false, std::nullopt});
  load("/index.htm");
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should /index.htm", "start", "finish"}));
  EXPECT_EQ(server.received().back().header("Cookie"), "ticket=a=b");
  EXPECT_EQ(web->pageTitle(), "扩展器 & 路由");
  // Neither the style rule nor the source of the scripts may turn up as text.
  EXPECT_EQ(web->page().lines, (std::vector<std::string>{"状态", "已连接 2 台设备", "下一页", "脚本已运行"}));
  // The page's own function, called the way screens call it.
  web->stringByEvaluatingJavaScriptFromString("setViewData({\"title\":\"周报\"})");
  EXPECT_EQ(web->pageTitle(), "周报");
  auto texts = web->shownTexts();
  EXPECT_EQ(texts.front(), "周报");
  // The reply's cookie goes with the next page, and history leads back.
  ASSERT_TRUE(web->followLink("下一页"));
  // The counter runs on from the start of the test: 1 after the first load, 2 after the link, 3
  // after going back.
  ASSERT_TRUE(waitFor([&] { return recorder->ended == 2; }));
  EXPECT_EQ(web->pageTitle(), "Next");
  EXPECT_NE(server.received().back().header("Cookie").find("page=seen"), std::string::npos);
  ASSERT_TRUE(web->canGoBack());
  web->goBack();
  ASSERT_TRUE(waitFor([&] { return recorder->ended == 3; }));
  EXPECT_EQ(web->pageUrl(), server.baseUrl() + "/index.htm");
}

TEST_F(WebViewTest, FailuresCarryThePlatformsCodes) {
  velk::test::SilentTcpServer silent;
  int before = recorder->ended;
  // -1001 is the platform's code for a timed-out request: the port gives no answer within the half
  // second allowed.
  web->loadRequest(URLRequest{"http://127.0.0.1:" + std::to_string(silent.port()) + "/", 1, 0.5});
  ASSERT_TRUE(waitFor([&] { return recorder->ended > before; }, 20));
  EXPECT_EQ(recorder->events.back(), "fail -1001");

  // -1004 means that no connection could be made, as nothing listens on a closed port. The ended
  // count must pass before + 1, because the timeout above has already raised it once.
  web->loadRequest(URLRequest{"http://127.0.0.1:" + std::to_string(velk::test::closedLoopbackPort()) + "/", 1, 5});
  ASSERT_TRUE(waitFor([&] { return recorder->ended > before + 1; }, 20));
  EXPECT_EQ(recorder->events.back(), "fail -1004");

  // A load that is stopped ends with -999 and nothing else.
  web->loadRequest(URLRequest{"http://127.0.0.1:" + std::to_string(silent.port()) + "/", 1, 30});
  EXPECT_TRUE(web->isLoading());
  // Nothing is waited for between the stop and the checks, so the delegate has to hear of the
  // failure before stopLoading returns. The 30 second timeout keeps the silent server from ending
  // the load first.
  web->stopLoading();
  EXPECT_EQ(recorder->events.back(), "fail -999");
  EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, TheDelegateDecidesEveryAddressRedirectsIncluded) {
  recorder->refuse = "login.htm";
  web->loadRequest(URLRequest{server.baseUrl() + "/login.htm", 1, 5});
  // An address refused at the outset leaves only the question: no start, no failure and no request
  // to the server.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should /login.htm"}));
  EXPECT_TRUE(server.received().empty());
  // "/to-login" does not contain "login.htm", so the first address is allowed and the load starts.
  // The redirect's target is then refused, which ends the running load with 102, the code for a
  // load interrupted by policy.
  load("/to-login");
  EXPECT_EQ(recorder->events.back(), "fail 102");
  EXPECT_EQ(web->pageTitle(), "");
}

TEST_F(WebViewTest, APageWhoseScriptNeverEndsStillShows) {
  load("/spin.htm");
  EXPECT_EQ(recorder->events.back(), "finish");
  EXPECT_EQ(web->pageTitle(), "Spin");
  EXPECT_EQ(web->page().lines, (std::vector<std::string>{"still here"}));
}

TEST_F(WebViewTest, APageOverItsScriptBudgetStopsRunningScripts) {
  // With 0.05 seconds for a run and 0.2 for the page, at most 0.2 / 0.05 = 4 of the fifty blocks
  // can start, which is the bound checked below.
  web->scriptLimits = ScriptContext::Limits{0.05, 8u << 20, 0.2, 100};
  load("/fifty.htm");
  EXPECT_EQ(recorder->events.back(), "finish");
  ASSERT_NE(web->scriptContext(), nullptr);
  // Only the blocks that fit in the page's time started; the page still shows.
  EXPECT_LE(web->scriptContext()->consoleLines().size(), 4u);
  EXPECT_EQ(web->pageTitle(), "Fifty");
  EXPECT_EQ(web->page().lines, (std::vector<std::string>{"shown"}));
  auto facts = web->dumpFacts();
  EXPECT_NE(std::find(facts.begin(), facts.end(), "scripts stopped"), facts.end());
  // Once the page is stopped, even a harmless expression is not evaluated and gives an empty
  // string.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("6 * 7"), "");

  // A new page starts with a fresh budget; its endless script link makes as
  // many calls as one run may, then the page stops.
  web->scriptLimits = ScriptContext::Limits{};
  // The script context is used on the lines right after this, so the page must be in place when
  // the call returns. The link's script runs only when followed, which leaves time to add probe.
  web->loadHTMLString("<a href=\"javascript:for(;;) probe.hit()\">loop</a>", server.baseUrl() + "/");
  int hits = 0;
  web->scriptContext()->setObject("probe", {{"hit", [&](const nlohmann::json&) {
                                               ++hits;
                                               return nlohmann::json();
                                             }}});
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("6 * 7"), "42");
  EXPECT_TRUE(web->followLink("loop"));
  EXPECT_EQ(hits, 100);
  EXPECT_TRUE(web->scriptContext()->stopped());
  // Following the link still reports success on the stopped page, but its script no longer runs,
  // so the count stays at 100.
  EXPECT_TRUE(web->followLink("loop"));
  EXPECT_EQ(hits, 100);
}

TEST(HtmlReaderTest, MarkupBecomesLinesTitleLinksAndScripts) {
  auto page = readHtml(
      "<!-- <p>hidden</p> --><TITLE>a&lt;b</TITLE><div>one<br>two &#x4E2D;&#25991;</div>"
      "<script src=\"x.js\"></script><script type=\"text/template\">no</script><script>var s = '<p>';</script>"
      "<a href='/x' >link <b>bold</b></a><input type=submit value=\"保存\"><p>unclosed &bogus; & end");
  EXPECT_EQ(page.title, "a<b");
  // Both numeric forms are decoded: 0x4E2D is 中 and decimal 25991 is 文. A br splits a line while a
  // nested b does not, and an unknown entity or a lone ampersand stays as written.
  EXPECT_EQ(page.lines, (std::vector<std::string>{"one", "two 中文", "link bold", "保存", "unclosed &bogus; & end"}));
  // Only the inline script counts, not the one with a src or the one of another type. The tag
  // inside its string opens no paragraph.
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0], "var s = '<p>';");
  ASSERT_EQ(page.links.size(), 1u);
  EXPECT_EQ(page.links[0].href, "/x");
  EXPECT_EQ(page.links[0].text, "link bold");
}

TEST(HtmlReaderTest, TheBodyGivesItsColours) {
  struct Case {
    const char* body;
    std::optional<Color> background, ink;
  };
  // Hex pairs are read as bytes: #2e6bbe is 46, 107, 190. A component above 255 makes the whole
  // colour invalid instead of being clamped.
  const Case cases[] = {
      {"<body>", std::nullopt, std::nullopt},
      {"<body bgcolor=\"#2e6bbe\" text=white>", Color::rgb(46, 107, 190), Color::whiteColor()},
      {"<body style=\"background:#fff; color: rgb(51, 51, 51)\">", Color::whiteColor(), Color::rgb(51, 51, 51)},
      {"<BODY STYLE='background-color:#F1F1F1'>", Color::rgb(241, 241, 241), std::nullopt},
      {"<body style=\"background:url(x.png); color:rgb(300,0,0)\">", std::nullopt, std::nullopt},  // not colours
  };
  for (const auto& c : cases) {
    auto page = readHtml(std::string(c.body) + "<p>text</p></body>");
    EXPECT_EQ(page.background, c.background) << c.body;
    EXPECT_EQ(page.ink, c.ink) << c.body;
  }
}

TEST(WebViewDrawTest, APageShowsOnItsBackgroundWithItsLinksMarked) {
  auto web = std::make_shared<WebView>(Rect{0, 0, 320, 480});
  web->setBackgroundColor(Color::clear());
  web->displayIfNeeded();
  EXPECT_TRUE(web->displayList().empty()) << "no page yet: what lies behind the view shows";

  // Forces a redraw, so that the list belongs to the page just loaded, and returns the text
  // operations with their colours in drawing order.
  auto texts = [&] {
    web->setNeedsDisplay();
    web->displayIfNeeded();
    std::vector<std::pair<std::string, Color>> out;
    for (const auto& op : web->displayList().ops)
      if (op.kind == DrawOp::Kind::Text) out.push_back({op.text, op.color});
    return out;
  };
  using Texts = std::vector<std::pair<std::string, Color>>;
  const Color link = Color::rgb(0, 90, 200);
  web->loadHTMLString("<body><p>状态</p><p><a href=\"/next.htm\">下一页</a></p></body>", "http://127.0.0.1/");
  EXPECT_EQ(texts(), (Texts{{"状态", Color::rgb(51, 51, 51)}, {"下一页", link}}));
  const auto& ops = web->displayList().ops;
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front().kind, DrawOp::Kind::FillRect) << "a page without a colour of its own is white";
  EXPECT_EQ(ops.front().color, Color::whiteColor());
  // The link is the last thing on the page, so its underline is the last operation: a filled
  // rectangle in the link's colour.
  EXPECT_EQ(ops.back().kind, DrawOp::Kind::FillRect) << "the link is underlined";
  EXPECT_EQ(ops.back().color, link);

  web->loadHTMLString("<body style=\"background:#1f2329;color:#eeeeee\"><p>状态</p></body>", "http://127.0.0.1/");
  EXPECT_EQ(texts(), (Texts{{"状态", Color::rgb(238, 238, 238)}}));
  EXPECT_EQ(web->displayList().ops.front().color, Color::rgb(31, 35, 41));
}

}  // namespace
}  // namespace velk::ui
