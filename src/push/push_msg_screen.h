// The do-not-disturb screen of the router under management: three mode cards
// (quiet all day, quiet at night only, never quiet). A tap registers the
// chosen window with the cloud together with the phone's push token and, once
// the cloud accepted it, keeps it in the router's push settings file (which
// the device-token registration reads).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/controls.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

struct VELKPushMsgCardInfo {
  std::string icon;
  std::string titile;
  std::string desc;
  std::string introduce;
  std::int32_t type = 0;  // 1 quiet all day, 2 at night only, 3 never
  std::string startTime;
  std::string endTime;
  std::string description() const;
};
using VELKPushMsgCardInfoRef = std::shared_ptr<VELKPushMsgCardInfo>;

class VELKPushMsgCard : public velk::ui::Button {
 public:
  explicit VELKPushMsgCard(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKPushMsgCard"; }
  void bindModel(const VELKPushMsgCardInfoRef& info);
  void setSelect(bool selected);
  bool isSelect() const { return selected_; }
  const VELKPushMsgCardInfoRef& info() const { return info_; }
  void layoutSubviews() override;

  std::shared_ptr<velk::ui::View> container;
  std::shared_ptr<velk::ui::ImageView> background, iconView, checkView, arrowView;
  std::shared_ptr<velk::ui::Label> titleLabel, introduceLabel;

 private:
  void shareInit();
  VELKPushMsgCardInfoRef info_;
  bool selected_ = false;
};

class VELKPushMsgManageViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKPushMsgManageViewController"; }

  std::vector<VELKPushMsgCardInfoRef> cardsInfo;
  std::vector<std::shared_ptr<VELKPushMsgCard>> cardsView;
  VELKPushMsgCardInfoRef selectedInfo;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void setupDefaultSubViews();
  void createCardItems();
  static bool isAllowedNotification();
  void gotoSelecte(VELKPushMsgCard& card);
  void saveSelectedInfo(const VELKPushMsgCardInfoRef& info) { selectedInfo = info; }
  // Writes the file of that router from selectedInfo.
  void saveCurrentSetting(const std::string& routerId);
  void getCurrentSetting();
  void updateSettingsWithType(std::int32_t type);
  // The router id of the router under management ("" without one).
  static std::string currentRouterId();

 private:
  void showNotAllowedAlert();
};
