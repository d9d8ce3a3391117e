/*
 * Implements the view tree: geometry, insertion and removal, hit testing, first responder changes,
 * layout, drawing and block animations. Setters compare with the layer's value, record an
 * animation when a block is open, and only then write the new value. Requests for layout and
 * drawing collect in one shared list, which a single task on the main run loop empties: layouts
 * from each root first, then draws. Animation blocks work through a shared stack of contexts of
 * which just the top one counts. Tree changes keep the subview list, the superview link and the
 * layer order in step, with the "will" hooks before the links change and the "did" hooks after.
 */
#include "platform/view/view.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop.h"
#include "platform/view/application.h"
#include "platform/view/controller.h"

namespace velk::ui {

// The names stand in the order of the enum's values and are picked by index without a range check,
// so a new mode needs its name at the same position.
const char* contentModeName(ContentMode m) {
  static const char* names[] = {"scaleToFill", "aspectFit", "aspectFill", "redraw", "center", "top", "bottom",
                                "left",        "right",     "topLeft",    "topRight", "bottomLeft", "bottomRight"};
  return names[static_cast<int>(m)];
}

// ---- the update pass ------------------------------------------------------------

namespace {

struct UpdatePass {
  // Alive while a pass is queued on the run loop. A reset of the loop drops the
  // queued task and with it the token, so the next request queues a new pass.
  std::weak_ptr<int> queued;
  // Weak references, so a view that dies before the pass is skipped and not kept alive by its own
  // request.
  std::vector<std::weak_ptr<View>> layouts, displays;
};

UpdatePass& updatePass() {
  static UpdatePass pass;
  return pass;
}

void queueUpdatePass() {
  auto& pass = updatePass();
  // While the queued task runs, its closure still holds the token, so requests made during the
  // pass post no second task; the rounds of runUpdatePass pick them up.
  if (!pass.queued.expired()) return;
  auto token = std::make_shared<int>(0);
  pass.queued = token;
  RunLoop::main().post([token] { View::runUpdatePass(); });
}

// ---- block animation contexts

struct AnimationContext {
  double duration = 0, delay = 0;
  unsigned options = 0;
  std::shared_ptr<detail::CompletionGroup> group;
  // True turns recording off for this context, even when an enclosing block animates.
  bool suppress = false;
};

std::vector<AnimationContext>& animationStack() {
  static std::vector<AnimationContext> stack;
  return stack;
}

// Opens a context for the length of a C++ scope, and closes it also when the block throws. A copy
// would pop the stack a second time, hence the deleted copy operations.
struct ContextScope {
  explicit ContextScope(AnimationContext c) { animationStack().push_back(std::move(c)); }
  ~ContextScope() { animationStack().pop_back(); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

// Set around a call to resignFirstResponder, so that an override can ask isForcedResign() while
// the call is under way.
bool forcingResign = false;

// The first matching bit wins: ease-in and ease-out together give "easeIn", and no curve bit at
// all gives "easeInEaseOut".
std::string curveName(unsigned options) {
  if (options & AnimationCurveLinear) return "linear";
  if (options & AnimationCurveEaseIn) return "easeIn";
  if (options & AnimationCurveEaseOut) return "easeOut";
  return "easeInEaseOut";
}

// Tells the view first and then everything below it. The subview list is copied because a hook may
// add or remove subviews, which would invalidate the iterators of the live list.
void notifyWillMoveToWindow(View& v, Window* w) {
  v.willMoveToWindow(w);
  for (auto& s : std::vector<std::shared_ptr<View>>(v.subviews())) notifyWillMoveToWindow(*s, w);
}

void notifyDidMoveToWindow(View& v) {
  v.didMoveToWindow();
  for (auto& s : std::vector<std::shared_ptr<View>>(v.subviews())) notifyDidMoveToWindow(*s);
}

}  // namespace

void View::runUpdatePass() {
  auto& pass = updatePass();
  // Layout and drawing may ask for more of either, so the pass repeats until both lists are empty.
  // The limit of 16 rounds ends it when views keep asking; what is listed then waits for a later
  // pass.
  for (int round = 0; round < 16 && (!pass.layouts.empty() || !pass.displays.empty()); ++round) {
    // Taking the list and clearing the queued marks before any layout runs lets a view that asks
    // again during this round enter the fresh list for the next one.
    auto layouts = std::move(pass.layouts);
    pass.layouts.clear();
    for (auto& weak : layouts)
      if (auto v = weak.lock()) v->layoutQueued_ = false;
    // Each tree is laid out once from its root, however many of its views
    // asked (a table of many rows asks once per row).
    std::vector<std::shared_ptr<View>> roots;
    for (auto& weak : layouts)
      if (auto v = weak.lock()) {
        View* top = v.get();
        while (top->superview_) top = top->superview_;
        // Roots are collected as shared pointers before the first layout, so a root dropped by
        // another's layout hooks stays alive until its turn.
        if (std::none_of(roots.begin(), roots.end(), [top](const auto& r) { return r.get() == top; }))
          roots.push_back(top->shared_from_this());
      }
    for (auto& root : roots) root->layoutIfNeeded();
    // Taken only after the layouts, so a redraw they asked for, such as that of a resized view in
    // Redraw mode, is drawn in this same round.
    auto displays = std::move(pass.displays);
    pass.displays.clear();
    for (auto& weak : displays)
      if (auto v = weak.lock()) {
        // Cleared before the draw, so that a view which asks for another draw while drawing is
        // listed again.
        v->displayQueued_ = false;
        // A table of many rows draws the ones in sight; the rest draw when
        // a render or a dump first reads them.
        if (v->needsDisplay_ && v->clippedAway()) v->drawDeferred_ = true;
        else v->displayIfNeeded();
      }
  }
}

// ---- construction -------------------------------------------------------------------

View::View() : View(Rect{}) {}

View::View(const Rect& frame) : View(std::make_shared<Layer>(), frame) {}

// The layer must not be null. Its frame is written directly, without setFrame, so building a view
// inside an animation block records no change for its first frame.
View::View(std::shared_ptr<Layer> layer, const Rect& frame) : layer_(std::move(layer)) {
  layer_->frame = frame;
  layer_->owner_ = this;
}

View::~View() {
  // The layer is shared and may outlive the view, so its back pointer is cleared; the same holds
  // for subviews still owned elsewhere, whose superview pointer is plain.
  layer_->owner_ = nullptr;
  for (auto& s : subviews_) s->superview_ = nullptr;
}

// ---- geometry -------------------------------------------------------------------------

void View::noteAnimatedChange(const std::string& key, AnimValue from, AnimValue to) {
  auto& stack = animationStack();
  // Only the innermost context is asked, so performWithoutAnimation inside an animate block
  // records nothing.
  if (stack.empty() || stack.back().suppress || stack.back().duration <= 0) return;
  const auto& ctx = stack.back();
  // A second change of the same property in the same block only moves the end value.
  if (Animation* existing = layer_->mutableAnimation(key); existing && existing->owner == ctx.group.get()) {
    // The start value stays: alpha going from 1 to 0.5 and then to 0 in one block gives a single
    // animation from 1 to 0.
    existing->to = std::move(to);
    return;
  }
  Animation a = Animation::basic(key, std::move(from), std::move(to), ctx.duration);
  a.kind = Animation::Kind::Property;
  a.beginTime = ctx.delay;
  a.timingFunction = curveName(ctx.options);
  a.autoreverses = (ctx.options & AnimationAutoreverse) != 0;
  if (ctx.options & AnimationRepeat) a.repeatCount = Animation::kForever;
  // The owner is the group's address, which tells changes of this block from those of another
  // block on the same key.
  a.owner = ctx.group.get();
  detail::joinGroup(a, ctx.group);
  layer_->addAnimation(std::move(a), key);
}

void View::setFrame(const Rect& f) {
  Rect old = layer_->frame;
  if (old == f) return;
  // Position means the centre, so a pure resize may record both keys: from (0, 0, 100, 50) to (0,
  // 0, 200, 50) the centre moves from x 50 to x 100 and the bounds grow too.
  if (old.center() != f.center()) noteAnimatedChange("position", old.center(), f.center());
  if (old.size != f.size) noteAnimatedChange("bounds", Rect{layer_->boundsOrigin, old.size}, Rect{layer_->boundsOrigin, f.size});
  layer_->frame = f;
  // Called after the frame is stored, because resizing the subviews reads the new size from it.
  if (old.size != f.size) sizeChanged(old.size);
}

void View::setBounds(const Rect& b) {
  Rect old = bounds();
  if (old == b) return;
  noteAnimatedChange("bounds", old, b);
  Point c = center();
  layer_->boundsOrigin = b.origin;
  // The size changes around a fixed centre: a frame of (0, 0, 100, 100) given bounds of 50 by 50
  // becomes (25, 25, 50, 50).
  layer_->frame = {c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height()};
  // A change of the origin alone scrolls the content: subviews keep their sizes and only a layout
  // is asked for.
  if (old.size != b.size) sizeChanged(old.size);
  else setNeedsLayout();
}

void View::setCenter(Point c) {
  Rect f = frame();
  // Goes through the virtual setFrame, so subclasses that override it see moves of the centre as
  // well.
  setFrame({c.x - f.width() / 2, c.y - f.height() / 2, f.width(), f.height()});
}

void View::setTransform(const Transform& t) {
  if (layer_->transform == t) return;
  noteAnimatedChange("transform", layer_->transform, t);
  layer_->transform = t;
}

// Masks are applied first and the layout is only marked, so layoutSubviews later has the last word
// on the subviews' frames.
void View::sizeChanged(Size oldSize) {
  if (autoresizesSubviews_) resizeSubviews(oldSize);
  setNeedsLayout();
  if (contentMode_ == ContentMode::Redraw) setNeedsDisplay();
}

void View::resizeSubviews(Size oldSize) {
  Size now = size();
  // Copied because setFrame is virtual and an override may change the list during the walk.
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->resizeWithOldSuperviewSize(oldSize, now);
}

namespace {
// Shares a change of the superview's length among the flexible parts of one
// axis (leading margin, length, trailing margin) in proportion to their sizes;
// evenly when the flexible parts are all zero.
void resizeAxis(double& pos, double& len, double oldSuper, double newSuper, bool flexLead, bool flexLen, bool flexTrail) {
  double delta = newSuper - oldSuper;
  int n = int(flexLead) + int(flexLen) + int(flexTrail);
  // With no flexible part the position and length stay, so the whole change falls to the trailing
  // margin.
  if (delta == 0 || n == 0) return;
  double trail = oldSuper - pos - len;
  double parts[3] = {flexLead ? std::max(0.0, pos) : 0, flexLen ? std::max(0.0, len) : 0,
                     flexTrail ? std::max(0.0, trail) : 0};
  bool flex[3] = {flexLead, flexLen, flexTrail};
  double sum = parts[0] + parts[1] + parts[2];
  double share[3] = {0, 0, 0};
  // For position 20 and length 60 in 100, growing to 200 with length and trailing margin flexible,
  // the parts are 0, 60 and 20. The length takes 100 * 60 / 80 = 75 and becomes 135, the position
  // stays 20 and the trailing margin ends at 45.
  for (int i = 0; i < 3; ++i)
    if (flex[i]) share[i] = sum > 0 ? delta * parts[i] / sum : delta / n;
  pos += share[0];
  // The trailing share is not stored; that margin is whatever the new position and length leave
  // over. Shrinking stops at a length of zero.
  len = std::max(0.0, len + share[1]);
}
}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSuper, Size newSuper) {
  unsigned m = autoresizingMask_;
  if (m == AutoresizingNone) return;
  Rect f = frame();
  double x = f.x(), y = f.y(), w = f.width(), h = f.height();
  resizeAxis(x, w, oldSuper.width, newSuper.width, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin);
  resizeAxis(y, h, oldSuper.height, newSuper.height, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin);
  setFrame({x, y, w, h});
}

// ---- tree ---------------------------------------------------------------------------------

std::shared_ptr<View> View::rootView() {
  std::shared_ptr<View> v = shared_from_this();
  while (auto s = v->superview()) v = s;
  return v;
}

std::shared_ptr<Window> View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  auto* w = dynamic_cast<const Window*>(v);
  // The root counts as a window only when its dynamic type says so; a detached tree gives null.
  return w ? std::const_pointer_cast<Window>(std::static_pointer_cast<const Window>(w->shared_from_this())) : nullptr;
}

bool View::isDescendantOf(const View* ancestor) const {
  if (!ancestor) return false;
  const View* v = this;
  while (v) {
    if (v == ancestor) return true;
    v = v->superview_;
  }
  return false;
}

void View::insertAt(const std::shared_ptr<View>& view, std::size_t index) {
  // Refuses null, the view itself and its own ancestors, since inserting an ancestor would close a
  // loop that the upward walks could not leave.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  // Holds the view while it is in neither list, since the erase may drop the last other reference.
  auto keep = view;
  auto oldSuper = view->superview();
  if (oldSuper.get() == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    std::size_t oldIndex = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // The index counts positions before the erase. Moving A to 2 in [A, B, C] lowers it to 1 and
    // gives [B, A, C], so A still lands just before C.
    if (oldIndex < index) --index;
  } else {
    auto oldWindow = view->window();
    auto newWindow = window();
    // The first responder resigns while the view is still in its old window, because
    // resignFirstResponder finds the window by walking up the tree.
    if (oldWindow != newWindow && oldWindow) {
      if (auto fr = oldWindow->firstResponder(); fr && fr->isDescendantOf(view.get())) {
        forcingResign = true;
        fr->resignFirstResponder();
        forcingResign = false;
      }
    }
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) notifyWillMoveToWindow(*view, newWindow.get());
    if (oldSuper) {
      oldSuper->willRemoveSubview(*view);
      auto& subs = oldSuper->subviews_;
      subs.erase(std::remove(subs.begin(), subs.end(), view), subs.end());
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = this;
    // The layer goes directly below that of the next sibling, which keeps the layer order equal to
    // the subview order.
    if (index + 1 < subviews_.size()) layer_->insertSublayerBelow(keep->layer_, subviews_[index + 1]->layer_.get());
    else layer_->addSublayer(keep->layer_);
    if (oldWindow != newWindow) notifyDidMoveToWindow(*view);
    view->didMoveToSuperview();
    didAddSubview(*view);
    setNeedsLayout();
    view->setNeedsLayout();
    view->queuePendingDisplays();
    return;
  }
  // A reorder under the same superview ends here: it moves the view and its layer, calls none of
  // the tree hooks and leaves window and responder alone.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  if (index + 1 < subviews_.size()) layer_->insertSublayerBelow(keep->layer_, subviews_[index + 1]->layer_.get());
  else layer_->addSublayer(keep->layer_);
  setNeedsLayout();
}

void View::addSubview(const std::shared_ptr<View>& view) {
  insertAt(view, view && view->superview().get() == this ? subviews_.size() : subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) { insertAt(view, index); }

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // Without the sibling in the list the view goes to the front; insertSubviewBelow sends it to the
  // back instead.
  if (it == subviews_.end()) return addSubview(view);
  insertAt(view, static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return insertAt(view, 0);
  insertAt(view, static_cast<std::size_t>(it - subviews_.begin()));
}

// A view already in front (or at the back) stays where it is: nothing to lay
// out again (a screen that keeps its bar in front on every layout would
// otherwise ask for another layout pass each time).
void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  // The superview check comes before back(), because it shows that the list is not empty. The
  // index past the end is cut down by insertAt.
  if (view && view->superview().get() == this && subviews_.back() != view) insertAt(view, subviews_.size() + 1);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  if (view && view->superview().get() == this && subviews_.front() != view) insertAt(view, 0);
}

void View::cancelAnimationsInTree() {
  layer_->removeAllAnimations();
  for (auto& s : subviews_) s->cancelAnimationsInTree();
}

void View::removeFromSuperview() {
  auto sup = superview();
  if (!sup) return;
  // The superview's list may hold the last reference, and the hooks below still need the view
  // after the erase.
  auto keep = shared_from_this();
  auto oldWindow = window();
  if (oldWindow) {
    // Resigning has to come before the unlinking, after which window() would no longer find the
    // window.
    if (auto fr = oldWindow->firstResponder(); fr && fr->isDescendantOf(this)) {
      forcingResign = true;
      fr->resignFirstResponder();
      forcingResign = false;
    }
  }
  // Leaving the tree ends this view's running animations: their completions say not finished.
  cancelAnimationsInTree();
  willMoveToSuperview(nullptr);
  if (oldWindow) notifyWillMoveToWindow(*this, nullptr);
  sup->willRemoveSubview(*this);
  auto& subs = sup->subviews_;
  subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
  layer_->removeFromSuperlayer();
  // Cleared before the "did" hooks, so they see the view already detached.
  superview_ = nullptr;
  if (oldWindow) notifyDidMoveToWindow(*this);
  didMoveToSuperview();
  sup->setNeedsLayout();
}

std::shared_ptr<View> View::viewWithTag(int t) {
  // Tags start at 0, so a search for 0 returns this view itself unless it was given another tag.
  if (tag_ == t) return shared_from_this();
  for (auto& s : subviews_)
    if (auto found = s->viewWithTag(t)) return found;
  return nullptr;
}

// ---- look -------------------------------------------------------------------------------

void View::setBackgroundColor(const Color& c) {
  if (layer_->backgroundColor == c) return;
  noteAnimatedChange("backgroundColor", layer_->backgroundColor, c);
  layer_->backgroundColor = c;
}

void View::setAlpha(double a) {
  // Clamped before the comparison, so setting 1.5 on a view with alpha 1 counts as no change and
  // records no animation.
  a = std::clamp(a, 0.0, 1.0);
  if (layer_->opacity == a) return;
  noteAnimatedChange("opacity", layer_->opacity, a);
  layer_->opacity = a;
}

void View::setHidden(bool hidden) { layer_->hidden = hidden; }

std::vector<Image> View::shownImages() const {
  if (layer_->contents) return {layer_->contents};
  return {};
}

// ---- hit testing and touches ---------------------------------------------------------------

bool View::pointInside(Point p) const { return bounds().contains(p); }

std::shared_ptr<View> View::hitTest(Point p) {
  if (layer_->hidden || !userInteraction_ || layer_->opacity < 0.01) return nullptr;
  if (!pointInside(p)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto& s = *it;
    // Turns the point into the subview's own coordinates: at (30, 40), with a subview frame at
    // (10, 20) whose bounds origin is (0, 100), the subview is asked about (20, 120).
    Point local = p - s->frame().origin + s->layer_->boundsOrigin;
    if (auto hit = s->hitTest(local)) return hit;
  }
  return shared_from_this();
}

bool View::touchesBegan(Point) { return hasTapHandlers(); }

void View::touchesEnded(Point, bool inside) {
  if (!inside) return;
  // Handlers run from a copy, with the view held, because one of them may clear the handlers or
  // remove the view from its superview.
  auto handlers = tapHandlers_;
  auto keep = shared_from_this();
  for (auto& h : handlers) h(*this);
}

// ---- coordinates ---------------------------------------------------------------------------

Point View::convertPoint(Point p, const View* to) const {
  // Up to the root...
  const View* v = this;
  while (v->superview_) {
    // Each step up takes off the scroll offset and adds the frame's origin. Layer transforms take
    // no part in this.
    p = p - v->layer_->boundsOrigin + v->frame().origin;
    v = v->superview_;
  }
  if (!to) return p;
  return to->convertPointFrom(p, nullptr);
}

Point View::convertPointFrom(Point p, const View* from) const {
  if (from) p = from->convertPoint(p, nullptr);
  // ...and down from the root to this view.
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_) chain.push_back(v);
  // Starts one step below the root, since the point is already in the root's coordinates, and
  // undoes convertPoint's steps from the top down.
  for (auto it = chain.rbegin() + 1; it < chain.rend(); ++it) p = p - (*it)->frame().origin + (*it)->layer_->boundsOrigin;
  return p;
}

