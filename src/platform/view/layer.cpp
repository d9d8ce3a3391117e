/*
 * Keeps a tree of layers with keyed animation records, and lets transactions hand those records a
 * duration and a shared completion. Adding an animation looks up the innermost open transaction,
 * joins its completion group and, if the total time is finite, sets a timer on the main run loop.
 * The timer ends the record with finished=true, while removal or destruction posts a stop with
 * finished=false to the loop. Either way the running flag lets a record stop once, and its wrapped
 * callback then counts the group down. The open transactions form one shared stack, so begin and
 * commit must pair up.
 */
#include "platform/view/layer.h"

#include <algorithm>
#include <cmath>

#include "platform/concat.h"

namespace velk::ui {

// Picks the text form through std::visit, so a type added to AnimValue must have a matching
// overload here for the call to compile. An unset value prints as a dash.
std::string describe(const AnimValue& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "-"; }
    std::string operator()(double d) const { return formatNumber(d); }
    std::string operator()(Point p) const { return ui::describe(p); }
    std::string operator()(Size s) const { return ui::describe(s); }
    std::string operator()(const Rect& r) const { return ui::describe(r); }
    std::string operator()(const Color& c) const { return c.describe(); }
    std::string operator()(const Transform& t) const {
      return concat("[", formatNumber(t.a), " ", formatNumber(t.b), " ", formatNumber(t.c), " ", formatNumber(t.d), " ",
                    formatNumber(t.tx), " ", formatNumber(t.ty), "]");
    }
    std::string operator()(const std::vector<Color>& cs) const {
      std::string s = "[";
      for (std::size_t i = 0; i < cs.size(); ++i) {
        if (i) s += ' ';
        s += cs[i].describe();
      }
      return s + "]";
    }
  };
  return std::visit(Visitor{}, v);
}

// ---- animation records ----------------------------------------------------------

Animation Animation::basic(const std::string& keyPath, AnimValue from, AnimValue to, double duration) {
  Animation a;
  a.kind = Kind::Basic;
  a.keyPath = keyPath;
  a.from = std::move(from);
  a.to = std::move(to);
  a.duration = duration;
  return a;
}

Animation Animation::keyframe(const std::string& keyPath, std::vector<AnimValue> values, std::vector<double> keyTimes,
                              double duration) {
  Animation a;
  a.kind = Kind::Keyframe;
  a.keyPath = keyPath;
  a.values = std::move(values);
  a.keyTimes = std::move(keyTimes);
  a.duration = duration;
  return a;
}

Animation Animation::group(std::vector<Animation> members, double duration) {
  Animation a;
  a.kind = Kind::Group;
  a.animations = std::move(members);
  a.duration = duration;
  return a;
}

Animation Animation::transition(const std::string& type, double duration) {
  Animation a;
  a.kind = Kind::Transition;
  a.transitionType = type;
  a.duration = duration;
  return a;
}

// A repeat count of zero or less counts as one pass, and autoreversing doubles each pass. With
// beginTime 0.5, duration 0.25, two repeats and autoreverses set, the result is 0.5 + 0.25 * 2 * 2
// = 1.5. A group is timed by its own duration alone; its members are not looked at.
double Animation::totalTime() const {
  if (repeatsForever()) return kForever;
  double times = repeatCount > 0 ? repeatCount : 1;
  return beginTime + duration * times * (autoreverses ? 2 : 1);
}

// ---- completion groups and transactions --------------------------------------------

