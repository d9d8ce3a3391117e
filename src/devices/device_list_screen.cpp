/*
 * Shows the hosts of the current router, allowed ones first and blocked ones in a second section,
 * and opens a host's detail screen on a tap. A refresh is a chain of answers: device list, blocked
 * list, cloud records, then redefineDevices, which names and orders the hosts and copies the
 * working lists into the final lists the table reads. Coming on screen or a change of router
 * starts a chain through loadData, and a monitor answer starts one through monitorAnswer. Every
 * callback of a chain first asks chainIsCurrent, so an answer to a superseded or ended refresh, or
 * one for another router, is dropped. The monitor is observed once a load has finished or failed
 * to read, and it is let go when the screen disappears or a plain notice replaces the list.
 */
#include "devices/device_list_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "cloud_query/cloud_query.h"
#include "core/common_utility.h"
#include "core/wifi_utility.h"
#include "devices/device_adapter.h"
#include "devices/device_detail_screen.h"
#include "devices/device_util.h"
#include "devices/host_list.h"
#include "platform/strings.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;

namespace {

// Registration in setupUI and dequeuing in cellForRow must use the same identifier.
constexpr const char* kListCellIdentifier = "deviceCell";
// cellForRow finds the line left on a reused cell by this tag.
constexpr int kListSeparatorTag = 10000;

Color listInkColor() { return Color::rgb(51, 51, 51); }
Color listGreyColor() { return Color::rgb(102, 102, 102); }
// Text on the orange tag frame: 5:1 on white.
Color listTagColor() { return Color::rgb(178, 84, 0); }

// Missing or empty text counts as 0, and so does text that does not start with a number. "-5"
// gives 0 and "1e16" is held at 1e15, but "1e400" overflows to infinity and so gives 0, not the
// upper bound.
double listNumber(const VELKWebOrbDeviceInfo::Text& t) {
  if (!t || t->empty()) return 0;
  // A figure of the router's: none below 0 and none beyond 1e15 (a petabyte
  // per second), so that sums stay finite and whole numbers fit.
  const double v = std::strtod(t->c_str(), nullptr);
  return std::isfinite(v) ? std::clamp(v, 0.0, 1e15) : 0;
}
// A missing text equals no value, so a host without is_wifi is not taken for a PC.
bool listIs(const VELKWebOrbDeviceInfo::Text& t, const char* value) { return t && *t == value; }
// The fraction is cut off, not rounded: "1.9" gives 1.
long listWholeNumber(const VELKWebOrbDeviceInfo::Text& t) { return static_cast<long>(listNumber(t)); }

// One uploader serves all screens of this class and lives as long as the program. It is an empty
// function until set, so redefineDevices tests it before calling.
std::function<void(const std::string&)>& listUploader() {
  static std::function<void(const std::string&)> upload;
  return upload;
}

// Shared look of the three tags beside the name. Each starts hidden and without a frame: bindModel
// decides whether it shows, and layoutSubviews sizes it to its title. The 4-point insets keep the
// frame's corners unstretched at any width.
std::shared_ptr<Button> listMakeTag(const char* image, const Color& color) {
  auto b = make<Button>(Rect{});
  b->setUserInteractionEnabled(false);
  // Placed by the row's layout after it is drawn: drawn again at its size.
  b->setContentMode(ContentMode::Redraw);
  b->setBackgroundImage(Image::named(image).resizable({4, 4, 4, 4}), StateNormal);
  b->setTitleColor(color, StateNormal);
  b->setTitleFont(Font::system(11 * velk::uikit::wideFactor()));
  b->setHidden(true);
  return b;
}

// The text width is rounded up so that the title is not cut, then 12 is added for padding: a title
// 33.2 wide gives a tag of 34 + 12 = 46.
double listTagWidth(const std::shared_ptr<Button>& tag) {
  return std::ceil(text::width(tag->currentTitle(), tag->titleFont())) + 12;
}

}  // namespace


// ---- the row ------------------------------------------------------------------------

VELKDeviceTableViewCell::VELKDeviceTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  shareInit();
}

