#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/render/window_server.h"
#include "render_fixture.h"

namespace velk::ui::test {
namespace {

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
