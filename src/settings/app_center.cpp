/*
 * Lists the current router's tools in a table and opens the screen behind each one. initData
 * builds the rows from the router's plug-in list, or from its firmware version when the router
 * reported code 53, and otherwise asks again until the retries run out and the error picture
 * replaces the table. The request's callbacks write their answer into the router object, which is
 * the state initData decides from, and then call refreshData. A tapped row passes its operation
 * name to performEntry, which checks the router before it pushes a screen. Storage has a longer
 * path of its own, with sign-in, a local connection and a plug-in check in that order.
 */
#include "settings/app_center.h"

#include <cmath>

#include "api/cloud_account.h"
#include "api/encrypt_adapter.h"
#include "api/network_status.h"
#include "api/router_identity.h"
#include "api/storage_commands.h"
#include "session/security_data_persister.h"
#include "core/service.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "session/account.h"
#include "session/current_router.h"
#include "settings/settings_common.h"
#include "uikit/app_jumper.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
using velk::settings::greyTextColor;
using velk::settings::inkColor;
using velk::settings::wide;

namespace {

// Subviews of a reused cell that carry this tag are removed before the cell is filled again.
constexpr int kRemovableTag = 10000;

// The twelve tools in their order: icon, title key, subtitle key.
struct Tool {
  const char* icon;
  // Title and subtitle are keys for localizedString; some of the keys are the Chinese text itself.
  const char* title;
  const char* subtitle;
};
// The order must match kTools, because entry() uses the value as an index: kWisp is 3 and picks
// the fourth row. Inserting a tool in one place only would shift every later title and icon.
enum ToolIndex { kSpeed, kBackup, kTimer, kWisp, kChildren, kPower, kChannel, kTesk, kVisitor, kFamily, kLed, kVpn };
const Tool kTools[] = {
    {"ic_app_center_test_speed", "Speed Test", "Speed Test app center desc"},
    {"ic_app_center_phone_backup", "手机备份", "轻松备份手机中的照片和视频"},
    {"ic_app_center_wifi_timer", "WiFi timer", "WiFi timer app center desc"},
    {"ic_app_center_wisp", "WISP Relay", "WISP Relay desc"},
    {"ic_app_center_children", "儿童上网保护", "再也不用担心宝贝玩手机影响学习了"},
    {"ic_app_center_power_adjust", "radio power adjust", "radio power adjust app center desc"},
    {"ic_app_center_channel_choose", "WiFi Channel setting", "WiFi Channel setting app center desc"},
    {"ic_app_center_tesk", "Tesk上网", "用手机Tesk路由，三秒快速上网"},
    {"ic_app_center_visitor_mode", "visitor mode", "visitor mode app center desc"},
    {"ic_app_center_familywatch", "家人特别关注", "关爱提醒，了解家人上线信息"},
    {"ic_app_center_ledlight", "指示灯开关设置", "自由管控指示灯闪烁，享受和谐环境"},
    {"ic_app_center_vpn", "SSH Proxy", "SSH Proxy app center desc"},
};

// The operation is passed in and not kept in the table because one tool can lead to different
// screens: kTimer goes with goWiFiTimer or goNewWiFiTimer.
VELKAppInfo entry(ToolIndex i, const std::string& func) {
  const Tool& t = kTools[i];
  return {t.icon, localizedString(t.title), localizedString(t.subtitle), func};
}

// Entries whose operation pushes one screen (after the availability check).
struct PushRow {
  const char* func;
  const char* screen;
};
// performEntry compares whole names and searches this table first, so goWISP here and goWISPRelay,
// which has its own branch there, are different operations.
const PushRow kPushes[] = {
    {"goSpeedTest", "VELKNewSpeedViewController"},
    {"goWiFiTimer", "VELKWiFiTimerViewController"},
    {"goNewWiFiTimer", "VELKNewApTimerViewController"},
    {"goRadioPowerAdjust", "VELKRadioPowerAdjustViewController"},
    {"goWiFiChannelSetting", "VELKWiFiChannelSettingViewController"},
    {"goWiFiChannelSetting5G", "VELKWiFiChnnelSetting5GViewController"},
    {"goVisitMode", "VELKGuestModeViewController"},
    {"goLedLightSetting", "VELKLedLightSettingViewController"},
    {"goSSH", "VELKSSHViewController"},
    {"goFamilyWatch", "VELKFamilyWatchListViewController"},
    {"goRoutReboot", "VELKRoutRebootController"},
    {"goWISP", "VELKWiFiExtenderHomeViewController"},
};

// A list without plug-in names counts as having none. The match is exact, so "new_ap_timer" does
// not satisfy a search for "ap_timer".
bool hasPlugin(const VELKFuncListInfo& list, const std::string& name) {
  auto names = list.allPluginNames();
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

}  // namespace

// ---- cell ------------------------------------------------------------------------

VELKAppCenterCell::VELKAppCenterCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  // The frames stay empty here; layoutSubviews computes them once the cell has a size.
  containerView = make<View>(Rect{});
  containerView->setBackgroundColor(Color::clear());
  backgroundImageView = make<ImageView>(Rect{});
  appLogo = make<ImageView>(Rect{});
  appLogo->setBackgroundColor(Color::clear());
  appTitleLB = velk::settings::makeLabel({}, "", 16, inkColor());
  appSubTitleLB = velk::settings::makeLabel({}, "", 12, greyTextColor());
  appSubTitleLB->setNumberOfLines(0);
  accessoryImageView = make<ImageView>(Rect{});
  accessoryImageView->setImage(Image::named("settings_arrows"));
  accessoryImageView->setBackgroundColor(Color::clear());
  // The background comes first so that it lies under the logo and the texts.
  for (auto v : std::vector<std::shared_ptr<View>>{backgroundImageView, appLogo, appTitleLB, appSubTitleLB,
                                                   accessoryImageView})
    containerView->addSubview(v);
  contentView()->addSubview(containerView);
}

