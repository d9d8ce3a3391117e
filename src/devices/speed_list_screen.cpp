/*
 * Shows the hosts online and the blocked ones with their speeds, first from a stored copy and then
 * from the router. A load reads the online list, then the blocked list, into working lists; a
 * cloud query adds product data, and its answer names the hosts and publishes the working lists to
 * the table. The device monitor later feeds new online lists into the same path. Each load has a
 * round number, and answers that carry an older one are dropped. Router changes reported by the
 * follower clear the lists, show a notice or start a new load.
 */
#include "devices/speed_list_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "cloud_query/cloud_query.h"
#include "core/common_utility.h"
#include "core/wifi_utility.h"
#include "devices/device_adapter.h"
#include "devices/device_detail_screen.h"
#include "devices/device_list_screen.h"
#include "devices/device_util.h"
#include "devices/host_list.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;

namespace speed_list_screen_parts {

constexpr const char* kCellIdentifier = "deviceCell";
constexpr const char* kFirstUpdateKey = "isFirstUpdate";

// A figure of the router (a decimal text) as a number; 0 for none.
float figure(const VELKWebOrbDeviceInfo::Text& t) { return t ? std::strtof(t->c_str(), nullptr) : 0.0f; }

// Only the letter case changes and the separators stay. A missing host or MAC gives an empty text.
std::string lowerMac(const std::shared_ptr<VELKWebOrbDeviceInfo>& h) {
  std::string m = h && h->mac ? *h->mac : std::string();
  for (auto& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return m;
}

bool sameMac(const std::shared_ptr<VELKWebOrbDeviceInfo>& h, const std::string& mac) {
  return h && h->mac && VELKCommonUtility::compareMac(*h->mac, mac);
}

// Devices from one element of the cached pair, their speeds added to the total.
void appendCached(const nlohmann::json& element, VELKWebOrbDeviceList& into, float& total) {
  // The total is only added to, so it runs on over both lists and the caller must zero it before
  // the first.
  if (!element.is_array() || element.empty()) return;
  for (const auto& d : element) {
    if (!d.is_object()) continue;
    auto device = VELKWebOrbDeviceInfo::initWithJSONDictionary(d);
    total += figure(device->up_speed) + figure(device->down_speed);
    into.push_back(device);
  }
}

}  // namespace speed_list_screen_parts
using namespace speed_list_screen_parts;

// ---- set-up ---------------------------------------------------------------------------

void VELKDevicesListViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The lists are emptied first because the stored copy is appended to them, and the table is
  // built before that copy is loaded so that it can be reloaded with it.
  initData();
  setUpUI();
  // The copy kept from the last visit stands until the router answers.
  loadCacheDeviceList();
}

void VELKDevicesListViewController::initData() {
  deviceItems.clear();
  tempDeviceItems.clear();
  tempBlackItems.clear();
  blackDeviceItems.clear();
  totalSpeed = 0;
}

double VELKDevicesListViewController::headerHeight() const { return 33 * velk::uikit::wideFactor(); }