namespace detail {

// Before sealing, a stop only updates the counters, because the open transaction may still add
// members. One unfinished member makes allFinished false for good.
void CompletionGroup::memberStopped(bool finished) {
  --pending;
  allFinished = allFinished && finished;
  if (sealed && pending <= 0 && completion) {
    // Cleared before the call, so a completion that leads back into this group can't run a second
    // time.
    auto c = std::move(completion);
    completion = nullptr;
    c(allFinished);
  }
}

void CompletionGroup::seal() {
  sealed = true;
  if (pending > 0 || !completion) return;
  // Nothing was animated: the completion still comes later, never inside the caller.
  auto c = std::move(completion);
  completion = nullptr;
  RunLoop::main().post([c = std::move(c)] { c(true); });
}

// Counts the member at once, so a sealed group waits for it. The animation's own callback runs
// before the group's count, hence before the shared completion. The closure holds the group, which
// keeps it alive after commit has dropped the transaction.
void joinGroup(Animation& anim, const std::shared_ptr<CompletionGroup>& group) {
  ++group->pending;
  auto prev = std::move(anim.onStop);
  anim.onStop = [prev = std::move(prev), group](const Animation& a, bool finished) {
    if (prev) prev(a, finished);
    group->memberStopped(finished);
  };
}

namespace {
struct OpenTransaction {
  double duration = 0.25;
  bool disableActions = false;
  std::function<void()> completion;
  std::shared_ptr<CompletionGroup> group = std::make_shared<CompletionGroup>();
};
std::vector<OpenTransaction>& transactions() {
  static std::vector<OpenTransaction> open;
  return open;
}
}  // namespace

// Leaves the duration untouched when no transaction is open, so callers set their default first.
std::shared_ptr<CompletionGroup> currentTransactionGroup(double* duration) {
  auto& open = transactions();
  if (open.empty()) return nullptr;
  if (duration) *duration = open.back().duration;
  return open.back().group;
}

}  // namespace detail

void Transaction::begin() { detail::transactions().emplace_back(); }

// The completion is attached before sealing because seal looks for one. Its wrapper drops the
// finished flag, so it also runs after animations that were removed early. A nested transaction
// has its own group, and the outer one doesn't wait for it.
void Transaction::commit() {
  auto& open = detail::transactions();
  if (open.empty()) return;
  auto tx = std::move(open.back());
  open.pop_back();
  if (tx.completion) tx.group->completion = [c = std::move(tx.completion)](bool) { c(); };
  tx.group->seal();
}

// Reaches only animations added afterwards, since addAnimation reads the value as it adds.
void Transaction::setAnimationDuration(double seconds) {
  if (!detail::transactions().empty()) detail::transactions().back().duration = seconds;
}

void Transaction::setCompletion(std::function<void()> completion) {
  if (!detail::transactions().empty()) detail::transactions().back().completion = std::move(completion);
}

void Transaction::setDisableActions(bool disable) {
  if (!detail::transactions().empty()) detail::transactions().back().disableActions = disable;
}

bool Transaction::disableActions() {
  return !detail::transactions().empty() && detail::transactions().back().disableActions;
}

void Transaction::run(double duration, const std::function<void()>& body, std::function<void()> completion) {
  begin();
  setAnimationDuration(duration);
  setCompletion(std::move(completion));
  if (body) body();
  commit();
}

// ---- layers ---------------------------------------------------------------------------

Layer::~Layer() {
  // The posted stop calls hold the records and not the layer, so they can still run after it is
  // gone.
  for (auto& slot : slots_) stopSlot(slot);
}

// Resizes around the anchor point, reading the position first because it derives from the old
// frame. With the anchor at 0.5, 0.5, a 100 by 50 frame at 0, 0 has position 50, 25; a width of
// 200 then moves the frame's x to 50 - 200 * 0.5 = -50.
void Layer::setBounds(const Rect& b) {
  Point p = position();
  boundsOrigin = b.origin;
  frame = {p.x - b.width() * anchorPoint.x, p.y - b.height() * anchorPoint.y, b.width(), b.height()};
}

void Layer::setPosition(Point p) {
  frame.origin = {p.x - frame.width() * anchorPoint.x, p.y - frame.height() * anchorPoint.y};
}

// Zero also stands for a layer without a superlayer, so check superlayer() where the two must be
// told apart.
std::size_t Layer::indexInSuperlayer() const {
  auto parent = superlayer();
  if (!parent) return 0;
  for (std::size_t i = 0; i < parent->sublayers_.size(); ++i)
    if (parent->sublayers_[i].get() == this) return i;
  return 0;
}

void Layer::insertAt(const std::shared_ptr<Layer>& layer, std::size_t index) {
  if (!layer || layer.get() == this) return;
  // The argument may refer to an element of the very list erased from below, so this copy keeps
  // the layer alive and is what gets inserted.
  auto keep = layer;
  if (auto old = layer->superlayer()) {
    auto& subs = old->sublayers_;
    auto it = std::find(subs.begin(), subs.end(), layer);
    if (it != subs.end()) {
      std::size_t oldIndex = static_cast<std::size_t>(it - subs.begin());
      subs.erase(it);
      // Erasing an earlier entry shifts the target down by one. Moving A to index 2 in A, B, C
      // leaves B, C, and index 1 still puts A just before C.
      if (old.get() == this && oldIndex < index) --index;
    }
  }
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = weak_from_this();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertAt(layer, sublayers_.size() + 1); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) { insertAt(layer, index); }