void VELKAppCenterCell::bindModel(const VELKAppInfo& info) {
  // Every field is overwritten, and an empty name clears the picture, so nothing of the previous
  // row remains in a reused cell.
  appLogo->setImage(info.logoStr.empty() ? Image() : Image::named(info.logoStr));
  appTitleLB->setText(info.appTitle);
  appSubTitleLB->setText(info.appSubTitle);
  // The label frames are measured from the texts, so new texts need a new layout.
  setNeedsLayout();
}

// Scales margins and gaps from a screen of 320 by 480, while the logo keeps its 50 points. The
// order matters: container, logo, then the texts, which are placed from the logo's right edge.
void VELKAppCenterCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect screen = velk::ui::screen::bounds();
  const double W = screen.width(), H = screen.height();
  const Rect content = contentView()->bounds();
  // A screen 375 wide gives floor(21.09) = 21, so content of the same width leaves a container of
  // 333.
  const double m = std::floor(W / 320 * 18);
  containerView->setFrame({m, 0, content.width() - 2 * m, content.height()});
  const Rect c = containerView->bounds();
  backgroundImageView->setFrame(c);
  appLogo->setFrame({0, (c.height() - 50) / 2, 50, 50});
  // Keeps the texts clear of the arrow. On a 320-point screen the container is 284 wide and the
  // limit 284 - 50 - 20 = 214; texts start at 60 and end by 274, and the arrow begins at 276.
  const double limit = c.width() - appLogo->frame().maxX() - std::floor(W / 320 * 20);
  Size title = appTitleLB->sizeThatFits({limit, c.height()});
  Size sub = appSubTitleLB->sizeThatFits({limit, c.height()});
  // The measured width is cut to the limit in case a text measures wider than the room offered.
  title.width = std::min(title.width, limit);
  sub.width = std::min(sub.width, limit);
  const double gap = std::floor(H / 480 * 5);
  const double x = appLogo->frame().maxX() + W / 320 * 10;
  // Centres both texts as one block. With a row of 90, a title of 20, a subtitle of 15 and a gap
  // of 5, the title starts at 25 and the subtitle at 50.
  const double y = std::floor((c.height() - (title.height + sub.height + gap)) / 2);
  appTitleLB->setFrame({x, y, title.width, title.height});
  appSubTitleLB->setFrame({x, appTitleLB->frame().maxY() + gap, sub.width, sub.height});
  const double aw = W / 320 * 8, ah = H / 480 * 12;
  accessoryImageView->setFrame({c.width() - aw, (c.height() - ah) / 2, aw, ah});
}

// ---- the lists -------------------------------------------------------------------