void VELKDevicesListViewController::setUpUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), velk::localizedString("Speed management")});
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  const double k = velk::uikit::wideFactor();
  deviceTableView = make<TableView>(frame, TableViewStyle::Plain);
  deviceTableView->setBackgroundColor(Color::whiteColor());
  deviceTableView->separatorStyle = TableViewSeparatorStyle::None;
  deviceTableView->showsVerticalScrollIndicator = false;
  // The bottom inset is one header high; scrollViewDidScroll sets the same bottom value whenever
  // it changes the top, so the two must stay in step.
  deviceTableView->setContentInset({0, 0, headerHeight(), 0});
  auto self = std::static_pointer_cast<VELKDevicesListViewController>(shared_from_this());
  deviceTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  deviceTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  deviceTableView->registerCell(kCellIdentifier, [](const std::string& id) {
    auto cell = std::make_shared<VELKDeviceTableViewCell>(id);
    cell->setBackgroundColor(Color::clear());
    cell->contentView()->setBackgroundColor(Color::clear());
    auto selected = make<View>(Rect{});
    selected->setBackgroundColor(Color::rgb(238, 238, 238));
    cell->setSelectedBackgroundView(selected);
    return cell;
  });
  view()->addSubview(deviceTableView);

  errorStatusView = make<ImageView>(frame);
  errorStatusView->setImage(Image::named("devicelist_yichangbg"));
  errorStatusView->setUserInteractionEnabled(true);
  // The hidden flag of this view also serves as state: followRouter, reDefineDevices and
  // hideLoadingViewIfNeed read it to learn whether a notice is standing.
  errorStatusView->setHidden(true);
  const Image tan = Image::named("yichang_ic01_tan");
  // Centred across the frame, with its middle 40 points above the frame's middle. The text and the
  // button are placed from the bottom edge of the view before them, so moving the icon moves both.
  auto icon = make<ImageView>(Rect{(frame.width() - tan.size().width) / 2, frame.height() / 2 - 40 - tan.size().height / 2,
                                   tan.size().width, tan.size().height});
  icon->setImage(tan);
  errorStatusView->addSubview(icon);
  const double lw = 230 * k;
  needConnectWiFiTipLB = make<Label>(Rect{(frame.width() - lw) / 2, icon->frame().maxY() + 7, lw, 60});
  needConnectWiFiTipLB->setFont(Font::system(16 * k));
  needConnectWiFiTipLB->setTextColor(Color::rgb(153, 153, 153));
  needConnectWiFiTipLB->setNumberOfLines(0);
  needConnectWiFiTipLB->setLineBreakMode(LineBreakMode::WordWrap);
  needConnectWiFiTipLB->setTextAlignment(TextAlignment::Center);
  needConnectWiFiTipLB->setBackgroundColor(Color::clear());
  errorStatusView->addSubview(needConnectWiFiTipLB);
  auto connect = make<Button>(Rect{(frame.width() - 200) / 2, needConnectWiFiTipLB->frame().maxY() + 20, 200, 40},
                              ButtonType::Custom);
  connect->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), StateNormal);
  connect->setTitle("立即连接");
  connect->setTitleColor(Color::whiteColor());
  connect->setHidden(true);
  errorStatusView->addSubview(connect);
  view()->addSubview(errorStatusView);
}

void VELKDevicesListViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  std::weak_ptr<VELKDevicesListViewController> weak =
      std::static_pointer_cast<VELKDevicesListViewController>(shared_from_this());
  // The follower takes the router's state before the load begins, so later changes are measured
  // against the state this load started from. The callback holds the screen weakly, as the
  // follower is a member of the screen and would otherwise keep it alive.
  routerFollower_.start(*this, [weak] {
    if (auto s = weak.lock()) s->followRouter();
  });
  allowAllRequestToRouter();
}

void VELKDevicesListViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  routerFollower_.stop();
  banAllRequestToRouter();
}

void VELKDevicesListViewController::allowAllRequestToRouter() {
  VELKBaseViewController::allowAllRequestToRouter();
  // A load supersedes the one before.
  newRound();
  // Each flag means that its list has been answered in this round. Both must be set before the
  // screen may say that there are no devices.
  deviceListOK = false;
  blackListOK = false;
  loadData();
  std::weak_ptr<VELKDevicesListViewController> weak =
      std::static_pointer_cast<VELKDevicesListViewController>(shared_from_this());
  // The check carries its round, so one left over from an earlier load cannot end the loading
  // state of a later one.
  velk::RunLoop::main().postAfter(kLoadingCheckSeconds, [weak, round = round_] {
    if (auto s = weak.lock(); s && s->roundIsCurrent(round)) s->hideLoadingViewIfNeed();
  });
}

// Callbacks of an older round return before they reach loadReadEnded, so the count of open reads
// has to restart at zero here; a count carried over would never come down.
void VELKDevicesListViewController::newRound() {
  ++round_;
  loadReadsOut_ = 0;
  loadingCheckWaits_ = false;
}

