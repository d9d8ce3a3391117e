// Checks any screen test can run on what the window shows: texts that are raw
// strings-table keys, and the way out of the screen or pop-up on top. They
// read the view tree only, so they hold for screens built later as well.
#pragma once

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/view/driver.h"

namespace velk::test {

// Every text of the application's strings tables.
inline const std::set<std::string>& stringsTableTexts() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(paths::resourceDir(), ec)) {
      if (entry.path().extension() != ".strings") continue;
      auto text = paths::readFile(entry.path());
      auto pairs = text ? parseStrings(*text) : std::nullopt;
      if (pairs)
        for (const auto& [key, value] : *pairs) out.insert(value);
    }
    return out;
  }();
  return texts;
}

// A text shaped like a key: a snake_case name ("honor_star") or words in
// which two lower-case words follow each other ("join to current router",
// "Router admin psw", "introduce-modify router admin").
inline bool looksLikeKey(const std::string& text) {
  static const std::regex snake("^[A-Za-z][A-Za-z0-9]*(_[A-Za-z0-9]+)+$");
  static const std::regex words("^[A-Za-z][A-Za-z0-9 '-]*$");
  static const std::regex lowerPair("(^|[ -])[a-z]+ [a-z]+");
  return std::regex_match(text, snake) || (std::regex_match(text, words) && std::regex_search(text, lowerPair));
}

// A name rather than a text: one word that begins with a capital ("Tesk",
// "VELKStatusCell").
inline bool isName(const std::string& text) {
  static const std::regex name("^[A-Z][A-Za-z0-9]*$");
  return std::regex_match(text, name);
}

// Whether a shown text is a strings-table key that never got its text: a key
// that its table did not have (unless it is a name), or a text shaped like a
// key. Texts with other than ASCII characters (a Chinese key stands for
// itself) and the tables' own texts are not.
inline bool isRawKey(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  if (stringsTableTexts().count(text)) return false;
  bool letters = false;
  for (unsigned char c : text) letters = letters || std::isalpha(c);
  return letters && ((wasMissingKey(text) && !isName(text)) || looksLikeKey(text));
}

// The raw keys on screen, each as `ViewClass: "text"`. A web page's own text
// comes from its server and is not looked at.
inline std::vector<std::string> rawKeysOnScreen() {
  std::vector<std::string> out;
  std::function<void(const std::shared_ptr<ui::View>&)> visit = [&](const std::shared_ptr<ui::View>& v) {
    if (!v->isOnScreen() || v->className() == "WebView") return;
    for (const auto& text : v->shownTexts())
      if (isRawKey(text)) out.push_back(v->className() + ": \"" + text + "\"");
    for (const auto& s : v->subviews()) visit(s);
  };
  for (const auto& w : ui::Application::shared().visibleWindowsTopFirst()) visit(w);
  return out;
}

// What the person sees on top: a pop-over (closed by a tap beside its panel),
// a pop-up laid over a screen, a screen pushed on a navigation stack, a screen
// presented over another, a window above the application's (an alert), or the
// root screen.
struct ShownLayer {
  enum class Kind { None, Root, Pushed, Presented, Popover, Popup, Window } kind = Kind::None;
  std::shared_ptr<ui::View> view;
  std::string name;
};

inline ShownLayer topLayer(ui::Driver& d) {
  d.settle();
  auto windows = ui::Application::shared().visibleWindowsTopFirst();
  if (windows.empty()) return {};
  const auto& w = windows.front();
  for (auto it = w->subviews().rbegin(); it != w->subviews().rend(); ++it)
    if ((*it)->className() == "PopoverBackdropView" && (*it)->isOnScreen()) {
      std::string name = (*it)->subviews().empty() ? "" : (*it)->subviews().front()->className();
      return {ShownLayer::Kind::Popover, *it, name};
    }
  ui::ViewQuery overlay = ui::ViewQuery::withId("PopupOverlay");
  overlay.onScreenOnly = true;
  if (auto v = d.findTop(overlay, w)) {
    std::string name = v->subviews().empty() ? "" : v->subviews().back()->className();
    return {ShownLayer::Kind::Popup, v, name};
  }
  if (w != ui::Application::shared().keyWindow() || !w->rootViewController()) return {ShownLayer::Kind::Window, w, w->className()};
  auto top = d.topViewController();
  if (!top) return {ShownLayer::Kind::Window, w, w->className()};
  auto nav = top->navigationController();
  ShownLayer::Kind kind = ShownLayer::Kind::Root;
  if (nav && nav->viewControllers().size() > 1 && nav->topViewController() == top)
    kind = ShownLayer::Kind::Pushed;
  else if (top->presentingViewController())
    kind = ShownLayer::Kind::Presented;
  return {kind, top->view(), top->className()};
}

// The views a person takes for the way out of the layer: the back arrow of a
// pushed screen; for anything else the back arrow, a close picture or a
// cancel or close button.
inline std::vector<std::shared_ptr<ui::View>> wayOutCandidates(ui::Driver& d, const ShownLayer& layer) {
  static const std::set<std::string> back = {"topbar_ic_back"};
  static const std::set<std::string> close = {"topbar_ic_back", "btn_close", "btn_close_white", "dru_dialog_close"};
  static const std::set<std::string> titles = {"取消", "关闭", "返回", "暂不升级"};
  const auto& pictures = layer.kind == ShownLayer::Kind::Pushed ? back : close;
  std::vector<std::shared_ptr<ui::View>> out;
  for (const auto& v : d.findAll(ui::ViewQuery{}, layer.view)) {
    if (!v->isOnScreen()) continue;
    bool wayOut = false;
    for (const auto& image : v->shownImages()) wayOut = wayOut || pictures.count(image.name());
    if (layer.kind != ShownLayer::Kind::Pushed && std::dynamic_pointer_cast<ui::Control>(v))
      for (const auto& text : v->shownTexts()) wayOut = wayOut || titles.count(text);
    if (wayOut) out.push_back(v);
  }
  // The one lying on top first.
  return {out.rbegin(), out.rend()};
}

// Leaves the layer on top by its way out, as a person taps it, and lets the
// transitions end on the virtual clock. Empty when the layer went; otherwise
// what is wrong.
inline std::string leaveByWayOut(ui::Driver& d) {
  auto layer = topLayer(d);
  if (layer.kind == ShownLayer::Kind::None || layer.kind == ShownLayer::Kind::Root) return "";
  if (layer.kind == ShownLayer::Kind::Popover) {
    auto panel = layer.view->subviews().empty() ? nullptr : layer.view->subviews().front();
    d.tapBackdrop(panel);
    d.advance(1);
    return layer.view->isOnScreen() ? layer.name + ": a tap beside the pop-over does not close it" : "";
  }
  auto candidates = wayOutCandidates(d, layer);
  if (candidates.empty())
    return layer.name + (layer.kind == ShownLayer::Kind::Pushed ? ": no back arrow" : ": no close or cancel");
  for (const auto& c : candidates) {
    if (!c->isOnScreen()) continue;
    d.tap(c);
    ui::ViewController::finishTransitions();
    d.advance(1);
    ui::ViewController::finishTransitions();
    d.settle();
    if (!layer.view->isOnScreen()) return "";
  }
  return layer.name + (layer.kind == ShownLayer::Kind::Pushed ? ": its back arrow does nothing"
                                                              : ": its close or cancel does nothing");
}

}  // namespace velk::test
