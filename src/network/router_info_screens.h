// The router information page: name, Wi-Fi name or names, WAN MAC address and
// the hardware figures of the model, under a picture of the router. One page
// for single-band routers (by model number) and one for the dual-band router.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/view/scroll.h"
#include "uikit/base_view_controller.h"
#include "uikit/screen_inputs.h"

class VELKRouterInfoViewController : public VELKBaseViewController,
                                     public VELKDeviceModelTaker,
                                     public velk::ui::TableViewDataSource,
                                     public velk::ui::TableViewDelegate {
 public:
  // One row: the shown label and the stored value.
  using Row = std::pair<std::string, std::string>;

  std::string className() const override { return "VELKRouterInfoViewController"; }
  void setDeviceModel(std::int64_t model) override { deviceModel = model; }

  std::shared_ptr<velk::ui::TableView> tableView;
  std::vector<std::vector<Row>> infos;
  std::int64_t deviceModel = -1;
  bool isLoadingMac = false;
  std::string mac;
  bool isLoadingSSID = false;
  std::string ssid;

  void viewDidLoad() override;
  void leftNavItemPressed() override;
  void setupUIs();
  virtual void generateInfo();
  void loadMac();
  void laodWiFiSSID();
  // The name of the header picture ("" for none).
  virtual std::string pictureName() const;
  // The value a row shows ("" while a spinner stands in its place).
  virtual std::string shownValue(velk::ui::IndexPath ip, bool& spinner) const;

  int numberOfSections(velk::ui::TableView& tv) override { return static_cast<int>(infos.size()); }
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 54.0; }
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 protected:
  std::string connectText() const;
};

class VELKRouterInfo5GViewController : public VELKRouterInfoViewController {
 public:
  std::string className() const override { return "VELKRouterInfo5GViewController"; }
  bool isLoadingSSIDInfo = false;
  std::string ssid24, ssid5;

  void viewDidLoad() override;
  void generateInfo() override;
  void loadSSIDInfo();
  std::string pictureName() const override { return "settings_router_pic_5G"; }
  std::string shownValue(velk::ui::IndexPath ip, bool& spinner) const override;
};
