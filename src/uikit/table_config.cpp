/*
 * Parses a property-list layout into JSON and feeds a table from it, so that titles, row counts
 * and tap actions need no code per row. The lookups lean on each other: section count bounds row
 * count, row count bounds the row lookup, and the text, icon and handler getters start from that
 * lookup. The controller builds its table first and loads the layout last, then answers the
 * table's questions from the reader. A tap goes from index path to handler name to the operation
 * registered under that name.
 */
#include "uikit/table_config.h"

#include "core/file_manager.h"
#include "platform/plist.h"
#include "platform/strings.h"
#include "uikit/metrics.h"

using namespace velk::ui;

// ---- VELKTableViewConfigUtility --------------------------------------------------------------

VELKTableViewConfigUtility::VELKTableViewConfigUtility(const std::string& configFile) { loadConfig(configFile); }

// Drops the old content before anything can fail, so a failed reload leaves an empty table, not
// the previous rows. Row pointers taken earlier are dangling after this call.
void VELKTableViewConfigUtility::loadConfig(const std::string& configFile) {
  content_.reset();
  auto path = VELKFileManager::shareInstance().getFilePathInMainBundle(configFile);
  if (!path) return;
  auto root = velk::plist::readFile(*path);
  // The array check here is what lets the lookups below index content_ by number.
  if (root && root->is_array()) content_ = std::move(root);
}

std::size_t VELKTableViewConfigUtility::sectionCount() const { return content_ ? content_->size() : 0; }

// Without content the section count is 0, so the first test returns before content_ is
// dereferenced. A section that is not an array counts as having no rows.
std::size_t VELKTableViewConfigUtility::rowCountInSection(std::size_t section) const {
  if (section >= sectionCount()) return 0;
  const auto& s = (*content_)[section];
  return s.is_array() ? s.size() : 0;
}

const nlohmann::json* VELKTableViewConfigUtility::rowAt(std::size_t row, std::size_t section) const {
  // This one test covers the section too, since a section out of range has 0 rows.
  if (row >= rowCountInSection(section)) return nullptr;
  const auto& r = (*content_)[section][row];
  // A row that is not an object still counts in rowCountInSection: it shows as a cell with an
  // empty title, and a tap on it runs nothing.
  return r.is_object() ? &r : nullptr;
}

std::optional<std::string> VELKTableViewConfigUtility::translated(std::size_t row, std::size_t section,
                                                                  const char* key) const {
  const auto* r = rowAt(row, section);
  if (!r) return std::nullopt;
  auto it = r->find(key);
  // A number or other non-text value reads like a missing key. Empty text returns early and is not
  // looked up in the strings table.
  if (it == r->end() || !it->is_string() || it->get<std::string>().empty()) return std::string();
  return velk::localizedString(it->get<std::string>());
}

std::optional<std::string> VELKTableViewConfigUtility::getTitle(std::size_t row, std::size_t section) const {
  return translated(row, section, "title");
}

std::optional<std::string> VELKTableViewConfigUtility::getSubTitle(std::size_t row, std::size_t section) const {
  return translated(row, section, "subTitle");
}

std::optional<std::string> VELKTableViewConfigUtility::getValueText(std::size_t row, std::size_t section) const {
  return translated(row, section, "valueText");
}

std::optional<std::string> VELKTableViewConfigUtility::getIconStr(std::size_t row, std::size_t section) const {
  const auto* r = rowAt(row, section);
  if (!r) return std::nullopt;
  auto it = r->find("icon");
  // Unlike the texts, a missing icon gives none instead of empty text, and the name is returned
  // untranslated.
  if (it == r->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> VELKTableViewConfigUtility::getEventHandler(std::size_t row, std::size_t section) const {
  const auto* r = rowAt(row, section);
  if (!r) return std::nullopt;
  auto it = r->find("func");
  if (it == r->end() || !it->is_string() || it->get<std::string>() == "none") return std::nullopt;
  return it->get<std::string>();
}

// ---- VELKBaseTableViewController -------------------------------------------------------------

void VELKBaseTableViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  tableView_ = make<TableView>(Rect{}, TableViewStyle::Plain);
  // shared_from_this needs the controller to be held by a shared pointer already. The table gets
  // weak pointers, so it does not keep its own controller alive.
  auto self = std::dynamic_pointer_cast<VELKBaseTableViewController>(shared_from_this());
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  tableView_->separatorStyle = TableViewSeparatorStyle::None;
  tableView_->showsVerticalScrollIndicator = false;
  tableView_->setBackgroundColor(Color::clear());
  view()->addSubview(tableView_);
  // Comes last because the reload makes the table ask this controller for its rows.
  forceReloadTableViewConfigFile();
}

void VELKBaseTableViewController::forceReloadTableViewConfigFile() {
  std::string file = tableViewConfigFile();
  // Without a file name the present reader stays. A name that cannot be read still installs a new,
  // empty reader, which clears the table.
  if (!file.empty()) utility_ = std::make_shared<VELKTableViewConfigUtility>(file);
  if (tableView_) tableView_->reloadData();
}

void VELKBaseTableViewController::registerOperation(const std::string& name, Operation operation) {
  // Registering a name again replaces its operation.
  operations_[name] = std::move(operation);
}

bool VELKBaseTableViewController::performOperation(const std::string& name) {
  auto it = operations_.find(name);
  // A name registered with an empty function is reported as not run, although respondsToOperation
  // finds it.
  if (it == operations_.end() || !it->second) return false;
  // Runs a copy, so the operation may register a replacement under its own name without destroying
  // the function being executed.
  Operation op = it->second;
  op();
  return true;
}

int VELKBaseTableViewController::numberOfSections(TableView&) {
  return utility_ ? static_cast<int>(utility_->sectionCount()) : 0;
}

int VELKBaseTableViewController::numberOfRows(TableView&, int section) {
  // The sign is tested before the cast: -1 would otherwise become a huge unsigned index.
  return utility_ && section >= 0 ? static_cast<int>(utility_->rowCountInSection(static_cast<std::size_t>(section))) : 0;
}

std::shared_ptr<TableViewCell> VELKBaseTableViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = tv.dequeueReusableCell("cell identifier");
  if (!cell) {
    cell = make<TableViewCell>(TableViewCellStyle::Default, "cell identifier");
    auto selected = make<View>(Rect{});
    selected->setBackgroundColor(Color::rgb(238, 238, 238));
    cell->setSelectedBackgroundView(selected);
  }
  std::string title;
  if (utility_ && ip.row >= 0 && ip.section >= 0)
    title = utility_->getTitle(static_cast<std::size_t>(ip.row), static_cast<std::size_t>(ip.section)).value_or("");
  // Text and font are set on every pass, because a reused cell still carries those of its former
  // row.
  cell->textLabel()->setText(title);
  cell->textLabel()->setFont(Font::system(13 * velk::uikit::wideFactor()));
  return cell;
}

void VELKBaseTableViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (!utility_ || ip.row < 0 || ip.section < 0) return;
  auto name = utility_->getEventHandler(static_cast<std::size_t>(ip.row), static_cast<std::size_t>(ip.section));
  // A missing, "none", empty or unregistered handler makes the tap only deselect the row.
  if (name && !name->empty()) performOperation(*name);
}
