#include "platform/render/window_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/ports.h"
#include "platform/render/script_runner.h"
#include "platform/render/svg.h"
#include "platform/runloop.h"
#include "platform/view/application.h"

namespace velk::ui {

namespace {

const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>velk</title>
<style>
body{margin:0;padding:16px;background:#2b2f36;color:#dde;font:13px sans-serif;display:flex;gap:16px;align-items:flex-start}
#screen{cursor:pointer;background:#fff;box-shadow:0 0 16px #000;outline:none}
#side{display:flex;flex-direction:column;gap:8px;width:380px}
#status{min-height:1.2em;color:#9c9}
pre{white-space:pre-wrap;font-size:11px;background:#1e2127;padding:6px;max-height:70vh;overflow:auto}
</style></head>
<body>
<img id="screen" alt="screen" tabindex="0">
<div id="side">
<div><button id="back">Back</button> <button id="dump">Dump</button></div>
<form id="typing"><input id="text" placeholder="text to type" size="30"> <button>Type</button></form>
<div>Click the screen to tap; with the screen focused, keys type (Backspace, Enter).</div>
<div id="status"></div>
<pre id="tree" hidden></pre>
</div>
<script>
const img = document.getElementById('screen'), status = document.getElementById('status');
let version = -1, size = {width: 0, height: 0};
async function send(path, body) {
  try {
    const r = await fetch(path, {method: 'POST', headers: {'X-Velk': '1', 'Content-Type': 'text/plain; charset=utf-8'}, body: body || ''});
    status.textContent = await r.text();
  } catch (e) { status.textContent = 'not connected'; }
  poll();
}
async function poll() {
  try {
    const j = await (await fetch('version')).json();
    if (j.version !== version) {
      version = j.version; size = j;
      img.width = j.width; img.height = j.height;
      img.src = 'screen.svg?v=' + version;
    }
  } catch (e) { status.textContent = 'not connected'; }
}
img.addEventListener('click', e => {
  img.focus();
  const b = img.getBoundingClientRect();
  const x = (e.clientX - b.left) * size.width / b.width, y = (e.clientY - b.top) * size.height / b.height;
  send('tap?x=' + x.toFixed(1) + '&y=' + y.toFixed(1));
});
img.addEventListener('keydown', e => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key === 'Backspace' || e.key === 'Enter') send('key?name=' + e.key);
  else if ([...e.key].length === 1) send('type', e.key);
  else return;
  e.preventDefault();
});
document.getElementById('typing').addEventListener('submit', e => {
  e.preventDefault();
  const t = document.getElementById('text');
  if (t.value) send('type', t.value);
  t.value = '';
});
document.getElementById('back').onclick = () => send('back');
document.getElementById('dump').onclick = async () => {
  const pre = document.getElementById('tree');
  pre.textContent = await (await fetch('dump')).text();
  pre.hidden = false;
};
setInterval(poll, 400);
poll();
</script>
</body></html>
)HTML";

std::string numberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

struct WindowServer::State : std::enable_shared_from_this<WindowServer::State> {
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  double timeout = 10;
  std::atomic<bool> listenDone{false};
  int port = 0;
  std::unique_ptr<httplib::Server> server;

  // Touched only on the main thread.
  ScriptRunner runner;
  std::string picture;
  long version = 0;

  // Runs `fn` on the main run loop and waits for its value; nullopt when the
  // loop did not get to it in time or the server is stopping.
  template <typename T>
  std::optional<T> onMain(std::function<T()> fn) {
    auto slot = std::make_shared<std::optional<T>>();
    double wait;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (stopping) return std::nullopt;
      wait = timeout;
    }
    RunLoop::main().post([self = shared_from_this(), slot, fn = std::move(fn)] {
      {
        std::lock_guard<std::mutex> lock(self->mu);
        if (self->stopping) return;
      }
      T value = fn();
      {
        std::lock_guard<std::mutex> lock(self->mu);
        *slot = std::move(value);
      }
      self->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::duration<double>(wait), [&] { return slot->has_value() || stopping; });
    return *slot;
  }

  // Main thread: renders the screen and counts a new version when it changed.
  void refreshPicture() {
    std::string svg = renderScreenSvg();
    if (svg != picture) {
      picture = std::move(svg);
      ++version;
    }
  }

  bool hostAllowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = std::string(":").append(std::to_string(port));
    return host == "127.0.0.1" + p || host == "localhost" + p;
  }

