/*
 * Fills the router information table by laying values fetched from the router over a fixed set of
 * rows. On load a page builds the table, stores its rows in infos, then sends commands for the MAC
 * address and, where needed, the Wi-Fi names. Each reply or error comes back through a callback
 * that works on the page only if it still exists. When a cell is built, shownValue picks the
 * stored text, a fetched value, a prompt to connect or a spinner. It finds the fetched rows by
 * section and row number, so the layout in generateInfo and the tests in shownValue must change
 * together.
 */
#include "network/router_info_screens.h"

#include "api/wan_settings.h"
#include "api/wifi_commands.h"
#include "core/service.h"
#include "network/screen_parts.h"
#include "platform/notification_center.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
using velk::network::parts::recordOf;
using velk::network::parts::wide;

namespace {

// The members point at string literals, so a copy is cheap and the pointers stay valid for the
// whole run. Unknown entries are "" and not null, because orDash reads the first character.
struct ModelFigures {
  const char* name;
  const char* ram;  // "" where the model has no figure
  const char* flash;
  const char* picture;
};

// An unlisted number, including the initial deviceModel of -1, takes the default branch: it still
// gets a name and memory figures, but an empty picture name, which leaves the table without a
// header.
ModelFigures figuresOf(std::int64_t model) {
  switch (model) {
    case 1: return {"OrbCorvane器mini", "32MB", "4MB", "settings_router_pic_mini"};
    case 2: return {"OrbCorvane器", "64MB", "8MB", "settings_router_pic"};
    case 4: return {"Velmora智能路由", "32MB", "4MB", "settings_router_pic_halo8"};
    case 5: return {"Velmora智能路由", "32MB", "4MB", "settings_router_pic_tr915s"};
    case 6: return {"Velmora智能路由", "64MB", "8MB", "settings_router_pic_halo8"};
    // No figures are known for these models: the rows show a dash.
    case 7: return {"Velmora智能路由", "", "", "settings_router_pic_halo8"};
    case 8:
    case 10: return {"Velmora智能路由", "", "", "settings_router_pic_halo7"};
    case 9: return {"Velmora智能路由", "64MB", "8MB", "settings_router_pic_halo7"};
    default: return {"OrbCorvane器", "64MB", "8MB", ""};
  }
}

// Needs a non-null pointer. "64MB" comes back unchanged, "" becomes "-".
std::string orDash(const char* v) { return *v ? v : "-"; }

// Only the label is translated. A value that needs translation must be passed in translated, as
// generateInfo does with the router name.
VELKRouterInfoViewController::Row row(const std::string& key, const std::string& value) {
  return {localizedString(key), value};
}

}  // namespace

// The table must exist before the loads start, because their callbacks reload it. The rows must be
// in infos before the table asks for them, since shownValue indexes into them.
void VELKRouterInfoViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  generateInfo();
  loadMac();
  auto router = VELKRouterManager::manager().currentRouter();
  // The Wi-Fi name is fetched only when the binding record has none. This is the same case in
  // which generateInfo stores an empty text and shownValue turns to the fetched ssid.
  if (!router || !router->routerBindInfo || router->routerBindInfo->ssid.empty()) laodWiFiSSID();
  tableView->reloadData();
}

void VELKRouterInfoViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

// Until the current router has its function list with router info, the model number is ignored and
// the general picture is used. After that the name comes from figuresOf and may be empty.
std::string VELKRouterInfoViewController::pictureName() const {
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router || !router->funcListInfo || !router->funcListInfo->routerInfo) return "settings_router_pic";
  return figuresOf(deviceModel).picture;
}

void VELKRouterInfoViewController::setupUIs() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("router info")});
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  tableView->setBackgroundColor(Color::rgb(241, 241, 241));
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->allowsSelection = false;
  // shared_from_this needs the controller to be owned by a shared_ptr already, so this cannot run
  // from a constructor.
  auto self = std::static_pointer_cast<VELKRouterInfoViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  // A virtual call: the dual-band page gets its own picture from this shared setup.
  const std::string picture = pictureName();
  if (!picture.empty()) {
    const Image image = Image::named(picture);
    // The header is as tall as the image and as wide as the table. Centre mode keeps the picture
    // unstretched when the width changes.
    auto header = make<ImageView>(Rect{0, 0, tableView->bounds().width(), image.size().height});
    header->setImage(image);
    header->setContentMode(ContentMode::Center);
    header->setAutoresizingMask(FlexibleWidth);
    tableView->setTableHeaderView(header);
  }
  view()->addSubview(tableView);
}

