// The application object, its windows and the screen they stand on.
//
// Windows are shown by level (0 normal, 1999 alerts ...); among equal levels
// the one shown later lies on top. The key window takes typed text and gives
// the status-bar wishes. Application-state changes and view-layer notices
// ("UITextFieldTextDidChangeNotification" ...) are posted at the default
// notification centre.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/view/controller.h"
#include "platform/view/view.h"

namespace velk::ui {

// The main screen: bounds and scale of the current device profile.
namespace screen {
Rect bounds();
double scale();
// The device's system version as a number (9.0, 8.1 ...).
double systemVersion();
}  // namespace screen

class Window : public View {
 public:
  static constexpr double kLevelNormal = 0;
  static constexpr double kLevelStatusBar = 1000;
  static constexpr double kLevelAlert = 2000;

  // A window the size of the screen, hidden until shown.
  Window();
  explicit Window(const Rect& frame);
  std::string className() const override { return "Window"; }

  double windowLevel() const { return level_; }
  void setWindowLevel(double level) { level_ = level; }

  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(const std::shared_ptr<ViewController>& vc);
  // The screen shown: the last of what is presented over the root, and
  // within navigation stacks their top screen. None without a root.
  std::shared_ptr<ViewController> shownViewController() const;

  // Shows the window and makes it the key window.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // Showing a window puts it in the application's list; the root screen appears.
  void setHidden(bool hidden) override;

  std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

 private:
  friend class View;
  void setFirstResponder(const std::shared_ptr<View>& v) { firstResponder_ = v; }
  double level_ = kLevelNormal;
  std::shared_ptr<ViewController> root_;
  std::weak_ptr<View> firstResponder_;
};

enum class ApplicationState { Active, Inactive, Background };

// Notices of the view layer and the application's state.
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

class Application {
 public:
  static Application& shared();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Shown and hidden windows, lowest level first; among equal levels in the
  // order they were last shown.
  std::vector<std::shared_ptr<Window>> windows() const;
  // Visible windows, top-most first.
  std::vector<std::shared_ptr<Window>> visibleWindowsTopFirst() const;
  std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
  // Forgets a window (it stays alive as long as someone holds it).
  void removeWindow(const Window* w);

  ApplicationState state() const { return state_; }
  // Will-resign-active, then did-enter-background.
  void enterBackground();
  // Will-enter-foreground, then did-become-active.
  void enterForeground();

  // Status bar: from the key window's top screen unless screens do not decide it.
  bool isStatusBarHidden() const { return statusBarHidden_; }
  int statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
  void setStatusBarStyle(int style) { statusBarStyle_ = style; }
  bool viewControllerBasedStatusBar() const { return vcBasedStatusBar_; }
  void setViewControllerBasedStatusBar(bool on) { vcBasedStatusBar_ = on; }
  void updateStatusBarAppearance();

  // The idle timer: while it is disabled the phone does not lock itself
  // after a while without a touch (long transfers keep it so).
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

  // Opening an address: handed to the handler when one is set; every address is recorded.
  bool openURL(const std::string& url);
  void setURLHandler(std::function<bool(const std::string&)> handler) { urlHandler_ = std::move(handler); }
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  // Posts at the default notification centre (on the calling thread: the main one).
  void post(const std::string& name, std::shared_ptr<const void> object = nullptr,
            nlohmann::json userInfo = nlohmann::json::object());

  // For tests: no windows, active, status bar shown, idle timer on, no addresses opened.
  void reset();

 private:
  Application() = default;
  friend class Window;
  void showWindow(const std::shared_ptr<Window>& w);
  void makeKey(const std::shared_ptr<Window>& w);

  std::vector<std::shared_ptr<Window>> windows_;  // in the order last shown
  std::weak_ptr<Window> key_;
  ApplicationState state_ = ApplicationState::Active;
  bool statusBarHidden_ = false;
  int statusBarStyle_ = 0;
  bool vcBasedStatusBar_ = true;
  bool idleTimerDisabled_ = false;
  std::function<bool(const std::string&)> urlHandler_;
  std::vector<std::string> openedURLs_;
};

}  // namespace velk::ui