Rect View::convertRect(const Rect& r, const View* to) const { return {convertPoint(r.origin, to), r.size}; }

bool View::isOnScreen() const {
  if (!window()) return false;
  for (const View* v = this; v; v = v->superview_)
    if (v->layer_->hidden || v->layer_->opacity < 0.01) return false;
  return true;
}

// ---- responders ---------------------------------------------------------------------------

bool View::isFirstResponder() const {
  auto w = window();
  return w && w->firstResponder().get() == this;
}

bool View::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto w = window();
  if (!w) return false;
  auto current = w->firstResponder();
  if (current.get() == this) return true;
  // The current responder has to give way first; if it refuses, nothing changes and this view does
  // not take over.
  if (current && !current->resignFirstResponder()) return false;
  w->setFirstResponder(shared_from_this());
  return true;
}

bool View::resignFirstResponder() {
  auto w = window();
  if (w && w->firstResponder().get() == this) w->setFirstResponder(nullptr);
  // The base also answers true when the view was not the first responder, so refusing is left to
  // overrides.
  return true;
}

bool View::endEditing(bool force) {
  auto w = window();
  if (!w) return false;
  auto fr = w->firstResponder();
  if (!fr || !fr->isDescendantOf(this)) return false;
  // The earlier value is put back afterwards, so a nested call made while a view resigns does not
  // change the flag for the outer one.
  bool saved = forcingResign;
  forcingResign = force;
  bool ok = fr->resignFirstResponder();
  forcingResign = saved;
  return ok;
}