std::vector<VELKAppInfo> VELKAppCenterViewController::featureInits(const VELKFuncListInfo& list) {
  // Rows appear in the order they are pushed, so the conditions below decide only whether a tool
  // is present, not where it stands.
  std::vector<VELKAppInfo> out;
  // Without router information the feature text is empty, so the backup entry is left out.
  const std::string feature = list.routerInfo ? list.routerInfo->feature : "";
  out.push_back(entry(kSpeed, "goSpeedTest"));
  if (feature.find("local_storage") != std::string::npos) out.push_back(entry(kBackup, "goStorage"));
  // The new timer wins when both plug-ins are listed, so the timer appears at most once.
  if (hasPlugin(list, "new_ap_timer")) {
    out.push_back(entry(kTimer, "goNewWiFiTimer"));
  } else if (hasPlugin(list, "ap_timer")) {
    out.push_back(entry(kTimer, "goWiFiTimer"));
  }
  if (hasPlugin(list, "igd_wisp")) {
    // The plug-in's presence is not enough: its own feature text must also contain "app_support".
    auto wisp = list.plugInfoForPluginName("igd_wisp");
    if (wisp && wisp->feature.find("app_support") != std::string::npos) out.push_back(entry(kWisp, "goWISPRelay"));
  }
  if (hasPlugin(list, "devices")) out.push_back(entry(kChildren, "goChildrenMode"));
  out.push_back(entry(kPower, "goRadioPowerAdjust"));
  // Only model value 3 leads to the 5G channel screen. Missing router information counts as any
  // other model.
  const bool dual = list.routerInfo && list.routerInfo->getCurrentDeviceModel() == 3;
  out.push_back(entry(kChannel, dual ? "goWiFiChannelSetting5G" : "goWiFiChannelSetting"));
  if (hasPlugin(list, "touch_link")) out.push_back(entry(kTesk, "goQuickLink"));
  if (hasPlugin(list, "igd_ap")) out.push_back(entry(kVisitor, "goVisitMode"));
  if (hasPlugin(list, "push_msg")) out.push_back(entry(kFamily, "goFamilyWatch"));
  if (hasPlugin(list, "universal_app")) out.push_back(entry(kLed, "goLedLightSetting"));
  // Either client is enough, and both together still give one entry.
  if (hasPlugin(list, "pptp_client") || hasPlugin(list, "l2tp_client")) out.push_back(entry(kVpn, "goSSH"));
  return out;
}

std::vector<VELKAppInfo> VELKAppCenterViewController::defaultInitsForP1Old(const std::string& version) {
  using velk::settings::romVersionReaches;
  // Used when the router cannot supply a plug-in list, so the version decides instead. Each
  // version test stands alone: one that passes for 1.0.10.30248 and 1.0.12.30525 but not for
  // 1.0.14.31211 gives nine entries, without goFamilyWatch. Backup and WISP relay are not offered
  // here.
  std::vector<VELKAppInfo> out = {entry(kSpeed, "goSpeedTest"), entry(kTimer, "goWiFiTimer"),
                                  entry(kChildren, "goChildrenMode"), entry(kPower, "goRadioPowerAdjust"),
                                  entry(kChannel, "goWiFiChannelSetting")};
  if (romVersionReaches(version, "1.0.12.30525")) out.push_back(entry(kTesk, "goQuickLink"));
  out.push_back(entry(kVisitor, "goVisitMode"));
  if (romVersionReaches(version, "1.0.14.31211")) out.push_back(entry(kFamily, "goFamilyWatch"));
  if (romVersionReaches(version, "1.0.10.30248")) out.push_back(entry(kLed, "goLedLightSetting"));
  out.push_back(entry(kVpn, "goSSH"));
  return out;
}

std::vector<VELKAppInfo> VELKAppCenterViewController::defaultInitsForWatch() {
  // Paired with kTools by position, so this order must follow ToolIndex; funcs[7], goQuickLink,
  // belongs to kTesk. The list is shown when there is no current router, and the checks made on a
  // tap still apply.
  const char* funcs[] = {"goSpeedTest",  "goStorage",          "goWiFiTimer",          "goWISPRelay",
                         "goChildrenMode", "goRadioPowerAdjust", "goWiFiChannelSetting", "goQuickLink",
                         "goVisitMode",  "goFamilyWatch",      "goLedLightSetting",    "goSSH"};
  std::vector<VELKAppInfo> out;
  for (int i = 0; i < 12; ++i) out.push_back(entry(static_cast<ToolIndex>(i), funcs[i]));
  return out;
}

