// Controls: target-action per event and the enabled / selected / highlighted
// states; button, switch, segmented control, slider and page control.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/widgets.h"

namespace velk::ui {

enum ControlEvent : unsigned {
  TouchDown = 1 << 0,
  TouchDownRepeat = 1 << 1,
  TouchDragInside = 1 << 2,
  TouchDragOutside = 1 << 3,
  TouchDragEnter = 1 << 4,
  TouchDragExit = 1 << 5,
  TouchUpInside = 1 << 6,
  TouchUpOutside = 1 << 7,
  TouchCancel = 1 << 8,
  ValueChanged = 1 << 12,
  EditingDidBegin = 1 << 16,
  EditingChanged = 1 << 17,
  EditingDidEnd = 1 << 18,
  EditingDidEndOnExit = 1 << 19,
  AllTouchEvents = 0x0FFF,
  AllEditingEvents = 0x000F0000,
  AllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned {
  StateNormal = 0,
  StateHighlighted = 1 << 0,
  StateDisabled = 1 << 1,
  StateSelected = 1 << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  Control() = default;
  explicit Control(const Rect& frame) : View(frame) {}
  std::string className() const override { return "Control"; }

  // Registers an action for the events; `target` only names the registration
  // for removeTarget (actions must hold their receivers weakly themselves).
  void addTarget(const void* target, Action action, unsigned events);
  // A member function of a receiver held weakly: it is not called once the receiver is gone.
  template <typename T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), unsigned events) {
    std::weak_ptr<T> weak = target;
    addTarget(static_cast<const void*>(target.get()), [weak, method](Control&) {
      if (auto t = weak.lock()) ((*t).*method)();
    }, events);
  }
  template <typename T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), unsigned events) {
    std::weak_ptr<T> weak = target;
    addTarget(static_cast<const void*>(target.get()), [weak, method](Control& c) {
      if (auto t = weak.lock()) ((*t).*method)(c);
    }, events);
  }
  // Removes the target's actions for the events (a null target: every target's).
  void removeTarget(const void* target, unsigned events = AllEvents);
  // Whether any action is registered for one of the events.
  bool hasActions(unsigned events) const;
  // Runs the actions registered for the events, in the order they were added.
  void sendActions(unsigned events);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  unsigned state() const;

  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

  // Touch tracking: down highlights and sends touch-down; up inside clears the
  // highlight, runs the control's own reaction (toggle, selection ...) and sends
  // touch-up-inside. A disabled control takes the touch and does nothing.
  bool touchesBegan(Point local) override;
  void touchesMoved(Point local, bool inside) override;
  void touchesEnded(Point local, bool inside) override;
  void touchesCancelled() override;
  bool isTracking() const { return tracking_; }

  std::vector<std::string> dumpFacts() const override;

 protected:
  // The control's own reaction to a completed tap, before touch-up-inside is sent.
  virtual void tapped(Point local) {}

 private:
  struct Registration {
    const void* target;
    Action action;
    unsigned events;
  };
  std::vector<Registration> actions_;
  bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

enum class ButtonType { Custom, System };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
  std::string className() const override { return "Button"; }
  ButtonType buttonType() const { return type_; }

  // Per-state content. A state without its own value shows the normal state's.
  void setTitle(const std::string& title, unsigned state = StateNormal);
  void setTitleColor(const Color& color, unsigned state = StateNormal);
  void setImage(const Image& image, unsigned state = StateNormal);
  void setBackgroundImage(const Image& image, unsigned state = StateNormal);
  std::optional<std::string> titleForState(unsigned state) const;
  std::optional<Color> titleColorForState(unsigned state) const;
  std::optional<Image> imageForState(unsigned state) const;
  std::optional<Image> backgroundImageForState(unsigned state) const;
  std::string currentTitle() const;
  Color currentTitleColor() const;
  Image currentImage() const;
  Image currentBackgroundImage() const;

  // The title label and image view, made on first use.
  std::shared_ptr<Label> titleLabel();
  std::shared_ptr<ImageView> imageView();
  const Font& titleFont() const { return titleFont_; }
  void setTitleFont(const Font& f);

  EdgeInsets contentEdgeInsets, titleEdgeInsets, imageEdgeInsets;
  bool adjustsImageWhenHighlighted = true;
  bool showsTouchWhenHighlighted = false;

  void setEnabled(bool e) override;
  void setSelected(bool s) override;
  void setHighlighted(bool h) override;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void draw(DrawContext& ctx, const Rect& rect) override;
  std::vector<std::string> shownTexts() const override;
  std::vector<Image> shownImages() const override;
  std::vector<std::string> dumpFacts() const override;

 private:
  template <typename V>
  static std::optional<V> lookup(const std::map<unsigned, V>& table, unsigned state);
  void refreshContent();

  ButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, Image> images_, backgrounds_;
  Font titleFont_ = Font::system(15);
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
};