void VELKDevicesListViewController::followRouter() {
  const auto change = routerFollower_.take(*this);
  // Rows go when they belong to another router or the router has just become unreachable. A change
  // of management mode alone keeps them on screen until the new load answers.
  if (change.anotherRouter || (change.usableChanged && !change.usable)) forgetDevices();
  if (!change.usable) {
    // The notice is set only on a real change, so repeated notifications while the router stays
    // unreachable do nothing.
    if (change.any()) {
      removeObserver();
      showErrorTipView(kNoticeOffRouterWifi);
    }
    return;
  }
  if (!change.any()) {
    // Nothing the list shows changed. A registration that the monitor's
    // clearing dropped (the home screen clears it on these changes) is made again.
    if (deviceListObserver &&
        !VELKDeviceMonitor::monitor().isRegistered(deviceListObserver, kDeviceListObserverKey))
      startObserveData();
    return;
  }
  // Reachable again, another router, or the same managed the other way: the
  // screen behaves as on disappearing and appearing, its loading state in
  // place of the notice.
  if (!errorStatusView->isHidden()) {
    errorStatusView->setHidden(true);
    deviceTableView->setHidden(false);
  }
  banAllRequestToRouter();
  allowAllRequestToRouter();
}

// The round is raised before the lists are emptied, so an answer still on its way cannot fill them
// again with the old router's hosts.
void VELKDevicesListViewController::forgetDevices() {
  newRound();
  initData();
  deviceListOK = false;
  blackListOK = false;
  deviceTableView->reloadData();
}

void VELKDevicesListViewController::banAllRequestToRouter() {
  VELKBaseViewController::banAllRequestToRouter();
  removeObserver();
}

void VELKDevicesListViewController::leftNavItemPressed() {
  removeObserver();
  VELKBaseViewController::leftNavItemPressed();
}

void VELKDevicesListViewController::removeObserver() {
  // Safe to repeat: the pointer is reset after removal, so leaving, disappearing and restarting
  // the observation can each call this in any order.
  if (!deviceListObserver) return;
  VELKDeviceMonitor::monitor().removeDeviceListObserver(deviceListObserver);
  deviceListObserver.reset();
}

// ---- loading ---------------------------------------------------------------------------

void VELKDevicesListViewController::loadData() {
  // No read is sent here, so the count stays at zero and the delayed check does no more than
  // dismiss the toast.
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    showErrorTipView(kNoticeOffRouterWifi);
    return;
  }
  // With rows from the stored copy on screen the load runs without a loading toast.
  if (deviceItems.empty()) ShowToast::showToastAutoDismiss(*this, 4, kLoadingText, false);
  auto self = std::static_pointer_cast<VELKDevicesListViewController>(shared_from_this());
  // Counted before the request goes out, so that the answer finds its own read in the count. The
  // callbacks hold the screen strongly, which keeps it alive until the adapter releases them.
  ++loadReadsOut_;
  const std::uint64_t round = round_;
  VELKDeviceAdapter::adapter().getDeviceListSuccess(
      [self, round](const VELKResult& result) {
        if (!self->roundIsCurrent(round)) return;
        if (const auto* list = velkResultAs<VELKWebOrbDeviceList>(result)) {
          self->deviceListOK = true;
          // refreshFrom counts the blocked-list read before loadReadEnded takes this one off: the
          // count goes from 1 to 2 and back to 1, and reaches 0 only when the blocked list has
          // ended too. The other order would report the load as finished between the two reads.
          self->refreshFrom(*list, Origin::Load);
        } else {
          self->showErrorTipView(kNoticeNoDevices);
        }
        self->startObserveData();
        self->loadReadEnded();
      },
      [self, round](const VELKErrorRef& error) {
        if (!self->roundIsCurrent(round)) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        // A list that could not be read says why; it never claims the router has no hosts.
        self->showErrorTipView(VELKDeviceListNewViewController::failureNotice(error));
        // Observation starts after a failed read as well, so a later list from the monitor can
        // still replace the notice.
        self->startObserveData();
        self->loadReadEnded();
      });
}

void VELKDevicesListViewController::loadReadEnded() {
  // Acts only when the last open read ends and the delayed check has already come by and been put
  // off.
  if (--loadReadsOut_ > 0 || !loadingCheckWaits_) return;
  loadingCheckWaits_ = false;
  // The check that waited for the reads: lists with hosts end the loading
  // state themselves once they are named.
  if (tempDeviceItems.empty() && tempBlackItems.empty()) hideLoadingViewIfNeed();
}

