/*
 * Builds a WiFi settings screen whose rows are made once, up front, and handed to the table from a
 * nested list of sections and rows. setupUIs makes the table first, then the switch and input
 * rows, and connects the table when the list is full. Each band has its own switch, name field and
 * password field with a show button. A switch row with a small second line below its title serves
 * all the switches.
 */
#include "platform/strings.h"
#include "wifi/dual_band_wifi_screen.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wifi_screens::legible;
using velk::wifi_screens::wide;

// ---- the switch row with a detail line ------------------------------------------

VELKSwitchCell5G::VELKSwitchCell5G(std::string reuseIdentifier) : VELKSwitchCell(std::move(reuseIdentifier)) {
  detailDescLabel = make<Label>(Rect{});
  detailDescLabel->setFont(Font::system(12));
  detailDescLabel->setTextColor(legible(velk::wifi_screens::greyTextColor(), Color::whiteColor()));
  detailDescLabel->setTextAlignment(TextAlignment::Left);
  detailDescLabel->setBackgroundColor(Color::clear());
  contentView()->addSubview(detailDescLabel);
}

void VELKSwitchCell5G::layoutSubviews() {
  VELKSwitchCell::layoutSubviews();
  // The base class has to place the title first, as the detail line takes its left edge, width and
  // top from it: a title at y 10 and 30 high puts the line at y 40.
  const Rect title = settingTitle()->frame();
  detailDescLabel->setFrame({title.x(), title.maxY(), title.width(), 10});
}

// ---- the layout ------------------------------------------------------------------

void VELKWiFiSetting5GViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
}

// Makes a caption with a text field and hands the field out through the reference, so the caller's
// member is filled as a side effect. The width is read from tableViewWiFi, which must exist by
// then. With password set, band 0 binds the button to the 2.4G handler and member, another value
// to the 5G ones.
std::shared_ptr<TableViewCell> VELKWiFiSetting5GViewController::inputCell(const std::string& caption,
                                                                          const std::string& placeholder,
                                                                          std::shared_ptr<TextField>& field,
                                                                          bool password, int band) {
  auto self = std::static_pointer_cast<VELKWiFiSetting5GViewController>(shared_from_this());
  const double W = tableViewWiFi->bounds().width(), h = wide(54);
  auto cell = make<TableViewCell>(TableViewCellStyle::Default, "normal cell");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->contentView()->addSubview(velk::wifi_screens::makeLabel({15, 0, 80, h}, caption, 16, velk::wifi_screens::inkColor()));
  // Both kinds of row end 15 points from the right edge. At a width of 375 a plain field runs from
  // 100 to 360; a password field stops at 315, and the show button takes 320 to 360.
  field = make<TextField>(Rect{100, 0, W - (password ? 160 : 115), h});
  field->setPlaceholder(placeholder);
  field->setFont(Font::system(wide(16)));
  field->setTextColor(velk::wifi_screens::inkColor());
  field->setSecureTextEntry(password);
  // Weak, because the screen owns the field; a strong link back would keep both alive.
  field->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  cell->contentView()->addSubview(field);
  if (password) {
    auto show = make<Button>(Rect{W - 55, 0, 40, h});
    show->setTitle("显示");
    show->setTitleFont(Font::system(wide(15)));
    show->setTitleColor(legible(velk::wifi_screens::linkColor(), Color::whiteColor()));
    show->addTarget(self,
                    band == 0 ? &VELKWiFiSetting5GViewController::onShow24GPasswordClick
                              : &VELKWiFiSetting5GViewController::onShow5GPasswordClick,
                    TouchUpInside);
    cell->contentView()->addSubview(show);
    (band == 0 ? show24 : show5) = show;
  }
  return cell;
}