// ---- screen ----------------------------------------------------------------------

void VELKAppCenterViewController::showToastOnWindow(int type, const std::string& text) {
  ShowToast::showToastAutoDismissParentView(*this, type, text, false, ShowToast::applicationWindow());
}

void VELKAppCenterViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The views must exist before initData, which shows and hides them.
  setUpUI();
  // Set before initData reads it; a count of zero would show the error picture without asking the
  // router.
  retryCount = kRetries;
  showToastOnWindow(1, "正在获取插件数据");
  initData();
}

void VELKAppCenterViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  // A pop-up belongs to this screen, so it is closed when the screen goes away.
  velk::uikit::PopupPresenter::dismissPopupViewController(*this, 4);
}

void VELKAppCenterViewController::rightNavItemPressed() {
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<VELKAppAddViewController>(), true);
}

void VELKAppCenterViewController::setUpUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("plugin tools"), Image::named("common_add")});
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  appTableView = make<TableView>(frame, TableViewStyle::Plain);
  appTableView->setBackgroundColor(Color::whiteColor());
  appTableView->separatorStyle = TableViewSeparatorStyle::None;
  appTableView->showsVerticalScrollIndicator = false;
  auto self = std::static_pointer_cast<VELKAppCenterViewController>(shared_from_this());
  appTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  appTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(appTableView);

  // Shares the table's frame and starts hidden; initData shows one of the two and hides the other.
  errorStatusView = make<ImageView>(frame);
  errorStatusView->setImage(Image::named("appcenter_err_bg"));
  // The picture holds the refresh button, so it must let touches through to its subviews.
  errorStatusView->setUserInteractionEnabled(true);
  errorStatusView->setHidden(true);
  refreshButton = make<Button>(Rect{});
  refreshButton->setBackgroundColor(Color::clear());
  const Image refresh = Image::named("appcenter_refresh");
  refreshButton->setBackgroundImage(refresh, StateNormal);
  const Size rs = refresh.size();
  // Centred, then raised by 40 points to leave room for the tip. In a frame of 320 by 400, a
  // picture of 100 by 40 sits at (110, 140) and the tip starts at 187.
  refreshButton->setFrame({(frame.width() - rs.width) / 2, (frame.height() - rs.height) / 2 - 40, rs.width, rs.height});
  refreshButton->addTarget(self, &VELKAppCenterViewController::refreshButtonPressed, TouchUpInside);
  errorStatusView->addSubview(refreshButton);
  const double tw = wide(270);
  tipLabel = velk::settings::makeLabel({(frame.width() - tw) / 2, refreshButton->frame().maxY() + 7, tw, 60},
                                       localizedString("没有获取到工具扩展列表，\n请点击重试"), 16, greyTextColor(),
                                       TextAlignment::Center);
  tipLabel->setNumberOfLines(0);
  tipLabel->setLineBreakMode(LineBreakMode::WordWrap);
  errorStatusView->addSubview(tipLabel);
  view()->addSubview(errorStatusView);
}

void VELKAppCenterViewController::initData() {
  // Emptied first, so the error branch reloads a table without rows. While a retry is under way
  // the list stays empty too.
  appItems.clear();
  auto router = VELKRouterManager::manager().currentRouter();
  // Shared ending of the two successful branches. It captures this directly, which is fine because
  // it is called only within initData.
  auto showList = [this](std::vector<VELKAppInfo> items) {
    ShowToast::dismissToast(*this);
    errorStatusView->setHidden(true);
    appTableView->setHidden(false);
    appItems = std::move(items);
    appTableView->reloadData();
  };
  // A received list takes precedence over any error code.
  if (router && router->funcListInfo) {
    showList(featureInits(*router->funcListInfo));
  } else if (router && router->funcListInfoErrCode == 53 && !router->version.empty()) {
    // Code 53 needs a known version to build the list from; without one the code falls through to
    // the retry branches.
    showList(defaultInitsForP1Old(router->version));
  } else if (retryCount <= 0) {
    // No retries left: the error picture takes the table's place and its button is the way to ask
    // again.
    ShowToast::dismissToast(*this);
    errorStatusView->setHidden(false);
    appTableView->setHidden(true);
    appTableView->reloadData();
  } else {
    // Each pass that finds no list uses up one retry. Starting from 2, two passes ask again and
    // the third shows the error picture.
    --retryCount;
    retryGetFuncListInfoWithHud();
  }
}

