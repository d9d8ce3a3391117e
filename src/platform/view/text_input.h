// Text field and text view with their delegate decisions.
//
// Edits come from the test driver (or a front end) through insertText,
// replaceRange, deleteBackward and pressReturn on the first responder. Each
// edit asks the delegate's should-change with a UTF-16 range first; when it
// agrees the text changes, the text-did-change notice is posted (text field:
// also the editing-changed event; text view: the did-change delegate call).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/view/controls.h"
#include "platform/view/scroll.h"

namespace velk::ui {

class TextField;
class TextView;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& f) { return true; }
  virtual void textFieldDidBeginEditing(TextField& f) {}
  virtual bool textFieldShouldEndEditing(TextField& f) { return true; }
  virtual void textFieldDidEndEditing(TextField& f) {}
  virtual bool shouldChangeCharacters(TextField& f, TextRange range, const std::string& replacement) { return true; }
  virtual bool textFieldShouldClear(TextField& f) { return true; }
  virtual bool textFieldShouldReturn(TextField& f) { return true; }
};

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class ReturnKeyType { Default, Go, Next, Done, Send, Search, Join };
enum class KeyboardType { Default, ASCII, NumbersAndPunctuation, URL, NumberPad, PhonePad, Email, DecimalPad };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextField : public Control {
 public:
  TextField();
  explicit TextField(const Rect& frame);
  std::string className() const override { return "TextField"; }

  const std::string& text() const { return text_; }
  // Sets the text without asking the delegate (programs may).
  void setText(const std::string& t);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& p) { placeholder_ = p; attributedPlaceholder_.reset(); setNeedsDisplay(); }
  const std::optional<AttributedString>& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(const AttributedString& a) { attributedPlaceholder_ = a; placeholder_ = a.text; }
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; setNeedsDisplay(); }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s) { secure_ = s; setNeedsDisplay(); }
  TextBorderStyle borderStyle = TextBorderStyle::None;
  TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  KeyboardType keyboardType = KeyboardType::Default;
  bool enablesReturnKeyAutomatically = false;
  bool autocorrection = true, autocapitalization = true, spellChecking = true;
  Image background, disabledBackground;
  std::shared_ptr<View> leftView() const { return leftView_; }
  void setLeftView(const std::shared_ptr<View>& v);
  TextFieldViewMode leftViewMode = TextFieldViewMode::Never;
  std::shared_ptr<View> rightView() const { return rightView_; }
  void setRightView(const std::shared_ptr<View>& v);
  TextFieldViewMode rightViewMode = TextFieldViewMode::Never;

  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

  bool isEditing() const { return editing_; }
  // The caret or selection, in UTF-16 units.
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange r);

  // Rectangles of the text, while editing and of the placeholder (override to
  // inset). The text keeps clear of the border: 7 points on each side inside a
  // rounded border, 2 inside a line or bezel, none without a border.
  virtual Rect textRect(const Rect& bounds) const;
  virtual Rect editingRect(const Rect& bounds) const { return textRect(bounds); }
  virtual Rect placeholderRect(const Rect& bounds) const { return textRect(bounds); }

  // Edits (see the file comment). Each returns whether the text changed.
  bool insertText(const std::string& s);
  bool replaceRange(TextRange range, const std::string& s);
  bool deleteBackward();
  // Asks should-return; when it agrees the editing-did-end-on-exit event is sent.
  // With enablesReturnKeyAutomatically and no text the key does nothing.
  bool pressReturn();
  // The clear button: asks should-clear, then empties the text.
  bool clear();

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // A tap makes the field the first responder.
  bool touchesBegan(Point local) override;
  void touchesEnded(Point local, bool inside) override;

  void draw(DrawContext& ctx, const Rect& rect) override;
  std::vector<std::string> shownTexts() const override;
  std::vector<Image> shownImages() const override;
  std::vector<std::string> dumpFacts() const override;
  // The line drawn for the text (masked when secure): all of it when it fits;
  // else its end while editing (where the caret is), its start with an
  // ellipsis otherwise. Empty without text.
  std::string shownLine() const;

  // Process-wide tint of text fields made from now on.
  static std::optional<Color>& defaultTintColor();

 private:
  bool applyEdit(TextRange range, const std::string& s);
  std::string text_, placeholder_;
  std::optional<AttributedString> attributedPlaceholder_;
  Font font_ = Font::system(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool secure_ = false;
  bool editing_ = false;
  TextRange selection_;
  std::shared_ptr<View> leftView_, rightView_;
  std::weak_ptr<TextFieldDelegate> delegate_;
};

class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView& v) { return true; }
  virtual void textViewDidBeginEditing(TextView& v) {}
  virtual bool textViewShouldEndEditing(TextView& v) { return true; }
  virtual void textViewDidEndEditing(TextView& v) {}
  virtual bool shouldChangeText(TextView& v, TextRange range, const std::string& replacement) { return true; }
  virtual void textViewDidChange(TextView& v) {}
  virtual void textViewDidChangeSelection(TextView& v) {}
};

class TextView : public ScrollView {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  std::string className() const override { return "TextView"; }

  const std::string& text() const { return text_; }
  // Sets the text without asking the delegate.
  void setText(const std::string& t);
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; refreshContentSize(); }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  unsigned dataDetectorTypes = 0;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  KeyboardType keyboardType = KeyboardType::Default;
  EdgeInsets textContainerInset{8, 0, 8, 0};

  void setDelegate(std::weak_ptr<TextViewDelegate> d);
  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }

  bool isEditing() const { return editing_; }
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange r);

  bool insertText(const std::string& s);
  bool replaceRange(TextRange range, const std::string& s);
  bool deleteBackward();
  // The return key types a line break (through should-change like any text).
  bool pressReturn() { return insertText("\n"); }

  bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool touchesBegan(Point local) override;
  void touchesEnded(Point local, bool inside) override;

  void layoutSubviews() override;
  void draw(DrawContext& ctx, const Rect& rect) override;
  std::vector<std::string> shownTexts() const override { return {text_}; }
  std::vector<std::string> dumpFacts() const override;

 private:
  bool applyEdit(TextRange range, const std::string& s);
  void refreshContentSize();
  std::string text_;
  Font font_ = Font::system(12);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool editable_ = true, selectable_ = true, editing_ = false;
  TextRange selection_;
  std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace velk::ui
