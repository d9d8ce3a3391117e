#include <gtest/gtest.h>

#include <chrono>

#include "platform/view/script_context.h"

namespace velk::ui {
namespace {

TEST(ScriptContextTest, ValuesCrossAsTextAndJson) {
  ScriptContext js;
  EXPECT_EQ(js.evaluateToString("1 + 2"), "3");
  EXPECT_EQ(js.evaluateToString("'路由' + '器'"), "路由器");
  EXPECT_EQ(js.evaluate("({a: [1, 'x'], b: null})").value, (nlohmann::json{{"a", {1, "x"}}, {"b", nullptr}}));
  EXPECT_EQ(js.evaluateToString("undefined"), "");
  auto bad = js.evaluate("nosuchfunction()");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("ReferenceError"), std::string::npos);
  // A cyclic value has no JSON form; the call still succeeds.
  EXPECT_TRUE(js.evaluate("var o = {}; o.self = o; o").ok);
}

TEST(ScriptContextTest, PagesCallNativeObjectsWithTheirArguments) {
  ScriptContext js;
  std::vector<nlohmann::json> calls;
  js.setObject("WebViewJavascriptBridge",
               {{"notify_init_config", [&](const nlohmann::json& args) {
                   calls.push_back(args);
                   return nlohmann::json("done");
                 }},
                {"notify_network_error", [&](const nlohmann::json& args) {
                   calls.push_back(args);
                   return nlohmann::json();
                 }}});
  EXPECT_EQ(js.evaluateToString("WebViewJavascriptBridge.notify_init_config('Orb-home', 21)"), "done");
  js.evaluate("WebViewJavascriptBridge.notify_network_error(function(){}, undefined)");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (nlohmann::json{"Orb-home", 21}));
  EXPECT_EQ(calls[1], (nlohmann::json{nullptr, nullptr}));
  // A cyclic argument is refused with an error in the page, not a crash.
  EXPECT_FALSE(js.evaluate("var c = {}; c.c = c; WebViewJavascriptBridge.notify_network_error(c)").ok);
  EXPECT_EQ(calls.size(), 2u);
}

TEST(ScriptContextTest, TheDocumentIsWhatScriptsLeftOfIt) {
  ScriptContext js;
  js.setDocument("周报", "第一行\n第二行");
  EXPECT_EQ(js.documentTitle(), "周报");
  js.evaluate("function setViewData(d) { document.title = d.name; document.body.innerText = 'total ' + d.total; }");
  js.evaluate("setViewData({\"name\": \"家\", \"total\": 3})");
  EXPECT_EQ(js.documentTitle(), "家");
  EXPECT_EQ(js.documentText(), "total 3");
  EXPECT_TRUE(js.evaluate("document.activeElement.blur(); console.log('a', 1)").ok);
  EXPECT_EQ(js.consoleLines().back(), "a 1");
}

TEST(ScriptContextTest, ARunawayScriptIsStoppedAndTheContextStaysUsable) {
  // Each run has its own time; the time in all is not what this is about.
  ScriptContext js(ScriptContext::Limits{0.2, 8u << 20, 60, 100});
  auto start = std::chrono::steady_clock::now();
  for (const char* hostile : {"while (true) {}", "for (;;) { try { while (true) {} } catch (e) {} }",
                              "(function () { var a = []; for (;;) a.push(new Array(100000).join('x')); })()"}) {
    auto r = js.evaluate(hostile);
    EXPECT_FALSE(r.ok) << hostile;
  }
  // Endless scripts end: the bound is loose for slow, loaded machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(js.evaluateToString("6 * 7"), "42");
}

TEST(ScriptContextTest, APageOverItsTimeInAllStopsRunningScriptsAndSaysSoOnce) {
  // Budgets of wall time: wide enough that a loaded machine still runs the
  // first short script, narrow enough that only a few endless ones start.
  ScriptContext js(ScriptContext::Limits{0.25, 8u << 20, 1.0, 100});
  std::vector<std::string> reports;
  js.onStopped = [&](const std::string& reason) { reports.push_back(reason); };
  EXPECT_EQ(js.evaluateToString("'before'"), "before");
  // Fifty endless blocks: only those that fit in the time in all start at all.
  for (int i = 0; i < 50; ++i) js.evaluate("console.log('block'); while (true) {}");
  EXPECT_GE(js.consoleLines().size(), 1u);
  EXPECT_LE(js.consoleLines().size(), 4u);
  EXPECT_TRUE(js.stopped());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("in all"), std::string::npos);
  // Nothing runs any more, and the document keeps what was last read.
  auto later = js.evaluate("6 * 7");
  EXPECT_FALSE(later.ok);
  EXPECT_NE(later.error.find("stopped"), std::string::npos);
  EXPECT_EQ(reports.size(), 1u);
}

TEST(ScriptContextTest, ABurstOfNativeCallsStopsThePage) {
  // A generous time per run: the stop itself must end the run, not the clock.
  ScriptContext js(ScriptContext::Limits{30, 8u << 20, 60, 100});
  int calls = 0;
  std::vector<std::string> reports;
  js.onStopped = [&](const std::string& reason) { reports.push_back(reason); };
  js.setObject("WebViewJavascriptBridge", {{"notify_network_error", [&](const nlohmann::json&) {
                                              ++calls;
                                              return nlohmann::json();
                                            }}});
  // The limit holds per run: two runs of 100 calls each are fine.
  for (int run = 0; run < 2; ++run)
    EXPECT_TRUE(js.evaluate("for (var i = 0; i < 100; ++i) WebViewJavascriptBridge.notify_network_error()").ok);
  EXPECT_EQ(calls, 200);
  EXPECT_FALSE(js.stopped());

  auto start = std::chrono::steady_clock::now();
  auto r = js.evaluate("for (;;) { try { WebViewJavascriptBridge.notify_network_error(); } catch (e) {} }");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(calls, 300);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("100"), std::string::npos);
  EXPECT_FALSE(js.evaluate("WebViewJavascriptBridge.notify_network_error()").ok);
  EXPECT_EQ(calls, 300);
}

}  // namespace
}  // namespace velk::ui
