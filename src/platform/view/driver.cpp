/*
 * Plays the user's part for an application: it finds views, sends them touches, text and
 * scrolling, and moves the run loop's clock. Touches by position go through hitAt, which picks the
 * window and view under a screen point, and then climb the superviews until one accepts. Text goes
 * to the first responder. Most actions end in settle, which drains the run loop and then updates
 * the views, so that the next call meets a current tree. The state kept between calls includes the
 * drag in progress and the windows openScreen had to make.
 */
#include "platform/view/driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/runloop.h"
#include "platform/view/touches.h"
#include "platform/view/web_view.h"

namespace velk::ui {

namespace {
// Adds a view before its subviews and goes through subviews in order. findFirst and findTop depend
// on this order when they take the front or the back of the list.
void collect(const std::shared_ptr<View>& v, const ViewQuery& q, std::vector<std::shared_ptr<View>>& out) {
  if (q.matches(*v)) out.push_back(v);
  for (auto& s : v->subviews()) collect(s, q, out);
}

void collectAll(const std::shared_ptr<View>& v, std::vector<std::shared_ptr<View>>& out) {
  out.push_back(v);
  for (auto& s : v->subviews()) collectAll(s, out);
}

std::string firstText(const View& v) {
  // Views off screen give no text, so hidden content inside a target isn't reported as seen.
  if (!v.isOnScreen()) return {};
  for (const auto& t : v.shownTexts())
    if (!t.empty()) return t;
  return {};
}

std::string firstImage(const View& v) {
  if (!v.isOnScreen()) return {};
  for (const auto& i : v.shownImages())
    if (!i.name().empty()) return i.name();
  return {};
}

// What a person sees at a target whose visible part (in its window) is
// `area`: see Driver::Target. `all` is the window's views in drawing order.
std::string seenWithin(const std::shared_ptr<View>& target, const Rect& area,
                       const std::vector<std::shared_ptr<View>>& all, std::string (*what)(const View&)) {
  std::vector<std::shared_ptr<View>> inside;
  collectAll(target, inside);
  // The target's own subtree has priority; what lies beneath is looked at only if it shows
  // nothing.
  for (auto& v : inside)
    if (auto found = what(*v); !found.empty()) return found;
  // Drawn under the target: the views before it in drawing order, but not
  // those it lies in.
  std::string top;
  for (auto& v : all) {
    // Later views in the list are drawn over the target or belong to it, so the search for a
    // backdrop ends here.
    if (v == target) break;
    if (target->isDescendantOf(v.get()) || !area.contains(v->frameInWindow().center())) continue;
    // No early exit: a later view is drawn over an earlier one, so the last find is what shows.
    if (auto found = what(*v); !found.empty()) top = found;
  }
  return top;
}
}  // namespace

// Criteria left unset are passed over and those that are set must all hold, so an empty query
// without onScreenOnly matches any view. Text and asset match when one of the view's shown entries
// is exactly equal.
bool ViewQuery::matches(const View& v) const {
  if (onScreenOnly && !v.isOnScreen()) return false;
  if (type && v.className() != *type) return false;
  if (tag && v.tag() != *tag) return false;
  if (accessibilityId && v.accessibilityIdentifier() != *accessibilityId) return false;
  if (text) {
    auto texts = v.shownTexts();
    if (std::find(texts.begin(), texts.end(), *text) == texts.end()) return false;
  }
  if (asset) {
    auto images = v.shownImages();
    if (std::none_of(images.begin(), images.end(), [&](const Image& i) { return i.name() == *asset; })) return false;
  }
  return true;
}

// ---- touches ----------------------------------------------------------------------------

bool Driver::deliverTap(const std::shared_ptr<Window>& w, Point inWindow) {
  auto hit = w->hitTest(inWindow);
  if (!hit) return false;
  // The touch is offered to the hit view first and then to its superviews, each time in that
  // view's own coordinates. The first to accept it also gets the lift. True therefore means that a
  // view took the touch, not that the tap had an effect.
  for (std::shared_ptr<View> v = hit; v; v = v->superview()) {
    Point local = v->convertPointFrom(inWindow, nullptr);
    if (!v->touchesBegan(local)) continue;
    // The finger lifts where it came down; the view may have moved meanwhile.
    Point up = v->convertPointFrom(inWindow, nullptr);
    v->touchesEnded(up, v->pointInside(up));
    settle();
    return true;
  }
  return false;
}

std::pair<std::shared_ptr<Window>, std::shared_ptr<View>> Driver::hitAt(Point p) const {
  for (auto& w : app_.visibleWindowsTopFirst()) {
    // The point comes in screen coordinates and hit testing wants the window's: with a window at
    // (0, 20), the point (10, 50) becomes (10, 30).
    Point inWindow = p - w->frame().origin;
    if (!w->pointInside(inWindow)) continue;
    // A window that contains the point but has no view to hit there lets the search go on to the
    // window below.
    if (auto hit = w->hitTest(inWindow)) return {w, hit};
  }
  return {};
}

bool Driver::tapAt(Point p) {
  if (drag_) endDrag();  // a finger still down from a drag lifts first
  settle();  // taps land on the laid-out tree
  touches::note();
  auto [w, hit] = hitAt(p);
  return w && deliverTap(w, p - w->frame().origin);
}

bool Driver::tap(const std::shared_ptr<View>& view) {
  settle();
  if (!view || !view->isOnScreen()) return false;
  auto w = view->window();
  // The part left visible by the window and by every clipping ancestor.
  Rect visible = view->frameInWindow().intersection(w->bounds());
  for (auto a = view->superview(); a && !visible.isEmpty(); a = a->superview())
    if (a->clipsToBounds()) visible = visible.intersection(a->frameInWindow());
  if (visible.isEmpty()) return false;
  // The tap goes by position, so a view lying over this one gets it instead, and the result then
  // tells about that view.
  return tapAt(visible.center() + w->frame().origin);
}

// Calls the control directly, without hit testing, so it works even when another view covers the
// control. The lift is reported as outside, 100 points past the bottom right corner.
bool Driver::pressAndSlideOff(const std::shared_ptr<Control>& c) {
  if (!c || !c->isOnScreen()) return false;
  touches::note();
  Point inside = c->bounds().center();
  Point outside = {c->bounds().maxX() + 100, c->bounds().maxY() + 100};
  if (!c->touchesBegan(inside)) return false;
  c->touchesMoved(outside, false);
  c->touchesEnded(outside, false);
  settle();
  return true;
}

bool Driver::cancelTouch(const std::shared_ptr<Control>& c) {
  if (!c || !c->isOnScreen()) return false;
  touches::note();
  if (!c->touchesBegan(c->bounds().center())) return false;
  // The touch ends by cancelling, so touchesEnded is never called for it here.
  c->touchesCancelled();
  settle();
  return true;
}

bool Driver::pressButton(const std::string& title) {
  for (auto& w : app_.visibleWindowsTopFirst()) {
    ViewQuery q = ViewQuery::withText(title);
    q.onScreenOnly = true;
    std::shared_ptr<View> found;
    // No break here: the last matching control in tree order wins. A lower window is searched only
    // if this one has no such control.
    for (auto& v : findAll(q, w))
      if (std::dynamic_pointer_cast<Control>(v)) found = v;
    if (!found) continue;
    // A segmented control is pressed on the segment that shows the title.
    if (auto seg = std::dynamic_pointer_cast<SegmentedControl>(found))
      for (int i = 0; i < seg->numberOfSegments(); ++i)
        if (seg->titleForSegment(i) == title)
          return tapAt(seg->convertPoint(seg->segmentFrame(i).center(), nullptr) + w->frame().origin);
    return tap(found);
  }
  return false;
}

bool Driver::tapBackdrop(const std::shared_ptr<View>& content) {
  touches::note();
  auto windows = app_.visibleWindowsTopFirst();
  if (windows.empty()) return false;
  auto& w = windows.front();
  Rect b = w->bounds();
  // Content that is null or lives in another window leaves nothing to avoid, and the first corner
  // is used.
  Rect avoid = content && content->window() == w ? content->frameInWindow() : Rect{};
  // The four corners are tried 2 points in from the edges, top ones first. If the content covers
  // them all, nothing is tapped.
  for (Point p : {Point{b.minX() + 2, b.minY() + 2}, Point{b.maxX() - 2, b.minY() + 2}, Point{b.minX() + 2, b.maxY() - 2},
                  Point{b.maxX() - 2, b.maxY() - 2}})
    if (!avoid.contains(p)) return deliverTap(w, p);
  return false;
}

// ---- text ----------------------------------------------------------------------------------

std::shared_ptr<View> Driver::firstResponder() const {
  // The key window's responder comes first; the other visible windows are asked from the top down
  // only when it has none.
  if (auto key = app_.keyWindow())
    if (auto fr = key->firstResponder()) return fr;
  for (auto& w : app_.visibleWindowsTopFirst())
    if (auto fr = w->firstResponder()) return fr;
  return nullptr;
}

bool Driver::focus(const std::shared_ptr<View>& view) {
  bool ok = view && view->becomeFirstResponder();
  settle();
  return ok;
}

bool Driver::resign() {
  auto fr = firstResponder();
  bool ok = fr && fr->resignFirstResponder();
  settle();
  return ok;
}

namespace {
// Callers pass a generic lambda, since fn is called with either a TextField or a TextView. With no
// responder, or one of another kind, fn isn't run and the answer is false.
template <typename Fn>
bool onEditor(const std::shared_ptr<View>& fr, Fn fn) {
  if (auto f = std::dynamic_pointer_cast<TextField>(fr)) return fn(*f);
  if (auto t = std::dynamic_pointer_cast<TextView>(fr)) return fn(*t);
  return false;
}

std::string utf8Of(char32_t cp) {
  std::u16string u;
  if (cp >= 0x10000) {
    // Code points above 0xFFFF need two UTF-16 units. For 0x1F600 the rest after subtracting
    // 0x10000 is 0xF600; its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    u.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    u.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    u.push_back(static_cast<char16_t>(cp));
  }
  return utf16::toUtf8(u);
}
}  // namespace

int Driver::type(const std::string& text) {
  int accepted = 0;
  for (char32_t cp : utf16::codePoints(text)) {
    std::string ch = utf8Of(cp);
    // The responder is looked up again for each character, because handling one may move the
    // focus. Characters that are refused are left out of the count, and typing goes on after them.
    if (onEditor(firstResponder(), [&](auto& e) { return e.insertText(ch); })) ++accepted;
  }
  settle();
  return accepted;
}

bool Driver::paste(const std::string& text) {
  // The whole text goes in as one insertion, so the editor accepts or refuses it as a unit, unlike
  // in type.
  bool ok = onEditor(firstResponder(), [&](auto& e) { return e.insertText(text); });
  settle();
  return ok;
}

bool Driver::replace(TextRange range, const std::string& text) {
  bool ok = onEditor(firstResponder(), [&](auto& e) { return e.replaceRange(range, text); });
  settle();
  return ok;
}

bool Driver::deleteBackward() {
  bool ok = onEditor(firstResponder(), [](auto& e) { return e.deleteBackward(); });
  settle();
  return ok;
}

bool Driver::pressReturn() {
  bool ok = onEditor(firstResponder(), [](auto& e) { return e.pressReturn(); });
  settle();
  return ok;
}

// ---- tables, scrolling, navigation --------------------------------------------------------------

bool Driver::selectRow(const std::shared_ptr<TableView>& table, int section, int row) {
  if (!table) return false;
  // Rows can be asked for only once the data is there, so a table that was never loaded is loaded
  // first.
  if (!table->hasLoadedData()) table->reloadData();
  if (!table->cellForRow({section, row}) || !table->allowsSelection) return false;
  touches::note();
  table->selectRowByUser({section, row});
  settle();
  return true;
}

bool Driver::scrollTo(const std::shared_ptr<ScrollView>& sv, Point offset, bool decelerate) {
  bool ok = sv && sv->dragTo(offset, decelerate);
  settle();
  return ok;
}

Driver::ScrollOutcome Driver::scrollAt(Point p, Point delta) {
  settle();
  touches::note();
  ScrollOutcome out;
  auto [w, hit] = hitAt(p);
  for (std::shared_ptr<View> v = hit; v; v = v->superview()) {
    auto sv = std::dynamic_pointer_cast<ScrollView>(v);
    if (!sv || !sv->isScrollEnabled()) continue;
    // Remembers the innermost scroll view, so that the outcome names one even when nothing can
    // move.
    if (!out.view) out.view = sv;
    Point from = sv->contentOffset(), lo = sv->minReachOffset(), hi = sv->maxReachOffset();
    auto along = [&](double at, double d, double page, double min, double max) {
      // An axis without movement or range keeps its offset exactly, so it can't make `to` differ
      // from `from`. It also keeps std::clamp from getting a minimum above its maximum.
      if (d == 0 || max <= min) return at;
      double to = at + d;
      if (sv->isPagingEnabled() && page > 0) {
        double current = std::round(at / page);
        // A drag turns one page at most, and only from a quarter page on. With pages of 320 at
        // offset 320, a delta of 100 gives page 2, offset 640, while 50 is under 80 and stays at
        // 320.
        to = (std::abs(d) >= page / 4 ? current + (d > 0 ? 1 : -1) : current) * page;
      }
      return std::clamp(to, min, max);
    };
    Point to{along(from.x, delta.x, sv->size().width, lo.x, hi.x), along(from.y, delta.y, sv->size().height, lo.y, hi.y)};
    if (to == from) continue;  // at its end that way: the drag goes on to an outer one
    out.view = sv;
    sv->dragTo(to, sv->isPagingEnabled());
    // Compares the offset really reached, since the scroll view may not have gone to `to`.
    out.moved = sv->contentOffset() != from;
    settle();
    return out;
  }
  return out;
}

void Driver::beginDrag(Point p) {
  // One finger at a time: an unfinished drag is ended before a new one begins.
  if (drag_) endDrag();
  settle();
  drag_ = DragState{p, nullptr, nullptr, {}};
}

Driver::ScrollOutcome Driver::dragBy(Point delta) {
  ScrollOutcome out;
  if (!drag_) return out;
  // The scroll view is chosen at the first real movement and then kept for the rest of the drag,
  // even if the finger later changes direction.
  if (!drag_->view && (delta.x != 0 || delta.y != 0)) {
    // The way the finger goes more decides what it drags.
    const bool across = std::abs(delta.x) > std::abs(delta.y);
    const double d = across ? delta.x : delta.y;
    std::shared_ptr<ScrollView> bouncing;
    // Hit testing uses the point where the finger went down; the movement isn't added to it.
    auto [w, hit] = hitAt(drag_->at);
    for (std::shared_ptr<View> v = hit; v; v = v->superview()) {
      auto sv = std::dynamic_pointer_cast<ScrollView>(v);
      if (!sv || !sv->isScrollEnabled()) continue;
      if (!drag_->innermost) drag_->innermost = sv;
      const double at = across ? sv->contentOffset().x : sv->contentOffset().y;
      const double lo = across ? sv->minReachOffset().x : sv->minReachOffset().y;
      const double hi = across ? sv->maxReachOffset().x : sv->maxReachOffset().y;
      // Takes the innermost scroll view with room in the finger's direction. At offset 0 in a
      // range of 0 to 500, a delta of 30 passes but -30 doesn't, and an outer view is tried.
      if (d > 0 ? at < hi : at > lo) {
        drag_->view = sv;
        break;
      }
      // If no view has room, the innermost one that bounces along this axis is dragged past its
      // end instead.
      if (!bouncing && (across ? sv->bouncesHorizontally() : sv->bouncesVertically())) bouncing = sv;
    }
    if (!drag_->view) drag_->view = bouncing;
    if (drag_->view) {
      drag_->startOffset = drag_->view->contentOffset();
      // A view that refuses the drag is let go, so the next movement chooses again.
      if (!drag_->view->beginDragging()) drag_->view.reset();
    }
  }
  out.view = drag_->view ? drag_->view : drag_->innermost;
  if (drag_->view) {
    const Point before = drag_->view->contentOffset();
    drag_->view->dragBy(delta);
    out.moved = drag_->view->contentOffset() != before;
  }
  settle();
  return out;
}

Driver::ScrollOutcome Driver::endDrag() {
  ScrollOutcome out;
  if (!drag_) return out;
  DragState drag = std::move(*drag_);
  // The state is cleared before endDragging runs, so a call back into the driver from there
  // doesn't end the same drag twice.
  drag_.reset();
  out.view = drag.view ? drag.view : drag.innermost;
  if (drag.view) {
    drag.view->endDragging();
    // Measured against the offset at the start, so a drag that returns to where it began counts as
    // not moved.
    out.moved = drag.view->contentOffset() != drag.startOffset;
  }
  settle();
  return out;
}

Driver::ScrollOutcome Driver::dragAt(Point p, Point delta) {
  beginDrag(p);
  dragBy(delta);
  return endDrag();
}

std::vector<Driver::Target> Driver::tapTargets() const {
  std::vector<Target> out;
  auto takesTaps = [](const View& v) {
    // For a control, being enabled decides alone; tap handlers on a disabled one don't make it a
    // target.
    if (auto c = dynamic_cast<const Control*>(&v)) return c->isEnabled();
    if (v.hasTapHandlers() || dynamic_cast<const TextView*>(&v) || dynamic_cast<const WebView*>(&v)) return true;
    if (dynamic_cast<const TableViewCell*>(&v))
      for (auto a = v.superview(); a; a = a->superview())
        if (auto table = std::dynamic_pointer_cast<TableView>(a)) return table->allowsSelection;
    return false;
  };
  for (auto& w : app_.visibleWindowsTopFirst()) {
    std::vector<std::shared_ptr<View>> all;
    collectAll(w, all);
    for (auto& v : all) {
      if (v == w || !v->isOnScreen() || !takesTaps(*v)) continue;
      // The part left visible by the window and by every clipping ancestor.
      Rect visible = v->frameInWindow().intersection(w->bounds());
      for (auto a = v->superview(); a && !visible.isEmpty(); a = a->superview())
        if (a->clipsToBounds()) visible = visible.intersection(a->frameInWindow());
      if (visible.isEmpty()) continue;
      Point at = visible.center() + w->frame().origin;
      auto [hitWindow, hit] = hitAt(at);
      // A test hit at the same point must reach this view or something inside it, which drops
      // views that are covered there.
      if (hitWindow != w || !hit || (hit != v && !hit->isDescendantOf(v.get()))) continue;
      std::string screen;
      // The screen is named after the nearest view controller, starting at the view itself and
      // going up.
      for (std::shared_ptr<View> a = v; a && screen.empty(); a = a->superview())
        if (auto vc = a->viewController()) screen = vc->className();
      out.push_back({v, at, screen, seenWithin(v, visible, all, firstText), seenWithin(v, visible, all, firstImage)});
    }
  }
  return out;
}

std::shared_ptr<NavigationController> Driver::visibleNavigationController() const {
  auto key = app_.keyWindow();
  if (!key || !key->rootViewController()) return nullptr;
  std::shared_ptr<ViewController> vc = key->rootViewController();
  // Goes to the last controller in the chain of presented ones, as that is the one in front. The
  // check inside stops at a controller that names itself.
  while (auto p = vc->presentedViewController()) {
    if (p == vc) break;
    vc = p;
  }
  // The deepest navigation controller along the visible containment path.
  std::shared_ptr<NavigationController> found;
  // The limit of 64 steps ends the walk even if the containment were to loop.
  for (int guard = 0; vc && guard < 64; ++guard) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
      // Overwritten at each level, so an inner navigation controller replaces the one around it.
      found = nav;
      vc = nav->topViewController();
      continue;
    }
    std::shared_ptr<ViewController> next;
    for (auto& c : vc->childViewControllers())
      if (c->isVisible()) next = c;
    vc = next;
  }
  return found;
}