// Builds the subviews once per cell, with empty frames. What depends on the host is set in
// bindModel, what depends on the size in layoutSubviews.
void VELKDeviceTableViewCell::shareInit() {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  setBackgroundColor(Color::whiteColor());
  const double f = velk::uikit::wideFactor();
  containerView = make<View>(Rect{});
  containerView->setBackgroundColor(Color::clear());
  deviceLogoImageView = make<ImageView>(Rect{});
  deviceLogoImageView->setContentMode(ContentMode::ScaleAspectFit);
  deviceNameLB = make<Label>(Rect{});
  deviceNameLB->setFont(Font::system(15 * f));
  deviceNameLB->setTextColor(listInkColor());
  deviceNameLB->setLineBreakMode(LineBreakMode::TruncateTail);
  deviceAdminBtn = make<Button>(Rect{});
  deviceAdminBtn->setUserInteractionEnabled(false);
  deviceAdminBtn->setContentMode(ContentMode::Redraw);
  deviceAdminBtn->setBackgroundImage(Image::named("device_admin_mark").resizable({6, 6, 6, 6}), StateNormal);
  deviceAdminBtn->setTitle("我的", StateNormal);
  deviceAdminBtn->setTitleColor(Color::whiteColor(), StateNormal);
  deviceAdminBtn->setTitleFont(Font::system(11 * f));
  deviceAdminBtn->setHidden(true);
  deviceSpeedLB = make<Label>(Rect{});
  deviceSpeedLB->setFont(Font::system(9 * f));
  deviceSpeedLB->setTextColor(listGreyColor());
  deviceSpeedLB->setTextAlignment(TextAlignment::Right);
  hasLimitSpeedBtn = listMakeTag("device_wireframe", listGreyColor());
  hasLimitSpeedBtn->setTitle("已限速", StateNormal);
  hasInOtherSSid = listMakeTag("tag_frame", listTagColor());
  hasInBlackBtn = listMakeTag("device_wireframe", listGreyColor());
  for (auto v : std::vector<std::shared_ptr<View>>{deviceLogoImageView, deviceNameLB, deviceAdminBtn, deviceSpeedLB,
                                                   hasLimitSpeedBtn, hasInOtherSSid, hasInBlackBtn})
    containerView->addSubview(v);
  contentView()->addSubview(containerView);
}

// Cells are reused, so whatever an earlier host may have changed is set again here, including tags
// that must be hidden. A new tag or colour needs its value set in both cases too, or it would
// carry over to another host's row.
void VELKDeviceTableViewCell::bindModel(const VELKWebOrbDeviceInfo& h) {
  std::string icon = h.isPC ? "devicelist_ic_pc" : "devicelist_ic_phone";
  if (listWholeNumber(h.is_5G) == 1) icon += "_5G";
  deviceLogoImageView->setImage(Image::named(icon));

  const double f = velk::uikit::wideFactor();
  const std::string speed =
      VELKCommonUtility::getSpeedStrForHomeSpeed(static_cast<float>(listNumber(h.up_speed) + listNumber(h.down_speed)));
  AttributedString styled(speed, TextAttributes{Font::system(9 * f), listGreyColor(), std::nullopt, TextAlignment::Right});
  const std::size_t length = utf16::length(speed);
  // The last five UTF-16 units keep the 9-point font and all before them grows to 13: in a text of
  // 8 units the first 3 are enlarged. The test also keeps the unsigned length - 5 from wrapping
  // around on a shorter text.
  if (length > 5) styled.addAttributes({0, length - 5}, TextAttributes{Font::system(13 * f), std::nullopt, std::nullopt, std::nullopt});
  deviceSpeedLB->setAttributedText(styled);

  deviceAdminBtn->setHidden(!h.isAdmin);
  hasLimitSpeedBtn->setHidden(!h.inSpeedLimit);
  // A blocked host shows its blocked tag in place of both speed and limit tag. This must come
  // after the limit tag was set from inSpeedLimit above, because it hides that tag again even for
  // a host with a limit.
  if (h.inBlackList) {
    const bool hacker = listWholeNumber(h.is_hacker) == 1;
    hasInBlackBtn->setTitle(hacker ? "蹭网" : "已禁网", StateNormal);
    hasInBlackBtn->setBackgroundImage(Image::named(hacker ? "tag_frame" : "device_wireframe").resizable({4, 4, 4, 4}),
                                      StateNormal);
    // Title, frame image and colour change together, so a cell that showed the orange tag turns
    // fully grey for the next host.
    hasInBlackBtn->setTitleColor(hacker ? listTagColor() : listGreyColor(), StateNormal);
    hasInBlackBtn->setHidden(false);
    hasLimitSpeedBtn->setHidden(true);
    deviceSpeedLB->setHidden(true);
  } else {
    hasInBlackBtn->setHidden(true);
    deviceSpeedLB->setHidden(false);
  }
  // An absent or empty network name hides the tag, which then takes no room in the row.
  const auto from = h.from();
  hasInOtherSSid->setTitle(from.value_or(""), StateNormal);
  hasInOtherSSid->setHidden(!from || from->empty());
  deviceNameLB->setText(h.realDeviceName.value_or(""));
  // Tag widths and the room for the name depend on the titles and hidden flags just set, so the
  // row has to be laid out again.
  setNeedsLayout();
}

