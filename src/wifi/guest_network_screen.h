// The guest network screen: the owner opens the router's guest Wi-Fi (the
// friends-only network) for visitors for a counted two minutes. While it is
// open the screen shows the network's name and password, the devices that
// joined it (named as the device list names them) as bubbles, and a
// ring counting down; at the end of the count, on a tap on the ring, when
// the user leaves the screen or when the application goes to the background,
// it stops the network's name broadcast again.
//
// "Open" always means enable 1 and broadcast 1; "closed" means broadcast 0
// with enable as the router reported it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/guest_network.h"
#include "uikit/base_view_controller.h"
#include "uikit/effects.h"
#include "uikit/halo_views.h"
#include "wifi/guest_bubbles.h"
#include "wifi/guest_ring.h"
#include "wifi/rules/guest_rules.h"

class VELKGuestModeViewController : public VELKBaseViewController,
                                    public VELKVisitModeProgressDelegate,
                                    public VELKVisitorNetViewDelegate {
 public:
  // Seconds the guest network stays open, and ticks between guest polls.
  static constexpr int kCountSeconds = 120;
  static constexpr int kGuestPollTicks = 5;

  VELKGuestModeViewController() = default;
  ~VELKGuestModeViewController() override;
  std::string className() const override { return "VELKGuestModeViewController"; }

  // ---- state
  std::shared_ptr<VELKCGIVisitorStatus> visitorStatus;  // its key in clear
  std::vector<std::shared_ptr<VELKCGIVisitorDevice>> devices;
  std::shared_ptr<VELKVisitModeProgress> countDownView;
  std::shared_ptr<VELKDeviceLayoutView> netView;
  std::shared_ptr<VELKGradientView> bgView;
  std::shared_ptr<velk::ui::Label> searchIntroduceLabel;
  std::shared_ptr<velk::ui::Label> guestWIFISSID;
  std::shared_ptr<velk::ui::Label> guestpsw, guestpswAttached;
  std::shared_ptr<VELKHaloView> haloView;
  bool startGuestMode = false;
  bool isLoading = false;
  bool hasSetted = false;
  bool autoSwitc = false;
  // A close asked for while a request ran: sent when that request ends.
  bool pendingClose() const { return pendingClose_; }

  // ---- life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void leftNavItemPressed() override;
  void appDidEnterBackground();

  // ---- operations
  void queryVisitorModeStatus();
  void requestSetVisitorMode(bool open);
  void requestSetVisitorModeForDealloc(bool open);
  void checkCurrentState();
  void updateUis(int state);
  void startCountDown();
  void stopCountDown();
  void doStartCountDown();
  void doStopCountDown();
  void visitorModeChanged();
  void timeout(VELKVisitModeProgress& progress) override;
  void visitorNetView(VELKVisitorNetView& netView, velk::ui::Control& showOperationWithControl) override {}
  void queryVisitorDevices();
  void updateNetView();
  void startCloudQuery();
  void updateNetViewByCloudQuery();
  std::string visitorWifiName() const;
  std::string visitorWiFiNameWithoutChanged() const;
  void updateSearchLabel(bool unreachable);
  void updateGuestSSID();
  void showCountViewLoading();
  void dismissCountViewLoading();
  void createNetView();

  std::vector<std::string> dumpFacts() const override;

 private:
  std::weak_ptr<VELKGuestModeViewController> weakSelf();
  std::shared_ptr<VELKGuestModeViewController> strongSelf();
  // The end of a guest-settings request: the spinner goes, and a close asked
  // for meanwhile is sent now. True when that close went out.
  bool endRequest();
  void removeSpinner();
  void layoutLines();
  bool pendingClose_ = false;
};

namespace velk::wifi {
void registerGuestNetworkScreen();
}  // namespace velk::wifi
