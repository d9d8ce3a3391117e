// The Wi-Fi extender's own menu: upgrade, password, information, restart and
// factory reset. The five operations have no body yet: a row flashes when it
// is picked and nothing more happens.
#include "platform/strings.h"
#include "repeater/repeater_screens.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::uikit::wideFactor;

namespace {

// The platform's purple, behind the menu's head.
const Color kExtenderHeadColor{0.5, 0.0, 0.5, 1.0};
const Color kExtenderSectionGrey = Color::rgb(241, 241, 241);
const Color kExtenderSelectedGrey = Color::rgb(221, 221, 221);
const Color kExtenderTitleBlue = Color::rgb(66, 139, 239);

using ExtenderAction = void (VELKWiFiExtenderHomeViewController::*)();
// The rows' operations, by section and row, in the order of the two lists.
const std::vector<ExtenderAction> kExtenderActions[2] = {
    {&VELKWiFiExtenderHomeViewController::doExtenderUpgrade, &VELKWiFiExtenderHomeViewController::goPasswordSetting,
     &VELKWiFiExtenderHomeViewController::goExtenderInfo},
    {&VELKWiFiExtenderHomeViewController::doRestartExtender, &VELKWiFiExtenderHomeViewController::doRebotExtender},
};

}  // namespace

// initData must come before setUpUI, which ends by reloading the table and so needs both lists
// filled.
void VELKWiFiExtenderHomeViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  initData();
  setUpUI();
  loadData();
}

// An entry's position decides what it runs: didSelectRow looks up kExtenderActions by section and
// row and never reads the titles. Row 1 of the top list, "密码设置", therefore runs goPasswordSetting.
// Adding, removing or moving an entry needs the same change in that table.
void VELKWiFiExtenderHomeViewController::initData() {
  topExtenderItems = {
      {{"ImageName", "settings_ic06"}, {"ItemName", "放大器升级"}},
      {{"ImageName", "settings_ic04"}, {"ItemName", "密码设置"}},
      {{"ImageName", "settings_ic05"}, {"ItemName", "放大器信息"}},
  };
  bottomExtenderItems = {
      {{"ItemName", "重启放大器"}},
      {{"ItemName", "放大器回复出厂设置"}},
  };
}

void VELKWiFiExtenderHomeViewController::setUpUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), velk::localizedString("WiFi信号放大器")});
  view()->setBackgroundColor(Color::whiteColor());
  // The table starts under the bar, so that the purple head shows whole.
  wifiExntenderTableView_ = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  wifiExntenderTableView_->setBackgroundColor(Color::whiteColor());
  // The table's own separators are off because cellForRow adds a line to each cell itself.
  wifiExntenderTableView_->separatorStyle = TableViewSeparatorStyle::None;
  wifiExntenderTableView_->showsVerticalScrollIndicator = false;
  wifiExntenderTableView_->setAccessibilityIdentifier("extender.menu");
  // Belongs to the table as a whole, not to section 0, whose own header has height 0.
  auto head = make<View>(Rect{0, 0, wifiExntenderTableView_->bounds().width(), 120 * wideFactor()});
  head->setBackgroundColor(kExtenderHeadColor);
  wifiExntenderTableView_->setTableHeaderView(head);
  auto self = std::static_pointer_cast<VELKWiFiExtenderHomeViewController>(shared_from_this());
  wifiExntenderTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  wifiExntenderTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(wifiExntenderTableView_);
  wifiExntenderTableView_->reloadData();
}

// Section 0 gives 3 rows and section 1 gives 2. Any other number would count as the bottom list,
// but numberOfSections allows just these two.
int VELKWiFiExtenderHomeViewController::numberOfRows(TableView&, int section) {
  return static_cast<int>((section == 0 ? topExtenderItems : bottomExtenderItems).size());
}