void VELKAppCenterViewController::refreshButtonPressed() {
  showToastOnWindow(1, "正在获取插件数据");
  // Goes straight to the request and leaves retryCount alone, so a press asks the router even when
  // the count is zero.
  retryGetFuncListInfoWithHud();
}

void VELKAppCenterViewController::retryGetFuncListInfoWithHud() {
  auto router = VELKRouterManager::manager().currentRouter();
  // With no router there is nobody to ask, so the full default list is shown without a request.
  if (!router) {
    ShowToast::dismissToast(*this);
    appItems = defaultInitsForWatch();
    appTableView->reloadData();
    return;
  }
  // A pending request must not keep the screen alive; an answer that comes after it has closed
  // finds no screen to update.
  std::weak_ptr<VELKAppCenterViewController> weak =
      std::static_pointer_cast<VELKAppCenterViewController>(shared_from_this());
  auto& dispatcher = VELKServiceDispacher::shareInstance();
  // The version is needed by the code 53 branch of initData. This request and the list request are
  // sent without waiting for each other, so the version may arrive after the list has failed, and
  // that pass then cannot use it.
  if (router->version.empty()) {
    std::weak_ptr<VELKCorvane> weakRouter = router;
    dispatcher.sendCommand(
        velk::api::newCommand<VELKCGISystemStatusCommand>(), std::make_shared<VELKCGISystemStatusParser>(),
        [weakRouter](const VELKResult& result) {
          const auto* status = velkResultAs<std::shared_ptr<VELKCGISystemStatus>>(result);
          auto r = weakRouter.lock();
          if (status && *status && r) r->version = (*status)->version;
        },
        [weak](const VELKErrorRef& error) {
          if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
        });
  }
  // The old answer is cleared before asking, so that initData cannot take it for the new one. The
  // code is set to a value other than 53 for the same reason.
  router->funcListInfo.reset();
  router->funcListInfoErrCode = -1;
  ++funcListRequests_;
  // The answer goes to the router that was asked, even if another one has become current in the
  // meantime.
  std::weak_ptr<VELKCorvane> weakRouter = router;
  dispatcher.sendCommand(
      velk::api::newCommand<VELKWebOrbGetFuncListInfoCMD>(), std::make_shared<VELKFuncListInfoParser>(),
      [weak, weakRouter](const VELKResult& result) {
        const auto* list = velkResultAs<std::shared_ptr<VELKFuncListInfo>>(result);
        // A result of an unexpected type is stored as no list, which initData treats like a
        // missing one.
        if (auto r = weakRouter.lock()) r->funcListInfo = list ? *list : nullptr;
        if (auto self = weak.lock()) self->refreshData();
      },
      [weak, weakRouter](const VELKErrorRef& error) {
        // A missing error or source error counts as 0, which is none of the codes tested below.
        const auto source = error && error->sourceError ? error->sourceError->code : std::int64_t{0};
        if (source == 53 || source == -4025 || source == -4042) {
          // Three source codes are folded into the one value that initData tests. Other failures
          // leave -1 in place and lead to a retry.
          if (auto r = weakRouter.lock()) r->funcListInfoErrCode = 53;
        }
        if (auto self = weak.lock()) self->refreshData();
      });
}

