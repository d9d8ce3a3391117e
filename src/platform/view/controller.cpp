/*
 * Runs the life of screens: loading their views, passing them through appearance states, nesting
 * them in parents, presenting them over one another and stacking them in navigation controllers. A
 * change of screen has two halves: the begin callbacks and view placement happen at once, and a
 * finish closure given to runTransition ends the appearances and settles parents or presentation
 * links. Presenting, dismissing and changing a stack first call finishTransitions, so each starts
 * from a settled state. The pending list is shared by all controllers and has no lock. Controllers
 * must be owned by a shared_ptr before they take part.
 */
#include "platform/view/controller.h"

#include <algorithm>

#include "platform/view/application.h"
#include "platform/view/widgets.h"

namespace velk::ui {

const char* appearanceName(AppearanceState s) {
  switch (s) {
    case AppearanceState::Disappeared: return "disappeared";
    case AppearanceState::Appearing: return "appearing";
    case AppearanceState::Appeared: return "appeared";
    case AppearanceState::Disappearing: return "disappearing";
  }
  return "";
}

// ---- transitions under way ---------------------------------------------------------

namespace {

// An animated transition whose second half is still owed. Either its timer or finishTransitions
// runs it, whichever comes first.
struct PendingTransition {
  int id;
  std::function<void()> finish;
  TimerRef timer;
};

std::vector<PendingTransition>& pendingTransitions() {
  static std::vector<PendingTransition> pending;
  return pending;
}

// Ids aren't reused, so a timer that fires late finds no entry and does nothing.
int nextTransitionId = 0;

void runPending(int id) {
  auto& pending = pendingTransitions();
  auto it = std::find_if(pending.begin(), pending.end(), [id](const PendingTransition& p) { return p.id == id; });
  if (it == pending.end()) return;
  // The closure is moved out and the entry erased before the call, because finish may start
  // another transition; that would grow the vector and invalidate the iterator.
  auto finish = std::move(it->finish);
  if (it->timer) it->timer->invalidate();
  pending.erase(it);
  if (finish) finish();
}

}  // namespace

void ViewController::runTransition(bool animated, std::function<void()> finish) {
  // Without animation finish runs before this returns, so callers must have done their whole first
  // half by then.
  if (!animated) {
    finish();
    return;
  }
  int id = ++nextTransitionId;
  // The timer carries just the id; the closure, and the controllers it keeps alive, stay in the
  // pending list.
  auto timer = RunLoop::main().postAfter(kTransitionDuration, [id] { runPending(id); });
  pendingTransitions().push_back({id, std::move(finish), timer});
}

// Ends transitions ahead of their timers, oldest first.
void ViewController::finishTransitions() {
  // A finish may start nothing new (transitions started inside one run at once
  // or queue behind), so a bounded loop is enough.
  for (int guard = 0; guard < 64 && !pendingTransitions().empty(); ++guard) runPending(pendingTransitions().front().id);
}

// ---- view and appearance ---------------------------------------------------------------

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
  if (!view_ && !loadingView_) {
    // The flag stops a loadView that asks for view() from loading again; until it has set one,
    // such a call gets null.
    loadingView_ = true;
    loadView();
    // An override that set no view gets the plain one; the qualified call bypasses that override.
    if (!view_) ViewController::loadView();
    loadingView_ = false;
    // Runs once the view is set and the flag cleared, so viewDidLoad may call view() freely. A
    // view given through setView beforehand skips both loadView and viewDidLoad.
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
  // The old view must drop its link, or it would still point to a controller it no longer belongs
  // to. The link is weak, so view and controller don't keep each other alive.
  if (view_) view_->controller_.reset();
  view_ = std::move(v);
  if (view_) view_->controller_ = weak_from_this();
}

void ViewController::loadView() {
  auto v = std::make_shared<View>(screen::bounds());
  v->setBackgroundColor(Color::whiteColor());
  setView(v);
}

// A child counts when its view is loaded and lies inside this one's; reading view_ directly avoids
// loading a view just to ask.
std::vector<std::shared_ptr<ViewController>> ViewController::childrenForAppearanceForwarding() const {
  std::vector<std::shared_ptr<ViewController>> out;
  if (!view_) return out;
  for (auto& c : children_)
    if (c->view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
  return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // Beginning twice in the same direction is ignored, so callbacks aren't doubled. The opposite
    // direction is accepted midway: Appearing may turn to Disappearing without having reached
    // Appeared.
    if (appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Appeared) return;
    // The view has to exist before viewWillAppear, which may work on it.
    view();
    appearance_ = AppearanceState::Appearing;
    lastAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == AppearanceState::Disappearing || appearance_ == AppearanceState::Disappeared) return;
    appearance_ = AppearanceState::Disappearing;
    lastAnimated_ = animated;
    viewWillDisappear(animated);
  }
  if (shouldAutomaticallyForwardAppearanceMethods())
    for (auto& c : childrenForAppearanceForwarding()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  // A callback may drop the last outside reference to this controller.
  auto keep = shared_from_this();
  if (appearance_ == AppearanceState::Appearing) {
    appearance_ = AppearanceState::Appeared;
    viewDidAppear(lastAnimated_);
  } else if (appearance_ == AppearanceState::Disappearing) {
    appearance_ = AppearanceState::Disappeared;
    viewDidDisappear(lastAnimated_);
  } else {
    // An end without a begin is ignored and isn't passed on to children.
    return;
  }
  if (shouldAutomaticallyForwardAppearanceMethods())
    for (auto& c : childrenForAppearanceForwarding()) c->endAppearanceTransition();
}

// ---- containment ------------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  if (child->parentViewController().get() == this) return;
  // A child has one parent at a time, so it leaves the old one first.
  if (child->parentViewController()) child->removeFromParentViewController();
  // This announces the move but not its completion: the caller must call
  // didMoveToParentViewController when the child is in place, as adoptStack and show do.
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
  auto parent = parentViewController();
  if (!parent) return;
  // The parent's list may hold the last reference, and parent_ and the callback are still needed
  // after the erase.
  auto keep = shared_from_this();
  auto& kids = parent->children_;
  kids.erase(std::remove(kids.begin(), kids.end(), keep), kids.end());
  parent_.reset();
  // Here the completion is reported, but the announcement with a null parent is left to the
  // caller; show makes it for leaving screens.
  didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto p = parentViewController(); p; p = p->parentViewController())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
  return nullptr;
}

