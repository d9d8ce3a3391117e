// The command test console as a screen of the application: one row per fixed
// router request of the console; a tap sends the row's request through a new
// router CGI service and shows the reply (the parsed record as JSON, or the
// error) under the row and in the panel at the bottom. Passwords are never
// built in: the rows that need them take them from the environment
// (VELK_TEST_USER, VELK_TEST_PASSWORD, VELK_NEW_ADMIN_PASSWORD) and otherwise
// show why they send nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "uikit/base_view_controller.h"

namespace velk::console {

class VELKCGIViewController : public VELKBaseViewController,
                              public velk::ui::TableViewDataSource,
                              public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKCGIViewController"; }

  const std::vector<std::string>& cgiInterfaceNames() const { return cgiInterfaceNames_; }
  const std::shared_ptr<velk::ui::TableView>& cgiTableView() const { return cgiTableView_; }
  const std::shared_ptr<velk::ui::TextView>& replyView() const { return replyView_; }
  // The last reply of each row that has been sent.
  const std::map<int, std::string>& replies() const { return replies_; }
  int requestsInFlight() const { return inFlight_; }

  void viewDidLoad() override;
  void initData();
  void setupUI();
  void loadData() {}
  // Runs the entry of the row (a row without an entry does nothing).
  void runRow(int row);

  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 52; }
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  void showReply(int row, const std::string& summary, const std::string& full);
  std::vector<std::string> cgiInterfaceNames_;
  std::shared_ptr<velk::ui::TableView> cgiTableView_;
  std::shared_ptr<velk::ui::TextView> replyView_;
  std::map<int, std::string> replies_;
  int inFlight_ = 0;
};

// Makes the screen openable by its class name.
void registerConsoleScreen();

}  // namespace velk::console