std::shared_ptr<ViewController> Driver::topViewController() const {
  auto key = app_.keyWindow();
  return key ? key->shownViewController() : nullptr;
}

std::shared_ptr<ViewController> Driver::openScreen(const std::string& className) {
  auto& factory = ScreenFactory::shared();
  auto screen = makeScreen(className);
  if (!screen) return nullptr;
  // Pending transitions are finished first, so that the top controller read next is the one the
  // new screen will really stand on. An unknown class name has already returned by now and changed
  // nothing.
  ViewController::finishTransitions();
  auto top = topViewController();
  // A registered opener has the first say; then come a push, a presentation and, with nothing
  // shown at all, a new window.
  if (const auto* opener = factory.opener(className)) {
    (*opener)(screen, top.get());
  } else if (auto nav = visibleNavigationController()) {
    nav->pushViewController(screen, false);
  } else if (top) {
    top->presentViewController(screen, false);
  } else {
    auto window = std::make_shared<Window>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // The driver keeps a reference, so the window outlives this call.
    windows_.push_back(window);
  }
  ViewController::finishTransitions();
  settle();
  return screen;
}

bool Driver::swipeBack() {
  auto nav = visibleNavigationController();
  // The root screen can't be popped, so at least two controllers are needed.
  if (!nav || !nav->interactivePopGestureEnabled() || nav->viewControllers().size() < 2) return false;
  touches::note();
  nav->popViewController(true);
  settle();
  return true;
}

