/*
 * Shows one device with its live figures, speed limits, addresses and block switch, and lets the
 * user rename it. The first view comes from deviceInfo_; after that, list answers from the monitor
 * are joined with the blocked list, matched by MAC, completed by a cloud lookup and shown again.
 * inEditMode and loading() hold that path back during an edit or a write, and confirmedWrites_
 * discards answers asked for before a confirmed write. Table reloads replace the speed fields and
 * buttons, so code must reach them through the members and expect null.
 */
#include "devices/device_detail_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "api/router_identity.h"
#include "cloud_query/cloud_query.h"
#include "core/common_utility.h"
#include "core/wifi_utility.h"
#include "devices/device_adapter.h"
#include "devices/device_util.h"
#include "devices/host_list.h"
#include "devices/router_mark.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/common_text_field.h"
#include "uikit/effects.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;

namespace {

// One identifier serves the rows of every section, so a reused cell may hold another row's views
// and must be emptied before it is filled.
constexpr const char* kDetailCellIdentifier = "DetailCell";
constexpr double kDetailHeaderHeight = 190;
constexpr double kDetailRowHeight = 44;
constexpr double kDetailSectionHeight = 33;
// Counted in UTF-16 units. confirmSpeedEdit also measures the resting field, before kNoLimit is
// turned into "0", so kNoLimit must not be longer than this.
constexpr std::size_t kDetailMaxSpeedLength = 5;
// Compared with the result of calcStringLength. The message in rename spells out the number 30 and
// has to change with it.
constexpr std::size_t kDetailMaxNameUnits = 30;

Color detailTitleColor() { return Color::rgb(51, 51, 51); }
Color detailValueColor() { return Color::rgb(102, 102, 102); }
// The speed field while it is not edited: still 4.5:1 on white.
Color detailRestingFieldColor() { return Color::rgb(118, 118, 118); }
// The blue of the action titles, dark enough for 4.5:1 on white.
Color detailActionColor() { return Color::rgb(30, 100, 200); }
Color detailBarColor() { return velk::uikit::pageColor(); }

// Missing, empty and non-numeric texts count as 0. strtod stops at the first character it cannot
// use, so "12KB" gives 12, while "-5" gives 0.
double detailNumber(const std::optional<std::string>& t) {
  if (!t || t->empty()) return 0;
  // A figure of the router's: none below 0 and none beyond 1e15 (a petabyte
  // per second), so that sums stay finite and whole numbers fit.
  const double v = std::strtod(t->c_str(), nullptr);
  // The finite test must come before the clamp: NaN compares false with both bounds and would pass
  // through, and infinity would turn into 1e15 instead of 0.
  return std::isfinite(v) ? std::clamp(v, 0.0, 1e15) : 0;
}

// Blanks and tabs removed at both ends.
std::string detailTrimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  // A text of blanks alone gives the empty text, which rename and confirmSpeedEdit do not send.
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// A plain detailNumber formatter: the text read as a decimal detailNumber and written
// back without grouping or leading zeros ("007" gives "7"); nothing for a
// text that is no detailNumber.
std::optional<std::string> detailPlainNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  std::string sign;
  // A leading plus is accepted but dropped; a minus is kept for the result.
  if (text[0] == '-' || text[0] == '+') {
    if (text[0] == '-') sign = "-";
    i = 1;
  }
  std::string whole, fraction;
  bool dot = false;
  // Digits go to the whole part until the first dot and to the fraction after it: "-012.50" splits
  // into "012" and "50" and comes out as "-12.5". A second dot, a blank or an exponent makes the
  // text no number.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      (dot ? fraction : whole).push_back(c);
    } else {
      return std::nullopt;
    }
  }
  // At least one digit is needed, so "-" and "." fail, whereas ".5" becomes "0.5" and "5." becomes
  // "5".
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // With no digit other than 0 the search gives npos, which min turns into the full length. "000"
  // is thus erased completely and the next line puts a single "0" back.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = whole + (fraction.empty() ? "" : "." + fraction);
  // Without this "-0" and "-0.0" would keep their sign.
  if (out == "0") sign.clear();
  return sign + out;
}

std::shared_ptr<Label> detailMakeLabel(const Rect& frame, const std::string& text, double size, const Color& color,
                                 TextAlignment alignment = TextAlignment::Left) {
  auto l = make<Label>(frame);
  l->setText(text);
  l->setFont(Font::system(size));
  l->setTextColor(color);
  l->setTextAlignment(alignment);
  l->setBackgroundColor(Color::clear());
  return l;
}

}  // namespace


// leftNavItemPressed clears the handle once it has removed the registration, so the same observer
// is not removed twice.
VELKDeviceDetailViewController::~VELKDeviceDetailViewController() {
  // A screen left without its back button still ends its registration.
  if (deviceListObserver) VELKDeviceMonitor::monitor().removeDeviceListObserver(deviceListObserver);
}

// Callbacks hold this form so that a pending request does not keep a closed screen alive. It needs
// a controller already owned by a shared_ptr, so it cannot be used in the constructor.
std::weak_ptr<VELKDeviceDetailViewController> VELKDeviceDetailViewController::weakSelf() {
  return std::static_pointer_cast<VELKDeviceDetailViewController>(shared_from_this());
}

// ---- life cycle ---------------------------------------------------------------------

void VELKDeviceDetailViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The order matters: initData would wipe loaded values if it ran later, and refreshUI, where
  // loadData ends, does nothing until setUpUI has made the header.
  initData();
  setUpUI();
  loadData();
}

// The monitor is started and stopped with the screen's visibility, whereas the observer registered
// in loadData stays in place while the screen is merely covered.
void VELKDeviceDetailViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  VELKDeviceMonitor::monitor().startMonitor();
}

void VELKDeviceDetailViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  VELKDeviceMonitor::monitor().stopMonitor();
}

void VELKDeviceDetailViewController::viewWillLayoutSubviews() {
  VELKBaseViewController::viewWillLayoutSubviews();
  // The overlay has a superview only while renaming, so this is skipped at other times. It must
  // come before the bar is raised, or the overlay would cover the bar.
  if (blurView && blurView->superview() == viewIfLoaded()) viewIfLoaded()->bringSubviewToFront(blurView);
  // The overlay dims the screen below its bar: the back arrow stays a way out.
  if (navigationBar()) viewIfLoaded()->bringSubviewToFront(navigationBar());
}

void VELKDeviceDetailViewController::leftNavItemPressed() {
  // Done here as well as in the destructor because requests such as limitSpeed's capture the
  // controller strongly and may delay its destruction.
  if (deviceListObserver) VELKDeviceMonitor::monitor().removeDeviceListObserver(deviceListObserver);
  deviceListObserver.reset();
  VELKBaseViewController::leftNavItemPressed();
}

// ---- building -----------------------------------------------------------------------