bool isForcedResign() { return forcingResign; }

// ---- layout and drawing ----------------------------------------------------------------------

void View::setNeedsLayout() {
  needsLayout_ = true;
  // The ancestors learn that something below them waits: a pass goes down
  // only the branches where a view asked.
  for (View* up = superview_; up && !up->layoutBelow_; up = up->superview_) up->layoutBelow_ = true;
  if (!layoutQueued_) {
    auto weak = weak_from_this();
    // A view still in its constructor has no shared owner and cannot be listed; insertAt asks
    // again once it joins a superview.
    if (!weak.expired()) {
      layoutQueued_ = true;
      updatePass().layouts.push_back(std::move(weak));
    }
  }
  queueUpdatePass();
}

void View::layoutIfNeeded() {
  if (!needsLayout_ && !layoutBelow_) return;
  auto keep = shared_from_this();
  if (needsLayout_) {
    // Cleared before the hooks, so a request made during layoutSubviews marks the view again
    // instead of being lost.
    needsLayout_ = false;
    auto vc = controller_.lock();
    if (vc) vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
  }
  // Read after this view's own layout, so subviews it has just added or marked are laid out in the
  // same call.
  if (!layoutBelow_) return;
  // Cleared before the walk, so a request from below during it leaves a new mark.
  layoutBelow_ = false;
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->layoutIfNeeded();
}

