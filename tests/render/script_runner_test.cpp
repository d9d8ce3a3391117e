#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/render/script_runner.h"
#include "render_fixture.h"

namespace velk::ui::test {
namespace {

using ScriptRunnerTest = RenderTest<velk::test::VirtualClockTest>;

TEST_F(ScriptRunnerTest, RunsAScriptLineByLine) {
  buildScreen(true);
  int ticks = 0;
  auto timer = RunLoop::main().scheduleTimer(1, true, [&](Timer&) { ++ticks; });
  auto shot = (std::filesystem::path(std::getenv("VELK_HOME")) / "shot.svg").string();
  std::istringstream in(
      "# log in\n"
      "tap 160 222\n"
      "tap-text 登录\n"
      "\n"
      "tap-id password\n"
      "type 管理员 ab\n"
      "backspace\n"
      "return\n"
      "advance 2.5\n"
      "shot " + shot + "\n"
      "dump\n"
      "quit\n"
      "tap 160 222\n");
  std::ostringstream out;
  ScriptRunner runner;
  EXPECT_EQ(runner.run(in, out), 0);
  timer->invalidate();

  EXPECT_EQ(taps, 2);  // the line after quit did not run
  EXPECT_EQ(field->text(), "管理员 a");
  EXPECT_EQ(ticks, 2);
  std::string text = out.str();
  EXPECT_EQ(text.rfind("ok\nok\nok\nok\nok\nok\nok\nok\n", 0), 0u) << text;
  EXPECT_NE(text.find("TextField"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 3), "ok\n");
  std::ifstream svg(shot);
  std::string head;
  std::getline(svg, head);
  EXPECT_EQ(head, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

TEST_F(ScriptRunnerTest, BadCommandsGiveErrorLines) {
  buildScreen(true);
  struct Case {
    const char* line;
    const char* output;
  };
  const Case cases[] = {
      {"frobnicate", "error: unknown command \"frobnicate\""},
      {"tap 1", "error: usage: tap <x> <y>"},
      {"tap a b", "error: usage: tap <x> <y>"},
      {"tap 1e999 2", "error: usage: tap <x> <y>"},
      {"tap 5 500", "error: nothing takes a tap at (5,500)"},
      {"tap-text 没有", "error: no view on screen shows \"没有\""},
      {"tap-id nobody", "error: no view on screen has the id \"nobody\""},
      {"type abc", "error: no field is being edited"},
      {"backspace now", "error: backspace takes no arguments"},
      {"wait -1", "error: expected seconds from 0 to 86400, got \"-1\""},
      {"advance forever", "error: expected seconds from 0 to 86400, got \"forever\""},
      {"shot screen.txt", "error: shot writes .svg or .png files, not \"screen.txt\""},
      {"back", "error: nothing to go back from"},
  };
  ScriptRunner runner;
  for (const auto& c : cases) {
    auto r = runner.execute(c.line);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.output, c.output) << c.line;
  }
  std::istringstream in("frobnicate\ntap 160 222\n");
  std::ostringstream out;
  EXPECT_EQ(runner.run(in, out), 1);
  EXPECT_EQ(out.str(), "error: unknown command \"frobnicate\"\nok\n");
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace velk::ui::test

namespace velk::ui::test {
namespace {

class OpenedScreen : public ViewController {
 public:
  std::string className() const override { return "OpenedScreen"; }
};

class PresentedScreen : public ViewController {
 public:
  std::string className() const override { return "PresentedScreen"; }
};

TEST_F(ScriptRunnerTest, ScreensOpenByClassNameAsTheirCallersShowThem) {
  registerScreen<OpenedScreen>("OpenedScreen");
  registerScreen<PresentedScreen>("PresentedScreen");
  std::vector<std::string> opened;
  ScreenFactory::shared().registerOpener("PresentedScreen", [&opened](const std::shared_ptr<ViewController>& vc,
                                                                      ViewController* top) {
    opened.push_back(top ? top->className() : "none");
    top->presentViewController(vc, true);
  });
  auto root = std::make_shared<OpenedScreen>();
  auto nav = std::make_shared<NavigationController>(root);
  window->setRootViewController(nav);
  ScriptRunner runner;
  EXPECT_EQ(runner.execute("open OpenedScreen").output, "ok: OpenedScreen");
  EXPECT_EQ(nav->topViewController()->className(), "OpenedScreen");
  EXPECT_EQ(runner.execute("open PresentedScreen").output, "ok: PresentedScreen");
  EXPECT_EQ(opened, (std::vector<std::string>{"OpenedScreen"}));
  EXPECT_EQ(runner.driver().topViewController()->className(), "PresentedScreen");
  // A class not built yet shows its placeholder, and says so.
  auto r = runner.execute("open VELKNotBuiltViewController");
  EXPECT_EQ(r.output, "ok: VELKNotBuiltViewController (not built yet: a placeholder)");
  EXPECT_NE(runner.execute("dump").output.find("VELKNotBuiltViewController"), std::string::npos);
  EXPECT_EQ(runner.execute("open").output, "error: usage: open <ClassName>");

  int extra = 0;
  runner.addCommand("count", [&extra](const std::string& rest) {
    extra += static_cast<int>(rest.size());
    return ScriptRunner::Result{true, "ok", false};
  });
  EXPECT_TRUE(runner.execute("count abc").ok);
  EXPECT_EQ(extra, 3);
  ScreenFactory::shared().registerOpener("PresentedScreen", nullptr);
}

}  // namespace
}  // namespace velk::ui::test
