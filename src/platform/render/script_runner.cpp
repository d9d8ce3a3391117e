#include "platform/render/script_runner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "platform/photo_library.h"
#include "platform/render/png.h"
#include "platform/render/svg.h"
#include "platform/reachability.h"
#include "platform/share_kits.h"
#include "platform/wifi.h"
#include "platform/runloop.h"
#include "platform/view/render.h"
#include "platform/view/web_view.h"

namespace velk::ui {

namespace {

using Result = ScriptRunner::Result;

Result ok(std::string remark = "") { return {true, remark.empty() ? "ok" : "ok: " + remark, false}; }
Result fail(const std::string& why) { return {false, "error: " + why, false}; }

// A finite number, the whole word.
bool parseNumber(const std::string& word, double& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  out = std::strtod(word.c_str(), &end);
  return end == word.c_str() + word.size() && std::isfinite(out);
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::shared_ptr<View> onScreen(Driver& d, ViewQuery q) {
  q.onScreenOnly = true;
  return d.findTop(q);
}

Result seconds(const std::string& arg, const std::function<void(double)>& use) {
  double s = 0;
  // A day is far more than any script needs; a bound keeps a typo from hanging it.
  if (!parseNumber(arg, s) || s < 0 || s > 86400) return fail("expected seconds from 0 to 86400, got \"" + arg + "\"");
  use(s);
  return ok();
}

// A tap also lets what it set off a moment later happen (a control's press
// shows for a few milliseconds before its action), so that the next command
// sees its outcome; the clocks move that moment on without waiting for what
// the action sent on its way.
constexpr double kTapFollowUp = 0.05;
// How often sleep-for looks at the screen.
constexpr double kSleepLook = 0.05;

// One line of the targets command: where to tap and what is there.
std::string describeTarget(const Driver::Target& t) {
  // Escaped as the dump escapes them: one line, no control reaching a terminal.
  std::string line = formatNumber(t.at.x) + " " + formatNumber(t.at.y) + " " + dumpEscaped(t.view->className(), false);
  if (!t.view->accessibilityIdentifier().empty()) line += " id=" + dumpEscaped(t.view->accessibilityIdentifier(), false);
  if (!t.text.empty()) line += " text=\"" + dumpEscaped(t.text, true) + "\"";
  if (!t.image.empty()) line += " image=" + dumpEscaped(t.image, false);
  if (!t.screen.empty()) line += " in=" + dumpEscaped(t.screen, false);
  return line;
}

Result shot(const std::string& file) {
  if (file.empty()) return fail("shot needs a file name");
  std::string svg = renderScreenSvg();
  if (endsWith(file, ".svg")) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << svg;
    out.close();
    if (!out) return fail("cannot write " + file);
    return ok();
  }
  if (endsWith(file, ".png")) {
    PngResult r = renderPng(svg, file, 2);
    return r.ok ? ok() : fail(r.error);
  }
  return fail("shot writes .svg or .png files, not \"" + file + "\"");
}

// The result of a drag or a wheel turn: what moved and where it is now.
Result scrolled(const Driver::ScrollOutcome& outcome, std::optional<Point> at) {
  if (!outcome.view) return fail(at ? "nothing scrolls at " + describe(*at) : std::string("nothing scrolls there"));
  if (!outcome.moved) return ok(outcome.view->className() + " is at its end that way");
  return ok(outcome.view->className() + " offset=" + describe(outcome.view->contentOffset()));
}

}  // namespace

void ScriptRunner::afterTap() { driver_.nudge(kTapFollowUp); }

Result ScriptRunner::execute(const std::string& rawLine) {
  std::string line = rawLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos || line[start] == '#') return {true, "", false};
  line.erase(0, start);
  std::size_t space = line.find(' ');
  std::string command = line.substr(0, space);
  // The rest of the line exactly as written (texts may begin or end with spaces).
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  auto args = words(rest);
  auto noArgs = [&](const std::function<Result()>& body) {
    return args.empty() ? body() : fail(command + " takes no arguments");
  };
  auto editing = [&](const std::function<Result()>& body) {
    return driver_.firstResponder() ? body() : fail("no field is being edited");
  };

