// The extender's administrator-password prompt that the home screen shows when
// an extender needs a login: the welcome page with the extender's picture on
// the first login to it, the password page, and the login to the extender's
// address. It reports 1 after a successful login and nothing when closed.
#pragma once

#include <memory>
#include <string>

#include "session_screens/router_login_screens.h"
#include "uikit/pop_containers.h"

class VELKLocalLoginRepeterViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKLocalLoginRepeterViewController"; }
  // The address of the extender's web page.
  std::string ipAddress;
  bool shouldShowWelcome() const { return shouldShowWelcome_; }
  void setShouldShowWelcome(bool show) { shouldShowWelcome_ = show; }

  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<velk::ui::View> bgView1, bgView2;
  VELKAdminPasswordPage passwordPage;
  const std::shared_ptr<VELKWelcomeView>& welcomeView() const { return welcomeView_; }

  void setUpUI() override;
  void showLogin();
  void loginRepeter();
  void textFieldDidBeginEditing(velk::ui::TextField&) override { passwordPage.hideForgetTip(); }
  bool textFieldShouldReturn(velk::ui::TextField&) override {
    loginRepeter();
    return true;
  }

 private:
  bool shouldShowWelcome_ = false;
  std::shared_ptr<VELKWelcomeView> welcomeView_;
};
