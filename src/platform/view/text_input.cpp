/*
 * Runs the editing of the single-line field and the scrolling text view: taking and giving up
 * first responder, changing text and drawing it. Edits pass through applyEdit, which requires
 * editing to be on, clamps the range, asks the delegate, changes the text, moves the caret and
 * then reports the change. Editing starts in becomeFirstResponder and stops in
 * resignFirstResponder. Selections are in UTF-16 units although the text is held as UTF-8. The
 * text view also keeps its scroll content size in step with the wrapped text.
 */
#include "platform/view/text_input.h"

#include <algorithm>

#include "platform/strings.h"
#include "platform/view/application.h"
#include "platform/view/text.h"

namespace velk::ui {

namespace {
// A range of location 3 and length 10 in a text of 5 units becomes 3 and 2; one that starts past
// the end becomes an empty range at the end.
TextRange clampRange(TextRange r, std::size_t length) {
  std::size_t loc = std::min(r.location, length);
  return {loc, std::min(r.length, length - loc)};
}

// One bullet stands for one code point, so an emoji of two UTF-16 units shows a single bullet.
std::string masked(const std::string& s) {
  std::string out;
  for (std::size_t i = 0, n = utf16::codePoints(s).size(); i < n; ++i) out += "\u2022";
  return out;
}
}  // namespace

// ---- TextField -------------------------------------------------------------------------

std::optional<Color>& TextField::defaultTintColor() {
  // Created on first use, so it works even when called while other static objects are being set
  // up.
  static std::optional<Color> tint;
  return tint;
}

TextField::TextField() : TextField(Rect{}) {}

TextField::TextField(const Rect& frame) : Control(frame) {
  setOpaque(false);
  // The tint is read only here, so a later change of the default does not reach fields that
  // already exist.
  if (defaultTintColor()) setTintColor(*defaultTintColor());
  setContentVerticalAlignment(ContentVerticalAlignment::Top);
}

// The caret goes to the end. No event or notification is sent, unlike for edits through applyEdit
// or clear.
void TextField::setText(const std::string& t) {
  text_ = t;
  selection_ = {utf16::length(text_), 0};
  setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange r) { selection_ = clampRange(r, utf16::length(text_)); }

// The old view leaves the hierarchy before the new one enters; passing null just removes it.
void TextField::setLeftView(const std::shared_ptr<View>& v) {
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = v;
  if (v) addSubview(v);
}

void TextField::setRightView(const std::shared_ptr<View>& v) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = v;
  if (v) addSubview(v);
}

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  // Delegates and action handlers may drop the last outside reference to the field, so it holds
  // itself until the method returns. This requires the field to be owned by a shared_ptr.
  auto keep = shared_from_this();
  auto d = delegate();
  if (d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!View::becomeFirstResponder()) return false;
  // Set before the callbacks, so a delegate told that editing began can already insert text.
  editing_ = true;
  selection_ = {utf16::length(text_), 0};
  if (d) d->textFieldDidBeginEditing(*this);
  sendActions(EditingDidBegin);
  Application::shared().post(kTextFieldTextDidBeginEditingNotification, shared_from_this());
  setNeedsDisplay();
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto keep = shared_from_this();
  auto d = delegate();
  // A forced resign skips the question, but the delegate still hears that editing ended.
  if (!isForcedResign() && d && !d->textFieldShouldEndEditing(*this)) return false;
  View::resignFirstResponder();
  editing_ = false;
  if (d) d->textFieldDidEndEditing(*this);
  sendActions(EditingDidEnd);
  Application::shared().post(kTextFieldTextDidEndEditingNotification, shared_from_this());
  setNeedsDisplay();
  return true;
}

// Replacing range {1, 1} of "abc" with "xy" gives "axyc" and puts the caret at 1 + 2 = 3.
bool TextField::applyEdit(TextRange range, const std::string& s) {
  if (!editing_) return false;
  auto keep = shared_from_this();
  range = clampRange(range, utf16::length(text_));
  // The delegate sees the clamped range while the old text is still in place, so it can work out
  // the result itself.
  if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, s)) return false;
  text_ = utf16::replace(text_, range, s);
  selection_ = {range.location + utf16::length(s), 0};
  setNeedsDisplay();
  sendActions(EditingChanged);
  Application::shared().post(kTextFieldTextDidChangeNotification, shared_from_this());
  return true;
}

bool TextField::insertText(const std::string& s) { return applyEdit(selection_, s); }

bool TextField::replaceRange(TextRange range, const std::string& s) { return applyEdit(range, s); }

// A selection is deleted as a whole; otherwise the character before the caret goes. After a letter
// and an emoji the caret is at 3 and the edit covers {1, 2}. At the start nothing happens and the
// delegate is not asked.
bool TextField::deleteBackward() {
  if (selection_.length > 0) return applyEdit(selection_, "");
  std::size_t n = utf16::unitsBefore(text_, selection_.location);
  if (n == 0) return false;
  return applyEdit({selection_.location - n, n}, "");
}

