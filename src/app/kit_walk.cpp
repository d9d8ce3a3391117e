/*
 * Serves one fixed help page over loopback HTTP and adds the script command that draws the kit's
 * gallery to files. The server listens on a thread of its own, while the walk drives the screens
 * through the runner's driver. For each page the walk shows it, renders the screen to SVG and,
 * where a converter is found, makes a PNG from that same SVG. Names of missing pictures gather
 * across the pages and are judged only at the end.
 */
#include "app/kit_walk.h"

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "console/cgi_screen.h"
#include "platform/render/png.h"
#include "platform/runloop.h"
#include "platform/render/svg.h"
#include "uikit/demo.h"

namespace velk::app {

namespace {

// The script at the end appends a line to the body text, so that line shows only where the page's
// scripts are run.
const char* kHelpPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>如何连接路由器</title></head>
<body>
<h1>如何连接路由器</h1>
<p>1. 打开手机的"设置", 进入"无线局域网"。</p>
<p>2. 选择名称以 Orb 开头的 Wi-Fi, 输入路由器底部标签上的密码。</p>
<p>3. 回到应用, 应用会自动识别路由器, 输入管理员密码即可管理。</p>
<p>如果找不到 Wi-Fi, 请确认路由器的电源灯常亮, 并靠近路由器重试。</p>
<script>document.body.innerText += '\n页面脚本已运行';</script>
</body></html>)";

}  // namespace

struct KitPageServer::State {
  httplib::Server server;
  std::thread thread;
  // Stays -1 until the constructor binds; running() takes a value above zero as success.
  int port = -1;
};

KitPageServer::KitPageServer() : state_(std::make_unique<State>()) {
  state_->server.Get("/help.htm", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kHelpPage, "text/html; charset=utf-8");
  });
  // Binding comes before the thread starts, so the port is already known when the page address is
  // put together below.
  state_->port = state_->server.bind_to_any_port("127.0.0.1");
  // After a failed bind no thread is started and the sample's page address is left as it was.
  if (state_->port <= 0) return;
  state_->thread = std::thread([s = state_.get()] { s->server.listen_after_bind(); });
  velk::uikit::setKitWebPageUrl("http://127.0.0.1:" + std::to_string(state_->port) + "/help.htm");
}

// The thread uses the server inside state_, so it has to be joined before that memory is freed.
// After a failed bind there is no thread to join.
KitPageServer::~KitPageServer() {
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

bool KitPageServer::running() const { return state_->port > 0; }

void addKitWalkCommand(velk::ui::ScriptRunner& runner) {
  runner.addCommand("kit-walk", [&runner](const std::string& rest) {
    using Result = velk::ui::ScriptRunner::Result;
    if (rest.empty()) return Result{false, "error: usage: kit-walk <folder>", false};
    std::filesystem::path dir(rest);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::set<std::string> missing;
    int written = 0;
    // The gallery first, then each of its pages.
    auto pages = velk::uikit::kitDemoPages();
    // The gallery takes index 0, so its file is kit-00 and the first sample's is kit-01.
    pages.insert(pages.begin(), {"VELKUIKitDemoViewController", "界面组件"});
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i == 0) {
        velk::uikit::returnToKitGallery(runner.driver());
      } else {
        auto screen = velk::uikit::showKitPage(runner.driver(), pages[i].className, pages[i].dwell);
        // The console shows one reply: the router's system status.
        if (auto console = std::dynamic_pointer_cast<velk::console::VELKCGIViewController>(screen)) {
          console->runRow(13);
          // Waits at most 10 seconds for the reply; the page is drawn either way.
          velk::RunLoop::main().runUntil([&] { return console->requestsInFlight() == 0; }, 10);
          runner.driver().settle();
        }
      }
      velk::ui::SvgReport report;
      std::string svg = velk::ui::renderScreenSvg({}, &report);
      missing.insert(report.missing.begin(), report.missing.end());
      char name[32];
      std::snprintf(name, sizeof name, "kit-%02zu-", i);
      std::filesystem::path base = dir / (name + pages[i].className);
      std::ofstream(base.string() + ".svg", std::ios::binary | std::ios::trunc) << svg;
      // Without a converter only the SVG files are written, and the command can still succeed.
      if (velk::ui::findRsvgConvert()) {
        auto png = velk::ui::renderPng(svg, base.string() + ".png", 2);
        if (!png.ok) return Result{false, "error: " + base.string() + ".png: " + png.error, false};
      }
      ++written;
    }
    // Goes back to the gallery before the verdict, so the script continues from the same screen
    // whether or not pictures were missing.
    velk::uikit::returnToKitGallery(runner.driver());
    if (!missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
      return Result{false, "error: pictures missing for " + names, false};
    }
    // Counts pages, not files: a page with both an SVG and a PNG adds one.
    return Result{true, "ok: " + std::to_string(written) + " pictures", false};
  });
}

}  // namespace velk::app