void VELKDeviceDetailViewController::initData() {
  // Values shown until a device is loaded; they have the form the formatters give for zero, such
  // as "0秒" from getOnlineItemStr.
  totalFlow.clear();
  hostName.clear();
  currentUploadSpeed = currentDownloadSpeed = "0KB/s";
  onlineTime = "0秒";
  deviceItems.clear();
}

void VELKDeviceDetailViewController::setUpUI() {
  // A shared pointer is needed here, since it is handed on as the buttons' target and cast to the
  // table and text field delegates.
  auto self = std::static_pointer_cast<VELKDeviceDetailViewController>(shared_from_this());
  const double f = velk::uikit::wideFactor();
  const Rect whole = getRealLayoutFrame();
  const double headerHeight = kDetailHeaderHeight * f;

  headerView = make<VELKGradientView>(Rect{0, 0, whole.width(), headerHeight});
  headerView->changeTopLeftColor(Color::rgb(46, 107, 190), Color::rgb(26, 86, 173), false);
  headerView->setTopToBottom(true);
  auto highlight = make<ImageView>(Rect{0, 0, whole.width(), headerHeight});
  highlight->setImage(Image::named("home_bg_highlight"));
  headerView->addSubview(highlight);
  headerLogoImageView = make<ImageView>(Rect{(whole.width() - 68) / 2, 70, 68, 68});
  headerLogoImageView->setBackgroundColor(Color::whiteColor());
  headerLogoImageView->setContentMode(ContentMode::ScaleAspectFit);
  // Half of the 68-point side, which makes the logo round; size and radius have to change
  // together.
  headerLogoImageView->layer().cornerRadius = 34;
  headerLogoImageView->layer().borderWidth = 3;
  headerLogoImageView->layer().borderColor = Color::whiteColor();
  headerLogoImageView->setClipsToBounds(true);
  headerView->addSubview(headerLogoImageView);
  // Left without a frame: refreshUI places the label and the rename button once the name's width
  // is known.
  headerNameLB = detailMakeLabel(Rect{}, "", 17 * f, Color::whiteColor(), TextAlignment::Center);
  headerView->addSubview(headerNameLB);
  editNameBtn = make<Button>(Rect{0, 0, 30, 30});
  editNameBtn->setImage(Image::named("device_btn_rename"), StateNormal);
  editNameBtn->setImage(Image::named("device_btn_rename_pre"), StateHighlighted);
  editNameBtn->setAccessibilityIdentifier("device.rename");
  editNameBtn->addTarget(self, &VELKDeviceDetailViewController::beingRenameDevice, TouchUpInside);
  headerView->addSubview(editNameBtn);
  view()->addSubview(headerView);

  // The bar lies over the header, which shows through it.
  navigationBar()->setBackgroundColor(Color::clear());
  navigationBar()->styledBar({VELKNavigationBar::backElement(), std::string("详情")});

  // Takes the rest of the screen below the header. moveTable later lets it slide over the header.
  deviceDetailTableView =
      make<TableView>(Rect{0, headerHeight, whole.width(), whole.height() - headerHeight}, TableViewStyle::Plain);
  deviceDetailTableView->setBackgroundColor(Color::clear());
  deviceDetailTableView->separatorStyle = TableViewSeparatorStyle::None;
  deviceDetailTableView->showsVerticalScrollIndicator = false;
  deviceDetailTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  deviceDetailTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  deviceDetailTableView->registerCell(kDetailCellIdentifier, [](const std::string& id) {
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  });
  view()->addSubview(deviceDetailTableView);
  // moveTable computes both positions from this resting frame, so repeated moves do not add up.
  originalTableFrame = deviceDetailTableView->frame();

  // The rename overlay, shown only while renaming.
  blurView = make<View>(Rect{0, 0, whole.width(), whole.height()});
  blurView->setBackgroundColor(Color::black().withAlpha(0.6));
  auto backdrop = make<View>(blurView->bounds());
  backdrop->setBackgroundColor(Color::clear());
  // The controller owns the overlay and the overlay owns this handler, so a strong capture would
  // form a cycle and neither would be freed.
  std::weak_ptr<VELKDeviceDetailViewController> weak = self;
  backdrop->addTapHandler([weak](View&) {
    if (auto s = weak.lock()) s->blurTapped();
  });
  blurView->addSubview(backdrop);
  // Leaves 15 points at each side and 70 for the gap and the button. On a 375-point screen the box
  // is 275 wide and ends at 290; the button runs from 298 to 360.
  const double boxWidth = whole.width() - 30 - 70;
  auto box = make<View>(Rect{15, 90, boxWidth, 44});
  box->setBackgroundColor(Color::whiteColor());
  box->layer().cornerRadius = 4;
  backdrop->addSubview(box);
  headerNameTF = make<TextField>(Rect{8, 0, boxWidth - 16, 44});
  headerNameTF->setFont(Font::system(17 * f));
  headerNameTF->setTextColor(detailTitleColor());
  headerNameTF->clearButtonMode = TextFieldViewMode::WhileEditing;
  headerNameTF->returnKeyType = ReturnKeyType::Done;
  headerNameTF->setAccessibilityIdentifier("device.name");
  // The name field shares its delegate with the two speed fields, which is why the delegate
  // methods ask which field is calling.
  headerNameTF->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
  box->addSubview(headerNameTF);
  blurOkBtn = make<Button>(Rect{box->frame().maxX() + 8, 90, 62, 44});
  blurOkBtn->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), StateNormal);
  blurOkBtn->setTitle(velk::localizedString(kConfirmTitle), StateNormal);
  blurOkBtn->setTitleColor(Color::whiteColor(), StateNormal);
  blurOkBtn->addTarget(self, &VELKDeviceDetailViewController::okToChanged, TouchUpInside);
  backdrop->addSubview(blurOkBtn);
}

void VELKDeviceDetailViewController::refreshUI() {
  // Data may arrive before the views are built; the fields keep their values and there is nothing
  // to draw yet.
  if (!headerView) return;
  headerLogoImageView->setImage(Image::named(isPC ? "devicelist_ic_pc" : "devicelist_ic_phone"));
  // The rows are built anew: a speed field being edited ends its editing first.
  if (auto v = viewIfLoaded()) {
    // Ending the edit runs textFieldDidEndEditing, which reads the limit members and clears
    // inEditMode. Callers must therefore store new limits before they call refreshUI.
    if (downSpeedTF) downSpeedTF->endEditing(true);
    if (upSpeedTF) upSpeedTF->endEditing(true);
  }
  // Rebuilds the rows from the members, which also replaces the speed fields and buttons used up
  // to now.
  deviceDetailTableView->reloadData();
  const double w = headerView->bounds().width();
  const Size fits = headerNameLB->font().size > 0 ? Size{text::width(hostName, headerNameLB->font()), 0} : Size{};
  // Rounded up so the text is not cut, and capped at 200 points: a width of 123.4 gives 124, one
  // of 260 gives 200.
  const double labelWidth = std::min(std::ceil(fits.width), 200.0);
  const double labelHeight = std::ceil(headerNameLB->font().size * 1.2);
  headerNameLB->setText(hostName);
  headerNameLB->setFrame({(w - labelWidth) / 2, headerLogoImageView->frame().maxY() + 12, labelWidth, labelHeight});
  // Follows the name's right edge, so it has to be placed after the label. 15 is half the button's
  // height and centres it on the text.
  editNameBtn->setFrame({headerNameLB->frame().maxX() + 4, headerNameLB->frame().midY() - 15, 30, 30});
}