// Returns whether the name is known, not whether a screen opened: a tool stopped by the router
// check still gives true, and false is left for unknown names.
bool VELKAppCenterViewController::performEntry(const std::string& func) {
  for (const auto& p : kPushes) {
    if (func != p.func) continue;
    if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return true;
    // The screens these entries open take no more than their class; the new
    // Wi-Fi timer screen takes the model number once it is built.
    if (auto nav = navigationController()) nav->pushViewController(makeScreen(p.screen), true);
    return true;
  }
  auto nav = navigationController();
  if (func == "goChildrenMode") {
    if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return true;
    // The first use opens the introduction branch, later uses the list of children. The choice is
    // made at each tap, so a changed state counts next time.
    const bool first = VELKSecurityDataPersister::sharedInstance().isFirstUseChildrenMode();
    if (nav) nav->pushViewController(makeScreen(first ? "VELKChildrenModeViewController" : "VELKChildrenListViewController"), true);
    return true;
  }
  if (func == "goQuickLink") {
    if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return true;
    auto router = VELKRouterManager::manager().currentRouter();
    const std::string mac = router && router->routerBindInfo ? router->routerBindInfo->mac : "";
    // State 1 opens the device list; any other value opens the start screen.
    const bool list = VELKSecurityDataPersister::sharedInstance().quickLinkState(mac) == 1;
    if (nav) nav->pushViewController(makeScreen(list ? "VELKQuickLinkDeviceListViewController" : "VELKQuickLinkStartViewController"), true);
    return true;
  }
  if (func == "goWISPRelay") {
    if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return true;
    // Relay needs a local connection to the router. A remote one gets a message instead of the
    // screen, and the operation still counts as handled.
    if (VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false)) {
      if (nav) nav->pushViewController(makeScreen("VELKWISPNewViewController"), true);
    } else {
      ShowToast::showToastInterval(*this, 1, "该功能暂不支持远程使用，请直接连接OrbWiFi后再尝试", 3);
    }
    return true;
  }
  if (func == "goStorage") {
    goStorage();
    return true;
  }
  return false;
}

void VELKAppCenterViewController::goStorage() {
  // A false answer here leads to the sign-in pop-up, whatever the method's name suggests. This is
  // tested first, before the router's availability and the local connection.
  if (!VELKRouterCheck::currentrRouterIsInRemoteState()) {
    velk::uikit::presentSignIn(*this, "请先登录Orb账户");
    return;
  }
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  if (!VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false)) {
    ShowToast::showToastInterval(*this, 1, "该功能暂不支持远程使用，请直接连接OrbWiFi后再尝试", 3);
    return;
  }
  std::weak_ptr<VELKAppCenterViewController> weak =
      std::static_pointer_cast<VELKAppCenterViewController>(shared_from_this());
  // The answer comes later, so the screen is looked up again inside the callback. Status 6 opens
  // storage and 8 reports an unsupported system; everything else, including the -1 of a failed
  // request, goes to the USB check.
  checkPluginReady("cloud_Orb", [weak](int status) {
    auto self = weak.lock();
    if (!self) return;
    auto nav = self->navigationController();
    if (status == 6) {
      self->requestAddCloudUser();
      // The storage page opens after the delay whether or not the account request has succeeded.
      // The screen may close during the wait, so it and its navigation controller are looked up
      // afresh.
      velk::RunLoop::main().postAfter(0.2, [weak] {
        auto s = weak.lock();
        if (s && s->navigationController())
          s->navigationController()->pushViewController(makeScreen("VELKStorageTabBarViewController"), true);
      });
    } else if (status == 8) {
      ShowToast::showToastInterval(*self, 0, "路由器系统不支持，请升级后使用", 2);
    } else if (nav) {
      // The USB check screen takes check type 0 and no ready plug-in once it is built.
      nav->pushViewController(makeScreen("VELKUSBDeviceCheckViewController"), true);
    }
  });
}

// Calls finishBlock from the result or from the error callback, even when this screen is already
// gone, so the block has to check its own objects as goStorage does.
void VELKAppCenterViewController::checkPluginReady(const std::string& sign, std::function<void(int)> finishBlock) {
  ShowToast::showToastAutoDismissParentView(*this, 2, "", false, ShowToast::applicationWindow());
  auto command = velk::api::newCommand<VELKStorageManageForRemoteCommand>();
  command->actionType = 12;
  std::weak_ptr<VELKAppCenterViewController> weak =
      std::static_pointer_cast<VELKAppCenterViewController>(shared_from_this());
  velk::api::sendStorageCommand(
      command, std::make_shared<VELKPreloadPluginParser>(),
      [weak, sign, finishBlock](const VELKResult& result) {
        if (auto self = weak.lock()) ShowToast::dismissToast(*self);
        // Stays -1 when the answer has another type or holds no plug-in with this sign.
        int status = -1;
        if (const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKPreInstalledPluginInfo>>>(result)) {
          for (const auto& p : *list) {
            // Null entries are skipped and the first match decides.
            if (p && p->app_sign == sign) {
              status = p->load_status;
              break;
            }
          }
        }
        finishBlock(status);
      },
      [weak, finishBlock](const VELKErrorRef& error) {
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
        finishBlock(-1);
      });
}