class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);
  std::string className() const override { return "Switch"; }

  bool isOn() const { return on_; }
  // Changes the value without sending value-changed.
  void setOn(bool on, bool animated = false);
  Color onTintColor() const;
  void setOnTintColor(const Color& c) { onTint_ = c; }
  std::optional<Color> thumbTintColor;

  // Process-wide on-tint of switches made from now on.
  static std::optional<Color>& defaultOnTintColor();

  // A switch keeps its own size whatever frame it is given.
  void setFrame(const Rect& frame) override;
  Size sizeThatFits(Size) const override { return {51, 31}; }
  Size intrinsicContentSize() const override { return {51, 31}; }
  std::vector<std::string> dumpFacts() const override;

 protected:
  void tapped(Point local) override;

 private:
  bool on_ = false;
  std::optional<Color> onTint_;
};

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;
  SegmentedControl() = default;
  explicit SegmentedControl(const std::vector<std::string>& titles);
  std::string className() const override { return "SegmentedControl"; }

  int numberOfSegments() const { return static_cast<int>(segments_.size()); }
  void insertSegment(const std::string& title, int index);
  void insertSegment(const Image& image, int index);
  void removeSegment(int index);
  void removeAllSegments();
  std::string titleForSegment(int index) const;
  void setTitle(const std::string& title, int index);
  Image imageForSegment(int index) const;
  void setImage(const Image& image, int index);
  using Control::setEnabled;  // the whole control; the overload below is one segment
  void setEnabled(bool enabled, int index);
  bool isSegmentEnabled(int index) const;
  // 0: share the width equally.
  void setWidth(double width, int index);
  double widthForSegment(int index) const;
  // The frame of a segment in the control's coordinates.
  Rect segmentFrame(int index) const;

  int selectedSegmentIndex() const { return selected_; }
  // Changes the selection without sending value-changed.
  void setSelectedSegmentIndex(int index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool m) { momentary_ = m; }
  void setTitleTextAttributes(const TextAttributes& a, unsigned state) { titleAttributes_[state] = a; }
  std::optional<TextAttributes> titleTextAttributes(unsigned state) const;

  std::vector<std::string> shownTexts() const override;
  std::vector<Image> shownImages() const override;
  std::vector<std::string> dumpFacts() const override;

 protected:
  void tapped(Point local) override;

 private:
  struct Segment {
    std::string title;
    Image image;
    bool enabled = true;
    double width = 0;
  };
  std::vector<Segment> segments_;
  int selected_ = kNoSegment;
  bool momentary_ = false;
  std::map<unsigned, TextAttributes> titleAttributes_;
};

class Slider : public Control {
 public:
  Slider() = default;
  explicit Slider(const Rect& frame) : Control(frame) {}
  std::string className() const override { return "Slider"; }

  double value() const { return value_; }
  // Clamped to the range; sends nothing.
  void setValue(double v, bool animated = false);
  double minimumValue() const { return min_; }
  double maximumValue() const { return max_; }
  void setMinimumValue(double v);
  void setMaximumValue(double v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }
  std::optional<Color> minimumTrackTintColor, maximumTrackTintColor, thumbTintColor;

  void touchesMoved(Point local, bool inside) override;
  std::vector<std::string> dumpFacts() const override;

 protected:
  void tapped(Point local) override;

 private:
  double valueAt(Point local) const;
  double value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = true;
};

class PageControl : public Control {
 public:
  PageControl() = default;
  explicit PageControl(const Rect& frame) : Control(frame) {}
  std::string className() const override { return "PageControl"; }

  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  // Clamped; sends nothing.
  void setCurrentPage(int page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool h) { hidesForSinglePage_ = h; }
  std::optional<Color> pageIndicatorTintColor, currentPageIndicatorTintColor;
  // Dots of 7 points, 9 apart, in a strip 37 points high.
  static Size sizeForNumberOfPages(int n);

  Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
  std::vector<std::string> dumpFacts() const override;

 protected:
  // A tap on the right half goes to the next page, on the left half to the previous.
  void tapped(Point local) override;

 private:
  int pages_ = 0, current_ = 0;
  bool hidesForSinglePage_ = false;
};

}  // namespace velk::ui