void View::sizeToFit() {
  Size s = sizeThatFits(size());
  setFrame({frame().origin, s});
}

void View::queuePendingDisplays() {
  // Views built inside a constructor asked to be drawn before they could be named.
  if (needsDisplay_) setNeedsDisplay();
  for (auto& s : subviews_) s->queuePendingDisplays();
}

void View::setNeedsDisplay() {
  needsDisplay_ = true;
  if (!displayQueued_) {
    auto weak = weak_from_this();
    if (!weak.expired()) {
      displayQueued_ = true;
      updatePass().displays.push_back(std::move(weak));
    }
  }
  queueUpdatePass();
}

const DisplayList& View::displayList() const {
  // Draws late only for a view the pass skipped; one that is merely waiting for the next pass
  // still returns its previous recording.
  if (drawDeferred_ && needsDisplay_) const_cast<View*>(this)->displayIfNeeded();
  return displayList_;
}

bool View::clippedAway() const {
  Rect r = layer_->frame;
  for (const View* v = this; v->superview_; v = v->superview_) {
    if (!v->layer_->transform.isIdentity()) return false;
    const View& s = *v->superview_;
    const Rect b = s.bounds();
    // The rectangle and these bounds share one coordinate space. A row at y 500 in a clipping
    // table 400 high is away at offset 0, but at offset 200 the bounds reach from 200 to 600 and
    // it shows.
    if (s.layer_->masksToBounds && !b.intersects(r)) return true;
    r.origin = r.origin + (s.layer_->frame.origin - b.origin);  // into the superview's own superview
  }
  return false;
}