// True means the key was accepted, not that the text changed. Editing goes on unless a handler or
// delegate ends it.
bool TextField::pressReturn() {
  if (!editing_) return false;
  if (enablesReturnKeyAutomatically && text_.empty()) return false;
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return false;
  sendActions(EditingDidEndOnExit);
  return true;
}

// Unlike the other edits this also works when the field is not being edited. It asks its own
// delegate question instead of should-change, and an empty field returns false without asking.
bool TextField::clear() {
  if (text_.empty()) return false;
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  selection_ = {};
  setNeedsDisplay();
  sendActions(EditingChanged);
  Application::shared().post(kTextFieldTextDidChangeNotification, shared_from_this());
  return true;
}

bool TextField::touchesBegan(Point local) { return Control::touchesBegan(local); }

void TextField::touchesEnded(Point local, bool inside) {
  // Read before the base class handles the end of the touch, since that call may reset it.
  bool wasTracking = isTracking();
  Control::touchesEnded(local, inside);
  if (wasTracking && inside) becomeFirstResponder();
}

Rect TextField::textRect(const Rect& bounds) const {
  // The inset comes off both sides: a rounded field 100 wide leaves 86 for text. In a very narrow
  // field the width stops at zero.
  double inset = borderStyle == TextBorderStyle::RoundedRect ? 7 : borderStyle == TextBorderStyle::None ? 0 : 2;
  return {bounds.x() + inset, bounds.y(), std::max(0.0, bounds.width() - 2 * inset), bounds.height()};
}

std::string TextField::shownLine() const {
  if (text_.empty()) return "";
  std::string s = secure_ ? masked(text_) : text_;
  Rect r = editing_ ? editingRect(bounds()) : textRect(bounds());
  // A rectangle without width gives the whole text, as there is no limit to cut it to.
  if (r.width() <= 0 || text::width(s, font_) <= r.width() + 1e-9) return s;
  if (!editing_) return text::layout(s, font_, r.width(), 1, LineBreakMode::TruncateTail).lines.front();
  // While typing, the end of the text (where the caret is) stays in sight.
  std::u32string cps = utf16::codePoints(s);
  // Drops one more character from the front each time, starting with one because the full text is
  // known not to fit. At size 10 and width 16, "abcd" shows as "bcd". If no character fits, the
  // result is empty.
  std::string tail;
  for (std::size_t from = 1; from <= cps.size(); ++from) {
    tail.clear();
    for (std::size_t i = from; i < cps.size(); ++i) appendUtf8(tail, cps[i]);
    if (text::width(tail, font_) <= r.width() + 1e-9) break;
  }
  return tail;
}

void TextField::draw(DrawContext& ctx, const Rect& rect) {
  Rect b = bounds();
  // A disabled field uses its own picture when it has one and the normal background otherwise.
  if (Image bg = isEnabled() ? background : (disabledBackground ? disabledBackground : background)) ctx.drawImage(bg, b);
  if (text_.empty()) {
    if (!placeholder_.empty()) {
      Color c = Color::rgb(199, 199, 205);
      // Only the colour at the first character is used, and it applies to the whole placeholder.
      if (attributedPlaceholder_)
        if (auto a = attributedPlaceholder_->attributesAt(0); a.color) c = *a.color;
      // A placeholder longer than the field ends in an ellipsis inside it.
      Rect r = placeholderRect(b);
      auto lay = text::layout(placeholder_, font_, r.width(), 1, LineBreakMode::TruncateTail);
      if (!lay.lines.empty()) ctx.drawText(lay.lines.front(), r, font_, c, alignment_);
    }
    return;
  }
  ctx.drawText(shownLine(), editing_ ? editingRect(b) : textRect(b), font_, textColor_, alignment_);
}

// Reports the full text rather than the cut line, and the placeholder even while text covers it. A
// secure field gives bullets here too.
std::vector<std::string> TextField::shownTexts() const {
  std::vector<std::string> out;
  if (!text_.empty()) out.push_back(secure_ ? masked(text_) : text_);
  if (!placeholder_.empty()) out.push_back(placeholder_);
  return out;
}

std::vector<Image> TextField::shownImages() const {
  std::vector<Image> out;
  if (background) out.push_back(background);
  if (disabledBackground) out.push_back(disabledBackground);
  return out;
}

std::vector<std::string> TextField::dumpFacts() const {
  auto f = Control::dumpFacts();
  f.push_back("font=" + font_.describe());
  if (!placeholder_.empty()) f.push_back("placeholder=\"" + placeholder_ + "\"");
  if (secure_) f.push_back("secure");
  if (editing_) f.push_back("editing");
  return f;
}

