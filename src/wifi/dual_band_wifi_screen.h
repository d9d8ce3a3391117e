// The Wi-Fi of a dual-band router: each band switched on or off, with its
// name and password. The screen reads both bands (deciphering their
// passwords), checks only the bands that are on and writes all six values in
// one request; its success ends as the single-band screen's does.
//
// Also the second, code-built dual-band layout, which shows the same rows and
// sends nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/wifi_commands.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "uikit/base_view_controller.h"
#include "uikit/setting_cells.h"
#include "uikit/waiting.h"

class VELKWiFiSetting24And5GViewController : public VELKBaseViewController,
                                             public velk::ui::TableViewDataSource,
                                             public velk::ui::TableViewDelegate,
                                             public velk::ui::TextFieldDelegate,
                                             public VELKWaitingExitDelegate {
 public:
  std::string className() const override { return "VELKWiFiSetting24And5GViewController"; }

  // The rows of the two bands (the table holds them once, as a static table does).
  std::shared_ptr<velk::ui::Label> wifiName24GLabel, wifiPSW24GLabel, wifiNamel5GLabel, wifiPSW5GLabel;
  std::shared_ptr<velk::ui::TextField> wifiName24GTextField, wifiPSW24GTextFiled, wifiName5GTextFiled,
      wifiPSW5GTextField;
  std::shared_ptr<velk::ui::Button> show24GPasswordBtn, show5GPasswordBtn, confirmBtn;
  std::shared_ptr<velk::ui::Switch> status24GSwitch, status5GSwitch;
  std::shared_ptr<velk::ui::Label> pwd24GTipLabel, pwd5GTipLabel;
  std::shared_ptr<velk::ui::TableViewCell> pwd24GTipCell, pwd5GTipCell;
  std::shared_ptr<velk::ui::TableView> tableView;

  std::shared_ptr<VELKAllSSIDInfo> cureentSSIDInfo;
  double pwd24GTipCellHeight = 0;
  double pwd5GTipCellHeight = 0;

  void viewDidLoad() override;
  void setupUIs();
  void requestSSIDInfo();
  void updateUIs();

  void status24GSwitchChangeHandler();
  void status5SwitchChangeHandler();
  void update24GViewWithStatus(bool on);
  void update5GViewWithStatus(bool on);
  void showPWD24GTipCell(bool show);
  void showPWD5GTipCell(bool show);
  static velk::ui::Color getPwdStrengthColor(int level);
  void onShow24GPasswordClick();
  void onShow5GPasswordClick();

  void onConfirmClick();
  // The checks of the bands that are on; false after showing the first message.
  bool checkSSIDAndPWDIsAvailable();
  static bool hasSpecialChar(const std::string& text);
  void confirmSSIDInfo();
  void handleWiFiChanged();
  void waitingExit(VELKWaitingViewController& waiting) override;

  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& replacement) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;

  int numberOfSections(velk::ui::TableView& tv) override { return 3; }
  int numberOfRows(velk::ui::TableView& tv, int section) override { return section < 2 ? 4 : 1; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;

 private:
  struct Band;
  Band band24() const;
  Band band5() const;
  void updateBandView(const Band& band, bool on);
  void showTipCell(const Band& band, double& height, bool show);
  void toggleShowPassword(const std::shared_ptr<velk::ui::TextField>& field,
                          const std::shared_ptr<velk::ui::Button>& button);
  // The level of the password that the edit leaves.
  void showStrength(const Band& band, const std::string& text);
  std::vector<std::vector<std::shared_ptr<velk::ui::TableViewCell>>> cells_;
};

// The switch row of the second layout: a detail line under the title.
class VELKSwitchCell5G : public VELKSwitchCell {
 public:
  explicit VELKSwitchCell5G(std::string reuseIdentifier = "");
  std::string className() const override { return "VELKSwitchCell5G"; }
  std::shared_ptr<velk::ui::Label> detailDescLabel;
  void layoutSubviews() override;
};

// The second dual-band layout, which no screen opens: the same rows and a
// switch for choosing the band automatically; it reads, checks and sends nothing.
class VELKWiFiSetting5GViewController : public VELKBaseViewController,
                                        public velk::ui::TableViewDataSource,
                                        public velk::ui::TableViewDelegate,
                                        public velk::ui::TextFieldDelegate,
                                        public VELKSwitchCellDelegate {
 public:
  std::string className() const override { return "VELKWiFiSetting5GViewController"; }

  std::shared_ptr<velk::ui::TableView> tableViewWiFi;
  std::shared_ptr<VELKSwitchCell5G> switchCell24, switchCell5;
  std::shared_ptr<velk::ui::TextField> ssidField24, pwdField24, ssidField5, pwdField5;

  void viewDidLoad() override;
  void setupUIs();
  void onShow24GPasswordClick();
  void onShow5GPasswordClick();

  int numberOfSections(velk::ui::TableView& tv) override { return 4; }
  int numberOfRows(velk::ui::TableView& tv, int section) override { return section < 2 ? 4 : 1; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  std::shared_ptr<velk::ui::TableViewCell> inputCell(const std::string& caption, const std::string& placeholder,
                                                     std::shared_ptr<velk::ui::TextField>& field, bool password,
                                                     int band);
  std::vector<std::vector<std::shared_ptr<velk::ui::TableViewCell>>> cells_;
  std::shared_ptr<velk::ui::Button> show24, show5;
};
