// The view tree of the headless view layer.
//
// Views are held by std::shared_ptr; a view owns its subviews and knows its
// superview weakly. Later siblings lie on top of earlier ones. Every view is
// backed by a layer that carries its frame and look; the layers of subviews are
// sublayers of their superview's layer, so walking the layer tree gives the
// drawing order.
//
// Layout and drawing run in one update pass per turn of the main run loop:
// setNeedsLayout and setNeedsDisplay only mark the view and make sure the pass
// is queued; layoutIfNeeded lays out at once.
//
// Everything here runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/geometry.h"
#include "platform/view/graphics.h"
#include "platform/view/layer.h"

namespace velk::ui {

class Window;
class ViewController;

// How a view follows its superview's size changes.
enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  FlexibleLeftMargin = 1 << 0,
  FlexibleWidth = 1 << 1,
  FlexibleRightMargin = 1 << 2,
  FlexibleTopMargin = 1 << 3,
  FlexibleHeight = 1 << 4,
  FlexibleBottomMargin = 1 << 5,
  FlexibleSize = FlexibleWidth | FlexibleHeight,
  FlexibleMargins = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
};

enum class ContentMode {
  ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
  TopLeft, TopRight, BottomLeft, BottomRight
};
const char* contentModeName(ContentMode m);

// Options of block animations.
enum AnimationOptions : unsigned {
  AnimationCurveEaseInOut = 0,
  AnimationCurveEaseIn = 1 << 0,
  AnimationCurveEaseOut = 1 << 1,
  AnimationCurveLinear = 1 << 2,
  AnimationRepeat = 1 << 3,
  AnimationAutoreverse = 1 << 4,
  AnimationAllowUserInteraction = 1 << 5,
  AnimationBeginFromCurrentState = 1 << 6,
  TransitionCrossDissolve = 1 << 8,
  TransitionFlipFromLeft = 1 << 9,
  TransitionFlipFromRight = 1 << 10,
  TransitionCurlUp = 1 << 11,
  TransitionCurlDown = 1 << 12,
};