// ---- TextView ----------------------------------------------------------------------------

TextView::TextView() : TextView(Rect{}) {}

TextView::TextView(const Rect& frame) : ScrollView(frame) { setBackgroundColor(Color::whiteColor()); }

// The delegate is kept twice: here for the text calls, and in the base class for the scrolling
// calls. Both must be set together or one group would not arrive.
void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
  delegate_ = d;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TextView::setText(const std::string& t) {
  text_ = t;
  selection_ = {utf16::length(text_), 0};
  // The content height depends on the text; this also asks for a redraw.
  refreshContentSize();
}

void TextView::setSelectedRange(TextRange r) {
  selection_ = clampRange(r, utf16::length(text_));
  // Only this setter reports a selection change. The caret moves made by setText, by edits and by
  // gaining focus do not.
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  auto keep = shared_from_this();
  auto d = delegate();
  if (d && !d->textViewShouldBeginEditing(*this)) return false;
  if (!View::becomeFirstResponder()) return false;
  // A read-only but selectable view can become first responder without editing; it then refuses
  // edits and sends no did-begin call.
  editing_ = editable_;
  selection_ = {utf16::length(text_), 0};
  if (d && editing_) d->textViewDidBeginEditing(*this);
  return true;
}

bool TextView::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto keep = shared_from_this();
  auto d = delegate();
  if (!isForcedResign() && d && editing_ && !d->textViewShouldEndEditing(*this)) return false;
  View::resignFirstResponder();
  // Remembered because the flag is cleared before the delegate is told, and a view that was not
  // editing must not report an end.
  bool was = editing_;
  editing_ = false;
  if (d && was) d->textViewDidEndEditing(*this);
  return true;
}

bool TextView::applyEdit(TextRange range, const std::string& s) {
  if (!editing_) return false;
  auto keep = shared_from_this();
  range = clampRange(range, utf16::length(text_));
  auto d = delegate();
  if (d && !d->shouldChangeText(*this, range, s)) return false;
  text_ = utf16::replace(text_, range, s);
  selection_ = {range.location + utf16::length(s), 0};
  // The size is refreshed before anyone is told, so listeners already see the new content height.
  // The notification goes out before the delegate call.
  refreshContentSize();
  Application::shared().post(kTextViewTextDidChangeNotification, shared_from_this());
  if (d) d->textViewDidChange(*this);
  return true;
}

bool TextView::insertText(const std::string& s) { return applyEdit(selection_, s); }

bool TextView::replaceRange(TextRange range, const std::string& s) { return applyEdit(range, s); }

bool TextView::deleteBackward() {
  if (selection_.length > 0) return applyEdit(selection_, "");
  std::size_t n = utf16::unitsBefore(text_, selection_.location);
  if (n == 0) return false;
  return applyEdit({selection_.location - n, n}, "");
}

bool TextView::touchesBegan(Point) { return true; }

void TextView::touchesEnded(Point, bool inside) {
  if (inside) becomeFirstResponder();
}

void TextView::refreshContentSize() {
  // The text wraps inside the insets and a 5-point padding on each side.
  double w = bounds().width() - textContainerInset.left - textContainerInset.right - 10;
  // Empty text still takes one line, so a line height of 14 with the default insets gives a
  // content height of 30. The width is held at 1 or more because layout takes zero or less as
  // unbounded and would stop wrapping.
  double h = text_.empty() ? font_.lineHeight() : text::layout(text_, font_, std::max(1.0, w)).size.height;
  setContentSize({bounds().width(), h + textContainerInset.top + textContainerInset.bottom});
  setNeedsDisplay();
}

// A new width changes where lines wrap, so the height is worked out again on each layout pass.
void TextView::layoutSubviews() { refreshContentSize(); }

void TextView::draw(DrawContext& ctx, const Rect& rect) {
  if (text_.empty()) return;
  Rect b = bounds();
  double x = textContainerInset.left + 5;
  double w = b.width() - textContainerInset.left - textContainerInset.right - 10;
  // Uses the same width as refreshContentSize, so the lines drawn match the measured height.
  // Change the padding or insets in both places together.
  auto lay = text::layout(text_, font_, std::max(1.0, w));
  for (std::size_t i = 0; i < lay.lines.size(); ++i)
    ctx.drawText(lay.lines[i], {x, textContainerInset.top + font_.lineHeight() * static_cast<double>(i), w, font_.lineHeight()},
                 font_, textColor_, alignment_);
}

std::vector<std::string> TextView::dumpFacts() const {
  auto f = ScrollView::dumpFacts();
  f.push_back("font=" + font_.describe());
  // A view that can be edited has no fact for it; only the read-only case is listed.
  if (!editable_) f.push_back("readonly");
  if (editing_) f.push_back("editing");
  return f;
}

}  // namespace velk::ui
