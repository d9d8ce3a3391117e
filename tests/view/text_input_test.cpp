/*
 * Drives text fields and a text view through the fixture's driver and checks what the delegate is
 * asked, which notices go out and what text is left. One delegate object serves both kinds of
 * input, and notices about the two views go into its log as well, so a single vector shows the
 * order of questions, changes and notices. The typing tests clear that log after the tap, because
 * taking focus can write entries of its own. Other tests look at what a field shows: the mask of a
 * secure entry, or the last text operation in its display list.
 */
#include <gtest/gtest.h>

#include "platform/notification_center.h"
#include "view_fixture.h"

namespace velk::ui::test {
namespace {

// A delegate that keeps the text within a limit of UTF-16 units and logs its calls.
class LimitDelegate : public TextFieldDelegate, public TextViewDelegate {
 public:
  std::size_t limit = 5;
  bool allowBegin = true, allowEnd = true, allowReturn = true;
  std::vector<std::string> calls;

  bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
  void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
  void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
  bool shouldChangeCharacters(TextField& f, TextRange r, const std::string& s) override {
    // The text is logged as it stands when the question is asked, so "should(1,0)b text=a" shows
    // that "b" has not been applied yet.
    calls.push_back("should(" + std::to_string(r.location) + "," + std::to_string(r.length) + ")" + s + " text=" + f.text());
    // This is the length after the change, and exactly the limit still passes: 4 units plus "c"
    // give 4 - 0 + 1 = 5, while a further "d" gives 6 and is refused.
    return utf16::length(f.text()) - r.length + utf16::length(s) <= limit;
  }
  bool textFieldShouldReturn(TextField&) override {
    calls.push_back("return");
    return allowReturn;
  }
  bool shouldChangeText(TextView& v, TextRange r, const std::string& s) override {
    calls.push_back("shouldText text=" + v.text());
    return utf16::length(v.text()) - r.length + utf16::length(s) <= limit;
  }
  void textViewDidChange(TextView& v) override { calls.push_back("didChange text=" + v.text()); }
};

class TextInputTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    field = make<TextField>(Rect{10, 10, 200, 30});
    field->setDelegate(delegate);
    root->view()->addSubview(field);
    observer = NotificationCenter::defaultCenter().addObserver("", nullptr, nullptr, [this](const Notification& n) {
      const void* about = n.object.get();
      // Raw addresses are compared, so the views are cast to View first: a base part may lie at
      // another address than the whole object. The textView check keeps a notice without an object
      // from matching a null textView.
      if (about == static_cast<const View*>(field.get()) || (textView && about == static_cast<const View*>(textView.get())))
        delegate->calls.push_back("notice " + n.name);
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it must be unregistered before the fixture goes away.
    NotificationCenter::defaultCenter().removeObserver(observer);
    ViewTest::TearDown();
  }
  ObserverToken observer;
  std::shared_ptr<ViewController> root;
  std::shared_ptr<TextField> field;
  std::shared_ptr<TextView> textView;
  std::shared_ptr<LimitDelegate> delegate = std::make_shared<LimitDelegate>();
};

TEST_F(TextInputTest, TypingAsksTheDelegatePerCharacterAndARefusalKeepsTheText) {
  EXPECT_TRUE(driver.tap(field));  // a tap makes the field the first responder
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(driver.firstResponder(), field);
  delegate->calls.clear();

  // The result counts accepted characters, not UTF-16 units: the emoji and "c" typed below also
  // count as 2.
  EXPECT_EQ(driver.type("ab"), 2);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"should(0,0)a text=", "notice UITextFieldTextDidChangeNotification",
                                                        "should(1,0)b text=a",
                                                        "notice UITextFieldTextDidChangeNotification"}));
  // An emoji is one character but two UTF-16 units: "ab" + emoji = 4, "c" = 5, "d" refused.
  EXPECT_EQ(driver.type("\U0001F600cd"), 2);
  EXPECT_EQ(field->text(), "ab\U0001F600c");
  EXPECT_EQ(field->selectedRange(), (TextRange{5, 0}));

  // Replacing a range asks once with that range.
  delegate->calls.clear();
  // The range covers both halves of the emoji, so the length stays 5 - 2 + 2 = 5 and just fits the
  // limit.
  EXPECT_TRUE(driver.replace({2, 2}, "XY"));
  EXPECT_EQ(delegate->calls.front(), "should(2,2)XY text=ab\U0001F600c");
  EXPECT_EQ(field->text(), "abXYc");
  // Seven units would break the limit even if they replaced the whole text. The paste is refused
  // as a whole, not cut to fit.
  EXPECT_FALSE(driver.paste("toolong"));
  EXPECT_EQ(field->text(), "abXYc");

  // Deleting backwards removes a whole surrogate pair.
  field->setText("a\U0001F600");
  delegate->calls.clear();
  EXPECT_TRUE(driver.deleteBackward());
  // A deletion is asked as a replacement by an empty string, so nothing is logged between the
  // range and " text=". One unit remains: 3 - 2 + 0.
  EXPECT_EQ(delegate->calls.front(), "should(1,2) text=a\U0001F600");
  EXPECT_EQ(field->text(), "a");
}

