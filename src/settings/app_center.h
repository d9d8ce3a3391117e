// The app centre: one entry per router feature, built from the router's
// function list (with bounded retries and an error view), a fixed list for
// old firmware without a function list and the full list without a router;
// its cell, its entry record and the two coming-soon pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/view/scroll.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

class VELKFuncListInfo;

// One entry: icon, localised title and subtitle, and the operation that opens the tool.
struct VELKAppInfo {
  std::string logoStr;
  std::string appTitle;
  std::string appSubTitle;
  std::string func;
};

class VELKAppCenterCell : public velk::ui::TableViewCell {
 public:
  explicit VELKAppCenterCell(std::string reuseIdentifier);
  std::string className() const override { return "VELKAppCenterCell"; }
  std::shared_ptr<velk::ui::View> containerView;
  std::shared_ptr<velk::ui::ImageView> backgroundImageView, appLogo, accessoryImageView;
  std::shared_ptr<velk::ui::Label> appTitleLB, appSubTitleLB;
  void bindModel(const VELKAppInfo& info);
  void layoutSubviews() override;
};

class VELKAppCenterViewController : public VELKBaseViewController,
                                    public velk::ui::TableViewDataSource,
                                    public velk::ui::TableViewDelegate {
 public:
  static constexpr int kRetries = 5;
  std::string className() const override { return "VELKAppCenterViewController"; }

  std::vector<VELKAppInfo> appItems;
  std::shared_ptr<velk::ui::TableView> appTableView;
  std::shared_ptr<velk::ui::ImageView> errorStatusView;
  std::shared_ptr<velk::ui::Button> refreshButton;
  std::shared_ptr<velk::ui::Label> tipLabel;
  int retryCount = kRetries;

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void rightNavItemPressed() override;
  void setUpUI();
  void initData();
  void refreshData() { initData(); }
  void refreshButtonPressed();
  void retryGetFuncListInfoWithHud();

  // The lists.
  static std::vector<VELKAppInfo> featureInits(const VELKFuncListInfo& list);
  static std::vector<VELKAppInfo> defaultInitsForP1Old(const std::string& version);
  static std::vector<VELKAppInfo> defaultInitsForWatch();

  // Entries' operations.
  bool performEntry(const std::string& func);
  void goStorage();
  void checkPluginReady(const std::string& sign, std::function<void(int)> finishBlock);
  void requestAddCloudUser();

  int numberOfRows(velk::ui::TableView& tv, int section) override { return static_cast<int>(appItems.size()); }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  void scrollViewDidScroll(velk::ui::ScrollView& sv) override;
  std::vector<std::string> dumpFacts() const override;

  // Function-list requests sent by this screen.
  int funcListRequests() const { return funcListRequests_; }

 private:
  void showToastOnWindow(int type, const std::string& text);
  int funcListRequests_ = 0;
};

class VELKAppAddViewController : public VELKBaseViewController {
 public:
  static constexpr const char* kForumURL = "https://forum.invalid/plugin-tools";
  std::string className() const override { return "VELKAppAddViewController"; }
  std::shared_ptr<velk::ui::ImageView> comingSoonImageView;
  std::shared_ptr<velk::ui::Label> mainLB, subLB;
  std::shared_ptr<velk::ui::Button> goBtn;
  void viewDidLoad() override;
  void goForum();
};

class VELKSmartHomeViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKSmartHomeViewController"; }
  void viewDidLoad() override;
};
