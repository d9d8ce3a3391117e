// The Wi-Fi name and password of a single-band router: the name from the
// router's stored record and a new password, checked, the password
// enciphered with the router's field key, both written in one request; after
// the write the stored record takes the new name and, unless the router is
// reached through the cloud for the signed-in account, the Wi-Fi restart wait
// ends on the home screen.
#pragma once

#include <memory>
#include <string>

#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"
#include "uikit/common_text_field.h"
#include "uikit/waiting.h"

class VELKWiFiSettingViewController : public VELKBaseViewController,
                                      public velk::ui::TextFieldDelegate,
                                      public VELKWaitingExitDelegate,
                                      public CommonTextFiledDelegate {
 public:
  std::string className() const override { return "VELKWiFiSettingViewController"; }

  std::shared_ptr<CommonTextFiled> ssidTextFiled;
  std::shared_ptr<CommonTextFiled> wifiPswTextFiled;
  std::shared_ptr<velk::ui::Label> pswStrengthLabel;
  std::shared_ptr<velk::ui::Button> modifyButton;

  void viewDidLoad() override;
  // The name input shows the stored name each time the screen is shown.
  void viewWillAppear(bool animated) override;
  void handleForgroundEvent() override;

  // The confirm action: router check, input checks, then the write.
  void onModify();
  void requestSetWiFi(const std::string& name, const std::string& psw);
  void handleWiFiChanged();
  void waitingExit(VELKWaitingViewController& waiting) override;
  void commonTextChanged(CommonTextFiled& field) override;
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& replacement) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;
  // Ends the editing of either input.
  void tap();
  void updateUIs() {}

  // A backslash, an apostrophe, a double quote, "<" or ">".
  static bool hasSpecialChar(const std::string& text);
  static velk::ui::Color getPwdStrengthColor(int level);
};