std::shared_ptr<ViewController> ViewController::rootAncestor() {
  auto vc = shared_from_this();
  while (auto p = vc->parentViewController()) vc = p;
  return vc;
}

// ---- modal presentation ----------------------------------------------------------------------

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
  // Presentation links live on the topmost ancestor, so a pushed screen and its navigation
  // controller give the same answer. The cast is needed because rootAncestor isn't const; nothing
  // is changed.
  auto root = const_cast<ViewController*>(this)->rootAncestor();
  return root->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  auto root = const_cast<ViewController*>(this)->rootAncestor();
  return root->presenting_.lock();
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
  // A dismissal still under way would leave presented_ set and have this one refused.
  finishTransitions();
  auto host = rootAncestor();
  // One presented screen per presenter; a screen already shown elsewhere is refused.
  if (!vc || host->presented_ || vc->parentViewController() || vc->presenting_.lock() || vc.get() == host.get()) return;
  std::shared_ptr<Window> window = host->view_ ? host->view_->window() : nullptr;
  if (!window) window = Application::shared().keyWindow();
  // No link has been set yet, so giving up leaves both screens as they were; completion isn't
  // called, nor is it for a refusal above.
  if (!window) return;
  // The presenter owns the presented screen; the link back is weak, which avoids a cycle.
  host->presented_ = vc;
  vc->presenting_ = host;
  auto v = vc->view();
  v->setFrame(window->bounds());
  v->setAutoresizingMask(FlexibleSize);
  // Only a full-screen presentation makes the host disappear; under other styles it stays appeared
  // and gets no callbacks. The finish must use the same answer, so it is captured.
  bool covers = vc->modalPresentationStyle() == ModalPresentationStyle::FullScreen;
  if (covers) host->beginAppearanceTransition(false, animated);
  vc->beginAppearanceTransition(true, animated);
  window->addSubview(v);
  runTransition(animated, [vc, host, covers, completion = std::move(completion)] {
    vc->endAppearanceTransition();
    if (covers) host->endAppearanceTransition();
    Application::shared().updateStatusBarAppearance();
    if (completion) completion();
  });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  finishTransitions();
  auto host = rootAncestor();
  // With nothing presented over it, a screen asks its presenter to dismiss it. If H presents A and
  // A presents B, dismissing on A or B removes B, while dismissing on H removes both. Without a
  // presenter either, nothing happens and completion isn't called.
  if (!host->presented_) {
    if (auto presenter = host->presenting_.lock()) presenter->dismissViewController(animated, std::move(completion));
    return;
  }
  // Ordered from the screen directly over the host up to the top one. Its shared pointers keep the
  // screens alive while the finish clears the links that own them.
  std::vector<std::shared_ptr<ViewController>> chain;
  for (auto p = host->presented_; p; p = p->presented_) chain.push_back(p);
  auto top = chain.back();
  // The first of the chain decides, since it is the one lying directly over the host.
  bool uncovers = chain.front()->modalPresentationStyle() == ModalPresentationStyle::FullScreen;
  top->beginAppearanceTransition(false, animated);
  if (uncovers) host->beginAppearanceTransition(true, animated);
  // Screens between the host and the top leave without being seen.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    // A screen already covered by a full-screen one has disappeared, so both calls do nothing for
    // it.
    chain[i]->beginAppearanceTransition(false, false);
    chain[i]->endAppearanceTransition();
  }
  runTransition(animated, [host, chain, top, uncovers, completion = std::move(completion)] {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if ((*it)->view_) (*it)->view_->removeFromSuperview();
    if (uncovers) host->endAppearanceTransition();
    top->endAppearanceTransition();
    // The links are cleared after the appearance callbacks, which can thus still ask who presented
    // them, and before the status bar is worked out, so that its walk stops at the host.
    // Completion comes last and may present again.
    for (auto& c : chain) {
      c->presented_.reset();
      c->presenting_.reset();
    }
    host->presented_.reset();
    Application::shared().updateStatusBarAppearance();
    if (completion) completion();
  });
}