void View::displayIfNeeded() {
  drawDeferred_ = false;
  if (!needsDisplay_) return;
  // Cleared before draw(), so a request made while drawing stays marked for another draw.
  needsDisplay_ = false;
  auto keep = shared_from_this();
  DrawContext ctx;
  draw(ctx, bounds());
  displayList_ = ctx.take();
  ++drawCount_;
}

// ---- block animations ------------------------------------------------------------------------

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion,
                   double delay, unsigned options) {
  auto group = std::make_shared<detail::CompletionGroup>();
  group->completion = std::move(completion);
  if (duration <= 0) {
    {
      // The suppressing context sits on top of any outer block, so with no duration the changes
      // are not recorded there either.
      ContextScope scope({0, 0, options, group, true});
      if (animations) animations();
    }
    if (delay > 0 && group->completion) {
      auto c = std::move(group->completion);
      // A moved-from std::function is in an unspecified state, so it is emptied by hand before the
      // group is sealed; the timer alone now holds the completion.
      group->completion = nullptr;
      RunLoop::main().postAfter(delay, [c = std::move(c)] { c(true); });
    }
    group->seal();
    return;
  }
  {
    ContextScope scope({duration, delay, options, group, false});
    if (animations) animations();
  }
  if (group->pending == 0 && delay > 0 && group->completion) {
    // Nothing changed: the completion still waits for the delay and the duration.
    auto c = std::move(group->completion);
    group->completion = nullptr;
    // With a delay of 0.5 and a duration of 0.3 the completion runs after 0.8, in step with a
    // block that did change something.
    RunLoop::main().postAfter(delay + duration, [c = std::move(c)] { c(true); });
  }
  // Sealed last, once the block has returned and the changes it recorded have joined the group.
  group->seal();
}

