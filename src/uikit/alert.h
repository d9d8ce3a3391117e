// Alerts: a centred card over the whole application with a title, a message
// or a custom content view, and buttons with action blocks. The alert view
// (velk::uikit::AlertView) shows one alert at a time from a queue; the
// application's own operations (VELKCommonAlertView) stand on it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/application.h"
#include "platform/view/controls.h"
#include "platform/view/text_input.h"

namespace velk::uikit {

class AlertView : public ui::View {
 public:
  enum ButtonType : int { ButtonTypeDefault = 0, ButtonTypeDestructive = 1, ButtonTypeCancel = 2 };
  // An action answers a text to keep the alert open (an error of the input), else none.
  using Handler = std::function<std::optional<std::string>(AlertView&)>;
  static constexpr double kWindowLevel = 1999;
  static constexpr double kCardWidth = 300;
  static constexpr double kButtonHeight = 44;

  // Process-wide look of alerts made from now on.
  struct Appearance {
    ui::Color viewBackgroundColor = ui::Color::whiteColor();
    ui::Color titleColor = ui::Color::black();
    ui::Color messageColor = ui::Color::darkGray();
    ui::Font titleFont = ui::Font::boldSystem(20);
    ui::Font messageFont = ui::Font::system(16);
    ui::Font buttonFont = ui::Font::system(kPlatformButtonFontSize);
    ui::Color buttonColor = ui::Color::rgb(0, 122, 255);
    ui::Color cancelButtonColor = ui::Color::rgb(0, 122, 255);
    ui::Color destructiveButtonColor = ui::Color::red();
    double cornerRadius = 2;
    double shadowRadius = 8;
    std::optional<ui::Image> defaultButtonImageHighlighted, cancelButtonImageHighlighted;
  };
  static constexpr double kPlatformButtonFontSize = 18;
  static Appearance& appearance();

  // An empty title or message is none.
  AlertView(std::string title, std::string message);
  ~AlertView() override;
  std::string className() const override { return "AlertView"; }

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  void addButtonWithTitle(const std::string& title, int type, Handler handler);
  std::vector<std::string> buttonTitles() const;
  const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttonViews_; }
  // Shown in the message's place when the alert has no message.
  void setCustomView(const std::shared_ptr<ui::View>& v);
  const std::shared_ptr<ui::View>& customView() const { return customView_; }
  const Appearance& look() const { return look_; }
  const std::shared_ptr<ui::View>& containerView() const { return container_; }
  const std::shared_ptr<ui::Window>& alertWindow() const { return window_; }
  // The text the last action answered to keep the alert open.
  const std::string& lastActionText() const { return lastActionText_; }

  // Queues the alert and shows it (taking a shown one off the screen, where it
  // stays queued); an alert already on screen is not shown again.
  void show();
  void dismissAnimated(bool animated);
  bool isVisible() const { return visible_; }
  // Presses a button as a tap would; false when there is no such button.
  bool pressButtonAtIndex(std::size_t index);
  bool pressButton(const std::string& title);

  // Whether an alert is on screen.
  static bool isShown();
  static std::shared_ptr<AlertView> currentAlertView();
  static std::vector<std::shared_ptr<AlertView>> queuedAlerts();
  // For tests: takes every alert away.
  static void resetAll();

  void layoutSubviews() override;
  std::vector<std::string> shownTexts() const override;

 protected:
  // Moves the card up by the offset (the input alert lifts itself for the keyboard).
  void setLift(double offset, bool animated);

 private:
  struct ButtonItem {
    std::string title;
    int type;
    Handler handler;
  };
  void putOnScreen();
  void takeOffScreen(bool animated);
  void buildViews();

  std::string title_, message_;
  std::vector<ButtonItem> items_;
  std::vector<std::shared_ptr<ui::Button>> buttonViews_;
  std::shared_ptr<ui::View> customView_;
  std::shared_ptr<ui::View> container_;
  std::shared_ptr<ui::Label> titleLabel_, messageLabel_;
  std::shared_ptr<ui::Window> window_;
  std::weak_ptr<ui::Window> previousKeyWindow_;
  std::optional<ui::Color> previousTint_;
  Appearance look_;
  bool visible_ = false;
  double lift_ = 0;
  std::string lastActionText_;
};

}  // namespace velk::uikit

// An alert whose body is one text field.
class VELKTextFieldAlertView : public velk::uikit::AlertView, public velk::ui::TextFieldDelegate {
 public:
  VELKTextFieldAlertView(std::string title, std::string message) : AlertView(std::move(title), std::move(message)) {}
  std::string className() const override { return "VELKTextFieldAlertView"; }
  // Builds the input body: the field on a stretched picture as the custom content view.
  static std::shared_ptr<VELKTextFieldAlertView> initWithTitle(const std::string& title, const std::string& andMessage);
  const std::shared_ptr<velk::ui::TextField>& inputView() const { return inputView_; }

  // The card moves up 70 points in 0.3 s while the field is edited.
  void textFieldDidBeginEditing(velk::ui::TextField& f) override;
  void textFieldDidEndEditing(velk::ui::TextField& f) override;

 private:
  std::shared_ptr<velk::ui::TextField> inputView_;
};

class VELKCommonAlertView {
 public:
  using Block = std::function<void(velk::uikit::AlertView&)>;
  // Refused (none) while another alert is shown; neither block then ever runs.
  // An empty cancel or confirm text leaves that button out.
  static std::shared_ptr<velk::uikit::AlertView> showNormalAlertWithTitle(const std::string& title,
                                                                          const std::string& message,
                                                                          const std::string& confirmStr,
                                                                          const std::string& cancelStr,
                                                                          Block withDoneAction, Block cancelAction);
  // Shown whether or not another alert is; both buttons close it.
  static std::shared_ptr<VELKTextFieldAlertView> showTextFieldAlertWithTitle(
      const std::string& title, const std::string& message, const std::string& placeholder,
      const std::string& confirmStr, const std::string& cancelStr, Block withDoneAction, Block cancelAction);
};