void VELKAppCenterViewController::requestAddCloudUser() {
  auto account = VELKAccountManager::shareInstance().currentAccount();
  // All four values are required; if one is empty, nothing is sent and goStorage carries on
  // regardless.
  if (!account || account->q.empty() || account->t.empty() || account->username.empty() || account->qid.empty()) return;
  // The encrypted texts are taken by position, so this order must match the parameters below: the
  // third one, e[2], is sent as the username.
  VELKSBEncryptAdapter::getEncryptData(
      {account->q, account->t, account->username, account->qid},
      [](const std::vector<std::string>& e) {
        // Guards the four index accesses against a shorter answer.
        if (e.size() < 4) return;
        auto command = velk::api::newCommand<VELKStorageManageLocalOnlylCommand>();
        command->actionType = 18;
        command->parameters = {{"q_data", e[0]}, {"t_data", e[1]}, {"username", e[2]}, {"qid", e[3]}};
        // The outcome is ignored on purpose of the flow: goStorage does not wait for it and shows
        // nothing about it.
        velk::api::sendStorageCommand(command, std::make_shared<VELKWebOrbParser>(), [](const VELKResult&) {},
                                      [](const VELKErrorRef&) {});
      },
      [](const VELKErrorRef&) {});
}

std::shared_ptr<TableViewCell> VELKAppCenterViewController::cellForRow(TableView& tv, IndexPath ip) {
  // The cast gives null when there is no cell to reuse, which leads to the branch that builds one.
  auto cell = std::dynamic_pointer_cast<VELKAppCenterCell>(tv.dequeueReusableCell("app cell"));
  if (cell) {
    for (auto& v : cell->contentView()->subviews()) {
      if (v->tag() == kRemovableTag) v->removeFromSuperview();
    }
  } else {
    cell = make<VELKAppCenterCell>("app cell");
    cell->setBackgroundColor(Color::clear());
    cell->contentView()->setBackgroundColor(Color::clear());
    auto selected = make<View>(Rect{});
    selected->setBackgroundColor(velk::settings::selectedRowColor());
    cell->setSelectedBackgroundView(selected);
  }
  // Runs for new and reused cells alike, since the separator depends on the row.
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  // A row outside the list returns the cell without new content instead of reading past the end.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < appItems.size()) cell->bindModel(appItems[static_cast<std::size_t>(ip.row)]);
  return cell;
}

std::optional<double> VELKAppCenterViewController::heightForRow(TableView&, IndexPath) { return wide(90); }
// viewForHeader and scrollViewDidScroll use the same wide(33); the three must change together.
std::optional<double> VELKAppCenterViewController::heightForHeader(TableView&, int) { return wide(33); }

std::shared_ptr<View> VELKAppCenterViewController::viewForHeader(TableView& tv, int) {
  const double h = wide(33);
  auto header = make<View>(Rect{0, 0, tv.bounds().width(), h});
  header->setBackgroundColor(Color::rgb(241, 241, 241));
  header->setAutoresizingMask(FlexibleSize);
  // The table's text is a format with one "%d"; filled by hand, never used as a format.
  std::string text = localizedString("appcenter %d header text");
  // Twelve entries put "12" in place of the mark. A translation without the mark is shown as it
  // is. The count is read when the header is built, so it follows the list at the next reload.
  if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(appItems.size()));
  header->addSubview(velk::settings::makeLabel({wide(11), 0, header->bounds().width() - wide(22), h}, text, 14, inkColor()));
  return header;
}

void VELKAppCenterViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  // initData empties the list before a new one arrives and does not reload the table while it
  // retries, so a visible row may have no entry behind it.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= appItems.size()) return;
  performEntry(appItems[static_cast<std::size_t>(ip.row)].func);
}

