/*
 * Keeps the list of windows, the key window and the application's state, and derives the status
 * bar from the screens. Window calls back into Application when it is shown or made key, and
 * drives the appearance callbacks of its root controller whenever its visibility or root changes.
 * The windows_ list holds the order last shown; level is applied only when the list is read. A
 * Window must be owned by a shared_ptr before it is shown or made key, since those paths use
 * shared_from_this.
 */
#include "platform/view/application.h"

#include <algorithm>
#include <cstdlib>

#include "platform/device.h"
#include "platform/notification_center.h"

namespace velk::ui {

// ---- screen ------------------------------------------------------------------------------

namespace screen {
Rect bounds() {
  const auto& d = currentDevice();
  return {0, 0, d.width, d.height};
}
double scale() { return currentDevice().scale; }
// strtod stops at the second dot, so "8.1.3" reads as 8.1; text without a leading number gives 0.
double systemVersion() { return std::strtod(currentDevice().systemVersion.c_str(), nullptr); }
}  // namespace screen

// ---- Window ---------------------------------------------------------------------------------

Window::Window() : Window(screen::bounds()) {}

// The base version is called by name because the override may use shared_from_this, which throws
// while the window is still being constructed.
Window::Window(const Rect& frame) : View(frame) { View::setHidden(true); }

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
  if (vc == root_) return;
  bool shown = !isHidden();
  // The old root leaves fully before the new one enters; in a hidden window neither gets
  // appearance callbacks.
  if (auto old = root_) {
    if (shown) old->beginAppearanceTransition(false, false);
    if (old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
    if (shown) old->endAppearanceTransition();
  }
  root_ = vc;
  if (!vc) return;
  auto v = vc->view();
  v->setFrame(bounds());
  v->setAutoresizingMask(FlexibleSize);
  // Index 0 keeps the root's view beneath the views of presented screens, which are added to the
  // window itself.
  insertSubview(v, 0);
  if (shown) {
    vc->beginAppearanceTransition(true, false);
    vc->endAppearanceTransition();
  }
  if (isKeyWindow()) Application::shared().updateStatusBarAppearance();
}

std::shared_ptr<ViewController> Window::shownViewController() const {
  std::shared_ptr<ViewController> vc = root_;
  if (!vc) return nullptr;
  while (auto p = vc->presentedViewController()) {
    // presentedViewController answers for the root ancestor, so a step that leads back to the same
    // screen has to end the walk.
    if (p == vc) break;
    vc = p;
  }
  while (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
    auto top = nav->topViewController();
    if (!top) break;
    vc = top;
  }
  return vc;
}

void Window::makeKeyAndVisible() {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  // Called here as well as from setHidden, which returns early for a window already visible; this
  // way such a window still rises to the top of its level.
  Application::shared().showWindow(self);
  Application::shared().makeKey(self);
  setHidden(false);
}

void Window::makeKeyWindow() { Application::shared().makeKey(std::static_pointer_cast<Window>(shared_from_this())); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setHidden(bool hidden) {
  bool was = isHidden();
  View::setHidden(hidden);
  if (was == hidden) return;
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  if (!hidden) Application::shared().showWindow(self);
  if (root_) {
    root_->beginAppearanceTransition(!hidden, false);
    root_->endAppearanceTransition();
  }
  Application::shared().updateStatusBarAppearance();
}

// ---- Application --------------------------------------------------------------------------------

Application& Application::shared() {
  // Never destroyed: windows and their views may outlive other statics at exit.
  static Application* app = new Application;
  return *app;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  auto out = windows_;
  // Stability keeps the shown order within a level: normal A, alert B, normal C become A, C, B.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
  return out;
}

std::vector<std::shared_ptr<Window>> Application::visibleWindowsTopFirst() const {
  auto all = windows();
  std::vector<std::shared_ptr<Window>> out;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!(*it)->isHidden()) out.push_back(*it);
  return out;
}

void Application::showWindow(const std::shared_ptr<Window>& w) {
  // Removing it first moves a known window to the end instead of listing it twice.
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
  windows_.push_back(w);
}

void Application::makeKey(const std::shared_ptr<Window>& w) {
  key_ = w;
  updateStatusBarAppearance();
}

void Application::removeWindow(const Window* w) {
  // The window leaves the list before a successor is sought, so it can't be chosen again.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [w](const auto& x) { return x.get() == w; }),
                 windows_.end());
  if (key_.lock().get() == w) {
    // The top-most visible window of normal level takes over, else none.
    key_.reset();
    auto visible = visibleWindowsTopFirst();
    for (auto& cand : visible)
      if (cand->windowLevel() == Window::kLevelNormal) {
        key_ = cand;
        break;
      }
    updateStatusBarAppearance();
  }
}

void Application::enterBackground() {
  if (state_ == ApplicationState::Background) return;
  state_ = ApplicationState::Inactive;
  post(kApplicationWillResignActiveNotification);
  state_ = ApplicationState::Background;
  post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  if (state_ == ApplicationState::Active) return;
  state_ = ApplicationState::Inactive;
  post(kApplicationWillEnterForegroundNotification);
  state_ = ApplicationState::Active;
  post(kApplicationDidBecomeActiveNotification);
}

void Application::updateStatusBarAppearance() {
  if (!vcBasedStatusBar_) return;
  auto w = keyWindow();
  // Without a key window or root the last values stand.
  if (!w || !w->rootViewController()) return;
  ViewController* vc = w->rootViewController().get();
  while (auto p = vc->presentedViewController()) {
    if (p.get() == vc) break;
    vc = p.get();
  }
  // Hiding and style are followed separately, since a container may name a different child for
  // each. Both walks stop after 32 steps, so controllers that name each other in a circle can't
  // hang them.
  ViewController* hiddenVC = vc;
  for (int guard = 0; guard < 32; ++guard) {
    auto* c = hiddenVC->childViewControllerForStatusBarHidden();
    if (!c || c == hiddenVC) break;
    hiddenVC = c;
  }
  ViewController* styleVC = vc;
  for (int guard = 0; guard < 32; ++guard) {
    auto* c = styleVC->childViewControllerForStatusBarStyle();
    if (!c || c == styleVC) break;
    styleVC = c;
  }
  statusBarHidden_ = hiddenVC->prefersStatusBarHidden();
  statusBarStyle_ = styleVC->preferredStatusBarStyle();
}

bool Application::openURL(const std::string& url) {
  openedURLs_.push_back(url);
  return urlHandler_ ? urlHandler_(url) : false;
}

void Application::post(const std::string& name, std::shared_ptr<const void> object, nlohmann::json userInfo) {
  NotificationCenter::defaultCenter().post(name, std::move(object), std::move(userInfo));
}

void Application::reset() {
  // Pending finishes hold controllers and touch the status bar, so they run before the state is
  // cleared.
  ViewController::finishTransitions();
  auto old = std::move(windows_);
  windows_.clear();
  key_.reset();
  for (auto& w : old) w->setRootViewController(nullptr);
  old.clear();
  // Set directly, so no notices are posted. These defaults come after the roots have left, because
  // their disappearance callbacks could change them.
  state_ = ApplicationState::Active;
  statusBarHidden_ = false;
  statusBarStyle_ = 0;
  vcBasedStatusBar_ = true;
  idleTimerDisabled_ = false;
  urlHandler_ = nullptr;
  openedURLs_.clear();
}

}  // namespace velk::ui
