// The shared input field.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "uikit/common_text_field.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::test::UIKitTest;

namespace {

// Notes the field's text and the error line's text as they stand during the callback, joined by a
// bar, so a test can tell what had already changed when the delegate was called. The null check
// covers fields set up with attachErrIntroduce off, which have no introduceLabel.
class Changes : public CommonTextFiledDelegate {
 public:
  void commonTextChanged(CommonTextFiled& f) override {
    seen.push_back(f.textFiled()->text() + "|" + (f.introduceLabel() ? f.introduceLabel()->text() : ""));
  }
  std::vector<std::string> seen;
};

class FormsTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    window->makeKeyAndVisible();
  }
  // Runs configure before doDefaultConfig, so the mode, icon, caption and delegate are in place
  // when the field is built. The fields share one frame in the window, and a second one lies on
  // the same spot as the first, so the tests that tap or type build a single field.
  std::shared_ptr<CommonTextFiled> field(const std::function<void(CommonTextFiled&)>& configure) {
    auto f = make<CommonTextFiled>(Rect{10, 100, 300, 60});
    configure(*f);
    window->addSubview(f);
    f->doDefaultConfig();
    driver.settle();
    return f;
  }
};

TEST_F(FormsTest, TheFieldSitsBesideItsIconOrCaptionAndLeavesRoomForTheButton) {
  // The expected frames are in the background view's coordinates. With the 15-point error line the
  // background is 60 - 15 = 45 high, so a 30-point field sits at (45 - 30) / 2 = 7.5; without it,
  // at (60 - 30) / 2 = 15. A plain field keeps 12 points on both sides: 300 - 24 = 276. The
  // 40-point button takes that to 236, and with an icon or caption the secure field ends 12 points
  // before the button: 35 + 201 = 236 against 248.
  struct Case {
    const char* name;
    std::function<void(CommonTextFiled&)> setup;
    Rect expected;
  } cases[] = {
      {"plain", [](CommonTextFiled&) {}, {12, 7.5, 276, 30}},
      {"plain secure", [](CommonTextFiled& f) { f.isSecureMode = true; }, {12, 7.5, 236, 30}},
      {"icon", [](CommonTextFiled& f) { f.icon = Image::named("btn_close"); }, {35, 7.5, 253, 30}},
      {"icon secure", [](CommonTextFiled& f) { f.icon = Image::named("btn_close"); f.isSecureMode = true; },
       {35, 7.5, 201, 30}},
      {"caption", [](CommonTextFiled& f) { f.prefixLabel()->setText("账号"); }, {92, 7.5, 196, 30}},
      {"caption 100", [](CommonTextFiled& f) {
         f.prefixLabel()->setText("账号");
         // The caption's width moves the field: 12 + 100 = 112, and the right edge stays at 112 +
         // 176 = 288.
         f.prefixLabel()->setFrame({0, 0, 100, 0});
       }, {112, 7.5, 176, 30}},
      {"caption secure", [](CommonTextFiled& f) { f.prefixLabel()->setText("密码"); f.isSecureMode = true; },
       {92, 7.5, 144, 30}},
      {"no error line", [](CommonTextFiled& f) { f.attachErrIntroduce = false; }, {12, 15, 276, 30}},
  };
  for (const auto& c : cases) {
    auto f = field(c.setup);
    EXPECT_EQ(f->textFiled()->frame(), c.expected) << c.name;
    EXPECT_EQ(f->textFiled()->superview(), f->bgImageView()) << c.name;
    EXPECT_EQ(static_cast<bool>(f->showBtn()), f->isSecureMode) << c.name;
    EXPECT_EQ(static_cast<bool>(f->introduceLabel()), f->attachErrIntroduce) << c.name;
  }
  auto secure = field([](CommonTextFiled& f) { f.isSecureMode = true; });
  EXPECT_EQ(secure->bgImageView()->frame(), Rect(0, 0, 300, 45));
  EXPECT_EQ(secure->bgImageView()->image().name(), "bg_reg_input");
  EXPECT_EQ(secure->showBtn()->frame(), Rect(248, 0, 40, 45));
  EXPECT_EQ(secure->introduceLabel()->frame(), Rect(0, 45, 300, 15));
  EXPECT_FALSE(secure->textFiled()->spellChecking);

  // On the 1242 x 2208 pixel display the caption's field moves 10 points right.
  useDevice("414x736");
  auto big = field([](CommonTextFiled& f) { f.prefixLabel()->setText("账号"); });
  // The right edge stays at 102 + 186 = 288, so the 10 points come off the width: 196 - 10 = 186.
  EXPECT_EQ(big->textFiled()->frame(), Rect(102, 7.5, 186, 30));
  EXPECT_EQ(big->textFiled()->font().size, 16 * 1.15);
}