// ---- filling ------------------------------------------------------------------------

void VELKDeviceDetailViewController::loadData() {
  // The device already at hand is shown first, so the screen need not wait for the next list
  // answer.
  loadDeviceDetailInfo();
  startObserveDeviceDetailInfo();
}

// Copies deviceInfo_ into the members the table reads and redraws. It does not test for an edit in
// progress; reDefineCurrentDevice relies on its caller having done so.
void VELKDeviceDetailViewController::loadDeviceDetailInfo() {
  if (!deviceInfo_) return;
  const auto& d = *deviceInfo_;
  currentUploadSpeed = VELKCommonUtility::getSpeedStr(static_cast<float>(detailNumber(d.up_speed)));
  currentDownloadSpeed = VELKCommonUtility::getSpeedStr(static_cast<float>(detailNumber(d.down_speed)));
  // The two counts are added as doubles, each at most 1e15, and narrowed only for the formatter.
  totalFlow = VELKCommonUtility::getFlowSizeStr(static_cast<float>(detailNumber(d.up_bytes) + detailNumber(d.down_bytes)));
  onlineTime = getOnlineItemStr(d.second.value_or(""));
  uploadLimitSpeed = d.limit_up_speed;
  downloadLimitSpeed = d.limit_down_speed;
  macStr = d.mac.value_or("");
  ipStr = d.ip.value_or("");
  hostName = d.realDeviceName.value_or("");
  inBlackList = d.inBlackList;
  // A limit is in force only above 0, so a missing text, an empty one and "0" all mean unlimited.
  inDownloadSpeedLimit = detailNumber(d.limit_down_speed) > 0;
  inUploadSpeedLimit = detailNumber(d.limit_up_speed) > 0;
  // numberOfRows drops the block row when this is false, so the administrator's own device cannot
  // be blocked from here.
  canDragDeviceToBlack = !d.isAdmin;
  isPC = d.isPC;
  refreshUI();
}

// Fills the members straight from the given record. Unlike loadDeviceDetailInfo it works out the
// name and the own-device test itself, and it leaves onlineTime and isPC as they were.
void VELKDeviceDetailViewController::refreshDeviceInfo(const std::shared_ptr<VELKWebOrbDeviceInfo>& info) {
  // Redrawing during an edit would replace the field the user is typing in, and during a write it
  // could show the state from before it.
  if (loading() || inEditMode || !info) return;
  currentDeviceInfo = info;
  const auto& d = *info;
  currentUploadSpeed = VELKCommonUtility::getSpeedStr(static_cast<float>(detailNumber(d.up_speed)));
  currentDownloadSpeed = VELKCommonUtility::getSpeedStr(static_cast<float>(detailNumber(d.down_speed)));
  totalFlow = VELKCommonUtility::getFlowSizeStr(static_cast<float>(detailNumber(d.up_bytes) + detailNumber(d.down_bytes)));
  uploadLimitSpeed = d.limit_up_speed;
  downloadLimitSpeed = d.limit_down_speed;
  macStr = d.mac.value_or("");
  ipStr = d.ip.value_or("");
  inBlackList = d.inBlackList;
  inDownloadSpeedLimit = detailNumber(d.limit_down_speed) > 0;
  inUploadSpeedLimit = detailNumber(d.limit_up_speed) > 0;
  // Empty texts are passed over like missing ones: an alias of "" with the name "pc" shows "pc".
  hostName = d.alias && !d.alias->empty() ? *d.alias : d.name && !d.name->empty() ? *d.name : "未知设备";
  // Compares with this machine's own address, so the device the application runs on gets no block
  // row.
  canDragDeviceToBlack = d.ip.value_or("") != VELKWiFiUtility::getIPAddress(true);
  refreshUI();
}

// Gives the largest whole unit only: 90061 seconds read "1天" and 7199 read "1小时". The floor is
// needed because "%.f" rounds, which would turn 7199 seconds into two hours.
std::string VELKDeviceDetailViewController::getOnlineItemStr(const std::string& seconds) {
  double s = std::strtod(seconds.c_str(), nullptr);
  // Text that is no number, a negative value and infinity end up as "0秒".
  if (!std::isfinite(s) || s < 0) s = 0;
  char text[64];
  if (s >= 86400) {
    std::snprintf(text, sizeof text, "%.f天", std::floor(s / 86400));
  } else if (s >= 3600) {
    std::snprintf(text, sizeof text, "%.f小时", std::floor(s / 3600));
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%.f分钟", std::floor(s / 60));
  } else {
    std::snprintf(text, sizeof text, "%.f秒", std::floor(s));
  }
  return text;
}

// ---- the refresh cycle --------------------------------------------------------------

void VELKDeviceDetailViewController::startObserveDeviceDetailInfo() {
  auto& monitor = VELKDeviceMonitor::monitor();
  // Calling this again replaces the earlier registration; otherwise each list would be handled
  // twice.
  if (deviceListObserver) monitor.removeDeviceListObserver(deviceListObserver);
  auto weak = weakSelf();
  // A failed list request is passed over in silence and the screen keeps its last figures until
  // the next answer.
  deviceListObserver = monitor.observeDeviceListSuccess(
      [weak](const VELKResult& result) {
        if (auto s = weak.lock()) s->deviceListAnswer(result);
      },
      [](const VELKErrorRef&) {});
}

