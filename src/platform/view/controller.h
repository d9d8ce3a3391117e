// Screens (view controllers), the navigation stack and the screen factory.
//
// Life cycle: the view is made on first access (loadView, then viewDidLoad).
// Appearance calls come in these orders (B is the screen shown, A the one
// covered or uncovered):
//   push     A will-disappear, B will-appear, A did-disappear, B did-appear
//   pop      B will-disappear, A will-appear, B did-disappear, A did-appear
//   present  A will-disappear, B will-appear, B did-appear, A did-disappear
//   dismiss  B will-disappear, A will-appear, A did-appear, B did-disappear
// The will-calls come at once; the did-calls and the completion come when the
// transition ends: at once without animation, after 0.35 s of the run loop's
// clock with animation. A new transition first ends the one under way.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/view.h"

namespace velk::ui {

class NavigationController;

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
const char* appearanceName(AppearanceState s);

// Status-bar text styles: 0 dark text (the default), 1 light text.
enum StatusBarStyle : int { StatusBarStyleDefault = 0, StatusBarStyleLightContent = 1 };

enum class ModalPresentationStyle { FullScreen, OverFullScreen };

// Items a screen shows on the platform's navigation bar (when that bar is used).
struct NavigationItem {
  std::string title;
  std::shared_ptr<View> leftBarButtonItem, rightBarButtonItem, titleView;
  // The title of the plain back button that screens pushed above this one show.
  std::optional<std::string> backBarButtonTitle;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  static constexpr double kTransitionDuration = 0.35;

  ViewController() = default;
  explicit ViewController(std::string nibName) : nibName_(std::move(nibName)) {}
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The class name this screen answers; tables keyed by screen class use it.
  virtual std::string className() const { return "ViewController"; }
  const std::string& nibName() const { return nibName_; }

  // ---- the view
  // Made on first access: loadView, then viewDidLoad.
  std::shared_ptr<View> view();
  const std::shared_ptr<View>& viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  // Sets the root view (loadView overrides call it).
  void setView(std::shared_ptr<View> v);
  // Default: a plain view the size of the screen.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  // ---- appearance
  AppearanceState appearanceState() const { return appearance_; }
  bool isVisible() const { return appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing; }
  // Drives the appearance calls; a call that would repeat the current direction
  // is ignored, so a container may forward without counting.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
  // The children that follow this screen's own appearance (default: the
  // children whose views lie inside this screen's view).
  virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const;

  const std::string& title() const { return title_; }
  virtual void setTitle(const std::string& t) { title_ = t; navigationItem_.title = t; }
  NavigationItem& navigationItem() { return navigationItem_; }

  // ---- containment
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  // Calls willMoveToParentViewController(this) on the child; the caller calls
  // didMoveToParentViewController once the child's view is in place.
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  // Calls didMoveToParentViewController(nullptr); the caller calls
  // willMoveToParentViewController(nullptr) first.
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent) {}
  virtual void didMoveToParentViewController(ViewController* parent) {}
  // The nearest navigation controller among the ancestors.
  std::shared_ptr<NavigationController> navigationController() const;

  // ---- modal presentation (recorded on the top-most ancestor, which becomes
  // the presenting screen)
  void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                             std::function<void()> completion = {});
  // Dismisses what this screen (or its top-most ancestor) presented, with
  // anything presented on top of it; called on a presented screen, asks its
  // presenter.
  void dismissViewController(bool animated, std::function<void()> completion = {});
  std::shared_ptr<ViewController> presentedViewController() const;
  std::shared_ptr<ViewController> presentingViewController() const;
  ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }

  // ---- status bar
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual int preferredStatusBarStyle() const { return StatusBarStyleDefault; }
  virtual ViewController* childViewControllerForStatusBarHidden() const { return nullptr; }
  virtual ViewController* childViewControllerForStatusBarStyle() const { return nullptr; }
  // Asks the application to read the status-bar wishes again.
  void setNeedsStatusBarAppearanceUpdate();
  bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
  void setAutomaticallyAdjustsScrollViewInsets(bool on) { adjustsInsets_ = on; }

  // Extra "key=value" facts for the dump.
  virtual std::vector<std::string> dumpFacts() const { return {}; }

  // The top-most ancestor (this screen when it has no parent).
  std::shared_ptr<ViewController> rootAncestor();

 protected:
  // Runs `finish` now, or after the transition time when animated; a later
  // transition ends this one first.
  static void runTransition(bool animated, std::function<void()> finish);

 public:
  // Ends every transition under way now (the next transition does it too).
  static void finishTransitions();

 private:
  friend class NavigationController;
  std::string nibName_;
  std::string title_;
  NavigationItem navigationItem_;
  std::shared_ptr<View> view_;
  bool loadingView_ = false;
  AppearanceState appearance_ = AppearanceState::Disappeared;
  bool lastAnimated_ = false;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
  bool adjustsInsets_ = true;
};

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void willShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
  virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
};

