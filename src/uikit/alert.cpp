/*
 * Runs modal alerts from one process-wide queue and lays out their cards. show() queues an alert
 * and puts it in a window of its own; a button press runs the handler, then dismissAnimated()
 * drops the alert from the queue and brings up a neighbour. While a handler runs, alerts that want
 * the screen are parked as pending and looked at again once the outermost press ends. The text
 * field alert and the ready-made alerts at the end are built on this cycle. Alerts must be owned
 * by a shared_ptr, since showing, pressing and dismissing call shared_from_this().
 */
#include "uikit/alert.h"

#include <algorithm>

#include "platform/view/text.h"
#include "platform/view/widgets.h"

using namespace velk::ui;

namespace velk::uikit {
namespace {

struct AlertQueue {
  // The strong references that keep an alert alive while it waits or is shown; current and pending
  // only observe. An alert taken off by a newer one stays here.
  std::vector<std::shared_ptr<AlertView>> queue;
  std::weak_ptr<AlertView> current;
  // A depth rather than a flag, because a handler may press another button; parked alerts are
  // considered only when it is back at 0.
  int handlingActions = 0;
  // The alert to show once the action under way has ended.
  std::weak_ptr<AlertView> pending;
};

// One instance for all alerts. No lock guards it, so calls must come from one thread.
AlertQueue& alerts() {
  static AlertQueue q;
  return q;
}

constexpr double kPadding = 20;
constexpr double kGap = 10;

}  // namespace

AlertView::Appearance& AlertView::appearance() {
  static Appearance look;
  return look;
}

// The look is copied now, so a card rebuilt later keeps its colours and fonts even if appearance()
// has changed since.
AlertView::AlertView(std::string title, std::string message)
    : View(screen::bounds()), title_(std::move(title)), message_(std::move(message)), look_(appearance()) {
  setBackgroundColor(Color::black().withAlpha(0.4));
  setAutoresizingMask(FlexibleSize);
}

AlertView::~AlertView() {
  // takeOffScreen() keeps window_ for a later show, so a window made once is still held here and
  // is withdrawn with its alert.
  if (window_) {
    window_->setHidden(true);
    Application::shared().removeWindow(window_.get());
  }
}

void AlertView::addButtonWithTitle(const std::string& title, int type, Handler handler) {
  items_.push_back({title, type, std::move(handler)});
  // Before the first show there is no card and the item just waits in items_; afterwards the whole
  // card is rebuilt to include it.
  if (container_) buildViews();
}

std::vector<std::string> AlertView::buttonTitles() const {
  std::vector<std::string> out;
  for (auto& i : items_) out.push_back(i.title);
  return out;
}

void AlertView::setCustomView(const std::shared_ptr<View>& v) {
  customView_ = v;
  if (container_) buildViews();
}

// Both tests count: current is weak and may have expired, and an alert that is merely queued is
// not visible.
bool AlertView::isShown() {
  auto cur = alerts().current.lock();
  return cur && cur->visible_;
}

std::shared_ptr<AlertView> AlertView::currentAlertView() { return alerts().current.lock(); }

std::vector<std::shared_ptr<AlertView>> AlertView::queuedAlerts() { return alerts().queue; }

void AlertView::resetAll() {
  // Moving the queue into a local keeps the alerts alive through the loop. Those never shown have
  // no window, so takeOffScreen() returns early for them.
  auto q = std::move(alerts().queue);
  alerts().queue.clear();
  for (auto& a : q) a->takeOffScreen(false);
  alerts().current.reset();
  alerts().pending.reset();
  alerts().handlingActions = 0;
}

void AlertView::show() {
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  if (visible_) return;
  auto& q = alerts();
  // An alert shown again after being covered keeps its old place in the queue instead of getting a
  // second entry.
  if (std::find(q.queue.begin(), q.queue.end(), self) == q.queue.end()) q.queue.push_back(self);
  if (q.handlingActions > 0) {
    // The latest request wins the pending slot; an earlier one loses only the slot and remains in
    // the queue.
    q.pending = self;
    return;
  }
  // The outgoing alert goes first because it hands key status back to the window before it;
  // putOnScreen() then dims that window, not the outgoing alert's.
  if (auto cur = q.current.lock(); cur && cur->visible_) cur->takeOffScreen(false);
  q.current = self;
  putOnScreen();
}

void AlertView::dismissAnimated(bool animated) {
  // Holds the alert alive after its queue entry, perhaps the last owner, is erased below.
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  auto& q = alerts();
  bool wasVisible = visible_;
  std::shared_ptr<AlertView> next;
  auto it = std::find(q.queue.begin(), q.queue.end(), self);
  if (it != q.queue.end()) {
    // Must be read before the erase, which invalidates the iterator.
    if (it + 1 != q.queue.end()) next = *(it + 1);
    q.queue.erase(it);
  }
  // A waiting alert is only removed from the queue. This also makes a second dismissal do nothing,
  // as when a handler has already closed its own alert.
  if (!wasVisible) return;
  if (q.current.lock() == self) q.current.reset();
  takeOffScreen(animated);
  // With [A, B] and B shown over A, closing B finds nothing after it, so the newest one left, A,
  // returns. Closing A in [A, B, C] goes on to B.
  if (!next && !q.queue.empty()) next = q.queue.back();
  if (!next) return;
  if (q.handlingActions > 0)
    q.pending = next;
  else
    next->show();
}

// Runs the handler with the count raised, then either keeps the alert open with the answered text
// or dismisses it. No handler, no answer and an empty answer all close it.
bool AlertView::pressButtonAtIndex(std::size_t index) {
  if (index >= items_.size()) return false;
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  // A copy, because the handler may add buttons, and growing items_ would move the stored handler
  // while it runs.
  auto handler = items_[index].handler;
  auto& q = alerts();
  ++q.handlingActions;
  std::optional<std::string> answer = handler ? handler(*self) : std::nullopt;
  --q.handlingActions;
  if (answer && !answer->empty()) {
    lastActionText_ = *answer;
  } else {
    dismissAnimated(true);
  }
  if (q.handlingActions == 0) {
    auto waiting = q.pending.lock();
    q.pending.reset();
    // The dismissal above may already have shown the next alert, or this one may have stayed open;
    // the parked alert then waits its turn in the queue. One dismissed meanwhile is no longer
    // queued and is not revived.
    if (waiting && !isShown() &&
        std::find(q.queue.begin(), q.queue.end(), waiting) != q.queue.end())
      waiting->show();
  }
  return true;
}

// With duplicate titles the first button added is the one pressed.
bool AlertView::pressButton(const std::string& title) {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].title == title) return pressButtonAtIndex(i);
  return false;
}