// An unknown sibling puts the layer on top here, but at the bottom in insertSublayerBelow.
void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  for (std::size_t i = 0; i < sublayers_.size(); ++i)
    if (sublayers_[i].get() == sibling) return insertAt(layer, i + 1);
  addSublayer(layer);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  for (std::size_t i = 0; i < sublayers_.size(); ++i)
    if (sublayers_[i].get() == sibling) return insertAt(layer, i);
  insertAt(layer, 0);
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer();
  if (!parent) return;
  // The superlayer's list may hold the last reference, and the member reset below still needs this
  // object.
  auto self = shared_from_this();
  auto& subs = parent->sublayers_;
  subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
  superlayer_.reset();
}

std::shared_ptr<Layer> Layer::sublayerNamed(const std::string& n) const {
  for (auto& l : sublayers_)
    if (l->name == n) return l;
  return nullptr;
}

void Layer::addAnimation(Animation anim, const std::string& keyIn) {
  std::string key = keyIn.empty() ? concat("#", std::to_string(++nextKey_)) : keyIn;
  removeAnimation(key);
  double txDuration = 0.25;
  if (auto group = detail::currentTransactionGroup(&txDuration)) {
    // Settled before the record's total time is computed, as the timer depends on it. The layer's
    // own default applies only if the duration is still not positive.
    if (anim.duration <= 0) anim.duration = txDuration;
    detail::joinGroup(anim, group);
  }
  if (anim.duration <= 0) anim.duration = 0.25;
  auto& loop = RunLoop::main();
  auto rec = std::make_shared<Animation>(std::move(anim));
  rec->addedAt = loop.now();
  rec->running = true;
  Slot slot{key, rec, nullptr};
  double total = rec->totalTime();
  if (std::isfinite(total)) {
    // Weak references, so a pending timer prolongs neither the layer nor a removed record.
    std::weak_ptr<Layer> weakSelf = weak_from_this();
    std::weak_ptr<Animation> weakAnim = rec;
    slot.timer = loop.postAfter(total, [weakSelf, weakAnim] {
      auto self = weakSelf.lock();
      auto a = weakAnim.lock();
      if (self && a) self->finishAnimation(a);
    });
  }
  slots_.push_back(std::move(slot));
}

// Called by the timer, so the callback runs directly here. A record kept on completion stays in
// its slot with running false, and removing it later makes no second stop call.
void Layer::finishAnimation(const std::shared_ptr<Animation>& anim) {
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.anim == anim; });
  if (it == slots_.end() || !anim->running) return;
  anim->running = false;
  if (anim->removedOnCompletion) slots_.erase(it);
  if (anim->onStop) anim->onStop(*anim, true);
}

void Layer::stopSlot(Slot& slot) {
  if (slot.timer) slot.timer->invalidate();
  if (!slot.anim || !slot.anim->running) return;
  slot.anim->running = false;
  if (!slot.anim->onStop) return;
  // The stop call comes on the next turn, never inside the caller's removal.
  RunLoop::main().post([anim = slot.anim] { anim->onStop(*anim, false); });
}

void Layer::removeAnimation(const std::string& key) {
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.key == key; });
  if (it == slots_.end()) return;
  Slot slot = std::move(*it);
  slots_.erase(it);
  stopSlot(slot);
}

void Layer::removeAllAnimations() {
  auto all = std::move(slots_);
  slots_.clear();
  for (auto& slot : all) stopSlot(slot);
}

const Animation* Layer::animation(const std::string& key) const {
  for (auto& s : slots_)
    if (s.key == key) return s.anim.get();
  return nullptr;
}

// The end timer was set from the values at adding, so changing the duration here doesn't move the
// end. Replacing onStop also drops the wrapper through which a transaction's group counts this
// animation.
Animation* Layer::mutableAnimation(const std::string& key) {
  for (auto& s : slots_)
    if (s.key == key) return s.anim.get();
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& s : slots_) keys.push_back(s.key);
  return keys;
}

bool Layer::hasRunningAnimations() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.anim->running; });
}

}  // namespace velk::ui