TEST_F(TextInputTest, BeginEndAndReturnFollowTheDelegate) {
  delegate->allowBegin = false;
  EXPECT_FALSE(driver.focus(field));
  delegate->allowBegin = true;
  EXPECT_TRUE(driver.focus(field));
  // The log was not cleared after the refused attempt, so this also shows that a refusal logs
  // neither didBegin nor a notice.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didBegin", "notice UITextFieldTextDidBeginEditingNotification"}));

  int exits = 0;
  field->addTarget(nullptr, [&](Control&) { ++exits; }, EditingDidEndOnExit);
  delegate->allowReturn = false;
  EXPECT_FALSE(driver.pressReturn());
  delegate->allowReturn = true;
  // An accepted Return does not end the editing by itself: the field is still the first responder
  // further down.
  EXPECT_TRUE(driver.pressReturn());
  EXPECT_EQ(exits, 1);
  field->enablesReturnKeyAutomatically = true;
  EXPECT_FALSE(driver.pressReturn());  // no text: the key is off

  // A refused end keeps editing, unless the end is forced.
  delegate->allowEnd = false;
  EXPECT_FALSE(driver.resign());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_FALSE(root->view()->endEditing(false));
  EXPECT_TRUE(root->view()->endEditing(true));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(delegate->calls.back(), "notice UITextFieldTextDidEndEditingNotification");

  // Removing the focused field from the window ends its editing too.
  delegate->allowEnd = true;
  driver.focus(field);
  field->removeFromSuperview();
  EXPECT_EQ(driver.firstResponder(), nullptr);
  EXPECT_FALSE(field->isEditing());
}

TEST_F(TextInputTest, SecureEntryIsMaskedInWhatTheFieldShows) {
  field->setSecureTextEntry(true);
  field->setPlaceholder("password");
  // An empty secure field shows its placeholder unmasked; the mask applies to entered text, with
  // one bullet for each character.
  EXPECT_EQ(field->shownTexts(), (std::vector<std::string>{"password"}));
  field->setText("s3cret");
  EXPECT_EQ(field->shownTexts()[0], "\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(driver.dump().find("s3cret"), std::string::npos);
}

// The text drawn last by the field (the placeholder, the text or its masked form).
DrawOp drawnText(TextField& f) {
  // Marking the field first gives displayIfNeeded something to do even if the field has not asked
  // for a redraw itself.
  f.setNeedsDisplay();
  f.displayIfNeeded();
  // Later text operations overwrite earlier ones; if there is none, a default DrawOp is returned.
  DrawOp last;
  for (const auto& op : f.displayList().ops)
    if (op.kind == DrawOp::Kind::Text) last = op;
  return last;
}

TEST_F(TextInputTest, TheTextKeepsInsideTheBorderAndTheCaretEndOfALongTextShows) {
  field->setFont(Font::system(10.24));  // widths in points are 1/100 of the units
  struct Case {
    TextBorderStyle border;
    double inset;
  };
  for (const Case& c : {Case{TextBorderStyle::RoundedRect, 7}, Case{TextBorderStyle::Line, 2},
                        Case{TextBorderStyle::None, 0}}) {
    field->borderStyle = c.border;
    field->setPlaceholder("请输入您的登录密码");
    DrawOp op = drawnText(*field);
    // The rectangle is in the field's own coordinates: the field lies at x = 10, yet a rounded
    // border gives 7, and a width of 200 - 2 * 7 = 186.
    EXPECT_EQ(op.rect.minX(), c.inset);
    EXPECT_EQ(op.rect.width(), 200 - 2 * c.inset);
  }
  // A placeholder wider than the field ends in an ellipsis inside it.
  field->borderStyle = TextBorderStyle::RoundedRect;
  field->setPlaceholder("请输入您的登录密码请输入您的登录密码请输入您的登录密码");
  DrawOp hint = drawnText(*field);
  // Each wide character and the ellipsis take 10.24 points, so 17 characters and the ellipsis need
  // 184.32 of the 186 points; one more would not fit.
  EXPECT_EQ(hint.text, "请输入您的登录密码请输入您的登录密\u2026");
  EXPECT_LE(text::width(hint.text, field->font()), 186);

  // A long text: its start with an ellipsis, and its end while typing.
  field->setText("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(drawnText(*field).text, "abcdefghijklmnopqrstuvwxyz01234567\u2026");
  // Focus alone switches the drawn part from the start of the text to its end; the text itself
  // stays the same.
  driver.focus(field);
  std::string tail = drawnText(*field).text;
  EXPECT_EQ(tail, field->shownLine());
  EXPECT_LE(text::width(tail, field->font()), 186);
  EXPECT_EQ(tail.substr(tail.size() - 5), "vwxyz");
  EXPECT_GT(text::width(tail, field->font()), 186 - 10.24) << "as much of the end as fits";
}

TEST_F(TextInputTest, TextViewDecidesThenChangesThenNotifiesThenTellsDidChange) {
  textView = make<TextView>(Rect{0, 100, 300, 100});
  // The view gets a weak reference, so the fixture's own pointer is what keeps the delegate alive.
  textView->setDelegate(std::weak_ptr<TextViewDelegate>(delegate));
  root->view()->addSubview(textView);
  driver.tap(textView);
  delegate->calls.clear();
  EXPECT_EQ(driver.type("hi"), 2);
  EXPECT_TRUE(driver.pressReturn());
  EXPECT_EQ(textView->text(), "hi\n");
  // Each typed character gives three entries, so the first three belong to "h" alone: the text is
  // still empty in the question and is "h" in didChange.
  EXPECT_EQ(delegate->calls[0], "shouldText text=");
  EXPECT_EQ(delegate->calls[1], "notice UITextViewTextDidChangeNotification");
  EXPECT_EQ(delegate->calls[2], "didChange text=h");
  // "hi" and the newline already fill 3 units, so "x" would make 4.
  delegate->limit = 3;
  EXPECT_EQ(driver.type("x"), 0);
  // Two lines of the 12-point font plus the 8-point insets above and below.
  EXPECT_DOUBLE_EQ(textView->contentSize().height, 2 * 14.4 + 16);
}

}  // namespace
}  // namespace velk::ui::test