  Result r;
  if (command == "tap") {
    double x = 0, y = 0;
    if (args.size() != 2 || !parseNumber(args[0], x) || !parseNumber(args[1], y)) return fail("usage: tap <x> <y>");
    r = driver_.tapAt({x, y}) ? ok() : fail("nothing takes a tap at " + describe(Point{x, y}));
    afterTap();
  } else if (command == "tap-text") {
    if (rest.empty()) return fail("usage: tap-text <text>");
    bool done = driver_.pressButton(rest);
    if (!done)
      if (auto v = onScreen(driver_, ViewQuery::withText(rest))) {
        // A link of a web page is followed by its own line, not the page's centre.
        auto web = std::dynamic_pointer_cast<WebView>(v);
        done = web ? web->followLink(rest) || driver_.tap(v) : driver_.tap(v);
      }
    r = done ? ok() : fail("no view on screen shows \"" + rest + "\"");
    afterTap();
  } else if (command == "tap-id") {
    if (args.size() != 1) return fail("usage: tap-id <id>");
    auto v = onScreen(driver_, ViewQuery::withId(args[0]));
    r = !v ? fail("no view on screen has the id \"" + args[0] + "\"")
           : driver_.tap(v) ? ok() : fail("the view \"" + args[0] + "\" takes no tap");
    afterTap();
  } else if (command == "type") {
    if (rest.empty()) return fail("usage: type <text>");
    r = editing([&] {
      int total = static_cast<int>(utf16::codePoints(rest).size());
      int taken = driver_.type(rest);
      return taken == total ? ok() : ok(std::to_string(taken) + " of " + std::to_string(total) + " characters taken");
    });
  } else if (command == "backspace") {
    r = noArgs([&] { return editing([&] { return driver_.deleteBackward() ? ok() : ok("nothing deleted"); }); });
  } else if (command == "return") {
    r = noArgs([&] { return editing([&] { return driver_.pressReturn() ? ok() : ok("the field kept the return key"); }); });
  } else if (command == "back") {
    r = noArgs([&] {
      if (auto button = onScreen(driver_, ViewQuery::withAsset("topbar_ic_back")); button && driver_.tap(button))
        return ok();
      return driver_.swipeBack() ? ok() : fail("nothing to go back from");
    });
    afterTap();
  } else if (command == "advance" || command == "wait") {
    // The application's and the simulated peers' clocks, moved on together:
    // the application settles first (nothing in flight, nothing due), then
    // every timer falls due in order, the application settling before each
    // jump. N seconds take only the processor time the work needs.
    if (args.size() != 1) return fail("usage: " + command + " <seconds>");
    r = seconds(args[0], [&](double s) { driver_.advanceSettled(s); });
  } else if (command == "settle") {
    r = noArgs([&] { return driver_.settleQuiet() ? ok() : fail("the application did not settle within 120 s"); });
  } else if (command == "sleep") {
    // Real time, for what a walk checks against the real passage of time
    // (a measurement on the wire): the loop runs meanwhile, and on the
    // virtual clock the clocks move along with the real one.
    if (args.size() != 1) return fail("usage: sleep <seconds>");
    r = seconds(args[0], [&](double s) { driver_.passRealTime(s); });
  } else if (command == "sleep-for") {
    // Real time until a view on screen shows the text, at most the given
    // real seconds: for what only the real passage of time brings (a stream
    // sent on the air to a device at its own pace).
    const std::string text = args.size() >= 2 ? rest.substr(rest.find(args[1], args[0].size())) : std::string();
    if (text.empty()) return fail("usage: sleep-for <seconds> <text>");
    bool shown = false;
    r = seconds(args[0], [&](double s) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
      for (;;) {
        shown = onScreen(driver_, ViewQuery::withText(text)) != nullptr;
        if (shown || std::chrono::steady_clock::now() >= end) break;
        driver_.passRealTime(kSleepLook);
      }
    });
    if (r.ok && !shown) r = fail("nothing showed \"" + text + "\" within " + args[0] + " s of real time");
  } else if (command == "wait-for") {
    // Moves the clocks on as wait does until a view on screen shows the
    // text, at most the given seconds of the clocks: for what comes on its
    // own a moment later (an offer after a login).
    const std::string text = args.size() >= 2 ? rest.substr(rest.find(args[1], args[0].size())) : std::string();
    if (text.empty()) return fail("usage: wait-for <seconds> <text>");
    bool shown = false;
    r = seconds(args[0], [&](double s) {
      shown = driver_.advanceSettled(s, [&] { return onScreen(driver_, ViewQuery::withText(text)) != nullptr; });
    });
    if (r.ok && !shown) r = fail("nothing showed \"" + text + "\" within " + args[0] + " s");
  } else if (command == "scroll" || command == "wheel") {
    double x = 0, y = 0, dy = 0, dx = 0;
    if ((args.size() != 3 && args.size() != 4) || !parseNumber(args[0], x) || !parseNumber(args[1], y) ||
        !parseNumber(args[2], dy) || (args.size() == 4 && !parseNumber(args[3], dx)))
      return fail("usage: " + command + " <x> <y> <dy> [<dx>]");
    auto outcome = command == "scroll" ? driver_.dragAt({x, y}, {dx, dy}) : driver_.scrollAt({x, y}, {dx, dy});
    r = scrolled(outcome, Point{x, y});
  } else if (command == "drag-begin") {
    double x = 0, y = 0;
    if (args.size() != 2 || !parseNumber(args[0], x) || !parseNumber(args[1], y)) return fail("usage: drag-begin <x> <y>");
    driver_.beginDrag({x, y});
    r = ok();
  } else if (command == "drag-move") {
    double dy = 0, dx = 0;
    if ((args.size() != 1 && args.size() != 2) || !parseNumber(args[0], dy) ||
        (args.size() == 2 && !parseNumber(args[1], dx)))
      return fail("usage: drag-move <dy> [<dx>]");
    if (!driver_.isDragging()) return fail("no drag has begun (drag-begin <x> <y>)");
    r = scrolled(driver_.dragBy({dx, dy}), std::nullopt);
  } else if (command == "drag-end") {
    r = noArgs([&] {
      if (!driver_.isDragging()) return fail("no drag has begun (drag-begin <x> <y>)");
      return scrolled(driver_.endDrag(), std::nullopt);
    });
  } else if (command == "targets") {
    r = noArgs([&] {
      driver_.settle();
      auto top = driver_.topViewController();
      auto nav = driver_.visibleNavigationController();
      bool presented = false;
      for (auto vc = top; vc && !presented; vc = vc->parentViewController())
        presented = vc->presentingViewController() != nullptr;
      auto windows = Application::shared().visibleWindowsTopFirst();
      std::string text = "top ";
      text += top ? top->className() : std::string("none");
      text += " stack=";
      text += std::to_string(nav ? nav->viewControllers().size() : 0);
      text += presented ? " presented=yes" : " presented=no";
      text += " window=";
      text += formatNumber(windows.empty() ? 0 : windows.front()->windowLevel());
      for (const auto& t : driver_.tapTargets()) {
        text += '\n';
        text += describeTarget(t);
      }
      return Result{true, text, false};
    });
  } else if (command == "echo") {
    r = Result{true, rest, false};
  } else if (command == "dump") {
    r = noArgs([&] {
      driver_.settle();
      std::string text = driver_.dump();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return Result{true, text, false};
    });
  } else if (command == "shot") {
    if (rest.empty()) return fail("usage: shot <file.svg|file.png>");
    r = shot(rest);
  } else if (command == "join-wifi") {
    if (args.size() < 2) return fail("usage: join-wifi <ssid> <bssid>");
    std::size_t cut = rest.find_last_not_of(' ');
    cut = rest.find_last_of(' ', cut);
    std::string ssid = rest.substr(0, cut);
    while (!ssid.empty() && ssid.back() == ' ') ssid.pop_back();
    wifi::join(wifi::Network{ssid, args.back()});
    r = ok();
  } else if (command == "leave-wifi") {
    r = noArgs([] {
      wifi::leave();
      return ok();
    });
  } else if (command == "photos") {
    // The phone's privacy switch for the photo library.
    if (args.size() != 1 || (args[0] != "allow" && args[0] != "deny")) return fail("usage: photos allow|deny");
    photos::Library::shared().setAccessError(args[0] == "allow" ? 0 : photos::kAccessUserDeniedError);
    r = ok();
  } else if (command == "offline" || command == "online") {
    r = noArgs([&] {
      network::setOnline(command == "online");
      return ok();
    });
  } else if (command == "open") {
    if (args.size() != 1) return fail("usage: open <ClassName>");
    r = open(args[0]);
  } else if (command == "share") {
    r = share(args);
  } else if (auto extra = commands_.find(command); extra != commands_.end()) {
    r = extra->second(rest);
  } else if (command == "quit") {
    r = noArgs([] { return Result{true, "ok", true}; });
  } else {
    return fail("unknown command \"" + command + "\"");
  }
  driver_.settle();
  return r;
}