// The two sections use different cell types under separate reuse names, so a cell is only handed
// back to the section it was made for. Whatever depends on the row is set on every call, since a
// reused cell still carries its last row's content.
std::shared_ptr<TableViewCell> VELKWiFiExtenderHomeViewController::cellForRow(TableView& tv, IndexPath ip) {
  const auto& items = ip.section == 0 ? topExtenderItems : bottomExtenderItems;
  const auto row = static_cast<std::size_t>(ip.row);
  const auto& item = items.at(row);
  // A missing key gives an empty string; the list is const here, so operator[], which would insert
  // one, is no option. The lambda holds a reference to the entry and must not outlive this call.
  auto text = [&item](const char* key) {
    auto at = item.find(key);
    return at == item.end() ? std::string() : at->second;
  };
  std::shared_ptr<TableViewCell> cell;
  if (ip.section == 0) {
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // type; either way a new one is made. The clear backgrounds are the same for all rows, so they
    // are set only then.
    auto status = std::dynamic_pointer_cast<VELKStatusCell>(tv.dequeueReusableCell("top extender cell"));
    if (!status) {
      status = make<VELKStatusCell>("top extender cell");
      status->setBackgroundColor(Color::clear());
      status->contentView()->setBackgroundColor(Color::clear());
    }
    status->iconImage()->setImage(Image::named(text("ImageName")));
    status->settingTitle()->setText(text("ItemName"));
    cell = status;
  } else {
    cell = tv.dequeueReusableCell("bottom extender cell");
    if (!cell) cell = make<TableViewCell>(TableViewCellStyle::Default, "bottom extender cell");
    cell->textLabel()->setText(text("ItemName"));
    cell->textLabel()->setTextAlignment(TextAlignment::Center);
    cell->textLabel()->setTextColor(kExtenderTitleBlue);
    cell->textLabel()->setFont(Font::system(16 * wideFactor()));
  }
  // Set after both branches so that a reused cell loses its old row's name; the first centred row
  // becomes "extender.row.1.0".
  cell->setAccessibilityIdentifier("extender.row." + std::to_string(ip.section) + "." + std::to_string(ip.row));
  UITableViewCellSeperator::setSpace_internal_alignment(*cell, 0);
  UITableViewCellSeperator::setSpace_outer_alignment(*cell, 0);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  // A separate view for each cell, as a view can sit under only one parent.
  auto selected = make<View>(Rect{});
  selected->setBackgroundColor(kExtenderSelectedGrey);
  cell->setSelectedBackgroundView(selected);
  return cell;
}

// One height for both sections. At a factor of 1 the content is 120 for the head, 3 × 54, a band
// of 33 and 2 × 54, 423 in all.
std::optional<double> VELKWiFiExtenderHomeViewController::heightForRow(TableView&, IndexPath) {
  return 54 * wideFactor();
}

// Only the second section has a band above it, which parts the two groups. viewForHeader makes the
// same choice and uses the same height, so the two must change together.
std::optional<double> VELKWiFiExtenderHomeViewController::heightForHeader(TableView&, int section) {
  return section == 1 ? 33 * wideFactor() : 0;
}

std::shared_ptr<View> VELKWiFiExtenderHomeViewController::viewForHeader(TableView& tv, int section) {
  if (section != 1) return nullptr;
  auto header = make<View>(Rect{0, 0, tv.bounds().width(), 33 * wideFactor()});
  header->setBackgroundColor(kExtenderSectionGrey);
  return header;
}

// The row is deselected before its operation runs, so the highlight fades whatever that operation
// does.
void VELKWiFiExtenderHomeViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  // kExtenderActions is a plain array of two, with no range check of its own, so the section is
  // tested before it is used as an index.
  if (ip.section < 0 || ip.section > 1) return;
  const auto& actions = kExtenderActions[ip.section];
  // The two action lists differ in length, so the row is checked against its own section's: row 2
  // runs goExtenderInfo in section 0 but matches nothing in section 1, and no call is made.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < actions.size()) (this->*actions[static_cast<std::size_t>(ip.row)])();
}