// Places the tags from the right edge inwards, then gives the name what is left. With a factor of
// 1 and a content width of 375, the container is 345 wide. The speed takes 259 to 345 and leaves
// the right edge at 253; a limit tag 46 wide takes 207 to 253 and leaves 201. The name starts at
// 50, so it has 151, or 113 when the "我的" mark is shown.
void VELKDeviceTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect content = contentView()->bounds();
  const double f = velk::uikit::wideFactor();
  const double margin = 15;
  containerView->setFrame({margin, 0, content.width() - 2 * margin, content.height()});
  const Rect c = containerView->bounds();
  const double mid = c.height() / 2;
  const double iconSize = 40 * f;
  deviceLogoImageView->setFrame({0, mid - iconSize / 2, iconSize, iconSize});

  // Right to left: the blocked tag or the speed, the limit tag, the network tag.
  double right = c.width();
  const double tagHeight = 20 * f, gap = 6;
  // A hidden tag returns before the right edge moves, so it leaves no gap. The order of the calls
  // is therefore the order of the tags from right to left.
  auto placeTag = [&](const std::shared_ptr<Button>& tag) {
    if (tag->isHidden()) return;
    const double w = listTagWidth(tag);
    tag->setFrame({right - w, mid - tagHeight / 2, w, tagHeight});
    right -= w + gap;
  };
  if (!hasInBlackBtn->isHidden()) {
    placeTag(hasInBlackBtn);
  } else {
    const double w = 86 * f;
    deviceSpeedLB->setFrame({right - w, mid - 10 * f, w, 20 * f});
    right -= w + gap;
  }
  placeTag(hasLimitSpeedBtn);
  placeTag(hasInOtherSSid);

  // Left: the name, shortened so that it never reaches the tags, then "我的".
  const double nameX = iconSize + 10;
  const double markWidth = deviceAdminBtn->isHidden() ? 0 : 34 * f;
  // The mark's width and its gap of 4 are set aside before the name is measured, so the mark
  // cannot run into the tags after a long name. In a very narrow row the room stops at 0 instead
  // of going negative.
  const double room = std::max(0.0, right - nameX - (markWidth > 0 ? markWidth + 4 : 0));
  const Size fits = deviceNameLB->sizeThatFits({room, c.height()});
  const double nameWidth = std::min(std::ceil(fits.width), room);
  const double nameHeight = std::ceil(18 * f * 1.2 / 1.2 + 2);
  deviceNameLB->setFrame({nameX, mid - nameHeight / 2, nameWidth, nameHeight});
  if (markWidth > 0) deviceAdminBtn->setFrame({nameX + nameWidth + 4, mid - 9 * f, markWidth, 18 * f});
}

// ---- the screen ---------------------------------------------------------------------

void VELKDeviceListNewViewController::setLocalDeviceUploader(std::function<void(const std::string&)> upload) {
  // Replaces the uploader for every screen; an empty function turns the upload off.
  listUploader() = std::move(upload);
}

const std::function<void(const std::string&)>& VELKDeviceListNewViewController::localDeviceUploader() {
  return listUploader();
}

void VELKDeviceListNewViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  initData();
  setupUI();
}

void VELKDeviceListNewViewController::initData() {
  normalListItems.clear();
  normalListItems.reserve(32);
  banListItems.clear();
  banListItems.reserve(32);
  finalNormalListItems.clear();
  finalBanListItems.clear();
  totalSpeed = 0;
}

