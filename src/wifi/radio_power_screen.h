// The router's Wi-Fi transmit power as one of three levels: the level saved
// on the phone shows at once, the router's value replaces it, and every
// release of the slider writes the level chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uikit/base_view_controller.h"
#include "wifi/signal_level_views.h"

class VELKRadioPowerAdjustViewController : public VELKBaseViewController,
                                           public VELKSignalAdjustingControlViewDelegate {
 public:
  std::string className() const override { return "VELKRadioPowerAdjustViewController"; }

  std::shared_ptr<VELKSignalAdjustingHeaderView> headerView;
  std::shared_ptr<VELKSignalAdjustingControlView> signalAdjustControl;
  // The last power value the router gave or confirmed.
  std::int32_t currentRadioPower = 100;

  void viewDidLoad() override;
  void updateUIs();
  void updateUIsWithAnimation(bool animation);
  // Shows a power value without keeping it.
  void updateUIWithPower(std::int32_t power);
  void loadData();
  void setData(std::int32_t power);
  void adjustControl(VELKSignalAdjustingControlView& control, int position) override;
  // Saves the power shown, then goes back.
  void leftNavItemPressed() override;

  static std::string unreachableText();

 private:
  void show(std::int32_t power, bool animation);
};