void ViewController::setNeedsStatusBarAppearanceUpdate() { Application::shared().updateStatusBarAppearance(); }

// ---- navigation ------------------------------------------------------------------------------------

NavigationBarAppearance& NavigationController::barAppearance() {
  // One look, shared by all navigation controllers.
  static NavigationBarAppearance look;
  return look;
}

// Joining a child needs a weak reference to this controller, which is empty during construction,
// so the root is only put on the stack here and adoptStack makes it a child.
NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) {
  // The stack of a new controller is set once it is held by a shared pointer.
  if (root) stack_.push_back(root);
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  // A screen presented over the root ancestor wins over the top of the stack.
  if (auto p = presentedViewController()) return p;
  return topViewController();
}

void NavigationController::adoptStack() {
  // Screens given to the constructor join as children once this one is shared.
  for (auto& vc : stack_)
    if (vc->parentViewController().get() != this) {
      addChildViewController(vc);
      vc->didMoveToParentViewController(this);
    }
}

void NavigationController::loadView() {
  // The base version must set the view first: placeView asks for view(), which would give null
  // during loading.
  ViewController::loadView();
  adoptStack();
  if (auto top = topViewController()) placeView(top, nullptr);
}

// Of the stack only the top screen follows the controller's own appearance; those beneath have had
// their views taken out and stay disappeared.
std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearanceForwarding() const {
  auto top = topViewController();
  if (top && top->isViewLoaded() && viewIfLoaded() && top->viewIfLoaded()->isDescendantOf(viewIfLoaded().get()))
    return {top};
  return {};
}

void NavigationController::placeView(const std::shared_ptr<ViewController>& vc,
                                     const std::shared_ptr<ViewController>& below) {
  auto host = view();
  auto v = vc->view();
  v->setFrame(host->bounds());
  v->setAutoresizingMask(FlexibleSize);
  // `below` is the view to slide under, which a pop uses to reveal a screen beneath the leaving
  // one. If that view isn't directly in the host, the new one goes on top.
  if (below && below->isViewLoaded() && below->viewIfLoaded()->superview() == host)
    host->insertSubviewBelow(v, below->viewIfLoaded());
  else
    host->addSubview(v);
}

