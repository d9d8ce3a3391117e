#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/runloop.h"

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
      {"scroll 1 2", "error: usage: scroll <x> <y> <dy> [<dx>]"},
      {"scroll 1 2 down", "error: usage: scroll <x> <y> <dy> [<dx>]"},
      {"scroll 160 222 40", "error: nothing scrolls at (160,222)"},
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

namespace velk::ui::test {
namespace {

// Scroll views in scroll views: the drag goes to the deepest one under the
// point that can still move that way, within its range; a paging one turns a
// page for a quarter page or more.
TEST_F(ScriptRunnerTest, ScrollDragsWhatScrollsUnderThePoint) {
  auto outer = std::make_shared<ScrollView>(Rect{0, 0, 320, 400});
  outer->setContentSize({320, 1000});
  auto inner = std::make_shared<ScrollView>(Rect{0, 0, 200, 200});
  inner->setContentSize({200, 500});
  auto pages = std::make_shared<ScrollView>(Rect{0, 800, 100, 100});
  pages->setContentSize({300, 100});
  pages->setPagingEnabled(true);
  auto off = std::make_shared<ScrollView>(Rect{0, 900, 320, 100});
  off->setContentSize({320, 500});
  off->setScrollEnabled(false);
  outer->addSubview(inner);
  outer->addSubview(pages);
  outer->addSubview(off);
  window->addSubview(outer);
  ScriptRunner runner;
  struct Step {
    const char* line;
    const char* output;
    Point inner, outer, pages;
  };
  const Step steps[] = {
      {"scroll 100 100 120", "ok: ScrollView offset=(0,120)", {0, 120}, {0, 0}, {0, 0}},
      {"scroll 100 100 500", "ok: ScrollView offset=(0,300)", {0, 300}, {0, 0}, {0, 0}},
      // The inner one is at its end: the outer one moves, carrying it up the screen.
      {"scroll 100 100 150", "ok: ScrollView offset=(0,150)", {0, 300}, {0, 150}, {0, 0}},
      {"scroll 100 20 -50", "ok: ScrollView offset=(0,250)", {0, 250}, {0, 150}, {0, 0}},
      {"scroll 300 300 2000", "ok: ScrollView offset=(0,600)", {0, 250}, {0, 600}, {0, 0}},
      // Nothing moves across: the innermost says so.
      {"scroll 100 100 0 50", "ok: ScrollView is at its end that way", {0, 250}, {0, 600}, {0, 0}},
      // Pages (at 200..300 on screen now): a small drag stays, a quarter page turns one.
      {"scroll 50 250 0 20", "ok: ScrollView is at its end that way", {0, 250}, {0, 600}, {0, 0}},
      {"scroll 50 250 0 25", "ok: ScrollView offset=(100,0)", {0, 250}, {0, 600}, {100, 0}},
      {"scroll 50 250 0 90", "ok: ScrollView offset=(200,0)", {0, 250}, {0, 600}, {200, 0}},
      // A scroll view with scrolling off hands the drag on.
      {"scroll 50 350 -100", "ok: ScrollView offset=(0,500)", {0, 250}, {0, 500}, {200, 0}},
  };
  for (const auto& s : steps) {
    auto r = runner.execute(s.line);
    EXPECT_TRUE(r.ok) << s.line;
    EXPECT_EQ(r.output, s.output) << s.line;
    EXPECT_EQ(inner->contentOffset(), s.inner) << s.line;
    EXPECT_EQ(outer->contentOffset(), s.outer) << s.line;
    EXPECT_EQ(pages->contentOffset(), s.pages) << s.line;
  }
  EXPECT_EQ(off->contentOffset(), Point{});
}

// A drag in steps follows the finger: the first move picks what it drags by
// the way it goes more (up and down the list, across a card in it), later
// moves go on with that view whatever their way, past the top the list is
// pulled by half the finger's way and springs back when the finger lifts,
// and a tap lifts a finger still down.
TEST_F(ScriptRunnerTest, DragsInStepsFollowTheFinger) {
  auto list = std::make_shared<ScrollView>(Rect{0, 0, 320, 400});
  list->setContentSize({320, 1000});
  auto card = std::make_shared<ScrollView>(Rect{0, 100, 320, 80});
  card->setContentSize({400, 80});
  list->addSubview(card);
  window->addSubview(list);
  ScriptRunner runner;
  struct Step {
    const char* line;
    const char* output;
    Point list, card;
  };
  const Step steps[] = {
      {"drag-begin 100 140", "ok", {0, 0}, {0, 0}},
      {"drag-move 8 2", "ok: ScrollView offset=(0,8)", {0, 8}, {0, 0}},
      {"drag-move 0 30", "ok: ScrollView is at its end that way", {0, 8}, {0, 0}},
      {"drag-end", "ok: ScrollView offset=(0,8)", {0, 8}, {0, 0}},
      {"drag-begin 300 130", "ok", {0, 8}, {0, 0}},
      {"drag-move 1 10", "ok: ScrollView offset=(10,0)", {0, 8}, {10, 0}},
      {"drag-move 0 10", "ok: ScrollView offset=(20,0)", {0, 8}, {20, 0}},
      {"drag-move -2 25", "ok: ScrollView offset=(45,0)", {0, 8}, {45, 0}},
      {"drag-end", "ok: ScrollView offset=(45,0)", {0, 8}, {45, 0}},
      {"drag-begin 100 300", "ok", {0, 8}, {45, 0}},
      {"drag-move -108", "ok: ScrollView offset=(0,-50)", {0, -50}, {45, 0}},
      {"drag-end", "ok: ScrollView offset=(0,0)", {0, 0}, {45, 0}},
      {"drag-begin 100 300", "ok", {0, 0}, {45, 0}},
      {"drag-move -30", "ok: ScrollView offset=(0,-15)", {0, -15}, {45, 0}},
      {"tap 100 300", "error: nothing takes a tap at (100,300)", {0, 0}, {45, 0}},
      {"drag-end", "error: no drag has begun (drag-begin <x> <y>)", {0, 0}, {45, 0}},
      {"drag-move 5", "error: no drag has begun (drag-begin <x> <y>)", {0, 0}, {45, 0}},
      {"drag-begin 1", "error: usage: drag-begin <x> <y>", {0, 0}, {45, 0}},
      {"scroll 100 300 -100", "ok: ScrollView is at its end that way", {0, 0}, {45, 0}},
      {"wheel 100 300 50", "ok: ScrollView offset=(0,50)", {0, 50}, {45, 0}},
  };
  for (const auto& s : steps) {
    auto r = runner.execute(s.line);
    EXPECT_EQ(r.output, s.output) << s.line;
    EXPECT_EQ(list->contentOffset(), s.list) << s.line;
    EXPECT_EQ(card->contentOffset(), s.card) << s.line;
  }
}

TEST_F(ScriptRunnerTest, TargetsListWhatATapReaches) {
  buildScreen(true);
  auto root = std::make_shared<OpenedScreen>();
  auto nav = std::make_shared<NavigationController>(root);
  window->setRootViewController(nav);
  auto screen = root->view();
  screen->addSubview(button);
  // A button hidden under a panel is no target; a disabled one neither.
  auto covered = std::make_shared<Button>(Rect{10, 300, 60, 40});
  covered->setTitle("被遮住");
  screen->addSubview(covered);
  screen->addSubview(std::make_shared<View>(Rect{0, 290, 320, 60}));
  auto disabled = std::make_shared<Button>(Rect{10, 370, 60, 40});
  disabled->setTitle("不可用");
  disabled->setEnabled(false);
  screen->addSubview(disabled);
  // A title of a peer's with control characters: written escaped, on its line.
  auto named = std::make_shared<Button>(Rect{200, 450, 100, 40});
  named->setTitle("名\n\x1b[2J\\");
  screen->addSubview(named);
  ScriptRunner runner;
  auto r = runner.execute("targets");
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.output.find(" Button text=\"名\\n\\x1b[2J\\\\\" in=OpenedScreen"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.output.rfind("top OpenedScreen stack=1 presented=no window=0\n", 0), 0u) << r.output;
  EXPECT_EQ(r.output.find("被遮住"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("不可用"), std::string::npos) << r.output;
  // The point given taps the button.
  const std::string suffix = " Button text=\"登录\" in=OpenedScreen";
  auto at = r.output.find(suffix);
  ASSERT_NE(at, std::string::npos) << r.output;
  const std::string line = r.output.substr(r.output.rfind('\n', at) + 1, at - r.output.rfind('\n', at) - 1);
  EXPECT_TRUE(runner.execute("tap " + line).ok) << line;
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(runner.execute("echo -- 标记 --").output, "-- 标记 --");
}

// On the real clock advance jumps the loop's clock at once: the timers due on
// the way fire in order, a request in flight is answered before the clock
// jumps on, and the clock follower hears every jump.
using ScriptRunnerRealClockTest = RenderTest<velk::test::RealClockTest>;

TEST_F(ScriptRunnerRealClockTest, AdvanceMovesTheClockOnAtOnce) {
  std::vector<int> fired;
  bool answered = false, answeredFirst = false;
  auto work = std::make_shared<RunLoop::ExternalWork>(RunLoop::main());
  std::thread request([&work, &answered] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunLoop::main().post([&work, &answered] {
      answered = true;
      work.reset();
    });
  });
  auto a = RunLoop::main().postAfter(100, [&] {
    fired.push_back(100);
    answeredFirst = answered;
  });
  auto b = RunLoop::main().postAfter(40, [&] { fired.push_back(40); });
  double followed = 0;
  ScriptRunner runner;
  runner.driver().setClockFollower([&followed](double s) { followed += s; });
  const double before = RunLoop::main().now();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.execute("advance 160").output, "ok");
  request.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(fired, (std::vector<int>{40, 100}));
  EXPECT_TRUE(answeredFirst) << "the request in flight was answered before the clock jumped";
  EXPECT_GE(RunLoop::main().now() - before, 160);
  EXPECT_GT(followed, 159);
  EXPECT_LE(followed, 160);
}

// wait settles before the clocks move: background work handed back to the
// main loop (a reply parsed on a queue) and work due at the peers finish
// first; wait-for moves the clocks until the text shows, settling before
// each jump; none of it lets the real seconds pass.
TEST_F(ScriptRunnerRealClockTest, WaitSettlesBeforeTheClocksMove) {
  buildScreen();
  bool parsed = false;
  std::atomic<bool> peerDone{false};
  bool settledFirst = false;
  DispatchQueue::global().async([&parsed, this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunLoop::main().post([&parsed, this] {
      parsed = true;
      RunLoop::main().postAfter(2, [this] { label->setText("解析完成"); });
    });
  });
  std::thread peer([&peerDone] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peerDone = true;
  });
  auto first = RunLoop::main().postAfter(1, [&] { settledFirst = parsed && peerDone; });
  ScriptRunner runner;
  runner.driver().setPeersQuiet([&peerDone] { return peerDone.load(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.execute("wait-for 30 解析完成").output, "ok");
  peer.join();
  EXPECT_TRUE(settledFirst) << "the clock jumped while work was in flight";
  EXPECT_EQ(runner.execute("wait-for 5 没有").output, "error: nothing showed \"没有\" within 5 s");
  EXPECT_EQ(runner.execute("settle").output, "ok");
  EXPECT_EQ(runner.execute("settle now").output, "error: settle takes no arguments");
  EXPECT_EQ(runner.execute("wait 100").output, "ok");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace velk::ui::test
