// How the router reaches the Internet: the mode chooser with its three cards
// (PPPoE dial-up, dynamic address, static address) and the form that edits
// one mode and writes it, with the shared WAN record the chooser read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/wan_settings.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"
#include "uikit/common_text_field.h"
#include "uikit/segment_controls.h"

// What one mode card shows. The type starts at 0, so an info whose type is never set counts as the
// dynamic mode.
class VELKNetworkCardInfo {
 public:
  int type = 0;  // 0 dynamic, 1 static, 2 PPPoE
  velk::ui::Image icon;
  std::string titile;
  std::string desc;
  std::string introduce;
};

class VELKNetworkCard : public velk::ui::Button {
 public:
  explicit VELKNetworkCard(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKNetworkCard"; }

  std::shared_ptr<VELKNetworkCardInfo> info;
  void bindModel(const std::shared_ptr<VELKNetworkCardInfo>& model);
  void setSelect(bool selected);
  bool isSelect() const { return selected_; }
  void layoutSubviews() override;

  // This hands out a reference to the card's own pointer. Copy the shared_ptr to keep the label
  // beyond the life of the card.
  const std::shared_ptr<velk::ui::Label>& titleTextLabel() const { return title_; }
  const std::shared_ptr<velk::ui::ImageView>& checkView() const { return check_; }

 private:
  void shareInit();
  std::shared_ptr<velk::ui::View> container_;
  std::shared_ptr<velk::ui::ImageView> background_, icon_, check_, arrow_;
  std::shared_ptr<velk::ui::Label> title_, introduce_;
  // isSelect() answers from this flag alone, so changing the image behind checkView() directly
  // does not select the card.
  bool selected_ = false;
};

class VELKNetworkCardSettingViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKNetworkCardSettingViewController"; }

  std::vector<std::shared_ptr<VELKNetworkCardInfo>> cardsInfo;
  std::vector<std::shared_ptr<VELKNetworkCard>> cardsView;
  // These four are null until assigned. Passing one on shares the record instead of copying it, so
  // an edit made through the other pointer shows here too.
  std::shared_ptr<VELKCGIWanInfo> wanInfo;
  std::shared_ptr<VELKCGIPPOEInfo> ppoeInfo;
  std::shared_ptr<VELKCGIStaticInfo> staticInfo;
  std::shared_ptr<VELKCGIDHCPInfo> dhcpInfo;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void leftNavItemPressed() override;

  void createCardItems();
  void requestCurrentSetting();
  void updateSettings(const std::shared_ptr<VELKCGIWanInfo>& info);
  void updateUI(int type);
  // The pressed card arrives as the base Control, so reading its info takes a cast back to
  // VELKNetworkCard.
  void gotoDetail(velk::ui::Control& card);
  void gotoPPPoe(const std::string& title);
  void gotoStatic(const std::string& title);
  void gotoDynamic(const std::string& title);

 private:
  void gotoForm(int type, const std::string& title);
};

// The form for all three modes, with a segment control to switch between
// them and a read of its own; the per-mode subclass is what people meet.
class VELKNetworkSettingViewController : public VELKBaseViewController, public velk::ui::TextFieldDelegate {
 public:
  std::string className() const override { return "VELKNetworkSettingViewController"; }

  std::shared_ptr<velk::ui::View> headerView;
  std::shared_ptr<SVExtendSegControl> segmentControl;
  std::shared_ptr<velk::ui::ScrollView> ppoeScrollView, staticIpScrollView;
  std::shared_ptr<velk::ui::View> dynamicView;
  std::shared_ptr<CommonTextFiled> ssidTextFiled, wifiPswTextFiled;
  std::vector<std::shared_ptr<CommonTextFiled>> staticTextFields;
  // These tags are numbered apart from the 0 to 2 of VELKNetworkCardInfo::type, so one cannot
  // stand in for the other without a conversion.
  std::vector<std::shared_ptr<velk::ui::Button>> saveButtons;  // tags 1000, 1001, 1002

  std::shared_ptr<VELKCGIWanInfo> wanInfo;
  std::shared_ptr<VELKCGIPPOEInfo> ppoeInfo;
  std::shared_ptr<VELKCGIStaticInfo> staticInfo;
  std::shared_ptr<VELKCGIDHCPInfo> dhcpInfo;

  void viewDidLoad() override;
  void leftNavItemPressed() override;

  void createPPoEView();
  void createStaticIpView();
  void createDynamicIpView();
  // This and requestCurrentSetting() are virtual so that the per-mode form can replace them with
  // empty bodies. updateSettings() is not virtual, so a subclass cannot change what the base does
  // there.
  virtual void updateUIs();
  virtual void requestCurrentSetting();
  void updateSettings(const std::shared_ptr<VELKCGIWanInfo>& info);
  void segmentControlValueChange();
  void updatePPOE(const std::shared_ptr<VELKCGIPPOEInfo>& info);
  void updateStaticInfo(const std::shared_ptr<VELKCGIStaticInfo>& info);
  // Empty because no values of a dynamic address record are put into the form.
  void updateDynamicInfo(const std::shared_ptr<VELKCGIDHCPInfo>&) {}
  void onModify(velk::ui::Control& button);
  void setCurrentSetting(int tag);

 protected:
  velk::ui::Rect viewFrame() ;
  std::shared_ptr<velk::ui::Button> makeSaveButton(const velk::ui::Rect& frame, int tag);

 private:
  // Takes the same two previous records as rollBack(). They must be objects separate from the live
  // ppoeInfo and staticInfo: a second pointer to the same record would change along with it and
  // keep no old values. Both come by reference, so work that ends after this call has to capture
  // the pointers by value.
  void sendWan(int tag, const std::string& plainPass, const std::shared_ptr<VELKCGIPPOEInfo>& prevPPOE,
               const std::shared_ptr<VELKCGIStaticInfo>& prevStatic);
  void rollBack(int tag, const std::shared_ptr<VELKCGIPPOEInfo>& prevPPOE,
                const std::shared_ptr<VELKCGIStaticInfo>& prevStatic);
};

// The form for a single mode, built on the fields, views and writing of its base.
class VELKNetworkCardSettingDetailViewController : public VELKNetworkSettingViewController {
 public:
  std::string className() const override { return "VELKNetworkCardSettingDetailViewController"; }
  // -1 is none of the modes 0 to 2, so a form whose type was never set is not mistaken for the
  // dynamic one.
  int type = -1;
  std::string name;

  void viewDidLoad() override;
  // With this and requestCurrentSetting() empty, calls the base makes to them do nothing here, so
  // the records have to come by another way than that read.
  void updateUIs() override {}
  void requestCurrentSetting() override {}
  // The parameter hides the member of the same name; inside, the member is this->type.
  void updateDetailUI(int type);
};