void VELKRouterInfoViewController::generateInfo() {
  // The model is read here once, so setDeviceModel has to be called before the view loads. A later
  // call does not change the rows.
  const ModelFigures f = figuresOf(deviceModel);
  auto router = VELKRouterManager::manager().currentRouter();
  const std::string bindSsid = router && router->routerBindInfo ? router->routerBindInfo->ssid : "";
  // Section 0 row 1 and section 1 are the places shownValue treats specially. The MAC text stays
  // empty here because shownValue never uses the stored one.
  infos = {{row("router name", localizedString(f.name)), row("router ssid", bindSsid)},
           {row("router mac address", "")},
           {row("cpu model", "RTL8196D"), row("cpu brand", "REALTEK"), row("router architect", "MIPS"),
            row("router frequency", "620MHz")},
           {row("router speed", "300Mbps"), row("Ram", orDash(f.ram)), row("FLASH", orDash(f.flash))}};
}

void VELKRouterInfoViewController::loadMac() {
  // Raised before the command is sent, so the first table load already shows the spinner and a
  // reply cannot be undone by a late assignment.
  isLoadingMac = true;
  // The callbacks hold a weak pointer, so a pending request does not keep a closed page alive.
  std::weak_ptr<VELKRouterInfoViewController> weak =
      std::static_pointer_cast<VELKRouterInfoViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIGetWanConfigCommand>(), std::make_shared<VELKCGIGetWanConfigParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        self->isLoadingMac = false;
        // A reply without a WAN record leaves mac as it was. If that is empty, the row shows the
        // prompt to connect.
        if (auto wan = recordOf<VELKCGIWanInfo>(result)) self->mac = wan->macCurrent;
        self->tableView->reloadData();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        // The flag is cleared on failure too, otherwise the spinner would never give way to the
        // prompt.
        self->isLoadingMac = false;
        self->tableView->reloadData();
      });
}

void VELKRouterInfoViewController::laodWiFiSSID() {
  isLoadingSSID = true;
  std::weak_ptr<VELKRouterInfoViewController> weak =
      std::static_pointer_cast<VELKRouterInfoViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIQueryWirelessBaseInfoCmd>(), std::make_shared<VELKCGIWirelessBaseInfoParser>(),
      [weak](const VELKResult& result) {
        // The shared router record is updated and the change announced before the page is checked,
        // so the rest of the app gets the new wireless data even if this page has been closed.
        auto router = VELKRouterManager::manager().currentRouter();
        if (auto info = recordOf<VELKCGIWirelessBaseInfo>(result); info && router) {
          router->setWirelessBaseInfo(info);
          velk::NotificationCenter::defaultCenter().post(kNotificationRouterWirelessInfoChanged);
        }
        auto self = weak.lock();
        if (!self) return;
        self->isLoadingSSID = false;
        // Reads the name back from the router and not from the reply, so wireless data stored
        // earlier still fills the row when this reply held no record.
        if (router && router->wirelessBaseInfo()) self->ssid = router->wirelessBaseInfo()->AP_SSID;
        self->tableView->reloadData();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        self->isLoadingSSID = false;
        self->tableView->reloadData();
      });
}

std::string VELKRouterInfoViewController::connectText() const { return localizedString("请连接OrbCorvane"); }

// Sets spinner on every call and returns "" with it, so text and indicator never share a cell. The
// indexes are not checked: ip must lie within infos.
std::string VELKRouterInfoViewController::shownValue(IndexPath ip, bool& spinner) const {
  spinner = false;
  const auto& stored = infos[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)].second;
  if (ip.section == 1) {
    spinner = isLoadingMac;
    return spinner ? "" : (mac.empty() ? connectText() : mac);
  }
  // A name from the binding record wins and needs no request. With "Home" stored the row shows
  // "Home" at once; with "" it shows the spinner, then the fetched ssid or the prompt.
  if (ip.section == 0 && ip.row == 1 && stored.empty()) {
    spinner = isLoadingSSID;
    return spinner ? "" : (ssid.empty() ? connectText() : ssid);
  }
  return stored;
}

int VELKRouterInfoViewController::numberOfRows(TableView&, int section) {
  return static_cast<int>(infos[static_cast<std::size_t>(section)].size());
}

std::optional<double> VELKRouterInfoViewController::heightForHeader(TableView&, int section) {
  if (section == 0) return 0.0;
  return velk::uikit::isWideScreen() ? 37.0 : 33.0;
}