void AlertView::putOnScreen() {
  visible_ = true;
  // Window and card are made on the first show and reused when a covered alert returns.
  if (!window_) {
    window_ = make<Window>();
    window_->setWindowLevel(kWindowLevel);
    window_->setBackgroundColor(Color::clear());
  }
  if (!container_) buildViews();
  setFrame(window_->bounds());
  window_->addSubview(shared_from_this());
  // The application below is dimmed while the alert is up.
  auto previous = Application::shared().keyWindow();
  if (previous && previous != window_) {
    previousKeyWindow_ = previous;
    // Remembered so takeOffScreen() can restore the exact tint; it must be read before the grey is
    // set.
    previousTint_ = previous->tintColor();
    previous->setTintColor(Color::gray());
  }
  window_->makeKeyAndVisible();
  setNeedsLayout();
  // Layout is forced now so the card has its frame before the bounce starts.
  layoutIfNeeded();
  // Bounce in.
  Animation bounce = Animation::keyframe("transform.scale", {0.01, 1.2, 0.9, 1.0}, {0, 0.5, 0.75, 1}, 0.5);
  container_->layer().addAnimation(std::move(bounce), "bounce");
}

// Undoes putOnScreen() without touching the queue, so show() can use it on an alert that is to
// come back.
void AlertView::takeOffScreen(bool animated) {
  visible_ = false;
  if (auto previous = previousKeyWindow_.lock()) {
    if (previousTint_) previous->setTintColor(*previousTint_);
  }
  previousTint_.reset();
  // Locals hold what the closure needs, as previousKeyWindow_ is cleared before it runs.
  auto window = window_;
  auto previous = previousKeyWindow_.lock();
  previousKeyWindow_.reset();
  if (!window) return;
  auto finish = [window, previous] {
    window->setHidden(true);
    Application::shared().removeWindow(window.get());
    if (previous && !previous->isHidden() && Application::shared().keyWindow() != previous)
      previous->makeKeyWindow();
  };
  removeFromSuperview();
  finish();
  if (animated) {
    Animation fade = Animation::basic("opacity", 1.0, 0.0, 0.3);
    layer().addAnimation(std::move(fade), "dismiss");
  }
}