class View : public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The class name this view answers (dumps and class-name tables use it).
  virtual std::string className() const { return "View"; }

  // ---- geometry
  Rect frame() const { return layer_->frame; }
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return layer_->frame.center(); }
  void setCenter(Point c);
  Size size() const { return layer_->frame.size; }
  const Transform& transform() const { return layer_->transform; }
  void setTransform(const Transform& t);
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

  // ---- tree
  std::shared_ptr<View> superview() const {
    return superview_ ? std::static_pointer_cast<View>(superview_->weak_from_this().lock()) : nullptr;
  }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  bool isDescendantOf(const View* ancestor) const;
  // The window this view is in, or null.
  std::shared_ptr<Window> window() const;
  // The view at the top of this view's tree (the window when it is in one).
  std::shared_ptr<View> rootView();

  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  // Depth-first search in which each view is tested before its own subviews,
  // starting with this view itself.
  std::shared_ptr<View> viewWithTag(int tag);

  // Tree hooks for subclasses.
  virtual void willMoveToSuperview(View* newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View& subview) {}
  virtual void willRemoveSubview(View& subview) {}

  // ---- look (kept in the layer)
  Layer& layer() { return *layer_; }
  const Layer& layer() const { return *layer_; }
  const std::shared_ptr<Layer>& layerPtr() const { return layer_; }
  template <typename L>
  L* layerAs() { return dynamic_cast<L*>(layer_.get()); }

  Color backgroundColor() const { return layer_->backgroundColor; }
  virtual void setBackgroundColor(const Color& c);
  double alpha() const { return layer_->opacity; }
  void setAlpha(double a);
  bool isHidden() const { return layer_->hidden; }
  virtual void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  bool clipsToBounds() const { return layer_->masksToBounds; }
  void setClipsToBounds(bool c) { layer_->masksToBounds = c; }
  const Color& tintColor() const { return tintColor_; }
  void setTintColor(const Color& c) { tintColor_ = c; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) { contentMode_ = m; }

  // ---- interaction
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool on) { userInteraction_ = on; }
  bool isMultipleTouchEnabled() const { return multipleTouch_; }
  void setMultipleTouchEnabled(bool on) { multipleTouch_ = on; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool on) { exclusiveTouch_ = on; }
  const std::string& accessibilityIdentifier() const { return accessibilityId_; }
  void setAccessibilityIdentifier(const std::string& id) { accessibilityId_ = id; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(const std::string& l) { accessibilityLabel_ = l; }

  // The deepest view that takes a touch at the point (in this view's
  // coordinates): hidden views, views with alpha below 0.01 and views that do
  // not take touches are skipped with their subviews; later siblings are tried
  // first; a point outside a view's bounds reaches none of its subviews.
  virtual std::shared_ptr<View> hitTest(Point p);
  virtual bool pointInside(Point p) const;

  // Touches, delivered by the test driver to the view hit and then up the
  // superview chain until one answers that it took them. The base takes a
  // touch only when tap handlers are registered, and runs them on touch end.
  virtual bool touchesBegan(Point local);
  virtual void touchesMoved(Point local, bool inside) {}
  virtual void touchesEnded(Point local, bool inside);
  virtual void touchesCancelled() {}
  // A tap handler stands in for a tap gesture recogniser on this view.
  void addTapHandler(std::function<void(View&)> handler) { tapHandlers_.push_back(std::move(handler)); }
  void removeTapHandlers() { tapHandlers_.clear(); }
  bool hasTapHandlers() const { return !tapHandlers_.empty(); }

  // ---- coordinates
  // Converts between this view's coordinates and another's; a null view means
  // the coordinates of this view's root (its window).
  Point convertPoint(Point p, const View* to) const;
  Point convertPointFrom(Point p, const View* from) const;
  Rect convertRect(const Rect& r, const View* to) const;
  // The frame in the root's (window's) coordinates.
  Rect frameInWindow() const { return convertRect(bounds(), nullptr); }
  // In a window, not hidden along the way and not faded out below 0.01.
  bool isOnScreen() const;

  // ---- responders
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Makes the first responder inside this view resign; with force it resigns even
  // when its delegate says no. Returns whether one resigned.
  bool endEditing(bool force);

  // ---- layout
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (when marked) and then its subviews.
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  virtual Size sizeThatFits(Size size) const { return this->size(); }
  void sizeToFit();
  // (-1, -1) when the view has no size of its own.
  virtual Size intrinsicContentSize() const { return {-1, -1}; }

  // ---- drawing
  virtual void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  // The draw hook: record the view's content into the context.
  virtual void draw(DrawContext& ctx, const Rect& rect) {}
  // What the last draw recorded. A view that the update pass left undrawn
  // because it lay out of sight draws here, when it is first read.
  const DisplayList& displayList() const;
  int drawCount() const { return drawCount_; }
  // Draws now when marked (the update pass calls it).
  void displayIfNeeded();
  // Whether nothing of the view can show: it lies wholly outside the bounds of
  // an ancestor that clips (a row scrolled out of its table). Transforms are
  // not followed: a view under one counts as seen.
  bool clippedAway() const;

  // ---- texts and images this view shows (dumps and searches read them)
  virtual std::vector<std::string> shownTexts() const { return {}; }
  virtual std::vector<Image> shownImages() const;
  // Extra "key=value" facts for the dump line of this view.
  virtual std::vector<std::string> dumpFacts() const { return {}; }

  // ---- the controller whose root view this is
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

  // ---- block animations
  // Property changes inside `animations` take their end values at once; the
  // changes are recorded as layer animations, and the completion runs when
  // they end (finished=true) or when one of them is removed (finished=false).
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool)> completion = {}, double delay = 0, unsigned options = 0);
  // A transition of one view's content: the block runs at once and one
  // "transition" animation is recorded on the view.
  static void transition(const std::shared_ptr<View>& view, double duration, unsigned options,
                         const std::function<void()>& animations, std::function<void(bool)> completion = {});
  static void performWithoutAnimation(const std::function<void()>& body);
  static bool inAnimationBlock();

  // Runs the pending update pass now (layouts, then draws). Tests rarely need it:
  // the pass runs on the next turn of the main run loop.
  static void runUpdatePass();

 protected:
  // For views backed by a layer of their own kind (gradient, shape).
  View(std::shared_ptr<Layer> layer, const Rect& frame);
  // Records an animatable change of a property under a layer key.
  void noteAnimatedChange(const std::string& key, AnimValue from, AnimValue to);

 private:
  friend class ViewController;
  friend class Window;
  void attachLayer();
  void insertAt(const std::shared_ptr<View>& view, std::size_t index);
  void detachFromSuperview(bool notify);
  void moveToWindow(Window* oldWindow, Window* newWindow);
  void resizeSubviews(Size oldSize);
  void resizeWithOldSuperviewSize(Size oldSuper, Size newSuper);
  void sizeChanged(Size oldSize);
  void cancelAnimationsInTree();
  void queuePendingDisplays();

  std::shared_ptr<Layer> layer_;
  // The superview owns this view, and clears the link when it goes; a plain
  // pointer lets constructors build their subviews before being shared.
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<ViewController> controller_;
  std::vector<std::function<void(View&)>> tapHandlers_;
  unsigned autoresizingMask_ = AutoresizingNone;
  bool autoresizesSubviews_ = true;
  int tag_ = 0;
  bool opaque_ = true;
  Color tintColor_ = Color::rgb(0, 122, 255);
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool userInteraction_ = true;
  bool multipleTouch_ = false;
  bool exclusiveTouch_ = false;
  std::string accessibilityId_, accessibilityLabel_;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  bool layoutQueued_ = false, displayQueued_ = false;  // listed for the next update pass
  bool drawDeferred_ = false;                          // left undrawn by the pass, out of sight
  bool layoutBelow_ = false;                           // a view below this one waits for its layout
  DisplayList displayList_;
  int drawCount_ = 0;
};

// Whether the resign under way was forced (endEditing with force): a text
// field then ends editing whatever its delegate answers.
bool isForcedResign();

// Makes a view of type T (any View subclass) held by a shared pointer.
template <typename T, typename... Args>
std::shared_ptr<T> make(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace velk::ui