// Callers have already changed stack_: `from` is the former top and `to` the new one. `leaving`
// and `arriving` are the screens whose parent changes, which needn't include either; a push, for
// instance, has nobody leaving.
void NavigationController::show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                                bool animated, std::vector<std::shared_ptr<ViewController>> leaving,
                                std::vector<std::shared_ptr<ViewController>> arriving, bool toIsBelow) {
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  for (auto& vc : leaving) vc->willMoveToParentViewController(nullptr);
  for (auto& vc : arriving) addChildViewController(vc);
  // With no view loaded or the same screen on top there is nothing to show, so the parents are
  // settled at once and the delegate isn't told.
  if (!isViewLoaded() || from == to) {
    for (auto& vc : leaving) vc->removeFromParentViewController();
    for (auto& vc : arriving) vc->didMoveToParentViewController(this);
    return;
  }
  // Read once and captured, so that begin and end calls stay paired even if the controller's
  // visibility changes in between.
  bool visible = isVisible();
  if (to) placeView(to, toIsBelow ? from : nullptr);
  if (visible) {
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
  }
  auto delegate = delegate_.lock();
  if (delegate && to) delegate->willShowViewController(*self, *to, animated);
  runTransition(animated, [self, from, to, visible, animated, leaving, arriving] {
    // The stack is read again at the finish: if `from` is on top by then, its view must stay.
    // After a push it is in the stack but not on top, so its view leaves.
    bool fromStays = from && std::find(self->stack_.begin(), self->stack_.end(), from) != self->stack_.end() &&
                     from == self->topViewController();
    if (from && from->isViewLoaded() && !fromStays) from->viewIfLoaded()->removeFromSuperview();
    if (visible) {
      if (from) from->endAppearanceTransition();
      if (to) to->endAppearanceTransition();
    }
    // Parents are cut after the appearance ends, so a popped screen can still reach
    // navigationController() in viewDidDisappear.
    for (auto& vc : leaving) vc->removeFromParentViewController();
    for (auto& vc : arriving) vc->didMoveToParentViewController(self.get());
    if (auto d = self->delegate_.lock(); d && to) d->didShowViewController(*self, *to, animated);
    Application::shared().updateStatusBarAppearance();
  });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
  finishTransitions();
  adoptStack();
  // After adoptStack the stack's screens have parents, so this also refuses to push a screen that
  // is already in the stack.
  if (!vc || vc.get() == this || vc->parentViewController() || vc->presentingViewController()) return;
  auto from = topViewController();
  stack_.push_back(vc);
  show(from, vc, animated, {}, {vc}, false);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  // The root can't be popped.
  if (stack_.size() < 2) return nullptr;
  auto popped = popToViewController(stack_[stack_.size() - 2], animated);
  // One screen lies above the target, so the front of the list is the former top.
  return popped.empty() ? nullptr : popped.front();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& target, bool animated) {
  finishTransitions();
  adoptStack();
  auto it = std::find(stack_.begin(), stack_.end(), target);
  // An unknown target, or one already on top, changes nothing.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  // Copied before the erase, lowest first: popping A, B, C, D to B gives C, D, with D as `from`.
  // The target may refer to a slot of stack_ itself, which stays valid because only later slots
  // are erased.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
  auto from = stack_.back();
  stack_.erase(it + 1, stack_.end());
  show(from, target, animated, popped, {}, true);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool animated) {
  finishTransitions();
  adoptStack();
  list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  // Taken before the stack is replaced. Going from A, B to A, C makes B leave and C arrive, while
  // A keeps its parent and gets no callbacks.
  auto from = topViewController();
  std::vector<std::shared_ptr<ViewController>> leaving, arriving;
  for (auto& vc : stack_)
    if (std::find(list.begin(), list.end(), vc) == list.end()) leaving.push_back(vc);
  for (auto& vc : list)
    if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end() && !vc->parentViewController())
      arriving.push_back(vc);
  stack_ = std::move(list);
  show(from, topViewController(), animated, leaving, arriving, false);
}

std::vector<std::string> NavigationController::dumpFacts() const {
  std::vector<std::string> facts;
  // Notes only what departs from swipe-back on and bar shown; otherwise the list is empty.
  if (!swipeBack_) facts.push_back("swipeBack=off");
  if (barHidden_) facts.push_back("bar=hidden");
  return facts;
}

// ---- placeholders and the factory -------------------------------------------------------------------

PlaceholderScreen::PlaceholderScreen(std::string name) : name_(std::move(name)) { setTitle(name_); }

void PlaceholderScreen::viewDidLoad() {
  auto label = std::make_shared<Label>(Rect{0, 0, view()->bounds().width(), 44});
  label->setText(name_);
  label->setTextAlignment(TextAlignment::Center);
  label->setCenter(view()->bounds().center());
  // Width follows the view while the top and bottom margins share the change in height, which
  // keeps the label centred.
  label->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin | FlexibleBottomMargin);
  view()->addSubview(label);
}

ScreenFactory& ScreenFactory::shared() {
  static ScreenFactory factory;
  return factory;
}

void ScreenFactory::registerMaker(const std::string& className, Maker maker) {
  // Registering an empty maker withdraws the name.
  if (maker) makers_[className] = std::move(maker);
  else makers_.erase(className);
}

std::shared_ptr<ViewController> ScreenFactory::make(const std::string& className) const {
  // A maker, or after it the placeholder hook, may return null to pass the request on; the last
  // line creates a screen, so callers needn't check for null.
  if (auto it = makers_.find(className); it != makers_.end())
    if (auto vc = it->second()) return vc;
  if (placeholder_)
    if (auto vc = placeholder_(className)) return vc;
  return std::make_shared<PlaceholderScreen>(className);
}

void ScreenFactory::registerOpener(const std::string& className, Opener opener) {
  if (opener) openers_[className] = std::move(opener);
  else openers_.erase(className);
}

const ScreenFactory::Opener* ScreenFactory::opener(const std::string& className) const {
  auto it = openers_.find(className);
  // The pointer leads into openers_, so it mustn't be kept across a registerOpener call that
  // withdraws the name.
  return it == openers_.end() ? nullptr : &it->second;
}

std::vector<std::string> ScreenFactory::registeredNames() const {
  std::vector<std::string> out;
  // Names that have just an opener aren't listed.
  for (const auto& [name, maker] : makers_) out.push_back(name);
  return out;
}

std::shared_ptr<ViewController> makeScreen(const std::string& className) {
  return ScreenFactory::shared().make(className);
}

}  // namespace velk::ui