Result ScriptRunner::open(const std::string& className) {
  bool known = ScreenFactory::shared().isRegistered(className);
  if (!driver_.openScreen(className)) return fail("no screen " + className);
  return known ? ok(className) : ok(className + " (not built yet: a placeholder)");
}

// The share kits' apps as a person plays them: what they hold, a reply to the
// pending share, and whether the app is installed.
Result ScriptRunner::share(const std::vector<std::string>& args) {
  const char* usage =
      "usage: share | share answer messaging|microblog <code> [token [uid]] | share installed messaging|microblog yes|no";
  auto kitOf = [](const std::string& name) -> sharekit::ShareKit* {
    if (name == "messaging") return &sharekit::ShareKit::messaging();
    if (name == "microblog") return &sharekit::ShareKit::microblog();
    return nullptr;
  };
  if (args.empty()) {
    return ok(sharekit::ShareKit::messaging().describe() + "\n" + sharekit::ShareKit::microblog().describe());
  }
  if (args.size() < 3 || !kitOf(args[1])) return fail(usage);
  auto* kit = kitOf(args[1]);
  if (args[0] == "installed" && args.size() == 3 && (args[2] == "yes" || args[2] == "no")) {
    kit->setInstalled(args[2] == "yes");
    return ok(kit->describe());
  }
  double code = 0;
  if (args[0] != "answer" || args.size() > 5 || !parseNumber(args[2], code)) return fail(usage);
  if (!kit->pending()) return fail("nothing pending at the " + args[1] + " service");
  const bool taken = sharekit::answer(kit->service(), static_cast<int>(code), args.size() > 3 ? args[3] : "",
                                      args.size() > 4 ? args[4] : "");
  return taken ? ok("answered") : fail("the application did not take the reply");
}

void ScriptRunner::addCommand(const std::string& name, std::function<Result(const std::string& rest)> handler) {
  commands_[name] = std::move(handler);
}

int ScriptRunner::run(std::istream& in, std::ostream& out) {
  int status = 0;
  std::string line;
  while (std::getline(in, line)) {
    Result r = execute(line);
    if (!r.output.empty()) out << r.output << '\n';
    out.flush();
    if (!r.ok) status = 1;
    if (r.quit) break;
  }
  return status;
}

}  // namespace velk::ui