void View::transition(const std::shared_ptr<View>& view, double duration, unsigned options,
                      const std::function<void()>& animations, std::function<void(bool)> completion) {
  auto group = std::make_shared<detail::CompletionGroup>();
  group->completion = std::move(completion);
  {
    // Property changes in the block take effect without animations of their own; the one
    // transition added below stands for them.
    ContextScope scope({0, 0, options, group, true});
    if (animations) animations();
  }
  // Without a view or a positive duration no animation is recorded, and the group is sealed with
  // no transition in it.
  if (view && duration > 0) {
    // The tests run in order, so with several transition bits set the first one listed here
    // decides.
    std::string type = (options & TransitionCrossDissolve)    ? "crossDissolve"
                       : (options & TransitionFlipFromLeft)   ? "flipFromLeft"
                       : (options & TransitionFlipFromRight)  ? "flipFromRight"
                       : (options & TransitionCurlUp)         ? "curlUp"
                       : (options & TransitionCurlDown)       ? "curlDown"
                                                              : "none";
    Animation a = Animation::transition(type, duration);
    a.timingFunction = curveName(options);
    a.owner = group.get();
    detail::joinGroup(a, group);
    view->layer_->addAnimation(std::move(a), "transition");
  }
  group->seal();
}

void View::performWithoutAnimation(const std::function<void()>& body) {
  // The null group is never reached, because noteAnimatedChange returns on suppress before it
  // reads the group.
  ContextScope scope({0, 0, 0, nullptr, true});
  if (body) body();
}

bool View::inAnimationBlock() {
  auto& stack = animationStack();
  // Matches the test in noteAnimatedChange, so it answers true exactly when a property change
  // would be recorded.
  return !stack.empty() && !stack.back().suppress && stack.back().duration > 0;
}

}  // namespace velk::ui
