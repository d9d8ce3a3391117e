// The driver that tests (and the scripted mode) use to act on the headless
// views the way a person would: taps through hit testing, typed text through
// the delegates, table selection, scrolling, swipe-back, application state
// changes and the clock; and to find views and read the window stack.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/view/application.h"
#include "platform/view/controls.h"
#include "platform/view/render.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"

namespace velk::ui {

// What to look for; unset parts match anything.
struct ViewQuery {
  std::optional<std::string> type;  // class name as the view answers it
  std::optional<int> tag;
  std::optional<std::string> text;   // one of the texts the view shows, exactly
  std::optional<std::string> asset;  // name of an image the view shows
  std::optional<std::string> accessibilityId;
  bool onScreenOnly = false;

  static ViewQuery ofType(std::string t) { ViewQuery q; q.type = std::move(t); return q; }
  static ViewQuery withTag(int t) { ViewQuery q; q.tag = t; return q; }
  static ViewQuery withText(std::string t) { ViewQuery q; q.text = std::move(t); return q; }
  static ViewQuery withAsset(std::string a) { ViewQuery q; q.asset = std::move(a); return q; }
  static ViewQuery withId(std::string id) { ViewQuery q; q.accessibilityId = std::move(id); return q; }
  bool matches(const View& v) const;
};

class Driver {
 public:
  explicit Driver(Application& app = Application::shared()) : app_(app) {}

  // ---- touches
  // Taps the point (in screen coordinates) in the top-most visible window that
  // takes it: the deepest view hit gets the touch first, then its superviews,
  // until one takes it. Returns whether a view took the touch.
  bool tapAt(Point p);
  // Taps the centre of the view's visible frame through hit testing (a view
  // lying on top takes the tap instead). False when the view is not on screen.
  bool tap(const std::shared_ptr<View>& view);
  // Touch down on a control, slide off it, lift: touch-up-outside.
  bool pressAndSlideOff(const std::shared_ptr<Control>& control);
  // Touch down on a control, then the system cancels the touch.
  bool cancelTouch(const std::shared_ptr<Control>& control);
  // Taps the top-most on-screen control showing the title (buttons, segments
  // ...) in the top-most visible window that has one.
  bool pressButton(const std::string& title);
  // Taps a point of the top-most visible window outside `content` (a corner of
  // the window), as a tap on a dimmed backdrop around a pop-up.
  bool tapBackdrop(const std::shared_ptr<View>& content = nullptr);

  // ---- text (on the first responder)
  std::shared_ptr<View> firstResponder() const;
  bool focus(const std::shared_ptr<View>& view);
  bool resign();
  // One edit per character (code point); returns how many the delegate let through.
  int type(const std::string& text);
  // One edit for the whole text.
  bool paste(const std::string& text);
  bool replace(TextRange range, const std::string& text);
  bool deleteBackward();
  bool pressReturn();

  // ---- tables, scrolling, navigation
  bool selectRow(const std::shared_ptr<TableView>& table, int section, int row);
  bool scrollTo(const std::shared_ptr<ScrollView>& sv, Point offset, bool decelerate = false);
  // A wheel turned over the point (screen coordinates) by `delta` points:
  // positive y moves the content on toward its end, as a wheel turned down
  // does. The deepest enabled scroll view under the point that can still move
  // that way takes it (an outer one when the inner one is at its end); its
  // content moves by delta, within its reach (ScrollView::dragTo: a wheel
  // pulls nothing past an end). A paging one moves to the next page that way
  // when the turn is at least a quarter of a page, else stays on its page.
  struct ScrollOutcome {
    std::shared_ptr<ScrollView> view;  // the one that moved, else the innermost found
    bool moved = false;
  };
  ScrollOutcome scrollAt(Point p, Point delta);
  // A finger put down at the point (screen coordinates), moved in steps and
  // lifted. The first move picks what it drags by the way it goes more
  // (across, or up and down): the deepest enabled scroll view under the point
  // that can still move that way within its reach, else the deepest one that
  // bounces that way (a pull past its end). That view follows the finger
  // through every later move (ScrollView::dragBy: positive y moves the content
  // on toward its end, as a finger lifted upwards does) until the finger
  // lifts (ScrollView::endDragging: a page settles, a pull springs back).
  // Putting a finger down lifts one still down. A move's outcome tells
  // whether that step moved the content; the lift's whether the whole drag
  // left it elsewhere than it began.
  void beginDrag(Point p);
  ScrollOutcome dragBy(Point delta);
  ScrollOutcome endDrag();
  bool isDragging() const { return drag_.has_value(); }
  // Down, one move by `delta`, lifted.
  ScrollOutcome dragAt(Point p, Point delta);
  // What a tap can reach on screen: every enabled control, view with a tap
  // handler, selectable table row, text view and web view whose centre (of
  // its visible part) a tap at that point reaches, in the top-most windows
  // first. `screen` is the class of the screen whose view holds it; `text`
  // and `image` are what a person sees there: the first text (and picture
  // name) shown by the target or a view inside it, else by the view drawn
  // top-most under it within its area (a clear button laid over a picture).
  struct Target {
    std::shared_ptr<View> view;
    Point at;
    std::string screen;
    std::string text, image;
  };
  std::vector<Target> tapTargets() const;
  // Pops the visible navigation stack when its swipe-back gesture is enabled.
  bool swipeBack();
  // The screen the user sees: the key window's top presented screen, inside a
  // navigation controller its top screen.
  std::shared_ptr<ViewController> topViewController() const;
  std::shared_ptr<NavigationController> visibleNavigationController() const;