// Builds the list and, over the same frame, the notice view. Both start hidden, and from then on
// displayNoticeView and displayDeviceList swap them.
void VELKDeviceListNewViewController::setupUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), velk::localizedString("Speed management")});
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  deviceList = make<TableView>(frame, TableViewStyle::Plain);
  deviceList->setBackgroundColor(Color::whiteColor());
  deviceList->separatorStyle = TableViewSeparatorStyle::None;
  deviceList->showsVerticalScrollIndicator = false;
  deviceList->setAutoresizingMask(FlexibleSize);
  // A home network can list hundreds of hosts: rows get cells as they come into sight.
  deviceList->cellsOnlyInSight = true;
  auto self = std::static_pointer_cast<VELKDeviceListNewViewController>(shared_from_this());
  deviceList->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  deviceList->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  deviceList->registerCell(kListCellIdentifier,
                           [](const std::string& id) { return std::make_shared<VELKDeviceTableViewCell>(id); });
  // Hidden until the first complete refresh shows it: a list not read yet
  // would count 0 hosts, as if the router had none. Meanwhile the loading
  // toast shows, and a failure its notice.
  deviceList->setHidden(true);
  view()->addSubview(deviceList);

  noticeView = make<ImageView>(frame);
  noticeView->setImage(Image::named("devicelist_yichangbg"));
  noticeView->setHidden(true);
  auto icon = make<ImageView>(Image::named("yichang_ic01_tan"));
  const Size listIs = icon->size();
  // At least 40 points wide, even when the image reports a smaller width or none, so that the text
  // below keeps its place.
  const double iconSide = std::max(listIs.width, 40.0);
  icon->setFrame({(frame.width() - iconSide) / 2, frame.height() / 2 - iconSide - 40, iconSide, iconSide});
  noticeView->addSubview(icon);
  noticeLabel = make<Label>(Rect{20, icon->frame().maxY() + 16, frame.width() - 40, 80});
  noticeLabel->setNumberOfLines(0);
  noticeLabel->setFont(Font::system(15 * velk::uikit::wideFactor()));
  noticeLabel->setTextColor(listGreyColor());
  noticeLabel->setTextAlignment(TextAlignment::Center);
  noticeView->addSubview(noticeLabel);
  view()->addSubview(noticeView);
}

void VELKDeviceListNewViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  std::weak_ptr<VELKDeviceListNewViewController> weak =
      std::static_pointer_cast<VELKDeviceListNewViewController>(shared_from_this());
  // The weak pointer keeps the follower's callback from holding the screen alive.
  routerFollower_.start(*this, [weak] {
    if (auto s = weak.lock()) s->followRouter();
  });
  // Allows one start of the observation: keepObserving uses it up. It has to be set before the
  // load, whose result leads there.
  enableObserver = true;
  loadData();
}

void VELKDeviceListNewViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  routerFollower_.stop();
  // Cleared before the observer is stopped: a chain still under way may finish off screen, and its
  // keepObserving must not start the monitor again.
  enableObserver = false;
  stopObserver();
}

// Acts on what changed since the last look. Hosts are forgotten when the router is another one or
// has just become unusable, before any notice or new load, so that one router's hosts are not
// shown for the next. If the router stays usable and nothing changed, only a lost registration is
// renewed.
void VELKDeviceListNewViewController::followRouter() {
  const auto change = routerFollower_.take(*this);
  if (change.anotherRouter || (change.usableChanged && !change.usable)) forgetHosts();
  if (!change.usable) {
    // Written only on a change, so repeated calls while the router is out of reach do not place
    // the same notice again.
    if (change.any()) showNoticeText(kNoticeOffRouterWifi);
    return;
  }
  if (!change.any()) {
    // Nothing the list shows changed. A registration that the monitor's
    // clearing dropped (the home screen clears it on these changes) is made again.
    if (deviceObserver && !VELKDeviceMonitor::monitor().isRegistered(deviceObserver, kDeviceListObserverKey))
      startObserver();
    return;
  }
  // Reachable again, another router, or the same managed the other way: a
  // load as on coming on screen, its loading state in place of the notice.
  if (noticeView) noticeView->setHidden(true);
  enableObserver = true;
  loadData();
}

// Clears the working lists and the final ones, since the table reads only the latter. The table is
// reloaded after they are empty, so it keeps no rows of hosts that are gone, and it stays hidden
// until a refresh completes.
void VELKDeviceListNewViewController::forgetHosts() {
  normalListItems.clear();
  banListItems.clear();
  finalNormalListItems.clear();
  finalBanListItems.clear();
  totalSpeed = 0;
  // A refresh under way belonged to them.
  endChain();
  if (deviceList) {
    deviceList->reloadData();
    deviceList->setHidden(true);
  }
}

void VELKDeviceListNewViewController::leftNavItemPressed() {
  // Lets go of the registration at once on going back. A later stopObserver then finds none and
  // removes nothing twice.
  removeDeviceListObserver();
  VELKBaseViewController::leftNavItemPressed();
}

// ---- the refresh chain --------------------------------------------------------------

