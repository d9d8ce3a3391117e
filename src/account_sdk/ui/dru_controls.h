// The account SDK's own controls: a text field whose edit menu can be
// forbidden, the password field with its show button, the SMS-code field with
// its 120-second resend count-down, the captcha row, the text field with a
// drop-down of suggestions, the check box, the submit and underlined link
// buttons, the centred label, the view of the SMS-code step and the SDK's own
// modal alert. They hold no account logic: the screens drive them.
//
// Fonts, colours and sizes come from DRUConfig; pictures are the SDK's
// ("dru_..."); texts go through the default strings table with the Chinese
// text as key. Sizes that depend on the row width use the main screen's width.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"

// A text of the SDK: the default strings table, the Chinese text as key.
std::string druText(const std::string& key);
// The width of a row: the screen width less "druPaddingWidth" on both sides.
double druRowWidth();
// A text repeated once per character: the masked form of a password.
std::string druFakeString(const std::string& text);

class DRUTextFieldDelegate {
 public:
  virtual ~DRUTextFieldDelegate() = default;
  // Whether an edit-menu action ("copy", "paste", "select" ...) is offered.
  virtual bool isCanPerformAction(const std::string& action) = 0;
};

class DRUTextField : public velk::ui::TextField {
 public:
  explicit DRUTextField(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUTextField"; }
  std::weak_ptr<DRUTextFieldDelegate> druTextFieldDelegate;
  // The delegate decides; without one a masked field offers nothing, any other
  // field every action.
  bool canPerformAction(const std::string& action) const;
};

class DRUPassField : public velk::ui::View {
 public:
  DRUPassField(const velk::ui::Rect& frame, const std::string& scene);
  std::string className() const override { return "DRUPassField"; }
  std::shared_ptr<DRUTextField> passTextField;
  std::shared_ptr<velk::ui::Button> showPassButton;
  bool isShowPassword = false;
  // Masked <-> shown: resigns, flips secure entry and the button's title.
  void toggleShowPassButton();
};

class DRUSmsField : public velk::ui::View, public DRUTextFieldDelegate {
 public:
  static constexpr long kCountDown = 120;
  // Starts counting at once: the screen is shown right after a code was sent.
  explicit DRUSmsField(const velk::ui::Rect& frame);
  ~DRUSmsField() override;
  std::string className() const override { return "DRUSmsField"; }
  std::shared_ptr<DRUTextField> smsTextField;
  std::shared_ptr<velk::ui::Button> sendSmsButton;
  long secondsCountDown = 0;
  bool isTimerRun = false;
  const velk::TimerRef& countDownTimer() const { return timer_; }

  // A new count-down of 120 s (nothing while one runs); the look changes at the first tick.
  void sendSmsBtnPressed();
  void timeFireMethod();
  void stopTimer();
  // Takes the seconds spent away off the count-down (negative values ignored).
  void adjust(long seconds);
  bool isCanPerformAction(const std::string&) override { return false; }
  // The application is suspended in the background: the count-down's timer
  // stops there and goes on when the application returns.
  void suspendForBackground();
  void resumeAfterBackground();