// Replaces the card and all its labels and buttons from the current title, message, items and
// look. Frames are left to layoutSubviews().
void AlertView::buildViews() {
  if (container_) container_->removeFromSuperview();
  container_ = make<View>();
  container_->setBackgroundColor(look_.viewBackgroundColor);
  container_->layer().cornerRadius = look_.cornerRadius;
  container_->layer().shadowRadius = look_.shadowRadius;
  container_->layer().shadowOpacity = look_.shadowRadius > 0 ? 0.5 : 0;
  addSubview(container_);
  titleLabel_ = nullptr;
  messageLabel_ = nullptr;
  if (!title_.empty()) {
    titleLabel_ = make<Label>();
    titleLabel_->setText(title_);
    titleLabel_->setFont(look_.titleFont);
    titleLabel_->setTextColor(look_.titleColor);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setBackgroundColor(Color::clear());
    container_->addSubview(titleLabel_);
  }
  if (!message_.empty()) {
    messageLabel_ = make<Label>();
    messageLabel_->setText(message_);
    messageLabel_->setFont(look_.messageFont);
    messageLabel_->setTextColor(look_.messageColor);
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setBackgroundColor(Color::clear());
    container_->addSubview(messageLabel_);
  } else if (customView_) {
    container_->addSubview(customView_);
  }
  buttonViews_.clear();
  // The alert owns its buttons, so a strong capture in their actions would form a cycle and keep
  // it from being freed.
  std::weak_ptr<View> weak = weak_from_this();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    auto b = make<Button>(ui::ButtonType::Custom);
    b->setTitle(item.title);
    b->setTitleFont(look_.buttonFont);
    Color c = item.type == ButtonTypeCancel        ? look_.cancelButtonColor
              : item.type == ButtonTypeDestructive ? look_.destructiveButtonColor
                                                   : look_.buttonColor;
    b->setTitleColor(c);
    if (item.type == ButtonTypeCancel && look_.cancelButtonImageHighlighted)
      b->setBackgroundImage(*look_.cancelButtonImageHighlighted, StateHighlighted);
    if (item.type == ButtonTypeDefault && look_.defaultButtonImageHighlighted)
      b->setBackgroundImage(*look_.defaultButtonImageHighlighted, StateHighlighted);
    // The index stays right because items_ only grows at its end.
    b->addTarget(this, [weak, i](Control&) {
      if (auto self = std::static_pointer_cast<AlertView>(weak.lock())) self->pressButtonAtIndex(i);
    }, TouchUpInside);
    container_->addSubview(b);
    buttonViews_.push_back(b);
  }
  setNeedsLayout();
}

// Stacks the parts downwards, then centres the card by the height reached. A title 24 high and a
// message 40 high give y = 20, 54, 104, then 114 for the buttons; two buttons end it at 158. In
// bounds of 320 by 568 the card's origin is (10, 205), or (10, 135) with a lift of 70.
void AlertView::layoutSubviews() {
  if (!container_) return;
  double inner = kCardWidth - 2 * kPadding;
  double y = kPadding;
  if (titleLabel_) {
    double h = text::measure(title_, look_.titleFont, {inner, 0}).height;
    titleLabel_->setFrame({kPadding, y, inner, h});
    y += h + kGap;
  }
  if (messageLabel_) {
    double h = text::measure(message_, look_.messageFont, {inner, 0}).height;
    messageLabel_->setFrame({kPadding, y, inner, h});
    y += h + kGap;
  } else if (customView_) {
    Size s = customView_->size();
    customView_->setFrame({(kCardWidth - s.width) / 2, y, s.width, s.height});
    y += s.height + kGap;
  }
  y += kGap;
  if (buttonViews_.size() == 2) {
    // Side by side in the order added: the cancel button on the left.
    buttonViews_[0]->setFrame({0, y, kCardWidth / 2, kButtonHeight});
    buttonViews_[1]->setFrame({kCardWidth / 2, y, kCardWidth / 2, kButtonHeight});
    y += kButtonHeight;
  } else {
    for (auto& b : buttonViews_) {
      b->setFrame({0, y, kCardWidth, kButtonHeight});
      y += kButtonHeight;
    }
  }
  double W = bounds().width(), H = bounds().height();
  container_->setFrame({(W - kCardWidth) / 2, (H - y) / 2 - lift_, kCardWidth, y});
}

void AlertView::setLift(double offset, bool animated) {
  // Stored even without a card, and read by layoutSubviews(), so a later layout pass keeps the
  // card raised.
  lift_ = offset;
  if (!container_) return;
  Rect f = container_->frame();
  double W = bounds().width(), H = bounds().height();
  Rect to{(W - f.width()) / 2, (H - f.height()) / 2 - lift_, f.width(), f.height()};
  if (animated)
    View::animate(0.3, [&] { container_->setFrame(to); });
  else
    container_->setFrame(to);
}