// Look of the platform's navigation bar (kept as data; screens may draw their own bar).
struct NavigationBarAppearance {
  std::optional<Image> backgroundImage;
  std::optional<Color> tintColor;
  std::optional<Color> titleColor;
  std::optional<Font> titleFont;
  std::optional<Image> shadowImage;
};

class NavigationController : public ViewController {
 public:
  NavigationController() = default;
  explicit NavigationController(const std::shared_ptr<ViewController>& root);
  std::string className() const override { return "NavigationController"; }

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // What the user sees: the top screen's presented screen, else the top screen.
  std::shared_ptr<ViewController> visibleViewController() const;

  virtual void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
  virtual std::shared_ptr<ViewController> popViewController(bool animated);
  virtual std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc,
                                                                           bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool animated);

  // The swipe-back gesture's enabled flag (on by default).
  bool interactivePopGestureEnabled() const { return swipeBack_; }
  void setInteractivePopGestureEnabled(bool on) { swipeBack_ = on; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false) { barHidden_ = hidden; }
  NavigationBarAppearance& navigationBar() { return bar_; }
  // Process-wide look of every platform navigation bar.
  static NavigationBarAppearance& barAppearance();

  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

  void loadView() override;
  std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const override;
  ViewController* childViewControllerForStatusBarHidden() const override { return topViewController().get(); }
  std::vector<std::string> dumpFacts() const override;

 private:
  void adoptStack();
  void placeView(const std::shared_ptr<ViewController>& vc, const std::shared_ptr<ViewController>& below);
  void show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated,
            std::vector<std::shared_ptr<ViewController>> leaving, std::vector<std::shared_ptr<ViewController>> arriving,
            bool toIsBelow);

  std::vector<std::shared_ptr<ViewController>> stack_;
  bool swipeBack_ = true;
  bool barHidden_ = false;
  NavigationBarAppearance bar_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
};

// A stand-in for a screen whose class is not built yet: titled with the class
// name, and answering that name.
class PlaceholderScreen : public ViewController {
 public:
  explicit PlaceholderScreen(std::string name);
  std::string className() const override { return name_; }
  void viewDidLoad() override;
  std::vector<std::string> dumpFacts() const override { return {"placeholder"}; }

 private:
  std::string name_;
};

// Screens by class name.
class ScreenFactory {
 public:
  using Maker = std::function<std::shared_ptr<ViewController>()>;
  using PlaceholderMaker = std::function<std::shared_ptr<ViewController>(const std::string& className)>;
  // Shows a screen opened by name the way its callers show it, over the screen
  // the user sees (`top`, null when no window shows one).
  using Opener = std::function<void(const std::shared_ptr<ViewController>& screen, ViewController* top)>;
  static ScreenFactory& shared();

  void registerMaker(const std::string& className, Maker maker);
  bool isRegistered(const std::string& className) const { return makers_.count(className) != 0; }
  // Makes placeholders for names without a maker (default: PlaceholderScreen).
  void setPlaceholderMaker(PlaceholderMaker maker) { placeholder_ = std::move(maker); }
  std::shared_ptr<ViewController> make(const std::string& className) const;
  // Screens without an opener are pushed on the visible navigation stack.
  void registerOpener(const std::string& className, Opener opener);
  const Opener* opener(const std::string& className) const;
  std::vector<std::string> registeredNames() const;

 private:
  std::map<std::string, Maker> makers_;
  std::map<std::string, Opener> openers_;
  PlaceholderMaker placeholder_;
};

// The registered screen of that class, or a placeholder until one is registered.
std::shared_ptr<ViewController> makeScreen(const std::string& className);

// Registers T (made with its default constructor) under a class name.
template <typename T>
void registerScreen(const std::string& className) {
  ScreenFactory::shared().registerMaker(className, [] { return std::make_shared<T>(); });
}

}  // namespace velk::ui