TEST_F(FormsTest, ThePasswordToggleFlipsBetweenShownAndHidden) {
  const std::string show = velk::localizedString("show"), hide = velk::localizedString("hide");
  // Pins the lookup to a real translation, since the title checks below compare against whatever
  // the lookup returns.
  EXPECT_EQ(show, "显示");
  auto f = field([](CommonTextFiled& c) {
    c.isSecureMode = true;
    c.setIsShowPsw(false);
  });
  EXPECT_TRUE(f->textFiled()->isSecureTextEntry());
  // The title names what a tap will do, not the present state: a hidden password offers "show".
  EXPECT_EQ(f->showBtn()->currentTitle(), show);
  ASSERT_TRUE(driver.tap(f->showBtn()));
  EXPECT_EQ(f->showBtn()->currentTitle(), hide);
  EXPECT_FALSE(f->textFiled()->isSecureTextEntry());
  EXPECT_TRUE(f->textFiled()->isFirstResponder());
  ASSERT_TRUE(driver.tap(f->showBtn()));
  EXPECT_TRUE(f->textFiled()->isSecureTextEntry());
  EXPECT_FALSE(f->isShowPsw());  // the taps leave the stored flag alone
  // The setter changes the stored flag, the field and the title together, whereas a tap changes
  // just the last two and focuses the field.
  f->setIsShowPsw(true);
  EXPECT_FALSE(f->textFiled()->isSecureTextEntry());
  EXPECT_EQ(f->showBtn()->currentTitle(), hide);
}

TEST_F(FormsTest, ResigningActiveEmptiesAndHidesOnlyPasswords) {
  auto changes = std::make_shared<Changes>();
  auto password = field([&](CommonTextFiled& c) {
    c.isSecureMode = true;
    c.delegate = changes;
  });
  auto name = field([](CommonTextFiled&) {});
  password->textFiled()->setText("secret");
  name->textFiled()->setText("admin");
  EXPECT_FALSE(password->textFiled()->isSecureTextEntry());  // shown by default
  // Leaving the foreground empties the secure field and turns hiding on, although it was shown
  // before. The plain field keeps its text, and the delegate isn't told of the emptying.
  driver.enterBackground();
  driver.enterForeground();
  EXPECT_EQ(password->textFiled()->text(), "");
  EXPECT_TRUE(password->textFiled()->isSecureTextEntry());
  EXPECT_EQ(password->showBtn()->currentTitle(), velk::localizedString("show"));
  EXPECT_EQ(name->textFiled()->text(), "admin");
  EXPECT_TRUE(changes->seen.empty());
}

TEST_F(FormsTest, EditsReachTheDelegateBeforeTheErrorLineEmpties) {
  auto changes = std::make_shared<Changes>();
  auto f = field([&](CommonTextFiled& c) {
    c.delegate = changes;
    c.placeHolderStr = "请输入密码";
  });
  EXPECT_EQ(f->textFiled()->attributedPlaceholder()->text, "请输入密码");
  EXPECT_EQ(f->textFiled()->attributedPlaceholder()->attributesAt(0).color, Color::rgb(153, 153, 153));
  ASSERT_TRUE(driver.focus(f->textFiled()));
  driver.type("a");
  // Red is set so that the check below can see setErrString put the normal text colour back.
  f->textFiled()->setTextColor(Color::red());
  f->setErrString("密码错误");
  EXPECT_EQ(f->introduceLabel()->text(), "密码错误");
  EXPECT_EQ(f->textFiled()->textColor(), Color::rgb(68, 68, 68));
  driver.deleteBackward();
  // The second entry still holds the error text, so the delegate runs before the line is emptied.
  // The first was typed before the error was set.
  EXPECT_EQ(changes->seen, (std::vector<std::string>{"a|", "|密码错误"}));
  EXPECT_EQ(f->introduceLabel()->text(), "");
  EXPECT_EQ(f->errString(), "");
}

TEST(InsetsTextFieldTest, TextSitsFivePointsInFromBothSides) {
  // The insets come off both sides, so the width is 200 - 2 * 5 = 190 and the height is unchanged.
  VELKInsetsTextField f(Rect{0, 0, 200, 30});
  EXPECT_EQ(f.textRect(f.bounds()), Rect(5, 0, 190, 30));
  EXPECT_EQ(f.editingRect(f.bounds()), Rect(5, 0, 190, 30));
}

}  // namespace
