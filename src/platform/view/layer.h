// Layers: the appearance records behind every view (corner radius, border,
// shadow, colours, masks), free-standing shape and gradient layers, and layer
// animations by key, timed on the main run loop's clock.
//
// An animation is a record. A finite one ends after its begin offset plus its
// duration (times its repeat count); its stop callback then gets finished=true
// and, unless it is kept on completion, it leaves the layer. Removing it
// earlier (by key, all at once, by adding another under the same key, or when
// its view leaves its superview) stops it with finished=false. One that repeats
// for ever never ends by itself.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runloop.h"
#include "platform/view/graphics.h"

namespace velk::ui {

class View;

using AnimValue = std::variant<std::monostate, double, Point, Size, Rect, Color, Transform, std::vector<Color>>;
std::string describe(const AnimValue& v);

struct Animation {
  enum class Kind { Basic, Keyframe, Group, Transition, Property };
  static constexpr double kForever = std::numeric_limits<double>::infinity();

  Kind kind = Kind::Basic;
  std::string keyPath;
  AnimValue from, to, by;
  std::vector<AnimValue> values;  // keyframes
  std::vector<double> keyTimes;
  std::vector<Animation> animations;  // group members (records only)
  double duration = 0;                // 0: the transaction's duration (0.25 s by default)
  double beginTime = 0;               // offset after being added
  double repeatCount = 0;             // kForever repeats without end
  bool autoreverses = false;
  std::string fillMode = "removed";
  bool removedOnCompletion = true;
  std::string timingFunction = "default";
  std::string transitionType;  // transitions: "fade", "push" ...
  // The delegate's did-stop call. Runs on the main run loop.
  std::function<void(const Animation&, bool finished)> onStop;

  // Kept by the layer while attached.
  const void* owner = nullptr;  // the block animation or transition that made it
  double addedAt = 0;
  bool running = false;  // attached and not yet ended

  static Animation basic(const std::string& keyPath, AnimValue from, AnimValue to, double duration);
  static Animation keyframe(const std::string& keyPath, std::vector<AnimValue> values, std::vector<double> keyTimes,
                            double duration);
  static Animation group(std::vector<Animation> members, double duration);
  static Animation transition(const std::string& type, double duration);
  bool repeatsForever() const { return repeatCount == kForever; }
  // Seconds from being added until it ends; infinity when it repeats for ever.
  double totalTime() const;
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer() = default;
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  virtual std::string className() const { return "Layer"; }

  // Geometry. A view's own layer carries the view's frame; use the view to change it.
  Rect frame;
  Point boundsOrigin;
  Point anchorPoint{0.5, 0.5};
  double zPosition = 0;
  Transform transform;
  Rect bounds() const { return {boundsOrigin, frame.size}; }
  Point position() const { return {frame.x() + frame.width() * anchorPoint.x, frame.y() + frame.height() * anchorPoint.y}; }
  void setBounds(const Rect& b);
  void setPosition(Point p);

  // Look.
  Color backgroundColor = Color::clear();
  double opacity = 1;
  bool hidden = false;
  double cornerRadius = 0;
  bool masksToBounds = false;
  double borderWidth = 0;
  Color borderColor = Color::black();
  Color shadowColor = Color::black();
  double shadowOpacity = 0;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  Image contents;
  std::string contentsGravity = "resize";
  bool shouldRasterize = false;
  double rasterizationScale = 1;
  std::string name;
  int tag = 0;  // a free field for layers that callers tell apart

  // Tree. Adding a layer that already has a superlayer moves it (to the top).
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
  void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void removeFromSuperlayer();
  // The first sublayer with the name, or null.
  std::shared_ptr<Layer> sublayerNamed(const std::string& n) const;
  void setMask(std::shared_ptr<Layer> m) { mask_ = std::move(m); }
  const std::shared_ptr<Layer>& mask() const { return mask_; }

  // The view this layer backs, if any.
  View* view() const { return owner_; }

  // Animations by key. An empty key gets a key of its own ("#1", "#2" ...).
  void addAnimation(Animation anim, const std::string& key = "");
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  const Animation* animation(const std::string& key) const;
  Animation* mutableAnimation(const std::string& key);
  std::vector<std::string> animationKeys() const;
  // Whether any attached animation has not ended yet.
  bool hasRunningAnimations() const;

  std::size_t indexInSuperlayer() const;

 private:
  friend class View;
  struct Slot {
    std::string key;
    std::shared_ptr<Animation> anim;
    TimerRef timer;
  };
  void finishAnimation(const std::shared_ptr<Animation>& anim);
  void stopSlot(Slot& slot);
  void insertAt(const std::shared_ptr<Layer>& layer, std::size_t index);

  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::shared_ptr<Layer> mask_;
  View* owner_ = nullptr;
  std::vector<Slot> slots_;
  unsigned nextKey_ = 0;
};

class ShapeLayer : public Layer {
 public:
  std::string className() const override { return "ShapeLayer"; }
  Path path;
  Color fillColor = Color::black();
  Color strokeColor = Color::clear();
  double lineWidth = 1;
  std::string lineCap = "butt", lineJoin = "miter";
  double lineDashPhase = 0;
  std::vector<double> lineDashPattern;
  double strokeStart = 0, strokeEnd = 1;
  std::string fillRule = "non-zero";
};

class GradientLayer : public Layer {
 public:
  std::string className() const override { return "GradientLayer"; }
  std::vector<Color> colors;
  std::vector<double> locations;
  Point startPoint{0.5, 0}, endPoint{0.5, 1};
  std::string type = "axial";  // or "radial"
};

// Animations added while a transaction is open take its duration when they have
// none, and its completion runs once all of them have stopped (at once, on the
// next turn of the run loop, when none was added).
class Transaction {
 public:
  static void begin();
  static void commit();
  static void setAnimationDuration(double seconds);
  static void setCompletion(std::function<void()> completion);
  static void setDisableActions(bool disable);
  static bool disableActions();
  // begin; body; commit.
  static void run(double duration, const std::function<void()>& body, std::function<void()> completion = {});
};

namespace detail {
// A set of animations whose shared completion runs when the last one stops,
// with finished=true only when all of them finished.
struct CompletionGroup {
  int pending = 0;
  bool allFinished = true;
  bool sealed = false;
  std::function<void(bool)> completion;
  void memberStopped(bool finished);
  void seal();
};
// Wraps an animation's stop call so that the group hears of it.
void joinGroup(Animation& anim, const std::shared_ptr<CompletionGroup>& group);
// The innermost open transaction's group and duration, if any.
std::shared_ptr<CompletionGroup> currentTransactionGroup(double* duration);
}  // namespace detail

}  // namespace velk::ui
