#include "platform/render/window_server.h"

#include <cctype>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/net/sockets.h"
#include "platform/ports.h"
#include "platform/render/script_runner.h"
#include "platform/render/svg.h"
#include "platform/runloop.h"
#include "platform/reachability.h"
#include "platform/view/application.h"
#include "platform/wifi.h"

namespace velk::ui {

namespace {

const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>velk</title>
<style>
body{margin:0;padding:16px;background:#2b2f36;color:#dde;font:13px sans-serif;display:flex;gap:16px;align-items:flex-start}
#frame{position:relative}
#screen{display:block;cursor:pointer;background:#fff;box-shadow:0 0 16px #000;user-select:none;touch-action:none}
#screen.typing{outline:2px solid #6af}
#keys{position:absolute;left:0;top:0;width:2px;height:1.2em;padding:0;border:0;opacity:0;resize:none;overflow:hidden;pointer-events:none}
#side{display:flex;flex-direction:column;gap:8px;width:380px}
#status{min-height:1.2em;padding:2px 6px;border-left:4px solid transparent}
#status.ok{color:#9c9;border-color:#9c9}
#status.error{color:#ff8a80;border-color:#ff5252;background:#3a2326;font-weight:bold}
#wifi{display:flex;flex-direction:column;gap:4px;padding:6px;background:#1e2127}
#networks{display:flex;flex-direction:column;gap:2px}
#networks button{text-align:left}
#networks button.joined{font-weight:bold;outline:2px solid #6af}
pre{white-space:pre-wrap;font-size:11px;background:#1e2127;padding:6px;max-height:70vh;overflow:auto}
</style></head>
<body>
<div id="frame"><img id="screen" alt="screen"><textarea id="keys" autocomplete="off" autocapitalize="off" spellcheck="false" aria-label="typing into the screen"></textarea></div>
<div id="side">
<div><button id="back">Back</button> <button id="dump">Dump</button></div>
<form id="typing"><input id="text" placeholder="text to type" size="30"> <button>Type</button></form>
<form id="opening"><input id="screenName" placeholder="ClassName of a screen" size="30"> <button>Open</button></form>
<div>Click the screen to tap; then what you type (input methods too) goes to the field being edited, with Backspace and Enter. The wheel, or a drag with the button held, scrolls what lies under the pointer; a drag moves it as a finger does, also sideways (a card's swipe button) and past the top of a list (pull it down and let go to refresh it).</div>
<div id="wifi"><div>Wi-Fi: <span id="joined"></span></div>
<div id="networks"></div>
<div><button id="leave">Leave Wi-Fi</button> <button id="network">Go offline</button></div></div>
<div id="share">The social services' apps (a share waits here until answered): <button id="shareShow">Show</button>
<button id="shareChatSent">Chat: sent</button> <button id="shareChatFailed">Chat: failed</button>
<button id="shareBlogSent">Microblog: sent</button> <button id="shareBlogFailed">Microblog: failed</button>
<button id="shareChatRemove">Chat: remove app</button> <button id="shareChatInstall">Chat: install app</button></div>
<div id="status"></div>
<pre id="tree" hidden></pre>
</div>
<script>
const img = document.getElementById('screen'), keys = document.getElementById('keys');
const status = document.getElementById('status');
let version = -1, size = {width: 0, height: 0};
function show(text, ok) {
  status.textContent = text;
  status.className = ok ? 'ok' : 'error';
}
async function post(path, body) {
  try {
    const r = await fetch(path, {method: 'POST', headers: {'X-Velk': '1', 'Content-Type': 'text/plain; charset=utf-8'}, body: body || ''});
    show(await r.text() || r.statusText, r.ok);
  } catch (e) { show('not connected', false); }
  await poll();
}
// One queue of actions: each is sent when the one before has been answered,
// so the application gets them in the order they were made. Text typed while
// earlier actions are on their way joins one request.
let queue = Promise.resolve(), openText = null, openScroll = null, openMove = null;
function act(path, body) {
  openText = openScroll = openMove = null;
  queue = queue.then(() => post(path, body));
}
function type(text) {
  text = text.replace(/[\r\n]/g, '');
  if (!text) return;
  if (openText) { openText.text += text; return; }
  openScroll = openMove = null;
  const job = openText = {text};
  queue = queue.then(() => {
    if (openText === job) openText = null;
    return post('type', job.text);
  });
}
// The Wi-Fi panel: the joined network, the networks in range to join, leave,
// and the phone's connection; each button is the script command of the same name.
const joinedText = document.getElementById('joined'), networks = document.getElementById('networks');
const networkButton = document.getElementById('network');
let wifi = null, wifiShown = '';
function sameBssid(a, b) { return a.replace(/[:-]/g, '').toLowerCase() === b.replace(/[:-]/g, '').toLowerCase(); }
function showWifi(j) {
  const text = JSON.stringify(j);
  if (text === wifiShown) return;
  wifiShown = text; wifi = j;
  joinedText.textContent = !j.online ? 'offline' : j.joined ? j.joined.ssid + ' (' + j.joined.bssid + ')' : 'none';
  networkButton.textContent = j.online ? 'Go offline' : 'Go online';
  networks.replaceChildren(...j.networks.map(n => {
    const b = document.createElement('button');
    b.textContent = 'Join ' + n.ssid + ' (' + n.bssid + ')';
    if (j.joined && sameBssid(j.joined.bssid, n.bssid)) b.className = 'joined';
    b.onclick = () => act('wifi/join?ssid=' + encodeURIComponent(n.ssid) + '&bssid=' + encodeURIComponent(n.bssid));
    return b;
  }));
}
document.getElementById('leave').onclick = () => act('wifi/leave');
networkButton.onclick = () => act(wifi && !wifi.online ? 'wifi/online' : 'wifi/offline');
async function poll() {
  try {
    showWifi(await (await fetch('wifi')).json());
    const j = await (await fetch('version')).json();
    if (j.version !== version) {
      version = j.version; size = j;
      img.width = j.width; img.height = j.height;
      img.src = 'screen.svg?v=' + version;
    }
  } catch (e) { show('not connected', false); }
}
// Screen points of a place on the picture, and of a distance on it.
function toPoints(e) {
  const b = img.getBoundingClientRect();
  return {x: (e.clientX - b.left) * size.width / b.width, y: (e.clientY - b.top) * size.height / b.height};
}
function pointScale() {
  const b = img.getBoundingClientRect();
  return b.height ? size.height / b.height : 1;
}
// A wheel turn scrolls what lies under the point by (dx, dy) points
// (positive dy: on toward the end), within its range. Steps for the same
// point while earlier actions are on their way join one request.
function wheel(at, dx, dy) {
  if (!dx && !dy) return;
  const where = 'x=' + at.x.toFixed(1) + '&y=' + at.y.toFixed(1);
  if (openScroll && openScroll.where === where) { openScroll.dx += dx; openScroll.dy += dy; return; }
  openText = openMove = null;
  const job = openScroll = {where, dx, dy};
  queue = queue.then(() => {
    if (openScroll === job) openScroll = null;
    return post('wheel?' + where + '&dx=' + job.dx.toFixed(1) + '&dy=' + job.dy.toFixed(1));
  });
}
// A move of the finger held down, by (dx, dy) points. Moves while earlier
// actions are on their way join one request: one drag however slow.
function dragMove(dx, dy) {
  if (!dx && !dy) return;
  if (openMove) { openMove.dx += dx; openMove.dy += dy; return; }
  openText = openScroll = null;
  const job = openMove = {dx, dy};
  queue = queue.then(() => {
    if (openMove === job) openMove = null;
    return post('drag/move?dx=' + job.dx.toFixed(1) + '&dy=' + job.dy.toFixed(1));
  });
}
// A click taps. A drag with the button held (past a few pixels) is a finger's
// drag: down where it began, each move as it comes, lifted with the button;
// it taps nothing.
let drag = null, dragged = false;
img.addEventListener('dragstart', e => e.preventDefault());
img.addEventListener('pointerdown', e => {
  if (e.button !== 0) return;
  const p = toPoints(e);
  drag = {start: p, last: p, moved: false};
  dragged = false;
  if (img.setPointerCapture) img.setPointerCapture(e.pointerId);
});
img.addEventListener('pointermove', e => {
  if (!drag) return;
  const p = toPoints(e);
  if (!drag.moved && Math.hypot(p.x - drag.start.x, p.y - drag.start.y) < 6) return;
  if (!drag.moved) act('drag/begin?x=' + drag.start.x.toFixed(1) + '&y=' + drag.start.y.toFixed(1));
  drag.moved = true;
  dragMove(drag.last.x - p.x, drag.last.y - p.y);
  drag.last = p;
});
function endDrag() {
  if (drag) {
    dragged = drag.moved;
    if (drag.moved) act('drag/end');
  }
  drag = null;
}
img.addEventListener('pointerup', endDrag);
img.addEventListener('pointercancel', endDrag);
img.addEventListener('wheel', e => {
  e.preventDefault();
  const unit = (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? img.getBoundingClientRect().height : 1) * pointScale();
  wheel(toPoints(e), e.deltaX * unit, e.deltaY * unit);
}, {passive: false});
img.addEventListener('click', e => {
  keys.focus();
  if (dragged) {
    dragged = false;
    return;
  }
  const p = toPoints(e);
  act('tap?x=' + p.x.toFixed(1) + '&y=' + p.y.toFixed(1));
});
// Typing on the screen goes through a hidden text box, so that input methods
// work: text is sent once settled, a composition when it ends.
let composing = false;
function flush() {
  const t = keys.value;
  keys.value = '';
  type(t);
}
keys.addEventListener('compositionstart', () => { composing = true; });
keys.addEventListener('compositionend', () => { composing = false; flush(); });
keys.addEventListener('input', e => { if (!composing && !e.isComposing) flush(); });
keys.addEventListener('keydown', e => {
  if (composing || e.isComposing || e.keyCode === 229 || e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key !== 'Backspace' && e.key !== 'Enter') return;
  e.preventDefault();
  flush();
  act('key?name=' + e.key);
});
keys.addEventListener('focus', () => img.classList.add('typing'));
keys.addEventListener('blur', () => img.classList.remove('typing'));
document.getElementById('typing').addEventListener('submit', e => {
  e.preventDefault();
  const t = document.getElementById('text');
  type(t.value);
  t.value = '';
});
document.getElementById('back').onclick = () => act('back');
document.getElementById('opening').addEventListener('submit', e => {
  e.preventDefault();
  const n = document.getElementById('screenName');
  act('open?name=' + encodeURIComponent(n.value.trim()));
});
for (const [id, words] of [['shareShow', ''], ['shareChatSent', 'answer messaging 0'], ['shareChatFailed', 'answer messaging -1'],
    ['shareBlogSent', 'answer microblog 0 token1 user1'], ['shareBlogFailed', 'answer microblog -1'],
    ['shareChatRemove', 'installed messaging no'], ['shareChatInstall', 'installed messaging yes']]) {
  const b = document.getElementById(id);
  if (b) b.onclick = () => act('share', words);
}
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

// Actions are taps, keys and typed text: their bodies are small.
constexpr std::size_t kMaxBody = 64 * 1024;
// A request, request line and headers included, is read whole within these
// bounds; a client that stops sending for kReadTimeout in the middle of one is
// dropped at once.
constexpr std::size_t kMaxRequestBytes = kMaxBody + 32 * 1024;
constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr auto kReadTimeout = std::chrono::seconds(2);
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// Connections served at once; more wait for a free thread.
constexpr std::size_t kMaxConnections = 128;

// The library takes a request line of at most CPPHTTPLIB_REQUEST_URI_MAX_LENGTH
// bytes with its line end. Of a longer one the stream hands it one byte more
// and then ends it there, so that it answers 414 however long the line is.
constexpr std::size_t kMaxRequestLine = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH + 1;

// The syntax of a request's head, checked byte by byte as the library reads
// it. The library skips a header line it cannot parse and keeps white space
// before a colon in the field's name, so that a body's length said that way
// would go unseen and the body be taken for a next request. HTTP/1.1 has
// every header line be a field name (a token), a colon and a value, ended by
// CR LF, and the head end with an empty line; a line that begins with white
// space (a folded line), white space or any other character than a token's
// before the colon, a line without a colon, a CR or LF alone or a NUL make
// the request malformed.
class HeadSyntax {
 public:
  void restart() {
    part_ = Part::RequestLine;
    lineBytes_ = 0;
    fault_ = nullptr;
  }
  // The next bytes the library reads (the body's once the head has ended).
  void take(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n && part_ != Part::Body && !fault_; ++i) step(p[i]);
  }
  // The bytes of the request line read so far; 0 once it has ended.
  std::size_t requestLineBytes() const { return part_ == Part::RequestLine ? lineBytes_ : 0; }
  // What is wrong with the head read so far, else null.
  const char* fault() const { return fault_; }

 private:
  enum class Part { RequestLine, LineStart, Name, Value, ValueCR, EndCR, Body };

  static bool tokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  }

  void step(char c) {
    auto bad = [&](const char* why) { fault_ = why; };
    switch (part_) {
      case Part::RequestLine:
        ++lineBytes_;
        if (c == '\n') part_ = Part::LineStart;
        return;
      case Part::LineStart:
        if (c == '\r') part_ = Part::EndCR;
        else if (c == ' ' || c == '\t') bad("a header line folded onto the next (obs-fold) is refused");
        else if (c != '\0' && tokenChar(c)) part_ = Part::Name;
        else bad("a header line must begin with a field name");
        return;
      case Part::Name:
        if (c == ':') part_ = Part::Value;
        else if (c == ' ' || c == '\t') bad("no white space may stand between a header's name and its colon");
        else if (c == '\0' || !tokenChar(c)) bad("a header line needs a field name and a colon");
        return;
      case Part::Value:
        if (c == '\r') part_ = Part::ValueCR;
        else if (c == '\n' || c == '\0') bad("a header line ends with CR LF and holds no NUL");
        return;
      case Part::ValueCR:
        if (c == '\n') part_ = Part::LineStart;
        else bad("a header line ends with CR LF and holds no NUL");
        return;
      case Part::EndCR:
        if (c == '\n') part_ = Part::Body;
        else bad("the headers end with an empty line");
        return;
      case Part::Body:
        return;
    }
  }

  Part part_ = Part::RequestLine;
  std::size_t lineBytes_ = 0;
  const char* fault_ = nullptr;
};

// Set while a request is served, on the connection's own thread, when the
// connection must end after the answer (the request's body was not read).
thread_local bool tEndConnection = false;
// The head of the request being served on the connection's own thread.
thread_local const HeadSyntax* tHead = nullptr;
// Set on the connection's own thread when a request reaches the routes: its
// request line and headers were read whole. An answer the library gives
// before that (to a bad or over-long request line, a header line too long or
// headers it cannot read) leaves the bytes after it without a frame: what
// follows on the connection cannot be told from a next request.
thread_local bool tReachedRoutes = false;

// Runs each connection on a thread of its own (up to a bound), so that clients
// that send their requests slowly or not at all hold only their own threads and
// the page goes on being answered.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    auto job = std::make_shared<std::function<void()>>(std::move(fn));
    std::vector<std::thread> finished;
    bool runHere = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int id : done_) {
        finished.push_back(std::move(threads_[id]));
        threads_.erase(id);
      }
      done_.clear();
      if (threads_.size() >= limit_) {
        waiting_.push_back(std::move(*job));
      } else {
        int id = nextId_;
        try {
          threads_[id] = std::thread([this, id, job] { work(id, std::move(*job)); });
          ++nextId_;
        } catch (const std::system_error&) {
          // No thread to be had: a running one takes it later, else it runs here.
          threads_.erase(id);
          if (threads_.empty()) runHere = true;
          else waiting_.push_back(std::move(*job));
        }
      }
    }
    for (auto& t : finished) t.join();
    if (runHere) (*job)();
  }

  // Waits for every connection to end (the server has stopped accepting).
  void shutdown() override {
    std::map<int, std::thread> all;
    {
      std::lock_guard<std::mutex> lock(mu_);
      all.swap(threads_);
      done_.clear();
    }
    for (auto& [id, t] : all) t.join();
  }

 private:
  void work(int id, std::function<void()> fn) {
    for (;;) {
      fn();
      std::lock_guard<std::mutex> lock(mu_);
      if (waiting_.empty()) {
        done_.push_back(id);
        return;
      }
      fn = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  std::size_t limit_;
  std::mutex mu_;
  std::map<int, std::thread> threads_;
  std::vector<int> done_;
  std::deque<std::function<void()>> waiting_;
  int nextId_ = 0;
};

// One connection's socket as the HTTP library reads and writes it, within
// the bounds of a request above (the library itself reads without a bound on
// the size of a request or on its total time).
class BoundedStream : public httplib::Stream {
 public:
  explicit BoundedStream(int fd) : fd_(fd) {}

  // Waits up to `idle` for the next request to begin (false: none came, or
  // `stopping` said to stop waiting); its bounds and its head's check start then.
  bool nextRequest(std::chrono::steady_clock::duration idle, const std::function<bool()>& stopping) {
    head_.restart();
    auto until = std::chrono::steady_clock::now() + idle;
    while (off_ >= len_) {
      if (stopping() || std::chrono::steady_clock::now() >= until) return false;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, 50);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) break;
    }
    deadline_ = std::chrono::steady_clock::now() + kRequestTime;
    budget_ = kMaxRequestBytes;
    return true;
  }

  // A read failed: timed out, over the request's bounds, or the peer is gone.
  bool failed() const { return failed_; }

  bool is_readable() const override { return off_ < len_ || ready(POLLIN, readWait()); }
  bool is_writable() const override { return ready(POLLOUT, kWriteTimeout); }

  // The request's head as read so far.
  const HeadSyntax& head() const { return head_; }

  ssize_t read(char* ptr, size_t size) override {
    // A request line too long for the library ends here, the rest unread: the
    // library answers 414 to the part it has (the whole line would run past
    // the request's bounds, and the library would give no answer at all).
    if (head_.requestLineBytes() >= kMaxRequestLine) {
      failed_ = true;
      return 0;
    }
    if (off_ >= len_) {
      if (budget_ == 0 || !ready(POLLIN, readWait())) {
        failed_ = true;
        return -1;
      }
      ssize_t n = ::recv(fd_, buf_, std::min(sizeof buf_, budget_), 0);
      if (n <= 0) {
        failed_ = true;
        return n;
      }
      budget_ -= static_cast<std::size_t>(n);
      off_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - off_);
    if (head_.requestLineBytes() > 0) n = std::min(n, kMaxRequestLine - head_.requestLineBytes());
    head_.take(buf_ + off_, n);
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!ready(POLLOUT, kWriteTimeout)) return -1;
    return ::send(fd_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(velk::net::peerEndOf(fd_), ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(velk::net::localEndOf(fd_), ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // The time a read may wait: the read timeout, cut to what is left of the request's time.
  std::chrono::steady_clock::duration readWait() const {
    auto left = deadline_ - std::chrono::steady_clock::now();
    return std::min<std::chrono::steady_clock::duration>(left, kReadTimeout);
  }

  bool ready(short events, std::chrono::steady_clock::duration wait) const {
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  static void address(const velk::net::SocketAddress& end, std::string& ip, int& port) {
    ip = end.host;
    port = end.port;
  }

  int fd_;
  HeadSyntax head_;
  char buf_[4096];
  std::size_t off_ = 0, len_ = 0;
  std::size_t budget_ = kMaxRequestBytes;
  bool failed_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kRequestTime;
};

// The stream of the connection served on this thread.
thread_local const BoundedStream* tStream = nullptr;

// Whether the connection served on this thread ends after the answer being
// written: the request asked for it (tEndConnection), was answered before it
// reached the routes (its end is not known), or a read of it failed. The
// library's own reasons (the client's "Connection: close", the last request
// a connection may carry) it says itself.
bool connectionEndsAfterAnswer() {
  return tEndConnection || !tReachedRoutes || (tStream && tStream->failed());
}

// The HTTP server with its connections read through BoundedStream, each
// ending when a request asks for it (tEndConnection).
class PageServer : public httplib::Server {
 public:
  PageServer() {
    new_task_queue = [this] {
      // The library listens with a backlog of 5: a burst of connections
      // beyond it would wait a second for the client to try again.
      ::listen(svr_sock_, SOMAXCONN);
      return new ConnectionThreads(kMaxConnections);
    };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    BoundedStream stream(sock);
    bool ok = true;
    auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    tHead = &stream.head();
    tStream = &stream;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.nextRequest(std::chrono::seconds(keep_alive_timeout_sec_), stopping)) break;
      bool closed = false;
      tEndConnection = false;
      tReachedRoutes = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed || tEndConnection || !tReachedRoutes || stream.failed()) break;
    }
    tHead = nullptr;
    tStream = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// Whether an action's body may be read: its one Content-Length, digits only,
// at most kMaxBody; else the refusal's status and text.
struct BodyCheck {
  int status = 0;  // 0: the body may be read
  const char* why = "";
};

// Whether a request says it carries a body: chunks, or a Content-Length
// that is not one plain 0.
bool declaresBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const auto lengths = req.get_header_value_count("Content-Length");
  if (lengths == 0) return false;
  const std::string length = req.get_header_value("Content-Length");
  return lengths > 1 || length.empty() || length.find_first_not_of('0') != std::string::npos;
}

BodyCheck checkBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return {411, "send actions with a Content-Length, not in chunks"};
  if (req.get_header_value_count("Content-Length") != 1) return {411, "actions need one Content-Length"};
  std::string length = req.get_header_value("Content-Length");
  if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
    return {400, "the Content-Length is not a number"};
  if (length.size() > 9 || std::stoul(length) > kMaxBody) return {413, "an action's body is at most 64 KiB"};
  return {};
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
    if (req.get_header_value_count("Host") != 1) return false;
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

  // Whether an action comes from the page itself, as far as the browser
  // tells: an Origin, when there is one, is the page's own (the scheme and the
  // host the request names), and a Sec-Fetch-Site, when there is one, says
  // the same origin or none (typed or run by a tool). Another port of the
  // loopback address is another origin, though the same site.
  static bool fromThePage(const httplib::Request& req) {
    const auto origins = req.get_header_value_count("Origin");
    if (origins > 1 || (origins == 1 && req.get_header_value("Origin") != "http://" + req.get_header_value("Host")))
      return false;
    const auto sites = req.get_header_value_count("Sec-Fetch-Site");
    if (sites == 0) return true;
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    return sites == 1 && (site == "same-origin" || site == "none");
  }

  // Refuses what must not reach the application: a malformed head (400),
  // another host name, a POST without the header X-Velk or sent by another
  // page than this one, a body that is too long or of unknown length. Runs on
  // the request line and headers, before any body is read; a refused POST ends its connection, so
  // that its body is never read. So does a malformed head, and any request
  // but an action that declares a body: only an action's body is read.
  bool refuse(const httplib::Request& req, httplib::Response& res) {
    // A malformed head may hide a body's length: where the request ends is not known.
    if (const char* fault = tHead ? tHead->fault() : nullptr) {
      tEndConnection = true;
      res.status = 400;
      res.set_content(fault, "text/plain; charset=utf-8");
      return true;
    }
    if (req.method != "POST" && declaresBody(req)) tEndConnection = true;
    auto no = [&](int status, const char* why) {
      res.status = status;
      res.set_content(why, "text/plain; charset=utf-8");
      if (req.method != "GET" && req.method != "HEAD") tEndConnection = true;
      return true;
    };
    if (!hostAllowed(req)) return no(403, "this page answers only on the loopback address");
    if (req.method == "GET" || req.method == "HEAD") return false;
    if (req.get_header_value("X-Velk") != "1") return no(403, "actions need the header X-Velk: 1");
    if (!fromThePage(req)) return no(403, "actions come only from this page, not from another site's");
    if (auto check = checkBody(req); check.status) return no(check.status, check.why);
    return false;
  }

  void routes() {
    auto& s = *server;
    s.set_payload_max_length(kMaxBody);
    // No other page may show this one in a frame (where a decoy laid over it
    // could lead a person's clicks onto its controls): said on every answer,
    // refusals and errors included.
    s.set_default_headers({{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", "frame-ancestors 'none'"}});
    // Every answer is written through here, those the library gives before
    // the routes (400, 414) included: one after which the connection ends
    // says so in place of the library's offer to keep it.
    s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      if (!connectionEndsAfterAnswer()) return;
      res.headers.erase("Keep-Alive");
      if (!res.has_header("Connection")) res.set_header("Connection", "close");
    });
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      tReachedRoutes = true;
      return refuse(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that asks before sending its body hears the refusal instead.
    s.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!refuse(req, res)) return 100;
      // The library sends this answer without a length of its own.
      res.set_header("Content-Length", std::to_string(res.body.size()));
      return res.status;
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
    s.Get("/targets", [this](const httplib::Request&, httplib::Response& res) { command("targets", res); });
    s.Get("/wifi", [this](const httplib::Request&, httplib::Response& res) {
      auto info = onMain<std::string>([] {
        nlohmann::json networks = nlohmann::json::array();
        for (const auto& n : wifi::networksInRange()) networks.push_back({{"ssid", n.ssid}, {"bssid", n.bssid}});
        auto joined = wifi::joinedNetwork();
        return nlohmann::json{{"online", network::isOnline()},
                              {"joined", joined ? nlohmann::json{{"ssid", joined->ssid}, {"bssid", joined->bssid}}
                                                : nlohmann::json()},
                              {"networks", networks}}
            .dump();
      });
      if (!info) return busy(res);
      res.set_header("Cache-Control", "no-store");
      res.set_content(*info, "application/json");
    });
    s.Post("/wifi/join", [this](const httplib::Request& req, httplib::Response& res) {
      std::string ssid = req.get_param_value("ssid"), bssid = req.get_param_value("bssid");
      auto bad = [](const std::string& t) { return t.find_first_of("\r\n") != std::string::npos; };
      if (ssid.find_first_not_of(' ') == std::string::npos || bssid.empty() ||
          bssid.find(' ') != std::string::npos || bad(ssid) || bad(bssid)) {
        res.status = 400;
        res.set_content("joining needs an ssid and a bssid (one word)", "text/plain; charset=utf-8");
        return;
      }
      command("join-wifi " + ssid + " " + bssid, res);
    });
    // Any screen by its class name, made and shown as its callers show it.
    s.Post("/open", [this](const httplib::Request& req, httplib::Response& res) {
      // A class name: letters, digits and "_" only.
      const std::string name = req.get_param_value("name");
      const bool word = !name.empty() && name.size() <= 100 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
      });
      if (!word) {
        res.status = 400;
        res.set_content("opening needs the class name of a screen", "text/plain; charset=utf-8");
        return;
      }
      command("open " + name, res);
    });
    s.Post("/wifi/leave", [this](const httplib::Request&, httplib::Response& res) { command("leave-wifi", res); });
    s.Post("/wifi/offline", [this](const httplib::Request&, httplib::Response& res) { command("offline", res); });
    s.Post("/wifi/online", [this](const httplib::Request&, httplib::Response& res) { command("online", res); });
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
    // A drag or wheel turn over the screen. The page's drags go in steps: the
    // finger down at the point ("drag-begin"), each move by dy and dx
    // ("drag-move"), the lift ("drag-end"); a wheel turn is "wheel" at the
    // point, a whole drag in one move "scroll".
    auto numbers = [](const httplib::Request& req, std::initializer_list<const char*> needed,
                      std::initializer_list<const char*> optional) -> std::optional<std::vector<double>> {
      std::vector<double> out;
      auto read = [&](const char* name, bool must) {
        if (!req.has_param(name)) {
          if (must) return false;
          out.push_back(0);
          return true;
        }
        std::string t = req.get_param_value(name);
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(v) || std::abs(v) > 100000) return false;
        out.push_back(v);
        return true;
      };
      for (const char* n : needed)
        if (!read(n, true)) return std::nullopt;
      for (const char* n : optional)
        if (!read(n, false)) return std::nullopt;
      return out;
    };
    auto badNumbers = [](httplib::Response& res, const char* what) {
      res.status = 400;
      res.set_content(what, "text/plain; charset=utf-8");
    };
    for (const char* kind : {"scroll", "wheel"}) {
      s.Post(std::string("/") + kind, [this, kind, numbers, badNumbers](const httplib::Request& req, httplib::Response& res) {
        auto v = numbers(req, {"x", "y"}, {"dx", "dy"});
        if (!v) return badNumbers(res, "a scroll needs the numbers x and y, and dx and dy within 100000");
        const auto& n = *v;
        command(std::string(kind) + " " + numberText(n[0]) + " " + numberText(n[1]) + " " + numberText(n[3]) + " " +
                    numberText(n[2]),
                res);
      });
    }
    s.Post("/drag/begin", [this, numbers, badNumbers](const httplib::Request& req, httplib::Response& res) {
      auto v = numbers(req, {"x", "y"}, {});
      if (!v) return badNumbers(res, "a drag begins at the numbers x and y");
      command("drag-begin " + numberText((*v)[0]) + " " + numberText((*v)[1]), res);
    });
    s.Post("/drag/move", [this, numbers, badNumbers](const httplib::Request& req, httplib::Response& res) {
      auto v = numbers(req, {}, {"dx", "dy"});
      if (!v) return badNumbers(res, "a drag moves by the numbers dx and dy within 100000");
      command("drag-move " + numberText((*v)[1]) + " " + numberText((*v)[0]), res);
    });
    s.Post("/drag/end", [this](const httplib::Request&, httplib::Response& res) { command("drag-end", res); });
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
    // The share kits' apps: "share" with the body's words (letters, digits, "-" and blanks only).
    s.Post("/share", [this](const httplib::Request& req, httplib::Response& res) {
      for (char c : req.body) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '-') {
          res.status = 400;
          res.set_content("a share command is words of letters and digits", "text/plain; charset=utf-8");
          return;
        }
      }
      command(req.body.empty() ? "share" : "share " + req.body, res);
    });
  }
};

WindowServer::WindowServer() = default;

WindowServer::~WindowServer() { stop(); }

bool WindowServer::start(int port) {
  if (state_ || port < 0 || port > 65535) return false;
  auto state = std::make_shared<State>();
  state->timeout = timeout_;
  state->server = std::make_unique<PageServer>();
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