void VELKDevicesListViewController::refreshFrom(VELKWebOrbDeviceList list, Origin origin) {
  // Trimming comes before anything uses the list: it removes null records and hosts without a
  // usable MAC, so the loops below can dereference each entry.
  velk::devices::trimHostList(list);
  // This fills only the working list. The table keeps its old rows until reDefineDevices publishes
  // the new ones.
  tempDeviceItems = std::move(list);
  if (!tempDeviceItems.empty()) {
    totalSpeed = 0;
    for (const auto& d : tempDeviceItems) {
      totalSpeed += figure(d->up_speed) + figure(d->down_speed);
      // One limit above zero is enough: "0" up and "100" down marks the host as limited, while
      // missing or non-numeric figures count as 0.
      d->inSpeedLimit = figure(d->limit_up_speed) > 0 || figure(d->limit_down_speed) > 0;
    }
    deviceTableView->setHidden(false);
    errorStatusView->setHidden(true);
    needConnectWiFiTipLB->setText("");
    // This query lets the online hosts appear without waiting for the blocked list; it runs with
    // the blocked hosts known so far. The answer below starts a second query that covers both
    // lists.
    startCloudQuery();
  }
  auto self = std::static_pointer_cast<VELKDevicesListViewController>(shared_from_this());
  // Only reads of a load are counted and set the flags. Refreshes from the monitor have no loading
  // state to end.
  if (origin == Origin::Load) ++loadReadsOut_;
  const std::uint64_t round = round_;
  VELKDeviceAdapter::adapter().getBlackListSuccess(
      [self, origin, round](const VELKResult& result) {
        if (!self->roundIsCurrent(round)) return;
        if (origin == Origin::Load) self->blackListOK = true;
        // A result of another type leaves the blocked hosts of the previous refresh in place.
        if (const auto* blocked = velkResultAs<VELKWebOrbDeviceList>(result)) {
          self->tempBlackItems = *blocked;
          velk::devices::trimHostList(self->tempBlackItems);
        }
        self->startCloudQuery();
        if (origin == Origin::Load) self->loadReadEnded();
      },
      [self, origin, round](const VELKErrorRef& error) {
        // A failure during a monitor refresh is silent and the shown lists stay. During a load it
        // puts up the notice and leaves blackListOK false.
        if (origin == Origin::Monitor || !self->roundIsCurrent(round)) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        self->showErrorTipView(error ? error->errorMsg : std::string());
        self->loadReadEnded();
      });
}

void VELKDevicesListViewController::startObserveData() {
  auto& monitor = VELKDeviceMonitor::monitor();
  monitor.startMonitor();
  // One registration per screen: a second one would refresh twice and keep the screen.
  removeObserver();
  std::weak_ptr<VELKDevicesListViewController> weak =
      std::static_pointer_cast<VELKDevicesListViewController>(shared_from_this());
  // The screen is held weakly because the monitor outlives it. Failed monitor readings are
  // ignored, so the last good list stays.
  deviceListObserver = monitor.observeDeviceListSuccess(
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        const auto* list = velkResultAs<VELKWebOrbDeviceList>(result);
        // None is shown while the phone cannot reach the router.
        if (s && list && VELKRouterCheck::checkRouterAvailable(*s)) s->refreshFrom(*list, Origin::Monitor);
      },
      [](const VELKErrorRef&) {});
}