std::vector<std::string> AlertView::shownTexts() const { return {}; }

}  // namespace velk::uikit

// ---- the application's alerts -----------------------------------------------------------------------

using velk::uikit::AlertView;

// Alerts with a field must be made here: the constructor alone leaves inputView_ null.
std::shared_ptr<VELKTextFieldAlertView> VELKTextFieldAlertView::initWithTitle(const std::string& title,
                                                                              const std::string& andMessage) {
  auto alert = std::make_shared<VELKTextFieldAlertView>(title, andMessage);
  auto body = make<ImageView>(Rect{0, 0, 80, 40});
  body->setImage(Image::named("bg_reg_input").stretchable(7, 7));
  body->setUserInteractionEnabled(true);
  body->setBackgroundColor(Color::clear());
  alert->inputView_ = make<TextField>(Rect{10, 5, 70, 30});
  auto& field = *alert->inputView_;
  field.setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  field.setTextColor(Color::rgb(68, 68, 68));
  field.clearButtonMode = TextFieldViewMode::WhileEditing;
  field.setContentVerticalAlignment(ContentVerticalAlignment::Center);
  field.setBackgroundColor(Color::clear());
  // Shares ownership with the alert while pointing at its delegate base, so editing events reach
  // the two methods below.
  field.setDelegate(std::shared_ptr<TextFieldDelegate>(alert, static_cast<TextFieldDelegate*>(alert.get())));
  body->addSubview(alert->inputView_);
  // The field appears only when andMessage is empty, since buildViews() gives a message precedence
  // over the custom view.
  alert->setCustomView(body);
  return alert;
}

void VELKTextFieldAlertView::textFieldDidBeginEditing(TextField& f) { setLift(70, true); }

void VELKTextFieldAlertView::textFieldDidEndEditing(TextField& f) { setLift(0, true); }

std::shared_ptr<AlertView> VELKCommonAlertView::showNormalAlertWithTitle(const std::string& title,
                                                                       const std::string& message,
                                                                       const std::string& confirmStr,
                                                                       const std::string& cancelStr,
                                                                       Block withDoneAction, Block cancelAction) {
  // An alert counts as shown while its own handler runs, so a done block that calls this gets none
  // unless it dismisses its alert first.
  if (AlertView::isShown()) return nullptr;
  auto alert = std::make_shared<AlertView>(title, message);
  if (!cancelStr.empty())
    alert->addButtonWithTitle(cancelStr, AlertView::ButtonTypeCancel,
                              [cancelAction](AlertView& a) -> std::optional<std::string> {
                                if (cancelAction) cancelAction(a);
                                // Closes the alert inside the handler, after the block; the
                                // dismissal in pressButtonAtIndex() then finds it hidden and does
                                // nothing.
                                a.dismissAnimated(true);
                                return std::nullopt;
                              });
  if (!confirmStr.empty())
    alert->addButtonWithTitle(confirmStr, AlertView::ButtonTypeDefault,
                              [withDoneAction](AlertView& a) -> std::optional<std::string> {
                                if (withDoneAction) withDoneAction(a);
                                return std::nullopt;
                              });
  alert->show();
  return alert;
}

// Unlike the normal alert, both buttons are added even with empty texts. The blocks run while the
// alert is still up, so they can read the field; answering none then closes it.
std::shared_ptr<VELKTextFieldAlertView> VELKCommonAlertView::showTextFieldAlertWithTitle(
    const std::string& title, const std::string& message, const std::string& placeholder,
    const std::string& confirmStr, const std::string& cancelStr, Block withDoneAction, Block cancelAction) {
  auto alert = VELKTextFieldAlertView::initWithTitle(title, message);
  alert->inputView()->setPlaceholder(placeholder);
  alert->addButtonWithTitle(cancelStr, AlertView::ButtonTypeCancel,
                            [cancelAction](AlertView& a) -> std::optional<std::string> {
                              if (cancelAction) cancelAction(a);
                              return std::nullopt;
                            });
  alert->addButtonWithTitle(confirmStr, AlertView::ButtonTypeDefault,
                            [withDoneAction](AlertView& a) -> std::optional<std::string> {
                              if (withDoneAction) withDoneAction(a);
                              return std::nullopt;
                            });
  alert->show();
  return alert;
}