// ---- application and clock --------------------------------------------------------------------

void Driver::enterBackground(double seconds) {
  app_.enterBackground();
  settle();
  // The application is settled in the background before any time passes; zero or less moves no
  // time.
  if (seconds > 0) advance(seconds);
}

void Driver::enterForeground() {
  app_.enterForeground();
  settle();
}

void Driver::advance(double seconds) {
  RunLoop::main().advance(seconds, follower_);
  settle();
}

bool Driver::advanceSettled(double seconds, const std::function<bool()>& until) {
  RunLoop::Settled how;
  how.follow = follower_;
  how.peersQuiet = peersQuiet_;
  // The condition is checked only after an update pass, so it sees current views. Without a
  // condition, `until` stays unset in the options.
  if (until) how.until = [&] {
    View::runUpdatePass();
    return until();
  };
  bool held = RunLoop::main().advanceSettled(seconds, how);
  settle();
  return held;
}

void Driver::passRealTime(double seconds) {
  RunLoop::main().passRealTime(seconds, follower_);
  settle();
}

void Driver::nudge(double seconds) {
  RunLoop::Settled how;
  how.follow = follower_;
  // Differs from advanceSettled here: it doesn't wait for quiet, and it takes no condition.
  how.waitForQuiet = false;
  RunLoop::main().advanceSettled(seconds, how);
  settle();
}