void VELKDevicesListViewController::startCloudQuery() {
  std::vector<std::string> macs;
  for (const auto& d : tempDeviceItems) macs.push_back(lowerMac(d));
  for (const auto& d : tempBlackItems) macs.push_back(lowerMac(d));
  // With no hosts in either list there is nothing to ask and reDefineDevices is not reached from
  // here; on a load the notice for an empty list then comes from hideLoadingViewIfNeed.
  if (macs.empty()) return;
  auto self = std::static_pointer_cast<VELKDevicesListViewController>(shared_from_this());
  const std::uint64_t round = round_;
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [self, round](std::vector<CloudDeviceInfoRef> records) {
    // Monitor refreshes do not raise the round, so the records are matched by MAC against the
    // working lists as they are now, which may be newer than the ones the MACs were collected
    // from.
    if (!self->roundIsCurrent(round)) return;
    for (const auto& r : records) {
      if (!r || !r->mac) continue;
      for (auto* list : {&self->tempDeviceItems, &self->tempBlackItems}) {
        for (const auto& d : *list) {
          if (!sameMac(d, *r->mac)) continue;
          // A field the record lacks is written as an empty text and replaces what the host had
          // before.
          d->cloudQuery_ProductName = r->product_name.value_or("");
          d->cloudQuery_Model = r->model.value_or("");
          d->cloudQuery_Brand = r->brand.value_or("");
        }
      }
    }
    // Runs even when no record matched: this step gives the hosts their names and puts them in the
    // table.
    self->reDefineDevices();
  });
}

void VELKDevicesListViewController::reDefineDevices() {
  if (tempDeviceItems.empty() && tempBlackItems.empty()) {
    // While one list is still unanswered, two empty lists prove nothing, so the loading state
    // stays.
    if (deviceListOK && blackListOK) {
      ShowToast::dismissToast(*this);
      showErrorTipView(kNoticeNoDevices);
    }
    return;
  }
  if (!errorStatusView->isHidden()) {
    deviceTableView->setHidden(false);
    errorStatusView->setHidden(true);
  }
  auto router = VELKRouterManager::manager().currentRouter();
  const bool local = router && router->isLocalMode;
  // The phone is recognised by its own Wi-Fi address, compared with the hosts' addresses in local
  // mode only. In remote mode isAdmin is left as it was.
  const std::string phone = local ? VELKWiFiUtility::getIPAddress(true) : std::string();
  std::shared_ptr<VELKWebOrbDeviceInfo> first;
  for (const auto& d : tempDeviceItems) {
    d->isPC = d->is_wifi && *d->is_wifi == "0";
    if (local) {
      d->isAdmin = d->ip && *d->ip == phone;
      const auto& upload = VELKDeviceListNewViewController::localDeviceUploader();
      // This method runs after each accepted cloud answer, so the uploader may receive the same
      // MAC more than once while the screen is open.
      if (d->isAdmin && d->mac && upload && VELKRouterCheck::currentrRouterIsInRemoteState()) upload(*d->mac);
    }
    if (!end_mac_firstShow.empty() && sameMac(d, end_mac_firstShow)) first = d;
    VELKDeviceUtil::complexDeviceNameDefination(*d);
  }
  // Only an online device moves to the top: a blocked one stays in its section.
  for (const auto& d : tempBlackItems) {
    d->isPC = d->is_wifi && *d->is_wifi == "0";
    if (local) d->isAdmin = d->ip && *d->ip == phone;
    VELKDeviceUtil::complexDeviceNameDefination(*d);
  }
  // The move waits until the loop is over, since erasing inside it would invalidate its iterators.
  // The local pointer keeps the host alive between erasing and inserting.
  if (first) {
    std::erase(tempDeviceItems, first);
    tempDeviceItems.insert(tempDeviceItems.begin(), first);
  }
  if (deviceListOK && blackListOK) ShowToast::dismissToast(*this);
  // The copies share the host records with the working lists, so values written to a record later
  // also reach the shown row, which displays them at the next reload.
  deviceItems = tempDeviceItems;
  blackDeviceItems = tempBlackItems;
  deviceTableView->reloadData();
  ++publishCount_;
  // Saved at each publish, so the next visit starts with the last named state.
  cacheDeviceList();
}

void VELKDevicesListViewController::hideLoadingViewIfNeed() {
  // While a read of the load is out and nothing is shown yet, the loading
  // state stays: a dripping router would leave a blank screen until the
  // time-out. The check runs again when the last read ends.
  if (loadReadsOut_ > 0 && deviceItems.empty() && blackDeviceItems.empty() && errorStatusView->isHidden()) {
    loadingCheckWaits_ = true;
    return;
  }
  ShowToast::dismissToast(*this);
  // Rows still on screen, including those of the stored copy, hold back the notice for an empty
  // list.
  if (deviceListOK && blackListOK && deviceItems.empty() && blackDeviceItems.empty())
    showErrorTipView(kNoticeNoDevices);
}