// Lets the section header scroll away with the rows instead of sticking to the top of the plain
// table. With a header of 33, an offset of 10 gives a top inset of -10, and an offset of 50 stops
// at -33. Pulling down below zero leaves the inset as it was.
void VELKAppCenterViewController::scrollViewDidScroll(ScrollView& sv) {
  const double h = wide(33);
  const double y = sv.contentOffset().y;
  EdgeInsets inset = sv.contentInset();
  if (y >= 0 && y <= h) {
    inset.top = -y;
  } else if (y > h) {
    inset.top = -h;
  } else {
    return;
  }
  sv.setContentInset(inset);
}

std::vector<std::string> VELKAppCenterViewController::dumpFacts() const {
  // Before setUpUI there is no error view, and that is reported as hidden.
  return {"entries=" + std::to_string(appItems.size()), "retries-left=" + std::to_string(retryCount),
          std::string("error-view=") + (errorStatusView && !errorStatusView->isHidden() ? "shown" : "hidden")};
}

// ---- coming-soon pages -----------------------------------------------------------

void VELKAppAddViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("add plugin tools")});
  view()->setBackgroundColor(Color::whiteColor());
  const Rect F = getRealLayoutFrame();
  const double H = velk::ui::screen::bounds().height();
  // Starts with the full frame only so that its children can be measured; its real height is set
  // at the end, once the last text has been placed.
  auto container = make<View>(F);
  container->setBackgroundColor(Color::whiteColor());
  comingSoonImageView = make<ImageView>(Rect{});
  comingSoonImageView->setImage(Image::named("ic_comingsoon"));
  const Size is = comingSoonImageView->image().size();
  comingSoonImageView->setFrame({(F.width() - is.width) / 2, 150, is.width, is.height});
  container->addSubview(comingSoonImageView);
  const Color blue = Color::rgb(128, 151, 182);
  mainLB = velk::settings::makeLabel({0, comingSoonImageView->frame().maxY() + 18, F.width(), H / 480 * 20},
                                     localizedString("more plugin tools will coming soon"), 18, blue,
                                     TextAlignment::Center);
  container->addSubview(mainLB);
  subLB = velk::settings::makeLabel({20, mainLB->frame().maxY() + H / 480 * 11, F.width() - 40, H / 480 * 40},
                                    localizedString("more plugin tools deatil"), 14, blue, TextAlignment::Center);
  subLB->setAlpha(0.6);
  subLB->setNumberOfLines(0);
  subLB->setLineBreakMode(LineBreakMode::WordWrap);
  container->addSubview(subLB);
  // Anchored to the bottom: on a screen 480 high with a frame of 416, the button is 40 high and
  // starts at 346, which leaves 30 points under it.
  goBtn = make<Button>(Rect{20, F.height() - H / 480 * 40 - 30, F.width() - 40, H / 480 * 40});
  goBtn->setTitle("去论坛了解最新进展", StateNormal);
  // The caps keep the picture's edges unstretched while its middle fills the button's width.
  goBtn->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), StateNormal);
  auto self = std::static_pointer_cast<VELKAppAddViewController>(shared_from_this());
  goBtn->addTarget(self, &VELKAppAddViewController::goForum, TouchUpInside);
  view()->addSubview(goBtn);
  const double h = std::floor(subLB->frame().maxY());
  // Centres the block in the space above the button. With H at 480, a frame height of 416 and a
  // block of 300, it starts (416 - 70 - 300) / 2 = 23 points below the frame's top.
  container->setFrame({F.x(), F.y() + (F.height() - H / 480 * 40 - 30 - h) / 2, F.width(), h});
  view()->addSubview(container);
}

void VELKAppAddViewController::goForum() { Application::shared().openURL(kForumURL); }

void VELKSmartHomeViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("smart house")});
  auto image = make<ImageView>(getRealLayoutFrameByIsInnerNavigationBar(false));
  image->setImage(Image::named("comingsoon01"));
  const double w = image->bounds().width();
  // The first line ends at the picture's middle and the second starts 6 points lower: a picture
  // 416 high puts them at 188 and 214. Both are subviews of the picture and so move with it.
  auto first = velk::settings::makeLabel({0, image->bounds().height() / 2 - 20, w, 20},
                                         localizedString("智能生活， 才刚刚开始"), 18, inkColor(), TextAlignment::Center);
  image->addSubview(first);
  image->addSubview(velk::settings::makeLabel({0, first->frame().maxY() + 6, w, 18}, "敬请期待...", 16, greyTextColor(),
                                              TextAlignment::Center));
  view()->addSubview(image);
}