  // ---- screens by class name
  // Makes the screen through the screen factory and shows it as its callers
  // do: by the class's opener, else pushed on the visible navigation stack,
  // else presented over the top screen, else as the root of a new key window
  // (kept by the driver). Transitions end at once.
  std::shared_ptr<ViewController> openScreen(const std::string& className);

  // ---- application and clock
  // Moves to the background; with seconds, lets that much virtual time pass there.
  void enterBackground(double seconds = 0);
  void enterForeground();
  // Moves the loop's clock on (running every timer due on the way, and on the
  // real clock waiting for requests in flight before each jump; see
  // RunLoop::advance), then runs what is ready, including the view update pass.
  void advance(double seconds);
  // Another clock that moves whenever advance() moves the loop's (a simulated
  // peer's): it hears each jump in seconds.
  void setClockFollower(std::function<void(double)> follow) { follower_ = std::move(follow); }
  // Whether that other clock's owner has nothing due now (see advanceSettled).
  void setPeersQuiet(std::function<bool()> quiet) { peersQuiet_ = std::move(quiet); }
  // The scripted runs' clock: lets the application settle (nothing in flight,
  // nothing due; see RunLoop::waitUntilQuiet), then moves its clock and the
  // follower's on by `seconds`, timer by timer, settling before each jump;
  // with `until`, stops as soon as it holds and returns whether it did.
  bool advanceSettled(double seconds, const std::function<bool()>& until = {});
  // Lets real time pass (the clocks move along with it; see RunLoop::passRealTime).
  void passRealTime(double seconds);
  // Moves both clocks on by `seconds` running what falls due, without waiting
  // for the work in flight (a moment after a tap).
  void nudge(double seconds);
  // Lets the application settle without moving any clock; false when it did
  // not within the real-time bound.
  bool settleQuiet(double realSeconds = 120);
  // Runs what is ready now.
  void settle();
  void post(const std::string& name, std::shared_ptr<const void> object = nullptr,
            nlohmann::json userInfo = nlohmann::json::object()) {
    app_.post(name, std::move(object), std::move(userInfo));
    settle();
  }

  // ---- finding views (in drawing order: lower windows first)
  std::vector<std::shared_ptr<View>> findAll(const ViewQuery& q, const std::shared_ptr<View>& root = nullptr) const;
  std::shared_ptr<View> findFirst(const ViewQuery& q, const std::shared_ptr<View>& root = nullptr) const;
  // The last match in drawing order: the one lying on top.
  std::shared_ptr<View> findTop(const ViewQuery& q, const std::shared_ptr<View>& root = nullptr) const;
  template <typename T>
  std::vector<std::shared_ptr<T>> findAllOf(const std::shared_ptr<View>& root = nullptr) const {
    std::vector<std::shared_ptr<T>> out;
    for (auto& v : findAll(ViewQuery{}, root))
      if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    return out;
  }
  template <typename T>
  std::shared_ptr<T> findFirstOf(const std::shared_ptr<View>& root = nullptr) const {
    auto all = findAllOf<T>(root);
    return all.empty() ? nullptr : all.front();
  }

  std::string dump() const { return dumpApplication(app_); }

 private:
  bool deliverTap(const std::shared_ptr<Window>& w, Point inWindow);
  // The top-most visible window that takes a touch at the screen point, and
  // the deepest view hit there.
  std::pair<std::shared_ptr<Window>, std::shared_ptr<View>> hitAt(Point p) const;
  std::vector<std::shared_ptr<View>> roots() const;
  Application& app_;
  std::vector<std::shared_ptr<Window>> windows_;  // opened where no window was
  struct DragState {
    Point at;                           // where the finger came down
    std::shared_ptr<ScrollView> view;   // what it drags, once the first move picked it
    std::shared_ptr<ScrollView> innermost;
    Point startOffset;
  };
  std::optional<DragState> drag_;
  std::function<void(double)> follower_;
  std::function<bool()> peersQuiet_;
};

}  // namespace velk::ui