void VELKDeviceDetailViewController::deviceListAnswer(const VELKResult& result) {
  // Null when the result holds another type, in which case the round ends here.
  const auto* list = velkResultAs<VELKWebOrbDeviceList>(result);
  if (!list) return;
  // A list the router read before the last confirmed write knows nothing of it.
  const std::uint64_t serial = VELKDeviceMonitor::monitor().answerSerial();
  // The serial places the answer among the monitor's requests; writeConfirmed sets the lowest one
  // still accepted. An answer with serial 0 is not filtered.
  if (serial != 0 && serial < firstFreshListRequest_) return;
  // The list is copied because trimming changes it and the result is const. The entries are shared
  // pointers, so the flags set below are written to the records themselves.
  VELKWebOrbDeviceList items = *list;
  velk::devices::trimHostList(items);
  deviceItems = std::move(items);
  if (deviceItems.empty()) return;
  for (const auto& h : deviceItems)
    h->inSpeedLimit = detailNumber(h->limit_up_speed) > 0 || detailNumber(h->limit_down_speed) > 0;
  auto weak = weakSelf();
  // The router and the write count are noted before the request and compared in the answer: a
  // switch of router or a confirmed write in between makes the blocked list worthless for this
  // round.
  const auto mark = velk::devices::RouterMark::now();
  const std::uint64_t writes = confirmedWrites_;
  // The second step of the round: the blocked devices are needed too, so that the shown device can
  // be found by its MAC in either list. If this request fails the round ends without a change on
  // screen.
  VELKDeviceAdapter::adapter().getBlackListSuccess(
      [weak, mark, writes](const VELKResult& r) {
        auto s = weak.lock();
        if (!s || !mark.stillCurrent() || !s->refreshStillFresh(writes)) return;
        const auto* blocked = velkResultAs<VELKWebOrbDeviceList>(r);
        if (!blocked) return;
        VELKWebOrbDeviceList more = *blocked;
        velk::devices::trimHostList(more);
        // Appended at the end, so findCurrentDeviceInfo, which stops at its first match, prefers
        // the connected entry when a MAC is in both lists.
        s->deviceItems.insert(s->deviceItems.end(), more.begin(), more.end());
        s->findCurrentDeviceInfo();
      },
      [](const VELKErrorRef&) {});
}

void VELKDeviceDetailViewController::writeConfirmed() {
  // Makes blocked-list and cloud answers still under way fail refreshStillFresh, since they carry
  // the earlier count.
  ++confirmedWrites_;
  // Covers the list requests already sent. With 7 sent so far the first accepted serial is 8, so
  // the answer to request 7 is dropped even if it arrives after the write.
  firstFreshListRequest_ = VELKDeviceMonitor::monitor().requestsSent(kDeviceListObserverKey) + 1;
}

void VELKDeviceDetailViewController::findCurrentDeviceInfo() {
  // Tested again because an edit or a block request may have begun while the blocked list was
  // being fetched.
  if (loading() || inEditMode || !deviceInfo_) return;
  const std::string mac = deviceInfo_->mac.value_or("");
  for (const auto& h : deviceItems) {
    // The MACs are compared as they stand, letter case included. Without a match the screen keeps
    // the device it shows.
    if (h->mac && *h->mac == mac) {
      cloudQueryCurrentDevice(h);
      return;
    }
  }
}

void VELKDeviceDetailViewController::cloudQueryCurrentDevice(std::shared_ptr<VELKWebOrbDeviceInfo> candidate) {
  if (!candidate) return;
  std::string mac = candidate->mac.value_or("");
  // The cloud's records are compared with this lower-case form; the candidate keeps its own
  // spelling. The cast to unsigned char is needed because tolower is undefined for negative values
  // other than EOF.
  for (auto& c : mac) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto weak = weakSelf();
  const auto mark = velk::devices::RouterMark::now();
  // The count is taken afresh here, so a write confirmed during the cloud lookup is noticed as
  // well.
  const std::uint64_t writes = confirmedWrites_;
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(
      {mac}, [weak, mark, mac, candidate, writes](std::vector<CloudDeviceInfoRef> records) {
        auto s = weak.lock();
        // An edit or a block request that began meanwhile keeps the host it
        // shows; one confirmed meanwhile makes this host out of date.
        if (!s || !mark.stillCurrent() || s->loading() || s->inEditMode || !s->refreshStillFresh(writes)) return;
        // The loop does not stop at a match, so the last matching record sets the three texts; an
        // absent text becomes empty.
        for (const auto& r : records) {
          if (!r || !r->mac || *r->mac != mac) continue;
          candidate->cloudQuery_ProductName = r->product_name.value_or("");
          candidate->cloudQuery_Model = r->model.value_or("");
          candidate->cloudQuery_Brand = r->brand.value_or("");
        }
        // The candidate becomes the shown device even when the cloud returned no record for it, so
        // the live figures do not depend on the lookup finding something.
        s->deviceInfo_ = candidate;
        s->reDefineCurrentDevice();
      });
}

void VELKDeviceDetailViewController::reDefineCurrentDevice() {
  if (!deviceInfo_) return;
  auto& d = *deviceInfo_;
  // A device counts as a PC only when the router says "0" for is_wifi; a missing value makes it a
  // phone on this screen.
  d.isPC = d.is_wifi && *d.is_wifi == "0";
  auto router = VELKRouterManager::manager().currentRouter();
  // In local mode the device with this machine's address is the administrator's. Otherwise isAdmin
  // stays as it came with the record.
  if (router && router->isLocalMode) d.isAdmin = d.ip.value_or("") == VELKWiFiUtility::getIPAddress(true);
  // Runs after the cloud texts and flags are in the record and before loadDeviceDetailInfo copies
  // the name out of it.
  VELKDeviceUtil::complexDeviceNameDefination(d);
  ++refreshCount_;
  loadDeviceDetailInfo();
}

// ---- rename -------------------------------------------------------------------------

void VELKDeviceDetailViewController::beingRenameDevice() {
  headerNameTF->setText(hostName);
  // Adding the overlay puts it above the bar, so the bar is raised again right after.
  view()->addSubview(blurView);
  if (navigationBar()) view()->bringSubviewToFront(navigationBar());
  headerNameTF->becomeFirstResponder();
  // Must stay after becomeFirstResponder: a speed field that loses the focus there ends in
  // textFieldDidEndEditing, which sets inEditMode to false.
  inEditMode = true;
}

void VELKDeviceDetailViewController::okToChanged() {
  // If rename refuses the name, the overlay stays up and just the keyboard closes, so the user can
  // correct the text.
  rename();
  view()->endEditing(true);
}

// Leaves renaming without a request. The typed text needs no clearing, because beingRenameDevice
// fills the field from hostName each time.
void VELKDeviceDetailViewController::blurTapped() {
  headerNameTF->resignFirstResponder();
  blurView->removeFromSuperview();
  inEditMode = false;
}