bool VELKDeviceListNewViewController::chainIsCurrent(std::uint64_t chain) const {
  // Each test catches a different late answer: the number one from a refresh since replaced, the
  // flag one from a refresh ended by a notice or by forgetHosts, the router mark one asked of a
  // router no longer current.
  return chain == chain_ && chainRunning_ && chainRouter_.stillCurrent();
}

// The number stays as it is; the cleared flag alone turns late answers away. Whoever sets the flag
// again must therefore also raise chain_, as loadData and monitorAnswer do, or an old answer would
// pass as current.
void VELKDeviceListNewViewController::endChain() { chainRunning_ = false; }

// Starts a chain whether or not one is running. When the router is out of reach it places the
// notice instead, which also ends a running chain and stops the observation.
void VELKDeviceListNewViewController::loadData() {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    showNoticeText(kNoticeOffRouterWifi);
    return;
  }
  // The loading toast shows only while there are no hosts to look at; a reload over known hosts
  // goes on without it.
  if (normalListItems.empty()) {
    ShowToast::showToastAutoDismiss(*this, 4, velk::localizedString("正在获取设备数据"), false);
  }
  // A load supersedes any refresh still under way.
  const std::uint64_t chain = ++chain_;
  chainRunning_ = true;
  chainRouter_ = velk::devices::RouterMark::now();
  std::weak_ptr<VELKDeviceListNewViewController> weak =
      std::static_pointer_cast<VELKDeviceListNewViewController>(shared_from_this());
  // Both callbacks carry this chain's number by value. If chain 4 is replaced by chain 5 before
  // its answer comes, 4 no longer equals chain_ and the answer is dropped.
  VELKDeviceAdapter::adapter().getDeviceListSuccess(
      [weak, chain](const VELKResult& result) {
        auto s = weak.lock();
        if (!s || !s->chainIsCurrent(chain)) return;
        // An answer that is not a device list is treated like an empty one: the notice shows and
        // the chain ends.
        const auto* list = velkResultAs<VELKWebOrbDeviceList>(result);
        if (!list) {
          s->showNoticeText(kNoticeNoDevices);
          return;
        }
        s->deviceListStep(*list);
        s->askBlackList(Origin::Load, chain);
      },
      [weak, chain](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s || !s->chainIsCurrent(chain)) return;
        s->showReadFailure(error);
      });
}

// Takes the list by value, so trimming and moving it leave the caller's list as it was; the hosts
// are still shared through their pointers. Hosts at 100 up and 20 down and at 30 up and 0 down
// give a total of 150. One limit above 0 is enough to mark a host as limited, while "0" or a
// missing limit is not.
void VELKDeviceListNewViewController::deviceListStep(VELKWebOrbDeviceList list) {
  velk::devices::trimHostList(list);
  normalListItems = std::move(list);
  totalSpeed = 0;
  for (const auto& host : normalListItems) {
    totalSpeed += listNumber(host->up_speed) + listNumber(host->down_speed);
    host->inSpeedLimit = listNumber(host->limit_up_speed) > 0 || listNumber(host->limit_down_speed) > 0;
  }
}

// Second step of the chain. The origin matters only on failure: a load reports it in a notice,
// while a monitor refresh keeps the blocked hosts it already has.
void VELKDeviceListNewViewController::askBlackList(Origin origin, std::uint64_t chain) {
  std::weak_ptr<VELKDeviceListNewViewController> weak =
      std::static_pointer_cast<VELKDeviceListNewViewController>(shared_from_this());
  VELKDeviceAdapter::adapter().getBlackListSuccess(
      [weak, chain](const VELKResult& result) {
        auto s = weak.lock();
        if (!s || !s->chainIsCurrent(chain)) return;
        // With an answer of another type the earlier blocked hosts stay and the chain still goes
        // on.
        if (const auto* list = velkResultAs<VELKWebOrbDeviceList>(result)) {
          VELKWebOrbDeviceList blocked = *list;
          velk::devices::trimHostList(blocked);
          s->banListItems = std::move(blocked);
        }
        s->startCloudQuery();
      },
      [weak, chain, origin](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s || !s->chainIsCurrent(chain)) return;
        if (origin == Origin::Monitor) {
          // The blocked hosts stay as they were; the refresh goes on.
          s->startCloudQuery();
          return;
        }
        s->showReadFailure(error);
      });
}