void VELKWiFiSetting5GViewController::setupUIs() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), std::string("WiFi设置")});
  auto self = std::static_pointer_cast<VELKWiFiSetting5GViewController>(shared_from_this());
  tableViewWiFi = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  tableViewWiFi->setBackgroundColor(Color::whiteColor());
  tableViewWiFi->separatorStyle = TableViewSeparatorStyle::None;
  tableViewWiFi->showsVerticalScrollIndicator = false;
  EdgeInsets inset = tableViewWiFi->contentInset();
  inset.bottom = wide(33);
  tableViewWiFi->setContentInset(inset);

  auto switchRow = [&](const std::string& title, const std::string& detail) {
    auto cell = make<VELKSwitchCell5G>("switch cell");
    cell->settingTitle()->setText(title);
    cell->detailDescLabel->setText(detail);
    cell->switchControl()->setOn(true);
    cell->delegate = std::weak_ptr<VELKSwitchCellDelegate>(self);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
  };
  auto empty = [] {
    auto cell = make<TableViewCell>(TableViewCellStyle::Default, "normal cell");
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
  };
  switchCell24 = switchRow(localizedString("WiFi状态"), "");
  switchCell5 = switchRow(localizedString("WiFi状态"), "");
  // The position in cells_ is the section number, so the order here has to match the captions in
  // viewForHeader: 2.4G, 5G, the automatic switch and a last section without a caption. The inner
  // order is the row order.
  cells_.push_back({switchCell24, inputCell(localizedString("WiFi名称"), "WiFi名称", ssidField24, false, 0),
                    inputCell(localizedString("WiFi密码"), "WiFi密码", pwdField24, true, 0), empty()});
  cells_.push_back({switchCell5, inputCell(localizedString("WiFi名称"), "WiFi名称", ssidField5, false, 1),
                    inputCell(localizedString("WiFi密码"), "WiFi密码", pwdField5, true, 1), empty()});
  cells_.push_back({switchRow(localizedString("智能网络切换"), localizedString("2.4GHz和5GHz频段自动切换,以优化网络"))});
  cells_.push_back({empty()});
  tableViewWiFi->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableViewWiFi->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(tableViewWiFi);
  tableViewWiFi->reloadData();
}

// The show buttons reveal or hide their band's password, as on the dual-band screen.
void VELKWiFiSetting5GViewController::onShow24GPasswordClick() {
  // The button's title names what the next press does: a hidden password is revealed and the title
  // becomes 隐藏, and the next press turns both back.
  const bool reveal = pwdField24->isSecureTextEntry();
  pwdField24->setSecureTextEntry(!reveal);
  show24->setTitle(reveal ? "隐藏" : "显示");
}

void VELKWiFiSetting5GViewController::onShow5GPasswordClick() {
  const bool reveal = pwdField5->isSecureTextEntry();
  pwdField5->setSecureTextEntry(!reveal);
  show5->setTitle(reveal ? "隐藏" : "显示");
}

std::shared_ptr<TableViewCell> VELKWiFiSetting5GViewController::cellForRow(TableView&, IndexPath ip) {
  return cells_.at(static_cast<std::size_t>(ip.section)).at(static_cast<std::size_t>(ip.row));
}

std::optional<double> VELKWiFiSetting5GViewController::heightForRow(TableView&, IndexPath) { return wide(54); }
std::optional<double> VELKWiFiSetting5GViewController::heightForHeader(TableView&, int) { return wide(33); }

std::shared_ptr<View> VELKWiFiSetting5GViewController::viewForHeader(TableView& tv, int section) {
  static const char* const kCaptions[] = {"2.4G WiFi", "5G WiFi", "智能网络切换", ""};
  // A section past the last caption gets the empty one, and an empty key skips the lookup below.
  const std::string key = kCaptions[std::min(section, 3)];
  return velk::wifi_screens::greyHeader(tv.bounds().width(), wide(33), key.empty() ? "" : localizedString(key), 13);
}

void VELKWiFiSetting5GViewController::didSelectRow(TableView& tv, IndexPath ip) { tv.deselectRow(ip, true); }