void VELKDeviceDetailViewController::rename() {
  // Trimmed first, so a name of blanks counts as empty and blanks at the ends do not use up the
  // length.
  const std::string name = detailTrimmed(headerNameTF->text());
  const int n = VELKCommonUtility::calcStringLength(name);
  // Both refusals return before anything changes: the overlay and inEditMode stay, and the message
  // is laid over the overlay.
  if (n == 0) {
    ShowToast::showToastAutoDismissParentView(*this, 1, "设备名称不能为空", true, blurView);
    return;
  }
  if (static_cast<std::size_t>(n) > kDetailMaxNameUnits) {
    ShowToast::showToastAutoDismissParentView(*this, 1, "设备名称长度不能超过30个字符", true, blurView);
    return;
  }
  headerNameTF->resignFirstResponder();
  blurView->removeFromSuperview();
  // The new name is shown before the router has answered; the old one is kept so the failure block
  // can put it back.
  const std::string old = hostName;
  hostName = name;
  refreshUI();
  auto weak = weakSelf();
  // inEditMode stays true until an answer comes, so a list refresh cannot bring the old name back
  // meanwhile.
  VELKDeviceAdapter::adapter().renameDeviceWithName(
      name, macStr,
      [weak](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        // Marks older lists as out of date before inEditMode is released and refreshes are let in
        // again.
        s->writeConfirmed();
        s->inEditMode = false;
        ShowToast::showToastAutoDismiss(*s, 0, "修改成功", true);
      },
      [weak, old](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        // The name must be restored before refreshUI, which draws the header from hostName.
        s->hostName = old;
        s->refreshUI();
        ShowToast::showToastAutoDismiss(*s, 0, "修改失败", true);
        CommonHandleError::doCommonHandleForError(*s, error);
        s->inEditMode = false;
      });
}

// ---- speed limits -------------------------------------------------------------------

void VELKDeviceDetailViewController::moveTable(bool up) {
  auto table = deviceDetailTableView;
  Rect target = originalTableFrame;
  if (up) {
    const double bar = velk::uikit::navigationBarHeight();
    // Rises to just below the bar and grows by the same amount, so the lower edge stays put: with
    // a header of 190 and a bar of 64 the top moves from 190 to 64 and the height grows by 126.
    target = {originalTableFrame.x(), headerView->frame().y() + bar, originalTableFrame.width(),
              originalTableFrame.height() + headerView->frame().height() - bar};
  }
  View::animate(0.3, [table, target] { table->setFrame(target); });
}

void VELKDeviceDetailViewController::changeOrAddDeviceLimitSpeed(Control& sender) {
  auto* button = dynamic_cast<Button*>(&sender);
  if (!button) return;
  // The direction comes from comparing the pressed button with the current download button, so the
  // members must match the cells on screen.
  const Direction direction = button == downSpeedLimitOrCancelBtn.get() ? Direction::Download : Direction::Upload;
  // One button serves both steps: the first press opens the field, the second sends the value.
  if (!inEditMode) {
    beginSpeedEdit(direction, *button);
    return;
  }
  // During an edit only the button that began it bears this title. A press on the other
  // direction's button is ignored, as is one made while a rename is pending.
  if (button->currentTitle() != kConfirmTitle) return;
  confirmSpeedEdit(direction);
}

void VELKDeviceDetailViewController::beginSpeedEdit(Direction direction, Button& button) {
  inEditMode = true;
  // changeOrAddDeviceLimitSpeed recognises the second press by comparing with this constant, so
  // the title must be exactly this text.
  button.setTitle(kConfirmTitle, StateNormal);
  auto field = direction == Direction::Download ? downSpeedTF : upSpeedTF;
  (direction == Direction::Download ? canEditDownloadSpeed : canEditUploadSpeed) = true;
  if (field) {
    field->layer().borderWidth = 0.5;
    field->layer().borderColor = Color::rgb(170, 170, 170);
    field->layer().cornerRadius = 3;
  }
  moveTable(true);
  // Comes after the edit flag is set, because textFieldShouldBeginEditing refuses the focus
  // without it.
  if (field) field->becomeFirstResponder();
}

void VELKDeviceDetailViewController::confirmSpeedEdit(Direction direction) {
  // One request carries both directions, so the field not being edited is read as well. With
  // "0500" typed for download and kNoLimit resting in upload, "500" and "0" are sent.
  std::string up = detailTrimmed(upSpeedTF ? upSpeedTF->text() : std::string());
  std::string down = detailTrimmed(downSpeedTF ? downSpeedTF->text() : std::string());
  // An empty field sends nothing. Ending the edit makes textFieldDidEndEditing put the stored
  // value back.
  if (up.empty() || down.empty()) {
    view()->endEditing(true);
    return;
  }
  // Returns with the edit still open, so the user can shorten the number.
  if (velk::ui::utf16::length(up) > kDetailMaxSpeedLength || velk::ui::utf16::length(down) > kDetailMaxSpeedLength) {
    ShowToast::showToastAutoDismiss(*this, 1, "请输入合法的数值", true);
    return;
  }
  if (up == kNoLimit) up = "0";
  if (down == kNoLimit) down = "0";
  const std::string upSent = detailPlainNumber(up).value_or("");
  const std::string downSent = detailPlainNumber(down).value_or("");
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto weak = weakSelf();
  // The values sent are captured by the success block, because the fields may have been rebuilt or
  // changed when the answer arrives.
  VELKDeviceAdapter::adapter().limitDeviceOfMac(
      macStr, downSent, upSent,
      [weak, direction, upSent, downSent](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        s->writeConfirmed();
        ShowToast::dismissToast(*s);
        // The limit members are stored before refreshUI, since both the end of editing and the
        // rebuilt row read them.
        if (direction == Direction::Download) {
          s->downloadLimitSpeed = downSent;
          s->inDownloadSpeedLimit = true;
        } else {
          s->uploadLimitSpeed = upSent;
          s->inUploadSpeedLimit = true;
        }
        ShowToast::showToastAutoDismiss(*s, 0, "限速成功", true);
        s->refreshUI();
        s->inEditMode = false;
      },
      [weak](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        ShowToast::dismissToast(*s);
        ShowToast::showToastAutoDismiss(*s, 0, "限速失败", true);
        // The limit members were not touched, so rebuilding the rows brings back the values from
        // before the edit.
        s->refreshUI();
        s->inEditMode = false;
      });
}

void VELKDeviceDetailViewController::cancelSpeedLimit(Control& sender) {
  // Also keeps a second press from sending another request while the first is unanswered, as
  // inEditMode is held until then.
  if (inEditMode) return;
  const Direction direction = &sender == downSpeedLimitOrCancelBtn.get() ? Direction::Download : Direction::Upload;
  inEditMode = true;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  // The other direction keeps its limit by being sent along: cancelling download while upload is
  // limited to 200 sends "0" and "200".
  std::string up = detailTrimmed(upSpeedTF ? upSpeedTF->text() : std::string());
  std::string down = detailTrimmed(downSpeedTF ? downSpeedTF->text() : std::string());
  (direction == Direction::Download ? down : up) = "0";
  // Concerns the direction that is not being cancelled: when it has no limit its field shows
  // kNoLimit, which has to go out as "0".
  if (up == kNoLimit) up = "0";
  if (down == kNoLimit) down = "0";
  const std::string upSent = detailPlainNumber(up).value_or("");
  const std::string downSent = detailPlainNumber(down).value_or("");
  auto weak = weakSelf();
  VELKDeviceAdapter::adapter().limitDeviceOfMac(
      macStr, downSent, upSent,
      [weak, direction](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        s->writeConfirmed();
        ShowToast::dismissToast(*s);
        // Only the cancelled direction changes. "0" and the cleared flag go together, and the
        // rebuilt row then offers to set a limit again.
        if (direction == Direction::Download) {
          s->downloadLimitSpeed = "0";
          s->inDownloadSpeedLimit = false;
        } else {
          s->uploadLimitSpeed = "0";
          s->inUploadSpeedLimit = false;
        }
        ShowToast::showToastAutoDismiss(*s, 0, "取消限速成功", true);
        s->refreshUI();
        s->inEditMode = false;
      },
      [weak](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        ShowToast::dismissToast(*s);
        ShowToast::showToastAutoDismiss(*s, 0, "取消限速失败", true);
        s->refreshUI();
        s->inEditMode = false;
      });
}

