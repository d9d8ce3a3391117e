// The router's VPN client (PPTP or L2TP): the settings of both read, the one in
// effect shown, started, re-configured or stopped; and the protocol picker.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/vpn_reboot_commands.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "uikit/base_view_controller.h"

class VELKSSHProtocolSelectViewControllerDelegate {
 public:
  // The virtual destructor lets an object be destroyed through a pointer to this interface without
  // skipping the derived part.
  virtual ~VELKSSHProtocolSelectViewControllerDelegate() = default;
  virtual void didSelectProtocolAtIndex(long index) = 0;
};

// The screen is its own table data source, table delegate, text field delegate and picker
// delegate. The picker refers to it by weak_ptr, so a shared_ptr has to own the screen for choices
// to reach it.
class VELKSSHViewController : public VELKBaseViewController,
                              public velk::ui::TableViewDataSource,
                              public velk::ui::TableViewDelegate,
                              public velk::ui::TextFieldDelegate,
                              public VELKSSHProtocolSelectViewControllerDelegate {
 public:
  std::string className() const override { return "VELKSSHViewController"; }

  std::shared_ptr<velk::ui::TableView> sshTableView;
  std::shared_ptr<velk::ui::TextField> serverTF, usernameTF, passwordTF;
  std::shared_ptr<velk::ui::Button> operationBtn;
  int currentProtocolMode = 0;  // 0 PPTP, 1 L2TP, 2 none chosen
  // Start and content are tracked per protocol, so the state of one stays known while the other is
  // shown. A false flag can also mean that nothing has been read yet.
  bool PPTPHasStart = false, L2TPHasStart = false;
  bool PPTPHasContent = false, L2TPHasContent = false;
  std::string serverIp, username, password;

  void viewDidLoad() override;
  void leftNavItemPressed() override;
  void initData();
  void setUpUI();
  void loadData();
  void loadPPTPStatusWithSyncLoadL2TP(bool syncL2TP);
  void loadL2TPStatus(bool afterPPTP);
  void judeStatus();
  void goSelectProtocol();
  void didSelectProtocolAtIndex(long index) override;
  void doSSHOperation();
  // All three arguments are strings here and in the two methods below, so a swapped server, user
  // or password still compiles. Keep the order server, user, password.
  void startSSHWithServer(const std::string& server, const std::string& user, const std::string& pass);
  void modfiySSHWithServer(const std::string& server, const std::string& user, const std::string& pass);
  void closeSSHWithServer(const std::string& server, const std::string& user, const std::string& pass);
  // The client of the shown protocol is on.
  bool shownClientIsOn() const;

  bool textFieldShouldBeginEditing(velk::ui::TextField& tf) override;
  bool textFieldShouldReturn(velk::ui::TextField& tf) override;

  int numberOfSections(velk::ui::TableView& tv) override { return 2; }
  // Section 0 has one row and section 1 has five, six in all. The height, cell and selection
  // methods take the same index paths, so a change to these counts must be carried into them.
  int numberOfRows(velk::ui::TableView& tv, int section) override { return section == 0 ? 1 : 5; }
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  // The five strings can't be told apart by the compiler; check their order at each call.
  void sendChange(const std::string& deal, const std::string& enable, const std::string& server,
                  const std::string& user, const std::string& pass);
  // Deciphers a stored password into `password`, then reloads; a password
  // too short to carry a key index is shown empty.
  void decipherPassword(const std::string& sealed);
  void reload();
};

class VELKSSHProtocolSelectViewController : public VELKBaseViewController,
                                            public velk::ui::TableViewDataSource,
                                            public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKSSHProtocolSelectViewController"; }

  std::vector<std::string> protocolItems;
  // Held weakly, so the picker doesn't keep the screen behind it alive. Lock it before use and
  // expect null once that screen is gone.
  std::weak_ptr<VELKSSHProtocolSelectViewControllerDelegate> delegate;
  std::shared_ptr<velk::ui::TableView> tableView;

  void viewDidLoad() override;
  void leftNavItemPressed() override;
  void didSelectProtocol(long row);

  // The count follows protocolItems, so an empty list gives an empty table, and a list changed
  // after display needs a table reload.
  int numberOfRows(velk::ui::TableView& tv, int section) override { return static_cast<int>(protocolItems.size()); }
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 55.0; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  // The row number is passed on unchanged and the section is ignored, so the order of
  // protocolItems decides which number stands for which protocol.
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { didSelectProtocol(ip.row); }
};