bool Driver::settleQuiet(double realSeconds) {
  // The limit is real time on the steady clock, so changes to the system clock don't affect it.
  // The cast is needed because fractional seconds don't convert to clock ticks by themselves.
  auto until = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(realSeconds));
  bool quiet = RunLoop::main().waitUntilQuiet(until, peersQuiet_);
  View::runUpdatePass();
  return quiet;
}

void Driver::settle() {
  // The order matters: drained work may change views, and the update pass then takes those changes
  // in.
  RunLoop::main().drain();
  View::runUpdatePass();
}

// ---- finding -----------------------------------------------------------------------------------

std::vector<std::shared_ptr<View>> Driver::roots() const {
  std::vector<std::shared_ptr<View>> out;
  // Takes the application's full window list rather than the visible ones, so searches without a
  // root rely on onScreenOnly to leave out what isn't shown.
  for (auto& w : app_.windows()) out.push_back(w);
  return out;
}


std::vector<std::shared_ptr<View>> Driver::findAll(const ViewQuery& q, const std::shared_ptr<View>& root) const {
  std::vector<std::shared_ptr<View>> out;
  if (root) collect(root, q, out);
  else
    for (auto& r : roots()) collect(r, q, out);
  return out;
}

std::shared_ptr<View> Driver::findFirst(const ViewQuery& q, const std::shared_ptr<View>& root) const {
  auto all = findAll(q, root);
  return all.empty() ? nullptr : all.front();
}

std::shared_ptr<View> Driver::findTop(const ViewQuery& q, const std::shared_ptr<View>& root) const {
  auto all = findAll(q, root);
  // The last match in tree order: of two overlapping siblings, the one drawn later.
  return all.empty() ? nullptr : all.back();
}

}  // namespace velk::ui