void VELKDevicesListViewController::showErrorTipView(const std::string& text) {
  deviceTableView->setHidden(true);
  errorStatusView->setHidden(false);
  showNotConnectTip(text);
}

void VELKDevicesListViewController::showNotConnectTip(const std::string& text) {
  UILabelAttributeStr::setCustmoizedText(*needConnectWiFiTipLB, text, 8, TextAlignment::Center);
  if (text.empty()) needConnectWiFiTipLB->setText("");
  // The notice takes the place of the loading state, so the toast goes with it.
  ShowToast::dismissToast(*this);
}

void VELKDevicesListViewController::goToDeviceDetail(const std::shared_ptr<VELKWebOrbDeviceInfo>& device) {
  auto detail = std::make_shared<VELKDeviceDetailViewController>();
  detail->setDeviceInfo(device);
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

// ---- the settings-store copy -------------------------------------------------------------

std::string VELKDevicesListViewController::cacheKey() {
  auto router = VELKRouterManager::manager().currentRouter();
  // Each router has its own entry, told apart by its MAC. Without a router or its binding record
  // the key is the bare prefix.
  return std::string("device_list_") + (router && router->routerBindInfo ? router->routerBindInfo->mac : std::string());
}

void VELKDevicesListViewController::loadCacheDeviceList() {
  totalSpeed = 0;
  const auto cached = velk::SettingsStore::standard().object(cacheKey());
  // Only the shape cacheDeviceList writes is accepted, an array of exactly two elements; anything
  // else leaves the lists untouched.
  if (!cached || !cached->is_array() || cached->size() != 2) return;
  // The copy goes straight into the shown lists and not the working ones, so the first publish
  // replaces it instead of adding to it.
  appendCached((*cached)[0], deviceItems, totalSpeed);
  appendCached((*cached)[1], blackDeviceItems, totalSpeed);
  if (deviceTableView) deviceTableView->reloadData();
}

void VELKDevicesListViewController::cacheDeviceList() {
  nlohmann::json online = nlohmann::json::array(), blocked = nlohmann::json::array();
  for (const auto& d : deviceItems) online.push_back(d->JSONDictionary());
  for (const auto& d : blackDeviceItems) blocked.push_back(d->JSONDictionary());
  auto& store = velk::SettingsStore::standard();
  // The order, online first and blocked second, is what loadCacheDeviceList relies on.
  store.setObject(cacheKey(), nlohmann::json::array({std::move(online), std::move(blocked)}));
  store.synchronize();
}

void VELKDevicesListViewController::clearCacheDeviceList() {
  auto& store = velk::SettingsStore::standard();
  store.removeObject(cacheKey());
  // Unlike the list, this flag is stored once for all routers.
  store.setBool(kFirstUpdateKey, false);
  store.synchronize();
}

bool VELKDevicesListViewController::isFirstTimeUpdate() {
  const auto v = velk::SettingsStore::standard().object(kFirstUpdateKey);
  // A missing value or one that is not a boolean counts as the first time; the false written by
  // clearCacheDeviceList ends that.
  return !v || !v->is_boolean() || v->get<bool>();
}

// ---- table ----------------------------------------------------------------------------------

int VELKDevicesListViewController::numberOfSections(TableView&) { return blackDeviceItems.empty() ? 1 : 2; }

int VELKDevicesListViewController::numberOfRows(TableView&, int section) {
  return static_cast<int>(section == 0 ? deviceItems.size() : blackDeviceItems.size());
}

std::shared_ptr<TableViewCell> VELKDevicesListViewController::cellForRow(TableView& tv, IndexPath ip) {
  // The cast relies on setUpUI having registered this cell class under the identifier. A reused
  // cell may still carry separator lines, so these are stripped before new ones are added.
  auto cell = std::static_pointer_cast<VELKDeviceTableViewCell>(tv.dequeueReusableCell(kCellIdentifier, ip));
  while (auto line = cell->viewWithTag(UITableViewCellSeperator::kTopLineTag)) line->removeFromSuperview();
  const auto& hosts = ip.section == 0 ? deviceItems : blackDeviceItems;
  // A row beyond the list leaves the cell unbound instead of reading past the end.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < hosts.size()) cell->bindModel(*hosts[ip.row]);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

std::optional<double> VELKDevicesListViewController::heightForRow(TableView&, IndexPath) {
  return 73 * velk::uikit::wideFactor();
}

std::optional<double> VELKDevicesListViewController::heightForHeader(TableView& tv, int section) {
  // An empty section gets no header height, so with no online hosts the blocked section starts at
  // the top.
  return numberOfRows(tv, section) > 0 ? headerHeight() : 0;
}

std::shared_ptr<View> VELKDevicesListViewController::viewForHeader(TableView& tv, int section) {
  const double k = velk::uikit::wideFactor();
  const double w = tv.bounds().width(), h = headerHeight();
  auto header = make<View>(Rect{0, 0, w, h});
  header->setBackgroundColor(Color::rgb(241, 241, 241));
  header->setAutoresizingMask(FlexibleWidth);
  if (numberOfRows(tv, section) == 0) return header;
  // With a factor of 1 and a table 320 wide, the margin is 11 and 298 remain: the count takes
  // 163.9 of them and the speed the other 134.1, starting at 174.9.
  const double left = 11 * k, m = w - 22 * k;
  auto makeLabel = [&](const Rect& frame, const std::string& text, TextAlignment align) {
    auto l = make<Label>(frame);
    l->setFont(Font::system(14 * k));
    l->setBackgroundColor(Color::clear());
    l->setTextColor(Color::rgb(68, 68, 68));
    l->setTextAlignment(align);
    l->setText(text);
    header->addSubview(l);
  };
  // Room to spare: the longer text has twelve three-byte characters, a slash and at most 20
  // digits, 57 bytes in all.
  char text[160];
  if (section == 0) {
    std::snprintf(text, sizeof text, "共有%lu台手机/电脑上网中", static_cast<unsigned long>(deviceItems.size()));
    makeLabel({left, 0, m * 0.55, h}, text, TextAlignment::Left);
    makeLabel({left + m * 0.55, 0, m * 0.45, h}, "总网速:" + VELKCommonUtility::getSpeedStrForHomeSpeed(totalSpeed),
              TextAlignment::Right);
  } else {
    std::snprintf(text, sizeof text, "共有%lu台手机/电脑被禁止上网", static_cast<unsigned long>(blackDeviceItems.size()));
    makeLabel({left, 0, m, h}, text, TextAlignment::Left);
  }
  return header;
}

void VELKDevicesListViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, false);
  const auto& hosts = ip.section == 0 ? deviceItems : blackDeviceItems;
  // The row is checked against the current list before it is used as an index.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= hosts.size()) return;
  selectedDeviceInfo = hosts[ip.row];
  goToDeviceDetail(selectedDeviceInfo);
}

void VELKDevicesListViewController::scrollViewDidScroll(ScrollView& sv) {
  const double y = sv.contentOffset().y, h = headerHeight();
  // The negative top inset lets the section header scroll away with the rows instead of sticking
  // to the top. With a header 33 high, an offset of 20 gives -20 and an offset of 50 stops at -33.
  // Pulling down below 0 changes nothing.
  if (y >= 0 && y <= h) {
    sv.setContentInset({-y, 0, h, 0});
  } else if (y >= h) {
    sv.setContentInset({-h, 0, h, 0});
  }
}

std::vector<std::string> VELKDevicesListViewController::dumpFacts() const {
  // The counts are those of the published lists. Whether the screen observes is asked of the
  // monitor, because a clearing there can drop the registration while the screen still holds its
  // observer.
  return {"online=" + std::to_string(deviceItems.size()), "blocked=" + std::to_string(blackDeviceItems.size()),
          std::string("observing=") +
              (VELKDeviceMonitor::monitor().isRegistered(deviceListObserver, kDeviceListObserverKey) ? "1" : "0")};
}