std::shared_ptr<View> VELKRouterInfoViewController::viewForHeader(TableView& tv, int section) {
  if (section == 0) return nullptr;
  // heightForHeader always returns a value, so the dereference holds. The gap is 37 points high on
  // wide screens and 33 on others.
  auto gap = make<View>(Rect{0, 0, tv.bounds().width(), *heightForHeader(tv, section)});
  gap->setBackgroundColor(Color::rgb(241, 241, 241));
  return gap;
}

std::shared_ptr<TableViewCell> VELKRouterInfoViewController::cellForRow(TableView& tv, IndexPath ip) {
  // A new cell is made for each request, so no spinner is left over from another row.
  auto cell = make<VELKStatusCell>("router info cell");
  cell->setBackgroundColor(Color::whiteColor());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->manualLayout = true;
  cell->left_space = 15;
  cell->right_space = 15;
  cell->arrowView()->setHidden(true);
  cell->settingTitle()->setText(infos[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)].first);
  cell->settingTitle()->setTextColor(Color::rgb(68, 68, 68));
  bool spinner = false;
  cell->statusLabel()->setText(shownValue(ip, spinner));
  cell->statusLabel()->setTextColor(velk::network::parts::valueColor());
  // This method serves both pages, so the class name tells them apart: the dual-band page gives
  // its MAC row size 15 where other rows use 16.
  const bool dualMac = ip.section == 1 && className() == "VELKRouterInfo5GViewController";
  cell->statusLabel()->setFont(Font::system(wide(dualMac ? 15 : 16)));
  if (spinner) {
    auto indicator = make<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    // Right-aligned with the value text and centred in the 54-point row. At a table width of 320
    // the indicator starts at 285 and ends at 305, leaving the same 15 as right_space; vertically
    // 17 + 20 + 17 = 54.
    indicator->setFrame({tv.bounds().width() - 15 - 20, 17, 20, 20});
    indicator->startAnimating();
    cell->contentView()->addSubview(indicator);
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

// ---- dual-band ------------------------------------------------------------------------------

void VELKRouterInfo5GViewController::viewDidLoad() {
  // Calls the common base directly and skips the single-band viewDidLoad, which would build the
  // table and request the MAC a first time and might also ask for the single Wi-Fi name.
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  generateInfo();
  loadMac();
  loadSSIDInfo();
  tableView->reloadData();
}

void VELKRouterInfo5GViewController::generateInfo() {
  // Rows 1 and 2 of the first section are placeholders that shownValue fills with the 2.4 and 5
  // GHz names. The figures are fixed, so deviceModel plays no part here.
  infos = {{{localizedString("router name"), "OrbCorvane器5G"}, row("router ssid24", ""), row("router ssid5", "")},
           {row("router mac address", "")},
           {row("cpu model", "MT7628AN"), row("cpu brand", "MediaTek"), row("router frequency", "580MHz"),
            row("router architect", "MIPS")},
           {row("router speed", "1167Mbps"), row("Ram", "128MB"), row("FLASH", "16MB")}};
}

void VELKRouterInfo5GViewController::loadSSIDInfo() {
  isLoadingSSIDInfo = true;
  std::weak_ptr<VELKRouterInfo5GViewController> weak =
      std::static_pointer_cast<VELKRouterInfo5GViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKGetSSIDInfoAllCommand>(), std::make_shared<VELKGetSSIDInfoParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        self->isLoadingSSIDInfo = false;
        auto info = recordOf<VELKAllSSIDInfo>(result);
        if (!info) return;
        // Each band is checked on its own: if one is absent, its name stays empty and its row
        // shows the prompt while the other shows its name.
        if (info->ssidInfo24) self->ssid24 = info->ssidInfo24->SSID;
        if (info->ssidInfo5) self->ssid5 = info->ssidInfo5->SSID;
        self->tableView->reloadData();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        self->isLoadingSSIDInfo = false;
        self->tableView->reloadData();
      });
}

// One command brings both names, so both rows share one loading flag. Other rows go to the base
// version, whose own Wi-Fi name branch is never reached from here.
std::string VELKRouterInfo5GViewController::shownValue(IndexPath ip, bool& spinner) const {
  spinner = false;
  if (ip.section == 0 && (ip.row == 1 || ip.row == 2)) {
    spinner = isLoadingSSIDInfo;
    const std::string& v = ip.row == 1 ? ssid24 : ssid5;
    return spinner ? "" : (v.empty() ? connectText() : v);
  }
  return VELKRouterInfoViewController::shownValue(ip, spinner);
}