// Compares with the current fields. A field from a row since replaced matches neither, so its late
// delegate calls cannot disturb the new row.
bool VELKDeviceDetailViewController::isSpeedField(const TextField& f) const {
  return (downSpeedTF && &f == downSpeedTF.get()) || (upSpeedTF && &f == upSpeedTF.get());
}

bool VELKDeviceDetailViewController::textFieldShouldBeginEditing(TextField& f) {
  // A tap on a speed field does not open it; beginSpeedEdit must have set the flag first. The name
  // field is let through below.
  if (downSpeedTF && &f == downSpeedTF.get()) return canEditDownloadSpeed;
  if (upSpeedTF && &f == upSpeedTF.get()) return canEditUploadSpeed;
  return true;
}

void VELKDeviceDetailViewController::textFieldDidBeginEditing(TextField& f) {
  if (!isSpeedField(f)) return;
  // The user types into an empty field.
  f.setText("");
  f.setTextColor(detailTitleColor());
}

bool VELKDeviceDetailViewController::shouldChangeCharacters(TextField& f, TextRange range,
                                                            const std::string& replacement) {
  if (!isSpeedField(f)) return true;
  // Tests the text as it would be after the change, so replacing a selection works in a full
  // field: with two characters of "12345" selected, two new ones are accepted and three are
  // refused. The range counts UTF-16 units.
  const std::string next = velk::ui::utf16::replace(f.text(), range, replacement);
  return velk::ui::utf16::length(next) <= kDetailMaxSpeedLength;
}

void VELKDeviceDetailViewController::textFieldDidEndEditing(TextField& f) {
  if (!isSpeedField(f)) return;
  const bool download = &f == downSpeedTF.get();
  const bool limited = download ? inDownloadSpeedLimit : inUploadSpeedLimit;
  const auto& limit = download ? downloadLimitSpeed : uploadLimitSpeed;
  // Writes the stored limit back, so typed text that was not confirmed is lost. Code that needs
  // the text must read it before editing ends.
  f.setText(limited ? limit.value_or("") : kNoLimit);
  auto button = download ? downSpeedLimitOrCancelBtn : upSpeedLimitOrCancelBtn;
  // Undoes the confirm title, so the next press starts over and is not taken for a confirmation.
  if (button) button->setTitle(limited ? "取消限速" : velk::localizedString("limit speed"), StateNormal);
  (download ? canEditDownloadSpeed : canEditUploadSpeed) = false;
  f.setTextColor(detailRestingFieldColor());
  // Lets list refreshes through again. A caller that needs them held back after this point has to
  // set the flag itself.
  inEditMode = false;
  f.layer().borderWidth = 0;
  if (f.isFirstResponder()) f.resignFirstResponder();
  moveTable(false);
}

bool VELKDeviceDetailViewController::textFieldShouldReturn(TextField& f) {
  // The Done key works like the confirm button for the name; rename gives up the focus itself when
  // the name is accepted.
  if (headerNameTF && &f == headerNameTF.get()) rename();
  return true;
}

// ---- block and unblock --------------------------------------------------------------

void VELKDeviceDetailViewController::switchDeviceTo(bool blocked) {
  // The argument is the present state, not the wanted one: true means the device is blocked now
  // and will be allowed. Both flags are set before the request so that no refresh replaces the
  // device meanwhile.
  setLoading(true);
  inEditMode = true;
  auto weak = weakSelf();
  // Shared by both callbacks, so loading and inEditMode are released on failure as well as on
  // success.
  auto done = [weak, blocked](bool ok) {
    auto s = weak.lock();
    if (!s) return;
    if (ok) {
      // Comes before the state is flipped and shown, so a list read before the write cannot flip
      // it back.
      s->writeConfirmed();
      s->inBlackList = !s->inBlackList;
      // The table must be rebuilt here because the block state decides whether the speed limit
      // section has rows.
      s->refreshUI();
    }
    s->setLoading(false);
    // The messages name the action carried out, the reverse of the state passed in: blocked with
    // ok gives "允许上网成功".
    const char* text = blocked ? (ok ? "允许上网成功" : "允许上网失败") : (ok ? "禁止上网成功" : "禁止上网失败");
    ShowToast::showToastAutoDismiss(*s, 0, text, true);
    s->inEditMode = false;
  };
  auto success = [done](const VELKResult&) { done(true); };
  auto failure = [done](const VELKErrorRef&) { done(false); };
  auto& adapter = VELKDeviceAdapter::adapter();
  if (blocked) {
    adapter.removeDeviceFromBlackListByMac(macStr, success, failure);
  } else {
    adapter.addDeviceToBlackListByMac(macStr, success, failure);
  }
}

// ---- table --------------------------------------------------------------------------

int VELKDeviceDetailViewController::numberOfRows(TableView&, int section) {
  switch (section) {
    case 0: return 4;
    // A blocked device has no speed limits to set, so the section is emptied. The same condition
    // stands in heightForHeader and viewForHeader; all three must agree, or a header would remain
    // without rows.
    case 1: return canDragDeviceToBlack && inBlackList ? 0 : 2;
    case 2: return 2;
    // The block row exists only for a device that may be blocked, so the administrator's own
    // device shows an empty section.
    case 3: return canDragDeviceToBlack ? 1 : 0;
    default: return 0;
  }
}

std::optional<double> VELKDeviceDetailViewController::heightForRow(TableView&, IndexPath) {
  return kDetailRowHeight * velk::uikit::wideFactor();
}

std::optional<double> VELKDeviceDetailViewController::heightForHeader(TableView&, int section) {
  if (section == 1 && canDragDeviceToBlack && inBlackList) return 0;
  return kDetailSectionHeight * velk::uikit::wideFactor();
}

std::optional<double> VELKDeviceDetailViewController::heightForFooter(TableView&, int section) {
  // Only the last section has a footer, and viewForFooter makes a view for that same section.
  return section == 3 ? kDetailSectionHeight * velk::uikit::wideFactor() : 0;
}