 private:
  void countingLook();
  void idleLook();
  void schedule();
  velk::TimerRef timer_;
};

class DRUCaptchaView : public velk::ui::View {
 public:
  explicit DRUCaptchaView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUCaptchaView"; }
  std::shared_ptr<DRUTextField> captchaTextField;
  std::shared_ptr<velk::ui::ImageView> captchaImageView;
  std::string captchaSc;
  // Lays the row out again for a height (0 hides it).
  void setRowHeight(double height);
};

class DRUSuggestTextFieldView;
class DRUSuggestTextFieldDataSource {
 public:
  virtual ~DRUSuggestTextFieldDataSource() = default;
  // The suggestions for the field's text; nothing when there are none.
  virtual std::optional<std::vector<std::string>> possibleDruSuggestDataForString(const std::string& text,
                                                                                  bool ignoreCase) = 0;
  // Called after a suggestion was picked; answer NO when not implemented.
  virtual bool suggestSelected(DRUSuggestTextFieldView& field) { return false; }
};

class DRUSuggestTextFieldView : public DRUTextField,
                                public velk::ui::TableViewDataSource,
                                public velk::ui::TableViewDelegate {
 public:
  explicit DRUSuggestTextFieldView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUSuggestTextFieldView"; }

  bool ignoreCase = false;
  velk::ui::Color suggestTableBackgroundColor = velk::ui::Color::clear();
  std::optional<velk::ui::Color> suggestTableCellTextColor;
  velk::ui::Font suggestTableCellTextFont = velk::ui::Font::system(13);
  long suggestTableShowCellNum = 3;
  double suggestTableCellHeight = 40;
  std::weak_ptr<DRUSuggestTextFieldDataSource> dataSource;
  std::vector<std::string> suggestions;
  bool suggestTableHide = true;
  std::shared_ptr<velk::ui::TableView> suggestTableView;

  // The owning screen forwards the field's text-did-change notice here.
  void textFieldDidChange();
  void openSuggestionTableView();
  void closeSuggestionTableView();
  bool resignFirstResponder() override;

  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override { return suggestTableCellHeight; }
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  void relayoutTable();
};

class DRUCheckBoxButton : public velk::ui::Control {
 public:
  explicit DRUCheckBoxButton(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUCheckBoxButton"; }
  std::shared_ptr<velk::ui::ImageView> imgvCheckBox;
  std::shared_ptr<velk::ui::Label> lblTitle;
  bool isChecked = false;
  void setCheck(bool checked);
  std::vector<std::string> dumpFacts() const override;
};

class DRUSubmitButton : public velk::ui::Button {
 public:
  explicit DRUSubmitButton(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUSubmitButton"; }
};

class DRUUnderlineButton : public velk::ui::Button {
 public:
  explicit DRUUnderlineButton(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUUnderlineButton"; }
  // The underline's start and end x and its y in a rectangle of that size.
  struct Line {
    double x0, x1, y;
  };
  Line underline(velk::ui::Size size) const;
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
};

class DRULabel : public velk::ui::Label {
 public:
  explicit DRULabel(const velk::ui::Rect& frame);
  std::string className() const override { return "DRULabel"; }
};

// The SMS-code step: head line, phone number, code field, submit button.
class DRUSendSmsCodeView : public velk::ui::View {
 public:
  explicit DRUSendSmsCodeView(const velk::ui::Rect& frame);
  std::string className() const override { return "DRUSendSmsCodeView"; }
  std::shared_ptr<DRULabel> headLabel, mpNumLabel;
  std::shared_ptr<DRUSmsField> druSmsField;
  std::shared_ptr<DRUSubmitButton> submitButton;
};

// The SDK's modal alert: a title band with a close button, a two-line message
// and two buttons, on a darkened backdrop over the application's window.
class DRUAlertView : public velk::ui::View {
 public:
  // The message is plain or attributed text.
  DRUAlertView(const std::string& title, const velk::ui::AttributedString& message, const std::string& otherButton,
               const std::string& cancelButton);
  std::string className() const override { return "DRUAlertView"; }

  std::shared_ptr<velk::ui::Label> title, message;
  std::shared_ptr<velk::ui::Button> otherButton, cancelButton, destructiveButton;
  std::shared_ptr<velk::ui::ImageView> backgroundImageView;
  bool isShow = false;
  int presentationStyle = 1;
  int dismissalStyle = 3;
  // The backdrop while the alert is on screen.
  std::shared_ptr<velk::ui::View> backdrop() const { return backdrop_.lock(); }

  void show() { showWithStyle(presentationStyle); }
  void showWithStyle(int style);
  void dismiss() { dismissWithStyle(dismissalStyle); }
  void dismissWithStyle(int style);

 private:
  void finishDismiss();
  // The window holds the backdrop while the alert is on it; the backdrop holds the alert.
  std::weak_ptr<velk::ui::View> backdrop_;
};