  void busy(httplib::Response& res) {
    res.status = 503;
    res.set_content("the main run loop did not answer", "text/plain; charset=utf-8");
  }

  // Runs a script command on the main run loop and answers its result line.
  void command(const std::string& line, httplib::Response& res) {
    auto result = onMain<ScriptRunner::Result>([this, line] { return runner.execute(line); });
    if (!result) return busy(res);
    res.status = result->ok ? 200 : 422;
    res.set_content(result->output, "text/plain; charset=utf-8");
  }

  void routes() {
    auto& s = *server;
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!hostAllowed(req)) {
        res.status = 403;
        res.set_content("this page answers only on the loopback address", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.method == "POST" && req.get_header_value("X-Velk") != "1") {
        res.status = 403;
        res.set_content("actions need the header X-Velk: 1", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPage, "text/html; charset=utf-8");
    });
    s.Get("/screen.svg", [this](const httplib::Request&, httplib::Response& res) {
      auto svg = onMain<std::string>([this] {
        refreshPicture();
        return picture;
      });
      if (!svg) return busy(res);
      res.set_header("Cache-Control", "no-store");
      res.set_content(*svg, "image/svg+xml");
    });
    s.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
      auto info = onMain<std::string>([this] {
        refreshPicture();
        Size size = screen::bounds().size;
        return nlohmann::json{{"version", version}, {"width", size.width}, {"height", size.height}}.dump();
      });
      if (!info) return busy(res);
      res.set_header("Cache-Control", "no-store");
      res.set_content(*info, "application/json");
    });
    s.Get("/dump", [this](const httplib::Request&, httplib::Response& res) { command("dump", res); });
    s.Post("/tap", [this](const httplib::Request& req, httplib::Response& res) {
      std::string x = req.get_param_value("x"), y = req.get_param_value("y");
      auto number = [](const std::string& t) {
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        return !t.empty() && end == t.c_str() + t.size() && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
      };
      auto px = number(x), py = number(y);
      if (!px || !py) {
        res.status = 400;
        res.set_content("a tap needs the numbers x and y", "text/plain; charset=utf-8");
        return;
      }
      command("tap " + numberText(*px) + " " + numberText(*py), res);
    });
    s.Post("/type", [this](const httplib::Request& req, httplib::Response& res) {
      std::string text;
      for (char c : req.body)
        if (c != '\n' && c != '\r') text += c;
      if (text.empty()) {
        res.status = 400;
        res.set_content("nothing to type", "text/plain; charset=utf-8");
        return;
      }
      command("type " + text, res);
    });
    s.Post("/key", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.get_param_value("name");
      if (name == "Backspace") return command("backspace", res);
      if (name == "Enter") return command("return", res);
      res.status = 400;
      res.set_content("keys are Backspace and Enter; other keys are typed", "text/plain; charset=utf-8");
    });
    s.Post("/back", [this](const httplib::Request&, httplib::Response& res) { command("back", res); });
  }
};

WindowServer::WindowServer() = default;

WindowServer::~WindowServer() { stop(); }

bool WindowServer::start(int port) {
  if (state_ || port < 0 || port > 65535) return false;
  auto state = std::make_shared<State>();
  state->timeout = timeout_;
  state->server = std::make_unique<httplib::Server>();
  state->routes();
  state->server->set_socket_options(velk::ports::exclusiveListenerOptions);  // a port in use is refused
  int bound = port == 0 ? state->server->bind_to_any_port("127.0.0.1")
                        : (state->server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return false;
  state->port = bound;
  state_ = state;
  // Connections that arrive before the accept loop runs wait in the backlog.
  thread_ = std::thread([state] {
    state->server->listen_after_bind();
    state->listenDone = true;
  });
  return true;
}

void WindowServer::stop() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  // The server can only be stopped once its accept loop runs; it starts at once.
  while (!state_->listenDone) {
    if (state_->server->is_running()) {
      state_->server->stop();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

bool WindowServer::isRunning() const { return state_ != nullptr; }

int WindowServer::port() const { return state_ ? state_->port : 0; }

std::string WindowServer::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

void WindowServer::setMainLoopTimeout(double seconds) {
  if (!(seconds > 0)) return;
  timeout_ = seconds;
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->timeout = seconds;
}

}  // namespace velk::ui