// Third step: asks the cloud about all hosts, allowed and blocked, in one query. With no host in
// either list there is nothing to ask, and the notice ends the chain.
void VELKDeviceListNewViewController::startCloudQuery() {
  if (normalListItems.empty() && banListItems.empty()) {
    showNoticeText(kNoticeNoDevices);
    return;
  }
  std::vector<std::string> macs;
  macs.reserve(normalListItems.size() + banListItems.size());
  auto lowerMac = [](const std::shared_ptr<VELKWebOrbDeviceInfo>& h) {
    std::string m = h->mac.value_or("");
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (auto& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return m;
  };
  for (const auto& h : normalListItems) macs.push_back(lowerMac(h));
  for (const auto& h : banListItems) macs.push_back(lowerMac(h));
  // Callers have just checked that their chain is current, so chain_ is still that chain's number
  // here.
  const std::uint64_t chain = chain_;
  std::weak_ptr<VELKDeviceListNewViewController> weak =
      std::static_pointer_cast<VELKDeviceListNewViewController>(shared_from_this());
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(
      macs, [weak, chain](std::vector<CloudDeviceInfoRef> records) {
        auto s = weak.lock();
        if (!s || !s->chainIsCurrent(chain)) return;
        // The hosts by address, so that each record finds its hosts at once
        // (a record names every host of its address; a later record wins).
        std::unordered_map<std::string, std::vector<VELKWebOrbDeviceInfo*>> hostsByMac;
        // The map holds plain pointers. They stay valid because the two lists own the hosts and
        // are not changed until redefineDevices, after the last use of the map. Hosts without an
        // address are left out, so they cannot all be matched to one another.
        for (const auto* hosts : {&s->normalListItems, &s->banListItems}) {
          for (const auto& h : *hosts) {
            if (h->mac && !h->mac->empty()) hostsByMac[VELKCommonUtility::macKey(*h->mac)].push_back(h.get());
          }
        }
        for (const auto& record : records) {
          if (!record || !record->mac || record->mac->empty()) continue;
          const auto it = hostsByMac.find(VELKCommonUtility::macKey(*record->mac));
          if (it == hostsByMac.end()) continue;
          for (auto* h : it->second) {
            // A field missing in the record becomes empty text, so nothing from an earlier record
            // remains for the naming step.
            h->cloudQuery_ProductName = record->product_name.value_or("");
            h->cloudQuery_Model = record->model.value_or("");
            h->cloudQuery_Brand = record->brand.value_or("");
          }
        }
        s->redefineDevices();
      });
}

// Last step: sets each host's kind and name, moves the phone's own host to the top and publishes
// the result. It must run after the cloud fields are filled in, so that
// complexDeviceNameDefination can work with them.
void VELKDeviceListNewViewController::redefineDevices() {
  const std::string phone = VELKWiFiUtility::getIPAddress(true);
  auto router = VELKRouterManager::manager().currentRouter();
  const bool local = router && router->isLocalMode;
  std::shared_ptr<VELKWebOrbDeviceInfo> phoneHost;
  for (const auto& h : normalListItems) {
    h->isPC = listIs(h->is_wifi, "0");
    if (local) {
      // The phone's own address is compared only in local mode; otherwise isAdmin is left as it
      // came.
      h->isAdmin = h->ip && *h->ip == phone;
      if (h->isAdmin) {
        phoneHost = h;
        // Runs on each refresh that meets all the conditions, so the uploader has to accept the
        // same MAC repeatedly.
        if (VELKRouterCheck::currentrRouterIsInRemoteState() && listUploader() && h->mac) listUploader()(*h->mac);
      }
    }
    VELKDeviceUtil::complexDeviceNameDefination(*h);
  }
  for (const auto& h : banListItems) {
    h->isPC = listIs(h->is_wifi, "0");
    if (local) h->isAdmin = h->ip && *h->ip == phone;
    VELKDeviceUtil::complexDeviceNameDefination(*h);
  }
  // Moved only after the loop, since erasing inside it would invalidate its iterators. The extra
  // pointer keeps the host alive between erase and insert. The order A, B, phone, C becomes phone,
  // A, B, C.
  if (phoneHost) {
    std::erase(normalListItems, phoneHost);
    normalListItems.insert(normalListItems.begin(), phoneHost);
  }
  ShowToast::dismissToast(*this);
  // Row counts and cells come from these copies, so a refresh that breaks off midway leaves the
  // shown order and number of rows alone.
  finalNormalListItems = normalListItems;
  finalBanListItems = banListItems;
  // The first data, or data after a notice, show the list.
  displayDeviceList();
  deviceList->reloadData();
  // Ended before the observation starts, because monitorAnswer turns answers away while a chain is
  // running.
  endChain();
  ++refreshCount_;
  keepObserving();
}

void VELKDeviceListNewViewController::monitorAnswer(const VELKResult& result) {
  // One refresh at a time: an answer that comes while one runs is left to
  // the next poll. None is shown while the phone cannot reach the router.
  if (chainRunning_ || !VELKRouterCheck::checkRouterAvailable(*this)) return;
  const auto* list = velkResultAs<VELKWebOrbDeviceList>(result);
  // An answer that is not a device list is skipped before a chain begins, so what is on screen
  // stays.
  if (!list) return;
  // Uses the same numbering as loadData, so a load started meanwhile replaces this refresh.
  const std::uint64_t chain = ++chain_;
  chainRunning_ = true;
  chainRouter_ = velk::devices::RouterMark::now();
  deviceListStep(*list);
  askBlackList(Origin::Monitor, chain);
}

// ---- observation --------------------------------------------------------------------

void VELKDeviceListNewViewController::addDeviceListObserver() {
  auto& monitor = VELKDeviceMonitor::monitor();
  // One registration per screen: a second one would double every refresh.
  if (deviceObserver) monitor.removeDeviceListObserver(deviceObserver);
  std::weak_ptr<VELKDeviceListNewViewController> weak =
      std::static_pointer_cast<VELKDeviceListNewViewController>(shared_from_this());
  // The weak pointer keeps the registration from holding the screen alive. A failed poll is
  // ignored: the list or notice on screen stays until a good answer comes.
  deviceObserver = monitor.observeDeviceListSuccess(
      [weak](const VELKResult& result) {
        if (auto s = weak.lock()) s->monitorAnswer(result);
      },
      [](const VELKErrorRef&) {});
}

void VELKDeviceListNewViewController::removeDeviceListObserver() {
  // May be called again without harm: the pointer is reset after the removal, and that also tells
  // followRouter that no registration is to be renewed.
  if (!deviceObserver) return;
  VELKDeviceMonitor::monitor().removeDeviceListObserver(deviceObserver);
  deviceObserver.reset();
}

void VELKDeviceListNewViewController::startObserver() {
  // Registered before the monitor starts, so that its first answer already finds this screen.
  addDeviceListObserver();
  VELKDeviceMonitor::monitor().startMonitor();
}

// Starts the observation at most once for each time enableObserver is set. Both a finished refresh
// and a failed read come here; the first uses up the permission and later ones change nothing.
void VELKDeviceListNewViewController::keepObserving() {
  if (!enableObserver) return;
  enableObserver = false;
  startObserver();
}

void VELKDeviceListNewViewController::stopObserver() {
  VELKDeviceMonitor::monitor().stopMonitor();
  removeDeviceListObserver();
}

// ---- notice -------------------------------------------------------------------------

std::string VELKDeviceListNewViewController::failureNotice(const VELKErrorRef& error) {
  // The error's own message is preferred; a missing error or an empty message gives the general
  // text.
  if (error && !error->errorMsg.empty()) return error->errorMsg;
  return velk::localizedString("request error");
}

// Swaps the list for the text, takes down the loading toast and ends the chain, so a late answer
// cannot bring the list back over the notice. Polling is left as it is; callers choose whether it
// stops or goes on.
void VELKDeviceListNewViewController::placeNotice(const std::string& text) {
  displayNoticeView();
  changeNoticeTextTo(text);
  ShowToast::dismissToast(*this);
  endChain();
}

// For states in which polling stops: no router in reach, or no hosts. It resumes through the next
// load, after viewWillAppear or followRouter has set enableObserver again.
void VELKDeviceListNewViewController::showNoticeText(const std::string& text) {
  placeNotice(text);
  stopObserver();
}

void VELKDeviceListNewViewController::showReadFailure(const VELKErrorRef& error) {
  CommonHandleError::doCommonHandleForError(*this, error);
  // A list that could not be read says why; it never claims the router has no hosts.
  placeNotice(failureNotice(error));
  // The monitor goes on asking while the screen is shown (the phone back
  // online, the router answering again): its first good answer shows the
  // list, and the polling that follows keeps it fresh.
  keepObserving();
}

void VELKDeviceListNewViewController::displayNoticeView() {
  // Together with displayDeviceList this keeps exactly one of the two views visible. The null
  // checks cover calls made before setupUI has built them.
  if (deviceList) deviceList->setHidden(true);
  if (noticeView) noticeView->setHidden(false);
}

void VELKDeviceListNewViewController::changeNoticeTextTo(const std::string& text) {
  if (!noticeLabel) return;
  UILabelAttributeStr::setCustmoizedText(*noticeLabel, text, 8, TextAlignment::Center);
  if (text.empty()) noticeLabel->setText("");
}

void VELKDeviceListNewViewController::displayDeviceList() {
  if (deviceList) deviceList->setHidden(false);
  if (noticeView) noticeView->setHidden(true);
}

void VELKDeviceListNewViewController::jumpToDeviceDetailViewControllerWithDevice(
    const std::shared_ptr<VELKWebOrbDeviceInfo>& device) {
  auto detail = std::make_shared<VELKDeviceDetailViewController>();
  // The detail screen gets the same record, not a copy, so a change made to it there is also seen
  // by this list's rows when they are next bound.
  detail->setDeviceInfo(device);
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

// ---- table --------------------------------------------------------------------------

int VELKDeviceListNewViewController::numberOfSections(TableView&) { return finalBanListItems.empty() ? 1 : 2; }

int VELKDeviceListNewViewController::numberOfRows(TableView&, int section) {
  return static_cast<int>(section == 0 ? finalNormalListItems.size() : finalBanListItems.size());
}

std::shared_ptr<TableViewCell> VELKDeviceListNewViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::static_pointer_cast<VELKDeviceTableViewCell>(tv.dequeueReusableCell(kListCellIdentifier, ip));
  // A reused cell still carries the line of its former row; without the removal, lines would pile
  // up.
  if (auto line = cell->viewWithTag(kListSeparatorTag)) line->removeFromSuperview();
  const auto& hosts = ip.section == 0 ? finalNormalListItems : finalBanListItems;
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < hosts.size()) cell->bindModel(*hosts[ip.row]);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

std::optional<double> VELKDeviceListNewViewController::heightForRow(TableView&, IndexPath) {
  return 73 * velk::uikit::wideFactor();
}

std::optional<double> VELKDeviceListNewViewController::heightForHeader(TableView&, int) {
  // Must equal the height used in viewForHeader, or the header's labels would not fill its band.
  return 33 * velk::uikit::wideFactor();
}

std::shared_ptr<View> VELKDeviceListNewViewController::viewForHeader(TableView& tv, int section) {
  const double f = velk::uikit::wideFactor();
  const double w = tv.bounds().width(), h = 33 * f;
  auto header = make<View>(Rect{0, 0, w, h});
  header->setBackgroundColor(velk::uikit::pageColor());
  char text[160];
  if (section == 0) {
    std::snprintf(text, sizeof text, "共有%lu台手机/电脑上网中", static_cast<unsigned long>(finalNormalListItems.size()));
  } else {
    std::snprintf(text, sizeof text, "共有%lu台手机/电脑被禁止上网", static_cast<unsigned long>(finalBanListItems.size()));
  }
  auto left = make<Label>(Rect{15, 0, w * 0.6, h});
  left->setFont(Font::system(12 * f));
  left->setTextColor(listGreyColor());
  left->setText(text);
  header->addSubview(left);
  if (section == 0) {
    // The two label frames overlap on purpose-free ground: at a width of 375 the left one spans 15
    // to 240 and the right one 206.25 to 360. The right text is aligned to its far edge, which
    // leaves the 15-point margin.
    auto right = make<Label>(Rect{w * 0.55, 0, w * 0.45 - 15, h});
    right->setFont(Font::system(12 * f));
    right->setTextColor(listGreyColor());
    right->setTextAlignment(TextAlignment::Right);
    right->setText("总网速:" + VELKCommonUtility::getSpeedStrForHomeSpeed(static_cast<float>(totalSpeed)));
    header->addSubview(right);
  }
  return header;
}

void VELKDeviceListNewViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, false);
  const auto& hosts = ip.section == 0 ? finalNormalListItems : finalBanListItems;
  // The row is checked against the current list, so an index that no longer fits opens nothing.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= hosts.size()) return;
  jumpToDeviceDetailViewControllerWithDevice(hosts[ip.row]);
}

// Counts come from the published lists, not from a refresh under way: three allowed and one
// blocked host give "online=3" and "blocked=1".
std::vector<std::string> VELKDeviceListNewViewController::dumpFacts() const {
  return {"online=" + std::to_string(finalNormalListItems.size()),
          "blocked=" + std::to_string(finalBanListItems.size()), std::string("observing=") + (isObserving() ? "1" : "0")};
}
