// List screens whose fixed rows come from a layout file of the resources: an
// array of sections, each an array of rows {"title", "icon", "func",
// "subTitle", "valueText"}; a tap on a row runs the screen operation that
// "func" names.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/view/scroll.h"
#include "uikit/base_view_controller.h"

class VELKTableViewConfigUtility {
 public:
  explicit VELKTableViewConfigUtility(const std::string& configFile);
  // Reads the file (name with its extension) from the resources; a missing
  // file, or one whose root is not an array, leaves no content.
  void loadConfig(const std::string& configFile);
  const std::optional<nlohmann::json>& content() const { return content_; }

  std::size_t sectionCount() const;
  std::size_t rowCountInSection(std::size_t section) const;
  // Texts through the "Security" strings table: a row without the key gives
  // the empty text; out of range gives none.
  std::optional<std::string> getTitle(std::size_t row, std::size_t section) const;
  std::optional<std::string> getIconStr(std::size_t row, std::size_t section) const;
  // None also for "none".
  std::optional<std::string> getEventHandler(std::size_t row, std::size_t section) const;
  std::optional<std::string> getSubTitle(std::size_t row, std::size_t section) const;
  std::optional<std::string> getValueText(std::size_t row, std::size_t section) const;

 private:
  const nlohmann::json* rowAt(std::size_t row, std::size_t section) const;
  std::optional<std::string> translated(std::size_t row, std::size_t section, const char* key) const;
  std::optional<nlohmann::json> content_;
};

class VELKBaseTableViewController : public VELKBaseViewController,
                                    public velk::ui::TableViewDataSource,
                                    public velk::ui::TableViewDelegate {
 public:
  using Operation = std::function<void()>;
  using VELKBaseViewController::VELKBaseViewController;
  std::string className() const override { return "VELKBaseTableViewController"; }

  const std::shared_ptr<velk::ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<VELKTableViewConfigUtility>& tableViewUtility() const { return utility_; }

  // The layout file's name; none here.
  virtual std::string tableViewConfigFile() const { return ""; }
  // A named file replaces the reader; the table reloads in every case.
  void forceReloadTableViewConfigFile();

  // The operations a row's "func" may name, by exact name.
  void registerOperation(const std::string& name, Operation operation);
  bool respondsToOperation(const std::string& name) const { return operations_.count(name) != 0; }
  // Runs the named operation; false when the screen has none of that name.
  bool performOperation(const std::string& name);

  void viewDidLoad() override;

  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 44; }
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  std::shared_ptr<velk::ui::TableView> tableView_;
  std::shared_ptr<VELKTableViewConfigUtility> utility_;
  std::map<std::string, Operation> operations_;
};
