// The setup wizard of a router fresh from the box: one pop-up over the home
// screen holding a navigation stack of pages — welcome, the progress page
// (WAN type detection, online test, restart wait), the WAN settings, the
// online test's result, error and help pages with the ISP hotlines, the Wi-Fi
// name and password, and completion. Every request goes to the router on the
// phone's Wi-Fi, marked local and without a router MAC.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/wan_settings.h"
#include "core/command.h"
#include "core/service.h"
#include "platform/runloop.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/common_text_field.h"
#include "uikit/pop_containers.h"
#include "uikit/progress_views.h"
#include "uikit/segment_controls.h"

class VELKWelcomeView;

// Posted by the completion page; the home screen then detects the router afresh.
inline constexpr const char* kNotificationRouterInitComplete = "router init complete";

namespace velk::wizard {
// Registers the wizard's pages with the screen factory under their class names.
void registerWizardScreens();
// Sends one of the wizard's requests: local, without a router MAC.
void sendWizardCommand(const std::shared_ptr<VELKBaseHttpCommand>& command, const std::shared_ptr<VELKBaseHttpParser>& parser,
                       VELKSuccessBlock success, VELKFailureBlock failure);
}  // namespace velk::wizard

// Pushes the next wizard page after the push convention: background choice, the
// pusher's bounds as its frame, animated.
void pushWizardPage(velk::ui::ViewController& from, const std::shared_ptr<VELKPopChildViewController>& page,
                    bool showCustomBG);

class VELKRouterInitWelcomeViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRouterInitWelcomeViewController"; }
  std::shared_ptr<velk::ui::View> bgView1;
  std::shared_ptr<VELKWelcomeView> welcomeView;
  std::shared_ptr<velk::ui::Button> nextBtn;
  void viewWillAppear(bool animated) override;
  void doNext();
};

class VELKRouterInitLoadingViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRouterInitLoadingViewController"; }
  int loadingType = 0;  // 0 WAN type detection, 1 online test, 2 restart wait
  int wan_type = 0;     // type 1: the saved form (0 PPPoE, 1 dynamic, 2 static)
  unsigned long long checkConnectCount = 0;
  std::shared_ptr<velk::ui::View> workarea;
  std::shared_ptr<VELKCircleView> animationView;
  std::shared_ptr<velk::ui::ImageView> statusImageView;
  std::shared_ptr<velk::ui::Label> introduceLabel, detailLabel;

  void viewWillAppear(bool animated) override;
  void handleForgroundEvent() override;
  void setLoadingIntroduce(const std::string& text);
  void setDetailText(const std::string& text);
  void setStatusImage(const std::string& name);
  void loadData();
  void changeLoadingText();
  void detectWanType();
  void detectConnectStatus();
  void doURLConnectTest();
  void requestConnectTestResult();
  void showInitSetting(int wanType);
  void showErrorViewController(int errType);
  void showWanInitViewController();
  void showCompleteViewController();
  void timeout();
  void stopCounter();

 private:
  void adjustLayout();
  std::weak_ptr<VELKRouterInitLoadingViewController> weakSelf();
  // Each showing runs its own script; steps of an earlier showing stop.
  unsigned generation_ = 0;
};

class VELKRouterInitSettingViewController : public VELKPopChildViewController,
                                            public velk::ui::TextFieldDelegate {
 public:
  std::string className() const override { return "VELKRouterInitSettingViewController"; }
  int wan_type = 0;
  std::shared_ptr<SVExtendSegControl> segmentControl;
  std::shared_ptr<velk::ui::ScrollView> ppoeScrollView, staticIpScrollView;
  std::shared_ptr<velk::ui::View> dynamicView;
  std::shared_ptr<CommonTextFiled> ssidTextFiled, wifiPswTextFiled;
  std::vector<std::shared_ptr<CommonTextFiled>> staticTextFields;
  std::shared_ptr<VELKCGIWanInfo> wanInfo;

  void viewWillAppear(bool animated) override;
  void segmentControlValueChange();
  void updateUIs();
  void requestCurrentSetting();
  void updateSettings(const std::shared_ptr<VELKCGIWanInfo>& info);
  void onModify(int tag);
  void setCurrentSetting(int tag);
  void showLoadingViewController();
  void onIgnore();
  void onForgot();
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

 private:
  void buildForms();
  std::shared_ptr<velk::ui::Button> goButton(double y, double width, int tag);
  std::shared_ptr<velk::ui::Button> link(const velk::ui::Rect& frame, const std::string& text,
                                         velk::ui::TextAlignment align, bool forgot);
  void sendSave(const std::shared_ptr<VELKCGIWanInfo>& info, int tag,
                std::optional<VELKCGIPPOEInfo> previousPPPoE, std::optional<VELKCGIStaticInfo> previousStatic);
  void saveFailed(int tag, std::optional<VELKCGIPPOEInfo> previousPPPoE,
                  std::optional<VELKCGIStaticInfo> previousStatic, const std::shared_ptr<VELKError>& error);
  std::weak_ptr<VELKRouterInitSettingViewController> weakSelf();
};

class VELKRouterInitWanCompleteViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRouterInitWanCompleteViewController"; }
  std::shared_ptr<velk::ui::Button> settingBtn;
  velk::TimerRef timer;
  int seconds = 5;
  int currentSecond = 0;
  ~VELKRouterInitWanCompleteViewController() override;
  void viewWillAppear(bool animated) override;
  void onManagement();
  void showWiFiSettingViewController();
  void startCounter();
  void stopCounter();
  void updateTimeout();
  void timeout();

 private:
  std::shared_ptr<velk::ui::View> content_;
};

class VELKRouterInitErrViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRouterInitErrViewController"; }
  int errType = 0;  // 0 no Internet, 1 PPPoE account or password wrong, 2 cable not plugged in
  std::shared_ptr<velk::ui::View> workarea;
  std::shared_ptr<velk::ui::ImageView> errorStatusImageView;
  std::shared_ptr<velk::ui::Label> errorStatusLB;
  std::shared_ptr<velk::ui::Button> firstBtn, backBtn, whyBtn, jumpBtn;
  void viewWillAppear(bool animated) override;
  void retry();
  void goBack();
  void why();
  void jump();

 private:
  void setupUIByError();
  void createComplexUI();
  void createSimpleUI();
  void clearUI();
  void updateUIStatus();
};

class VELKRouterInitHowToDoViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRouterInitHowToDoViewController"; }
  bool notShowBack = false;
  std::shared_ptr<velk::ui::ScrollView> containerView;
  std::shared_ptr<velk::ui::Button> backBtn;
  std::vector<std::shared_ptr<velk::ui::Button>> numberButtons;
  void viewWillAppear(bool animated) override;
  void setupUIs();
  void goPre();
  void dial(int row);
};

class VELKRouterInitForgotPswViewController : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKRouterInitForgotPswViewController"; }
  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::vector<std::shared_ptr<velk::ui::Button>> numberButtons;
  void setUpUI() override;
  void dial(int row);
};

// The strength display under the Wi-Fi password: a word in the level's colour
// and the level's bar picture.
class PSWStrengthIndicator : public velk::ui::View {
 public:
  explicit PSWStrengthIndicator(const velk::ui::Rect& frame);
  std::string className() const override { return "PSWStrengthIndicator"; }
  int strength = 0;
  std::shared_ptr<velk::ui::ImageView> indicator;
  std::shared_ptr<velk::ui::Label> introduceLabel;
  void setStrength(int level);
};

class VELKRouterInitWiFiSettingViewController : public VELKPopChildViewController,
                                                public velk::ui::TextFieldDelegate,
                                                public CommonTextFiledDelegate {
 public:
  std::string className() const override { return "VELKRouterInitWiFiSettingViewController"; }
  std::shared_ptr<CommonTextFiled> ssidTextFiled, wifiPswTextFiled;
  std::shared_ptr<PSWStrengthIndicator> pswStrengthView;
  std::shared_ptr<velk::ui::Button> nextBtn;

  void viewWillAppear(bool animated) override;
  void handleForgroundEvent() override;
  void onModify();
  void requestSetRouterPsw(const std::string& password);
  void requestSetWiFi(const std::string& ssid, const std::string& password);
  void showRestartLoading();
  bool textFieldShouldReturn(velk::ui::TextField& f) override;
  void commonTextChanged(CommonTextFiled& field) override;

  // The administrator password the router took in an earlier run of the
  // chain on this page: a new attempt sends it as the old password.
  const std::optional<std::string>& adminPasswordSet() const { return adminPasswordSet_; }

 private:
  void markSetupDone(const std::string& ssid, const std::string& password);
  std::weak_ptr<VELKRouterInitWiFiSettingViewController> weakSelf();
  std::optional<std::string> adminPasswordSet_;
  std::shared_ptr<velk::ui::View> page_;
};

class VELKRouterInitCompleteViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRouterInitCompleteViewController"; }
  std::shared_ptr<velk::ui::Button> managementBtn;
  void viewWillAppear(bool animated) override;
  void onManagement();

 private:
  std::shared_ptr<velk::ui::View> content_;
};

class VELKRouterInitStartViewController : public VELKPopChildViewController {
 public:
  std::string className() const override { return "VELKRouterInitStartViewController"; }
  std::shared_ptr<velk::ui::Label> thanksLabel, nameLabel, introduceLabel;
  std::shared_ptr<velk::ui::Button> startBtn;
  void viewWillAppear(bool animated) override;
  static std::string getProperDeviceName();
  void start();

 private:
  std::shared_ptr<velk::ui::View> content_;
};