std::shared_ptr<View> VELKDeviceDetailViewController::viewForHeader(TableView& tv, int section) {
  if (section == 1 && canDragDeviceToBlack && inBlackList) return nullptr;
  // The null entry belongs to the block section, which gets a plain bar without a title.
  static const char* const kKeys[] = {"flow count", "wifi manage", "device detail", nullptr};
  const double f = velk::uikit::wideFactor();
  auto bar = make<View>(Rect{0, 0, tv.bounds().width(), kDetailSectionHeight * f});
  bar->setBackgroundColor(detailBarColor());
  if (section >= 0 && section < 3 && kKeys[section]) {
    bar->addSubview(detailMakeLabel(Rect{15, 0, tv.bounds().width() - 30, kDetailSectionHeight * f},
                              velk::localizedString(kKeys[section]), 12 * f, detailValueColor()));
  }
  return bar;
}

std::shared_ptr<View> VELKDeviceDetailViewController::viewForFooter(TableView& tv, int section) {
  if (section != 3) return nullptr;
  auto bar = make<View>(Rect{0, 0, tv.bounds().width(), kDetailSectionHeight * velk::uikit::wideFactor()});
  bar->setBackgroundColor(detailBarColor());
  return bar;
}

std::shared_ptr<TableViewCell> VELKDeviceDetailViewController::cellForRow(TableView& tv, IndexPath ip) {
  // The speed rows are built apart because their fields and buttons are kept in members.
  if (ip.section == 1) return speedLimitCell(tv, ip.row == 0 ? Direction::Download : Direction::Upload);
  auto cell = tv.dequeueReusableCell(kDetailCellIdentifier, ip);
  // Walks a copy of the list, since removing a view changes the original during the loop. Without
  // the emptying, a reused cell would show old labels under the new ones.
  for (auto v : std::vector<std::shared_ptr<View>>(cell->contentView()->subviews())) v->removeFromSuperview();
  // Separator lines are looked up by tag on the whole cell and removed until none is left, so
  // lines do not pile up with reuse.
  for (int tag : {UITableViewCellSeperator::kTopLineTag, UITableViewCellSeperator::kBottomLineTag}) {
    while (auto line = cell->viewWithTag(tag)) line->removeFromSuperview();
  }
  cell->setBackgroundColor(Color::whiteColor());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  const double f = velk::uikit::wideFactor();
  const double w = tv.bounds().width(), h = kDetailRowHeight * f;
  if (ip.section == 3) {
    auto label = detailMakeLabel(Rect{0, 0, w, h},
                           velk::localizedString(inBlackList ? "switch to online" : "switch to  offline"), 16 * f,
                           detailActionColor(), TextAlignment::Center);
    label->setAccessibilityIdentifier("device.block");
    cell->contentView()->addSubview(label);
  } else {
    static const char* const kSection0[] = {"download network speed", "upload network speed", "network has used flow",
                                            "device connect time"};
    static const char* const kSection2[] = {"ip address", "mac address"};
    std::string title, value;
    if (ip.section == 0 && ip.row >= 0 && ip.row < 4) {
      title = kSection0[ip.row];
      // The order must match kSection0, since the row number picks from both arrays. Pointers are
      // used so that the three unneeded texts are not copied.
      const std::string* values[] = {&currentDownloadSpeed, &currentUploadSpeed, &totalFlow, &onlineTime};
      value = *values[ip.row];
    } else if (ip.section == 2 && ip.row >= 0 && ip.row < 2) {
      title = kSection2[ip.row];
      value = ip.row == 0 ? ipStr : macStr;
    }
    cell->contentView()->addSubview(detailMakeLabel(Rect{15, 0, w * 0.45, h}, velk::localizedString(title), 15 * f, detailTitleColor()));
    // Starts where the title column ends and stops 15 points from the edge: in a table 375 wide it
    // runs from 168.75 to 360.
    cell->contentView()->addSubview(
        detailMakeLabel(Rect{w * 0.45, 0, w * 0.55 - 15, h}, value, 14 * f, detailValueColor(), TextAlignment::Right));
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

std::shared_ptr<TableViewCell> VELKDeviceDetailViewController::speedLimitCell(TableView& tv, Direction direction) {
  const bool download = direction == Direction::Download;
  // Built from the direction, download being row 0; numberOfRows and cellForRow rely on the same
  // layout.
  const IndexPath ip{1, download ? 0 : 1};
  auto cell = tv.dequeueReusableCell(kDetailCellIdentifier, ip);
  for (auto v : std::vector<std::shared_ptr<View>>(cell->contentView()->subviews())) v->removeFromSuperview();
  for (int tag : {UITableViewCellSeperator::kTopLineTag, UITableViewCellSeperator::kBottomLineTag}) {
    while (auto line = cell->viewWithTag(tag)) line->removeFromSuperview();
  }
  cell->setBackgroundColor(Color::whiteColor());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  // The old views are let go before anything new is made. For a blocked device nothing replaces
  // them, and the null checks elsewhere depend on the members being empty then.
  if (download) {
    downSpeedTF.reset();
    downSpeedLimitOrCancelBtn.reset();
  } else {
    upSpeedTF.reset();
    upSpeedLimitOrCancelBtn.reset();
  }
  if (!inBlackList) {
    const double f = velk::uikit::wideFactor();
    const double w = tv.bounds().width(), h = kDetailRowHeight * f;
    const bool limited = download ? inDownloadSpeedLimit : inUploadSpeedLimit;
    const auto& limit = download ? downloadLimitSpeed : uploadLimitSpeed;
    cell->contentView()->addSubview(detailMakeLabel(Rect{15, 0, 110 * f, h},
                                              velk::localizedString(download ? "limit download speed" : "limit upload speed"),
                                              15 * f, detailTitleColor()));
    auto self = std::static_pointer_cast<VELKDeviceDetailViewController>(shared_from_this());
    auto field = make<VELKInsetsTextField>(Rect{15 + 112 * f, (h - 30) / 2, 70 * f, 30});
    field->setTextAlignment(TextAlignment::Center);
    field->keyboardType = KeyboardType::NumberPad;
    field->setFont(Font::system(14 * f));
    field->setTextColor(detailRestingFieldColor());
    // confirmSpeedEdit and cancelSpeedLimit read this text back as the value of the direction not
    // being changed, so it must be the plain limit or exactly kNoLimit. The unit is a separate
    // label for that reason.
    field->setText(limited ? limit.value_or("") : kNoLimit);
    field->setAccessibilityIdentifier(download ? "device.downloadLimit" : "device.uploadLimit");
    field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
    cell->contentView()->addSubview(field);
    if (limited) {
      cell->contentView()->addSubview(
          detailMakeLabel(Rect{field->frame().maxX() + 2, 0, 40 * f, h}, "KB/s", 13 * f, detailValueColor()));
    }
    auto button = make<Button>(Rect{w - 15 - 76 * f, (h - 30) / 2, 76 * f, 30});
    button->setBackgroundImage(Image::named("public_btn04").stretchable(6, 6), StateNormal);
    button->setBackgroundImage(Image::named("public_btn04_pre").stretchable(6, 6), StateHighlighted);
    button->setTitleColor(detailActionColor(), StateNormal);
    button->setTitleFont(Font::system(13 * f));
    button->setTitle(limited ? "取消限速" : velk::localizedString("limit speed"), StateNormal);
    button->setAccessibilityIdentifier(download ? "device.downloadButton" : "device.uploadButton");
    // The action is fixed when the row is built, so after a change of the limit flag the row must
    // be rebuilt for the button to do what its title says.
    if (limited) {
      button->addTarget(self, &VELKDeviceDetailViewController::cancelSpeedLimit, TouchUpInside);
    } else {
      button->addTarget(self, &VELKDeviceDetailViewController::changeOrAddDeviceLimitSpeed, TouchUpInside);
    }
    cell->contentView()->addSubview(button);
    // Kept because the handlers tell the directions apart by comparing pointers with these
    // members.
    if (download) {
      downSpeedTF = field;
      downSpeedLimitOrCancelBtn = button;
    } else {
      upSpeedTF = field;
      upSpeedLimitOrCancelBtn = button;
    }
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKDeviceDetailViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  // Passes the state as it is now; switchDeviceTo chooses the opposite.
  if (ip.section == 3) switchDeviceTo(inBlackList);
}

std::vector<std::string> VELKDeviceDetailViewController::dumpFacts() const {
  return {"mac=" + macStr, std::string("blocked=") + (inBlackList ? "1" : "0"),
          std::string("editing=") + (inEditMode ? "1" : "0")};
}

// ---- IP-MAC binding and QoS rule ----------------------------------------------------

void VELKDeviceDetailViewController::bindARP() {
  // Binds the device's IP to its MAC first and goes on to limitSpeed only when the router confirms
  // it, as the rules there are found by IP.
  auto command = velk::api::newCommand<VELKCGIARPBindSingleCommand>();
  command->deviceIP = ipStr;
  command->deviceMac = macStr;
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGICommonSuccessParser>(),
      [weak](const VELKResult& r) {
        const auto* ok = velkResultAs<std::shared_ptr<VELKCGICommonSuccess>>(r);
        // A reply can be well formed and still report no success, so the type, the pointer and the
        // flag are tested in turn; if one fails, the rule step is not reached.
        if (!ok || !*ok || !(*ok)->success) return;
        if (auto s = weak.lock()) s->limitSpeed();
      },
      [weak](const VELKErrorRef& e) {
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, e);
      });
}

void VELKDeviceDetailViewController::limitSpeed() {
  // Held strongly by both callbacks, so the screen and its fields can still be read when the
  // answer comes, even if it has been left.
  auto self = std::static_pointer_cast<VELKDeviceDetailViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIQOSLimitDevicesCommand>(), std::make_shared<VELKCGIQOSLimitSpeedRuleParser>(),
      [self](const VELKResult& r) {
        const auto* rules = velkResultAs<velk::api::RecordList<VELKCGIQOSLimitRuleInfo>>(r);
        std::shared_ptr<VELKCGIQOSLimitRuleInfo> kept;
        if (rules) {
          // The search runs to the end, so with several rules for this IP the last one is kept and
          // modified.
          for (const auto& rule : *rules)
            if (rule && rule->lan_host_ip == self->ipStr) kept = rule;
        }
        if (kept) {
          self->modifySpeedRule(*kept);
        } else {
          self->addLimitSpeedRule();
        }
      },
      [self](const VELKErrorRef& e) { CommonHandleError::doCommonHandleForError(*self, e); });
}

namespace {
// The common end of adding and modifying: fills in both speeds as they stand in the fields,
// trimmed but not otherwise checked, and sends. A missing field gives an empty text. Success
// changes nothing on screen; errors go to the common handler.
void detailSendRule(const std::shared_ptr<VELKDeviceDetailViewController>& self,
              std::shared_ptr<VELKCGIQOSAddORModifyDeviceCommand> command) {
  command->downloadSpeed = detailTrimmed(self->downSpeedTF ? self->downSpeedTF->text() : std::string());
  command->uploadSpeed = detailTrimmed(self->upSpeedTF ? self->upSpeedTF->text() : std::string());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGICommonSuccessParser>(), [](const VELKResult&) {},
      [self](const VELKErrorRef& e) { CommonHandleError::doCommonHandleForError(*self, e); });
}
}  // namespace

void VELKDeviceDetailViewController::addLimitSpeedRule() {
  auto command = velk::api::newCommand<VELKCGIQOSAddORModifyDeviceCommand>();
  command->bindIP = ipStr;
  // A new rule has no id yet, so it is sent empty; modifySpeedRule fills it from the rule found.
  command->deviceId = "";
  command->deviceName = hostName;
  command->deal = "add";
  detailSendRule(std::static_pointer_cast<VELKDeviceDetailViewController>(shared_from_this()), command);
}

void VELKDeviceDetailViewController::modifySpeedRule(const VELKCGIQOSLimitRuleInfo& rule) {
  auto command = velk::api::newCommand<VELKCGIQOSAddORModifyDeviceCommand>();
  // Address, id and name are taken from the existing rule and not from the screen, so a
  // modification changes only the speeds.
  command->bindIP = rule.lan_host_ip;
  command->deviceId = rule.id;
  command->deviceName = rule.name;
  command->deal = "modify";
  detailSendRule(std::static_pointer_cast<VELKDeviceDetailViewController>(shared_from_this()), command);
}

// Answers through the callback, and only when the list could be read: after an error or an
// unexpected result type it is not called, so callers must not wait for it.
void VELKDeviceDetailViewController::judgeCurrentDeviceBindARP(std::function<void(bool)> callback) {
  auto self = std::static_pointer_cast<VELKDeviceDetailViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIARPBindListCommand>(), std::make_shared<VELKCGIARPBindDeviceListParser>(),
      [self, callback](const VELKResult& r) {
        const auto* bindings = velkResultAs<velk::api::RecordList<VELKCGIARPBindDeviceInfo>>(r);
        if (!bindings) return;
        bool bound = false;
        for (const auto& b : *bindings) {
          // Exact comparison, letter case included, so the binding list and macStr must spell the
          // address alike.
          if (b && b->mac == self->macStr) {
            bound = true;
            break;
          }
        }
        // An empty function may be passed; calling it untested would throw.
        if (callback) callback(bound);
      },
      [self](const VELKErrorRef& e) { CommonHandleError::doCommonHandleForError(*self, e); });
}
