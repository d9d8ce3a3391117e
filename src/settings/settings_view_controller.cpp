/*
 * Shows the settings table and carries out what its rows ask of the current router and account.
 * Answers to asynchronous commands are stored in fields or in the shared router object, and a
 * table reload then draws the cells from them. The firmware row depends on a chain: system status,
 * then an update check, then a dump of the result. Restart and factory reset pass through a
 * confirmation, sendRouterAction and a waiting pop-up. Callbacks hold the screen weakly, since it
 * may be gone when an answer comes.
 */
#include "settings/settings_view_controller.h"

#include <cstdio>

#include "account_sdk/dru_http.h"
#include "platform/net/http_client.h"
#include "api/encrypt_adapter.h"
#include "api/network_status.h"
#include "api/cloud_account.h"
#include "api/storage_commands.h"
#include "core/cgi_family.h"
#include "core/common_utility.h"
#include "core/service.h"
#include "core/settings_keys.h"
#include "core/string_additions.h"
#include "platform/notification_center.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "session/rom_new_updater.h"
#include "settings/settings_common.h"
#include "uikit/alert.h"
#include "uikit/common_handle_error.h"
#include "uikit/effects.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"
#include "uikit/router_check.h"
#include "uikit/screen_inputs.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
using velk::settings::greyTextColor;
using velk::settings::inkColor;
using velk::settings::makeLabel;
using velk::settings::wide;
using velk::uikit::PopupPresenter;

namespace {

// The views the firmware row adds to its cell.
constexpr int kFirmwareRowTag = 6121;

std::shared_ptr<View> selectedBackground() {
  auto v = make<View>(Rect{});
  v->setBackgroundColor(velk::settings::selectedRowColor());
  return v;
}

using velk::recordOf;

// A restart or factory reset the router took while the person had left the
// settings: no wait comes over a screen they no longer see; the screen they
// are on says what the router is doing. The detector learns of the reset at
// once, not when a wait would have ended: it keeps the mark while the router
// is away and examines the router when it answers again, reset.
void tellRouterActionElsewhere(bool factoryReset) {
  if (factoryReset) VELKWaitingViewController::noteRouterRestart();
  auto window = ShowToast::applicationWindow();
  if (auto shown = window ? window->shownViewController() : nullptr)
    ShowToast::showToastInterval(*shown, 1, localizedString(factoryReset ? "路由器恢复出厂设置中..." : "restart progress"), 3);
}

}  // namespace

// ---- account header --------------------------------------------------------------

VELKHeaderCell::VELKHeaderCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setBackgroundColor(Color::whiteColor());
  auto content = contentView();
  head_pic_view = make<ImageView>(Rect{wide(11), (content->bounds().height() - 50) / 2, 50, 50});
  head_pic_view->setImage(Image::named("account_head"));
  head_pic_view->setContentMode(ContentMode::ScaleAspectFit);
  // Half of the 50-point side, which makes the picture a circle; it needs the clipping on the next
  // line to show.
  head_pic_view->layer().cornerRadius = 25;
  head_pic_view->setClipsToBounds(true);
  head_pic_view->setAutoresizingMask(FlexibleTopMargin | FlexibleBottomMargin);
  content->addSubview(head_pic_view);

  actionBtn = make<Button>(Rect{});
  actionBtn->setBackgroundImage(Image::named("device_btn").resizable({7, 7, 7, 7}), StateNormal);
  actionBtn->setBackgroundImage(Image::named("device_btn_pre").resizable({7, 7, 7, 7}), StateHighlighted);
  actionBtn->setTitleColor(inkColor(), StateNormal);
  actionBtn->setTitleColor(inkColor().withAlpha(0.3), StateHighlighted);
  actionBtn->setTitleFont(Font::system(wide(14)));
  content->addSubview(actionBtn);

  userNameLabel = makeLabel({}, "", 16, inkColor());
  content->addSubview(userNameLabel);
  subTextLabel = makeLabel({0, 0, 0, 15}, "", 12, greyTextColor());
  subTextLabel->setHidden(true);
  content->addSubview(subTextLabel);
}

// Made on first use. layoutSubviews reads indicator_ itself, so laying out a cell does not create
// the view.
std::shared_ptr<ImageView> VELKHeaderCell::indicatorView() {
  if (!indicator_) {
    indicator_ = make<ImageView>(Rect{});
    contentView()->addSubview(indicator_);
  }
  return indicator_;
}

void VELKHeaderCell::setHeadPicURL(const std::string& url) {
  // "unlogin" is a marker, not an address. Clearing the remembered address makes the answer of a
  // download still under way fail its comparison, and lets the same address load again after a new
  // login.
  if (url == "unlogin") {
    headPicURL_.clear();
    head_pic_view->setImage(Image::named("settings_ic00"));
    return;
  }
  // Each table reload sets the address again, so an unchanged one must not start another download.
  // This also means that a failed download is not repeated while the address stays the same.
  if (url == headPicURL_) return;
  // Stored before the request goes out, because the answer is accepted only while this still
  // equals the address it was sent for.
  headPicURL_ = url;
  // The placeholder stands until the picture has come; a download that fails
  // (or brings no picture) leaves it.
  head_pic_view->setImage(Image::named("account_head"));
  if (url.empty()) return;
  velk::net::HttpRequest request;
  request.url = url;
  request.method = velk::net::HttpMethod::Get;
  // Time and size are both bounded, as the picture is only decoration for the row.
  request.timeoutSeconds = kHeadPicTimeoutSeconds;
  request.maxResponseBytes = kHeadPicMaxBytes;
  // The address comes from the account service: the same trust as for it.
  if (!DRUHttpClient::applyAnchor(request)) return;
  std::weak_ptr<VELKHeaderCell> weak = std::static_pointer_cast<VELKHeaderCell>(shared_from_this());
  velk::net::HttpClient().send(std::move(request), [weak, url](const velk::net::HttpResponse& response,
                                                               const std::optional<velk::net::HttpError>& error) {
    auto cell = weak.lock();
    // Another address (or the signed-out picture) may have come meanwhile.
    if (!cell || cell->headPicURL_ != url) return;
    // rfind with position 0 tests only the start of the type: "image/png" passes, "text/html"
    // leaves the placeholder.
    if (error || response.statusCode != 200 || response.mimeType().rfind("image/", 0) != 0) return;
    // What came is drawn; bytes that are no picture leave the placeholder.
    if (auto picture = Image::picture(response.body, cell->head_pic_view->bounds().size))
      cell->head_pic_view->setImage(picture);
  });
}

void VELKHeaderCell::setUserName(const std::string& name) {
  if (!name.empty()) userNameLabel->setText(name);
}

// An empty text changes nothing, so a subtitle once set stays. layoutSubviews decides from the
// label's text whether the row has one line or two.
void VELKHeaderCell::setSubText(const std::string& text) {
  if (text.empty()) return;
  subTextLabel->setText(text);
  subTextLabel->setHidden(false);
}

void VELKHeaderCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  const Size screen = velk::ui::screen::bounds().size;
  // 1242 pixels is a width of 414 points at scale 3; such screens get the larger button.
  const bool plus = screen.width * velk::ui::screen::scale() == 1242;
  const double bw = plus ? 80 : 65, bh = plus ? 35 : 30;
  actionBtn->setFrame({b.width() - 14 - bw, (b.height() - bh) / 2, bw, bh});
  // The gap between picture and text is cut to whole points: 9 at a width of 320, 10 at 375.
  const double g = static_cast<int>(screen.width * 0.028125);
  const double L = head_pic_view->frame().maxX() + g;
  if (!subTextLabel->text().empty()) {
    // With a subtitle the name takes the upper five sevenths of the row and the subtitle overlaps
    // the lowest 15 points of that frame: in a row 69 high the name reaches about 49 and the
    // subtitle starts at about 34.
    userNameLabel->setFrame({L, 0, b.width() - L - bw - 14, b.height() * 5 / 7});
    subTextLabel->setFrame({L, userNameLabel->frame().maxY() - 15, b.width() - L, 15});
    subTextLabel->setHidden(false);
  } else {
    subTextLabel->setHidden(true);
    userNameLabel->setFrame({L, 0, b.width() - L, b.height()});
  }
  // The mark is placed only while it has an image; headerCell gives it an empty one when someone
  // is logged in. It is 9 points wide and sits across the button's upper right corner.
  if (indicator_ && indicator_->image()) {
    indicator_->setFrame({actionBtn->frame().maxX() - 4, actionBtn->frame().y() - 4, 9, 9});
  }
}

// ---- the screen: set-up ----------------------------------------------------------

VELKSettingsViewController::VELKSettingsViewController() {
  // Binds an operation name to a member function. The plain this is captured because
  // shared_from_this cannot be used inside a constructor.
  auto op = [this](const char* name, void (VELKSettingsViewController::*fn)()) {
    registerOperation(name, [this, fn] { (this->*fn)(); });
  };
  op("showWiFiSetting", &VELKSettingsViewController::showWiFiSetting);
  op("showNetworkSetting", &VELKSettingsViewController::showNetworkSetting);
  op("showRouterPwdSetting", &VELKSettingsViewController::showRouterPwdSetting);
  op("showRoutReboot", &VELKSettingsViewController::showRoutReboot);
  op("showRouterInfo", &VELKSettingsViewController::showRouterInfo);
  op("showPushMessageInfo", &VELKSettingsViewController::showPushMessageInfo);
  op("showLogin", &VELKSettingsViewController::showLogin);
  op("requestRestartRouter", &VELKSettingsViewController::requestRestartRouter);
  op("requestFactoryResetRouter", &VELKSettingsViewController::requestFactoryResetRouter);
  op("showUnbindRouter", &VELKSettingsViewController::showUnbindRouter);
  op("showUpgradeInfo", &VELKSettingsViewController::showUpgradeInfo);
}

VELKSettingsViewController::~VELKSettingsViewController() {
  // The observation is null when viewDidLoad never ran. The observer's block holds the screen
  // weakly, so this ends the registration; it is not what keeps the block from touching a dead
  // screen.
  if (accountObservation_) velk::NotificationCenter::defaultCenter().removeObserver(accountObservation_);
}

// Works only once a shared_ptr owns the screen, so not from the constructor or destructor.
std::weak_ptr<VELKSettingsViewController> VELKSettingsViewController::weakSelf() {
  return std::static_pointer_cast<VELKSettingsViewController>(shared_from_this());
}

// Besides naming the layout this records isSupportReboot_, which settingCell reads to decide
// whether row 4 shows the reboot time. The two must change together, so each return sets the flag
// first. The cast is needed because the router check takes a screen that is not const.
std::string VELKSettingsViewController::tableViewConfigFile() const {
  auto* self = const_cast<VELKSettingsViewController*>(this);
  if (!VELKRouterCheck::checkRouterAvailable(*self, false)) {
    isSupportReboot_ = false;
    return kOldLayout;
  }
  const std::string version = velk::settings::currentRouterVersion();
  // A version containing "debug" or "link" gets the main layout whatever its number, even when it
  // is too short for romVersionReaches.
  if (velk::settings::romVersionReaches(version, kLayoutThreshold) || version.find("debug") != std::string::npos ||
      version.find("link") != std::string::npos) {
    isSupportReboot_ = true;
    return kMainLayout;
  }
  isSupportReboot_ = false;
  return kOldLayout;
}

void VELKSettingsViewController::viewDidLoad() {
  VELKBaseTableViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("app setting")});
  tableView()->setFrame(getRealLayoutFrameByIsInnerNavigationBar(false));
  tableView()->separatorStyle = TableViewSeparatorStyle::None;
  auto weak = weakSelf();
  // A strong reference here would keep the screen alive through the notification centre, and the
  // destructor that removes the observer would then never run.
  accountObservation_ = velk::NotificationCenter::defaultCenter().addObserver(
      kNotificationOrbAccountChanged, nullptr, nullptr, [weak](const velk::Notification&) {
        if (auto self = weak.lock()) self->currentAccountChanged();
      });
  VELKRouterCheck::phoneNetworkAvailable();
  currentAccountChanged();
  // Starts the chain that ends in romUpdateInfo or getRomUpdateInfoError. The reload below draws
  // the table before any of these answers is needed; each answer reloads it again.
  checkRouterCanUpdate();
  loadRebootState();
  tableView()->reloadData();
}

void VELKSettingsViewController::viewWillAppear(bool animated) {
  VELKBaseTableViewController::viewWillAppear(animated);
  // Read again at each appearance, so that a timer changed on the reboot screen shows on the way
  // back.
  loadRebootState();
  tableView()->reloadData();
  // Set while the screen is on and cleared in viewWillDisappear. The flag lives in the settings
  // store, so without its counterpart it would stay set after the screen has gone.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKSettingsViewController::viewWillDisappear(bool animated) {
  VELKBaseTableViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

void VELKSettingsViewController::viewDidDisappear(bool animated) {
  VELKBaseTableViewController::viewDidDisappear(animated);
  // Lets the next appearance read the version once more. versionReadInFlight_ is left alone,
  // because a read still under way clears it when its answer comes.
  versionReadThisAppearance_ = false;
}

void VELKSettingsViewController::currentAccountChanged() {
  // A reload is enough, since headerCell asks the account manager afresh each time. The table may
  // not exist yet.
  if (tableView()) tableView()->reloadData();
}

bool VELKSettingsViewController::shouldShowPopupViewController(int) { return !PopupPresenter::hasPopup(*this); }

// ---- data ------------------------------------------------------------------------

std::string VELKSettingsViewController::rebootSummary(const VELKCGIRebootTimerInfo& info) {
  // Any value other than "1" counts as switched off, and the stored day and time are then not
  // shown.
  if (info.enable != "1") return "关闭";
  static const char* const kDays[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
  const int day = velk::intValue(info.timer_day);
  // A day outside 1 to 7 has no name: the time alone is shown.
  std::string name = day >= 1 && day <= 7 ? kDays[day - 1] : "";
  char time[32];
  // The remainders keep hour and minute to two digits, so the buffer suffices even for odd values.
  // Day 3, hour 4 and minute 5 give "星期三 04:05".
  std::snprintf(time, sizeof time, " %02d:%02d", velk::intValue(info.hour) % 100, velk::intValue(info.minute) % 100);
  return name + time;
}

// Reads the reboot timer for row 4 and for the reboot screen. A failure is silent and leaves the
// last known values in place.
void VELKSettingsViewController::loadRebootState() {
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIRebootTimeShowCommand>(), std::make_shared<VELKCGIRebootTimeShowParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        auto info = recordOf<VELKCGIRebootTimerInfo>(result);
        if (!info) return;
        self->rebootTimerInfo = info;
        self->RouterRebootStr = rebootSummary(*info);
        // Marks that RouterRebootStr holds a real answer; until then settingCell leaves the row's
        // status empty.
        self->isRequestOver = true;
        self->tableView()->reloadData();
      },
      [](const VELKErrorRef&) {});
}

// Reads the system status first and asks about updates only when that answer holds a record. It
// runs when the screen loads and again when a pop-up closes, so both the shown version and the
// update mark follow a finished update.
void VELKSettingsViewController::checkRouterCanUpdate() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, false)) return;
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGISystemStatusCommand>(), std::make_shared<VELKCGISystemStatusParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        auto status = recordOf<VELKCGISystemStatus>(result);
        if (!status) return;
        // The router is looked up when the answer arrives, as there may be none any more. The
        // version goes into the shared router object, from which the table and the layout choice
        // read it.
        if (auto router = VELKRouterManager::manager().currentRouter()) router->version = status->version;
        self->checkROMUpdateNeedGoUpdateVC(false);
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// Asks in two steps: "check" first, then "dump", whose answer carries the versions. With go set,
// the result also opens the update page or says that the firmware is the newest;
// checkRouterCanUpdate passes false and only refreshes the row.
void VELKSettingsViewController::checkROMUpdateNeedGoUpdateVC(bool go) {
  auto command = velk::api::newCommand<VELKCGIRomUpdateCheckNewCommand>();
  command->op = "check";
  auto weak = weakSelf();
  // Shared by both steps. The error flag makes drawFirmwareRow end its waiting look, but
  // information from an earlier successful read still takes precedence there.
  auto failed = [weak](const VELKErrorRef&) {
    auto self = weak.lock();
    if (!self) return;
    self->getRomUpdateInfoError = true;
    if (self->indicatorView) self->indicatorView->stopAnimating();
    self->tableView()->reloadData();
  };
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak, command, go, failed](const VELKResult&) {
        // A screen that has gone needs no second request.
        if (weak.expired()) return;
        // The same command object is sent again, so its operation may change only now that the
        // first answer has come.
        command->op = "dump";
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKROMUpdateInfoParser>(),
            [weak, go](const VELKResult& result) {
              auto self = weak.lock();
              if (!self) return;
              auto info = recordOf<VELKROMUpdateInfo>(result);
              if (!info) return;
              if (self->indicatorView) self->indicatorView->stopAnimating();
              self->romUpdateInfo = info;
              // The shared updater gets the same record as this screen, so both speak of the same
              // next version.
              VELKROMNewUpdater::shareInstance().setNextRomInfo(info);
              self->tableView()->reloadData();
              if (!go) return;
              if (self->romInfoCanUpdate()) {
                self->goROMUpdateStartVC();
              } else {
                ShowToast::showToastInterval(*self, 0, "您的路由器固件是最新版本", 3);
              }
            },
            failed);
      },
      failed);
}

// Fetches a version that drawFirmwareRow found missing. Both flags are set before sending: one
// holds until the screen disappears, the other until the answer, and the row starts a read only
// while both are clear.
void VELKSettingsViewController::loadVersionInfo() {
  versionReadThisAppearance_ = true;
  versionReadInFlight_ = true;
  ++versionReads_;
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGISystemStatusCommand>(), std::make_shared<VELKCGISystemStatusParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the record is examined, so that an answer without one does not block
        // later reads.
        self->versionReadInFlight_ = false;
        auto status = recordOf<VELKCGISystemStatus>(result);
        if (!status) return;
        if (auto router = VELKRouterManager::manager().currentRouter()) router->version = status->version;
        self->tableView()->reloadData();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        self->versionReadInFlight_ = false;
        CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// Without a record, or without a new version in it, there is no update to offer. The row's mark,
// showUpgradeInfo and the go path all rely on this answer.
bool VELKSettingsViewController::romInfoCanUpdate() const {
  if (!romUpdateInfo || romUpdateInfo->version_new.empty()) return false;
  return compareRomVersion(romUpdateInfo->version_new, romUpdateInfo->version_cur);
}

bool VELKSettingsViewController::compareRomVersion(const std::string& a, const std::string& withString) {
  // The shared comparison is also true for equal versions, so equality is ruled out first: "1.2.3"
  // against "1.2.3" is no update, "1.2.4" against "1.2.3" is one.
  return a != withString && VELKCommonUtility::compareRomVersion(a, withString);
}

int VELKSettingsViewController::transferVersionStringToNumber(const std::string& s) {
  return VELKCommonUtility::transferVersionStringToNumber(s);
}

// ---- rows that open other screens -----------------------------------------------

namespace {

void push(ViewController& from, const std::shared_ptr<ViewController>& screen) {
  // A screen outside a navigation controller opens nothing.
  if (auto nav = from.navigationController()) nav->pushViewController(screen, true);
}

// The router model number of the current router's function list; none without one.
std::optional<int> currentModelNumber() {
  // An empty result means that the function list has not been read, which differs from any model
  // number. The callers then look at funcListInfoErrCode to choose between a default screen and a
  // request to try later.
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router || !router->funcListInfo || !router->funcListInfo->routerInfo) return std::nullopt;
  return static_cast<int>(router->funcListInfo->routerInfo->getCurrentDeviceModel());
}

}  // namespace

// Model 3 has its own screen and other models share the plain one. With no function list, error
// code 53 still opens the plain screen; otherwise the user is asked to wait.
void VELKSettingsViewController::showWiFiSetting() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto router = VELKRouterManager::manager().currentRouter();
  if (auto model = currentModelNumber()) {
    push(*this, makeScreen(*model == 3 ? "VELKWiFiSetting24And5GViewController" : "VELKWiFiSettingViewController"));
  } else if (router && router->funcListInfoErrCode == 53) {
    push(*this, makeScreen("VELKWiFiSettingViewController"));
  } else {
    ShowToast::showToast(*this, 1, "暂未能完整获取路由器相关信息，请稍后再试");
    // Asks for the missing function list once this tap has been handled, so that a later tap can
    // find the model.
    velk::RunLoop::main().post([] { VELKRouterManager::manager().requestFuncListInfo(); });
  }
}

void VELKSettingsViewController::showNetworkSetting() { push(*this, makeScreen("VELKNetworkCardSettingViewController")); }

void VELKSettingsViewController::showRouterPwdSetting() {
  push(*this, makeScreen("VELKRouterPwdManagementViewController"));
}

void VELKSettingsViewController::showRoutReboot() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto screen = makeScreen("VELKRoutRebootController");
  // The screen is made by name, so its interface is found by a cast. The timer is null when
  // loadRebootState has had no answer yet.
  if (auto taker = std::dynamic_pointer_cast<VELKRebootTimerInfoTaker>(screen)) taker->setRebootTimerinfo(rebootTimerInfo);
  push(*this, screen);
}

// Chooses as showWiFiSetting does, and also tells the screen the model it was chosen for.
void VELKSettingsViewController::showRouterInfo() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto router = VELKRouterManager::manager().currentRouter();
  if (auto model = currentModelNumber()) {
    auto screen = makeScreen(*model == 3 ? "VELKRouterInfo5GViewController" : "VELKRouterInfoViewController");
    if (auto taker = std::dynamic_pointer_cast<VELKDeviceModelTaker>(screen)) taker->setDeviceModel(*model);
    push(*this, screen);
  } else if (router && router->funcListInfoErrCode == 53) {
    auto screen = makeScreen("VELKRouterInfoViewController");
    // There is no function list to take the model from in this branch, so 2 is passed as a fixed
    // value.
    if (auto taker = std::dynamic_pointer_cast<VELKDeviceModelTaker>(screen)) taker->setDeviceModel(2);
    push(*this, screen);
  } else {
    ShowToast::showToast(*this, 1, "暂未能完整获取路由器相关信息，请稍后再试");
    velk::RunLoop::main().post([] { VELKRouterManager::manager().requestFuncListInfo(); });
  }
}

void VELKSettingsViewController::showPushMessageInfo() {
  // Asks for the phone's network and not for the router, so these settings open without a router
  // at hand.
  if (VELKRouterCheck::phoneNetworkAvailable()) {
    push(*this, makeScreen("VELKPushMsgManageViewController"));
  } else {
    ShowToast::showToast(*this, 1, "当前网络不能连接到服务器，请稍后再试");
  }
}

void VELKSettingsViewController::showLogin() { push(*this, makeScreen("VELKRemoteAccountLoginViewController")); }

// ---- actions ---------------------------------------------------------------------

bool VELKSettingsViewController::routerManagedRemotely() {
  // True only when the router is in the remote state and not in local mode; false without a
  // router. It lengthens the restart wait, forbids a factory reset and can hold back an upgrade.
  auto router = VELKRouterManager::manager().currentRouter();
  return VELKRouterCheck::currentrRouterIsInRemoteState() && router && !router->isLocalMode;
}

void VELKSettingsViewController::doRemoteLoginAction() {
  if (VELKAccountManager::shareInstance().hasLogin()) {
    requestToLogOut();
  } else {
    showLogin();
  }
}

void VELKSettingsViewController::requestToLogOut() {
  // Firmware that reaches kTeskThreshold gets a different confirmation text; the logout itself is
  // the same.
  const std::string key = velk::settings::romVersionReaches(velk::settings::currentRouterVersion(), kTeskThreshold)
                              ? "make sure to quit OrbID with tesk"
                              : "make sure to quit OrbID";
  auto weak = weakSelf();
  VELKCommonAlertView::showNormalAlertWithTitle(
      localizedString("dialog reminder"), localizedString(key), localizedString("YES"), localizedString("NO"),
      [weak](velk::uikit::AlertView&) {
        // The logout happens even if the screen has gone meanwhile; only the return to the first
        // screen depends on it.
        VELKAccountManager::shareInstance().logoutOrb();
        if (auto self = weak.lock()) {
          if (auto nav = self->navigationController()) nav->popToRootViewController(true);
        }
      },
      {});
}

void VELKSettingsViewController::requestRestartRouter() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  // The time named here matches the wait that showWaiting sets up, which is also longer for a
  // router managed remotely.
  const std::string message = routerManagedRemotely() ? "重启将中断当前所有连接，需要约2分钟才能恢复，是否继续？"
                                                      : "重启将中断当前所有连接，需要约1分钟才能恢复，是否继续？";
  auto weak = weakSelf();
  VELKCommonAlertView::showNormalAlertWithTitle(localizedString("即将重启路由器"), localizedString(message),
                                                localizedString("继续重启"), localizedString("暂不重启"),
                                                [weak](velk::uikit::AlertView&) {
                                                  if (auto self = weak.lock()) self->restartRouter();
                                                },
                                                {});
}

void VELKSettingsViewController::restartRouter() { sendRouterAction(false, false); }

// Sends the restart or the reset and deals with an expired login. The first call passes
// afterRelogin as false; the resend after a renewed login passes true, which limits the renewal to
// one round.
void VELKSettingsViewController::sendRouterAction(bool factoryReset, bool afterRelogin) {
  setLoading(true);
  auto weak = weakSelf();
  auto succeeded = [weak, factoryReset](const VELKResult&) {
    auto self = weak.lock();
    if (self) self->setLoading(false);
    // Being alive is not enough: the screen may be covered by another one, and a waiting pop-up
    // would then appear out of sight. The router has taken the action in either case, so the user
    // is told elsewhere.
    if (!self || !self->isVisible()) {
      tellRouterActionElsewhere(factoryReset);
      return;
    }
    if (factoryReset) {
      self->showRefactorRouterIndicator();
    } else {
      self->showRestartRouterIndicator();
    }
  };
  auto failed = [weak, factoryReset, afterRelogin](const VELKErrorRef& error) {
    auto self = weak.lock();
    if (!self) return;
    // A missing error counts as code 0 and goes to the common handling.
    const std::int64_t code = error ? error->errorCode : 0;
    // With afterRelogin set, a second 110001 or 110002 falls through to the common handling
    // instead of logging in again without end.
    if (!afterRelogin && (code == 110001 || code == 110002)) {
      // The router forgot the login (it restarted since): logged in again
      // with the remembered password, the confirmed action is sent once more;
      // when that cannot be, the login pop-up asks for the password.
      VELKLoginManager::shareInstance().doAutoLogin([weak, factoryReset](bool renewed) {
        auto self = weak.lock();
        if (!self) return;
        // Returns with the loading state still on; the callbacks of the resent command take it
        // off.
        if (renewed) return self->sendRouterAction(factoryReset, true);
        self->setLoading(false);
      });
      return;
    }
    self->setLoading(false);
    CommonHandleError::doCommonHandleForError(*self, error);
  };
  if (factoryReset) {
    VELKServiceDispacher::shareInstance().sendCommand(velk::api::newCommand<VELKCGIRestoreDefaultCommand>(),
                                                      std::make_shared<VELKCGIParser>(), succeeded, failed);
  } else {
    VELKServiceDispacher::shareInstance().sendCommand(velk::api::newCommand<VELKCGIRebootCommand>(),
                                                      std::make_shared<VELKCGIParser>(), succeeded, failed);
  }
}

// Builds the waiting pop-up for both actions. Texts and duration depend on how the router is
// managed, the closing toast on which action it was.
void VELKSettingsViewController::showWaiting(bool factoryReset) {
  auto waiting = std::make_shared<VELKWaitingViewController>();
  auto v = waiting->view();
  // Takes its frame from the pop-up's view and this screen's view as its parent, then goes to the
  // back so that the texts stay in front of it.
  waiting->blur = make<BlurView>(v->frame());
  waiting->blur->setParentView(view());
  v->addSubview(waiting->blur);
  v->sendSubviewToBack(waiting->blur);
  waiting->delegate = std::static_pointer_cast<VELKWaitingExitDelegate>(
      std::static_pointer_cast<VELKSettingsViewController>(shared_from_this()));
  if (routerManagedRemotely()) {
    waiting->setTextContent(localizedString("重启中..."));
    waiting->setDetailContent(localizedString("重启过程大约需要2分钟，您可以稍作休息"));
    // More than the two minutes the text promises, which leaves the router some slack; the local
    // case below gets 150.
    waiting->seconds = 180;
  } else {
    waiting->setTextContent(localizedString("restart progress"));
    waiting->setDetailContent(localizedString("restart progress desc"));
    waiting->seconds = 150;
  }
  // Set for a factory reset and false for a plain restart, whatever the name suggests.
  waiting->isRouterRestart = factoryReset;
  // The wait over, the screen says the router is back.
  auto weak = weakSelf();
  auto done = [weak, factoryReset] {
    if (auto self = weak.lock())
      ShowToast::showToastInterval(*self, 1, localizedString(factoryReset ? "路由器已恢复出厂设置" : "路由器重启完成"), 2);
  };
  PopupPresenter::presentPopupViewController(*this, waiting, 1, true, std::move(done), true);
}

void VELKSettingsViewController::showRestartRouterIndicator() { showWaiting(false); }
void VELKSettingsViewController::showRefactorRouterIndicator() { showWaiting(true); }

void VELKSettingsViewController::waitingExit(VELKWaitingViewController&) {
  PopupPresenter::dismissPopupViewController(*this, 4);
}

void VELKSettingsViewController::requestFactoryResetRouter() {
  // Comes before the router check and the confirmation, so a user away from home is told to go
  // back instead of being asked to confirm something that will not be sent.
  if (routerManagedRemotely()) {
    ShowToast::showToast(*this, 1, localizedString("请回家后连上无线网WiFi再恢复出厂设置"));
    return;
  }
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto weak = weakSelf();
  VELKCommonAlertView::showNormalAlertWithTitle(
      localizedString("即将恢复出厂设置"),
      localizedString("恢复出厂设置后，路由器将清空当前所有用户数据并回到初始状态，需重新设置宽带上网帐号和密码，是否继续？"),
      localizedString("恢复出厂设置"), localizedString("暂不恢复"),
      [weak](velk::uikit::AlertView&) {
        if (auto self = weak.lock()) self->factoryResetRouter();
      },
      {});
}

void VELKSettingsViewController::factoryResetRouter() { sendRouterAction(true, false); }

void VELKSettingsViewController::showUnbindRouter() {
  // Unbinding is a matter for the cloud, so the phone's network is checked and not the router. A
  // router that is not in the remote state has no binding to dissolve and gets its own message.
  if (!VELKRouterCheck::phoneNetworkAvailable()) {
    ShowToast::showToast(*this, 1, localizedString("当前网络不能连接到服务器，请稍后再试"));
    return;
  }
  if (!VELKRouterCheck::currentrRouterIsInRemoteState()) {
    ShowToast::showToast(*this, 1, localizedString("该设备目前没有绑定账号，无需解绑设备"));
    return;
  }
  auto weak = weakSelf();
  VELKCommonAlertView::showNormalAlertWithTitle(
      localizedString("即将解除绑定"),
      localizedString("解除绑定后，当前账号下将清除该设备信息，需要重新输入密码后才能管理，是否继续？"),
      localizedString("确定"), localizedString("取消"),
      [weak](velk::uikit::AlertView&) {
        if (auto self = weak.lock()) self->unbindRouter();
      },
      {});
}

// Unbinds in the cloud first and changes the local lists only when that has succeeded; on failure
// the router stays current and the error is shown.
void VELKSettingsViewController::unbindRouter() {
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router) return;
  // The loading toast stays until the return home (or the failure) takes it away.
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto command = velk::api::newCommand<VELKWebOrbUnbindRouterCmd>();
  command->rid = router->routerBindInfo ? router->routerBindInfo->routerId : "";
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak](const VELKResult&) {
        auto& routers = VELKRouterManager::manager();
        auto& accounts = VELKAccountManager::shareInstance();
        auto current = routers.currentRouter();
        // Which router was unbound, for the cloud-drive clean-up below.
        const std::string unboundBssid =
            current && current->routerBindInfo ? current->routerBindInfo->bssid : std::string();
        if (current) {
          if (auto list = accounts.getCurrentAccountRoutersList()) {
            for (const auto& r : *list) {
              if (r && r->routerBindInfo && current->compareRouterBSSID(r->routerBindInfo->bssid)) {
                accounts.removeAccount(accounts.currentAccount(), {r});
                // Stops at the first match, so the loop does not go on through the list after an
                // entry has been removed from the account.
                break;
              }
            }
          }
        }
        // The BSSID was copied above because the current router is gone from here on;
        // requestDelCloudUser, which reads it from the current router, would find nothing.
        routers.setCurrentRouter(nullptr);
        routers.requestRoutersList();
        routers.requestRepeaterList();
        // The account and router lists are brought up to date even when the screen has gone; the
        // return home and the clean-up below need it alive.
        auto self = weak.lock();
        if (!self) return;
        // The delayed return goes through goHomeVC, which also takes away the loading toast put up
        // before the command.
        self->homeTimer_ = velk::RunLoop::main().postAfter(kUnbindReturnDelay, [weak] {
          if (auto s = weak.lock()) s->goHomeVC();
        });
        self->requestDelCloudUserFor(unboundBssid);
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        CommonHandleError::doCommonHandleForError(*self, error);
      });
}

void VELKSettingsViewController::requestDelCloudUser() {
  auto router = VELKRouterManager::manager().currentRouter();
  requestDelCloudUserFor(router && router->routerBindInfo ? router->routerBindInfo->bssid : "");
}

void VELKSettingsViewController::requestDelCloudUserFor(const std::string& unboundBssid) {
  // Only the router that was unbound may lose the account's cloud-drive user:
  // the command goes to whatever router is on the joined Wi-Fi.
  if (unboundBssid.empty() || !VELKCommonUtility::compareMac(VELKRouterManager::routerBSSID(), unboundBssid)) return;
  auto account = VELKAccountManager::shareInstance().currentAccount();
  if (!account || account->q.empty()) return;
  // Works in two steps, since the storage command needs the encrypted value. Failures of either
  // are ignored: the router is already unbound, and the return home does not wait for this.
  VELKSBEncryptAdapter::getEncryptData(
      {account->q},
      [](const std::vector<std::string>& encrypted) {
        // front() on an empty list would be undefined.
        if (encrypted.empty()) return;
        auto command = velk::api::newCommand<VELKStorageManageLocalOnlylCommand>();
        command->actionType = 19;
        command->parameters = {{"q_data", encrypted.front()}};
        velk::api::sendStorageCommand(command, std::make_shared<VELKWebOrbParser>(), [](const VELKResult&) {},
                                      [](const VELKErrorRef&) {});
      },
      [](const VELKErrorRef&) {});
}

void VELKSettingsViewController::goHomeVC() {
  // Done before the early return, so the loading toast goes even when there is no window to
  // navigate in.
  ShowToast::dismissToast(*this);
  auto window = ShowToast::applicationWindow();
  if (!window) return;
  // Uses the window's navigation controller and not the screen's own, so it works even if this
  // screen has left the stack.
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(window->rootViewController()))
    nav->popToRootViewController(true);
}

void VELKSettingsViewController::showUpgradeInfo() {
  if (!romInfoCanUpdate()) {
    // With nothing to install, the message depends on whether a router can be reached, because
    // without one there is no version to call the latest.
    if (VELKRouterCheck::checkRouterAvailable(*this, false)) {
      ShowToast::showToast(*this, 1, localizedString("已是最新版本"));
    } else {
      ShowToast::showToast(*this, 1, localizedString("您还没有连接Orb路由器的WiFi,请连接后重试"));
    }
    return;
  }
  auto router = VELKRouterManager::manager().currentRouter();
  // A router managed remotely is upgraded from afar only if its feature text contains "ucallcgi".
  // When the function list has not been read, this condition does not hold anyone back.
  if (router && router->funcListInfo && router->funcListInfo->routerInfo &&
      router->funcListInfo->routerInfo->feature.find("ucallcgi") == std::string::npos && routerManagedRemotely()) {
    ShowToast::showToast(*this, 1, localizedString("请回家后连上无线网WiFi再升级系统"));
    return;
  }
  goROMUpdateStartVC();
}

void VELKSettingsViewController::goROMUpdateStartVC() {
  auto content = makeScreen("VELKRomUpdateStartViewController");
  // The page gets the record already read, so it offers the version that the row has shown.
  if (auto page = std::dynamic_pointer_cast<VELKRomUpdateInfoTaker>(content)) page->setRomUpdateInfo(romUpdateInfo);
  auto pop = VELKPopViewController::initWithContentViewController(content);
  pop->setShowClose(false);
  // Closing the pop-up comes back to closePopViewController, which dismisses it and reads the
  // version again.
  pop->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(
      std::static_pointer_cast<VELKSettingsViewController>(shared_from_this()));
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, pop, 1, true);
}

void VELKSettingsViewController::closePopViewController(const std::shared_ptr<ViewController>& popup,
                                                        const nlohmann::json& result) {
  // The administrator login asked for when the router wanted a new login:
  // its result is the base screen's to handle.
  if (popup && popup->className() == "VELKLocalLoginViewController")
    return VELKBaseViewController::closePopViewController(popup, result);
  PopupPresenter::dismissPopupViewController(*this, 4);
  // The firmware may have changed while the pop-up was open, so the status and update chain runs
  // anew.
  checkRouterCanUpdate();
}

// ---- table -----------------------------------------------------------------------

std::optional<double> VELKSettingsViewController::heightForRow(TableView&, IndexPath ip) {
  return ip.section == 0 ? wide(69) : wide(54);
}

std::optional<double> VELKSettingsViewController::heightForHeader(TableView&, int section) {
  if (section == 0) return 0.0;
  // The wide values are written out because they are not the narrow ones times 1.15: wide(33)
  // would be 37.95.
  if (section == 1) return velk::uikit::isWideScreen() ? 37.0 : 33.0;
  return velk::uikit::isWideScreen() ? 43.0 : 33.0;
}

std::shared_ptr<View> VELKSettingsViewController::viewForHeader(TableView&, int) {
  return makeLabel({}, "", 15, greyTextColor());
}

void VELKSettingsViewController::willDisplayCell(TableView&, TableViewCell& cell, IndexPath) {
  cell.setBackgroundColor(Color::whiteColor());
}

// Moves the top inset with the scrolling, so that a header which would stick to the top edge
// leaves with its rows. With H at 33, an offset of 20 gives an inset of -20 and an offset of 100
// gives -33. Pulling down past the top leaves the insets as they were.
void VELKSettingsViewController::scrollViewDidScroll(ScrollView& sv) {
  const double H = wide(33);
  const double y = sv.contentOffset().y;
  if (y >= 0 && y <= H) {
    sv.setContentInset({-y, 0, H, 0});
  } else if (y > H) {
    sv.setContentInset({-H, 0, H, 0});
  }
}

std::shared_ptr<TableViewCell> VELKSettingsViewController::cellForRow(TableView& tv, IndexPath ip) {
  std::shared_ptr<TableViewCell> cell;
  if (ip.section == 0) {
    cell = headerCell(tv);
  } else if (ip.section == 1) {
    cell = settingCell(tv, ip);
  } else {
    cell = actionCell(tv, ip);
  }
  // Drawn here for all three kinds of cell, so the separate builders need not deal with
  // separators.
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  cell->separatorInset = EdgeInsets{0, 0, 0, 0};
  return cell;
}

std::shared_ptr<TableViewCell> VELKSettingsViewController::headerCell(TableView& tv) {
  auto cell = std::dynamic_pointer_cast<VELKHeaderCell>(tv.dequeueReusableCell("cell-header"));
  if (!cell) {
    cell = make<VELKHeaderCell>("cell-header");
    cell->setSelectedBackgroundView(selectedBackground());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto weak = weakSelf();
    // Added only when the cell is made; doing so at each reuse would pile up handlers on the
    // button. The handler is weak because the screen owns the table and, through it, the cell.
    cell->actionBtn->addTarget(
        cell.get(),
        [weak](Control&) {
          if (auto self = weak.lock()) self->doRemoteLoginAction();
        },
        TouchUpInside);
  }
  auto& accounts = VELKAccountManager::shareInstance();
  if (accounts.hasLogin()) {
    // hasLogin is what allows the account to be used below without a null check.
    auto account = accounts.currentAccount();
    cell->actionBtn->setTitle(localizedString("logout"), StateNormal);
    // An empty image removes the mark that a signed-out state may have left on the reused cell.
    cell->indicatorView()->setImage(Image());
    cell->setUserName(account->accountName());
    cell->setSubText("可随时管理您家的路由器");
    cell->setHeadPicURL(account->head_pic);
  } else {
    cell->actionBtn->setTitle(localizedString("login immediately"), StateNormal);
    cell->indicatorView()->setImage(Image::named("public_redpoint"));
    cell->setUserName(localizedString("un-login Orb account"));
    cell->setSubText("登录Orb帐号可远程管理路由器");
    cell->setHeadPicURL("unlogin");
  }
  // Subtitle and mark both affect the frames, so a new layout is asked for after they have been
  // set.
  cell->setNeedsLayout();
  return cell;
}

// Rows share one reuse identifier, so status, flag and arrow are first put back to neutral values
// and the row's own content is set afterwards. Anything a row adds must be undone here too.
std::shared_ptr<TableViewCell> VELKSettingsViewController::settingCell(TableView& tv, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<VELKStatusCell>(tv.dequeueReusableCell("cell-reused-info"));
  if (!cell) {
    cell = make<VELKStatusCell>("cell-reused-info");
    cell->setBackgroundColor(Color::clear());
    cell->contentView()->setBackgroundColor(Color::clear());
    cell->setSelectedBackgroundView(selectedBackground());
  }
  const auto& u = *tableViewUtility();
  const auto row = static_cast<std::size_t>(ip.row);
  const std::string title = u.getTitle(row, 1).value_or("");
  cell->iconImage()->setImage(Image::named(u.getIconStr(row, 1).value_or("")));
  cell->settingTitle()->setText(title);
  cell->statusLabel()->setText("");
  cell->flagImage()->setImage(Image());
  cell->arrowView()->setHidden(false);
  // A reused cell may carry the firmware row's own labels and spinner.
  for (auto& v : std::vector<std::shared_ptr<View>>(cell->contentView()->subviews())) {
    // The loop runs over a copy of the subviews, because removal changes the cell's own list.
    if (v->tag() == kFirmwareRowTag) v->removeFromSuperview();
  }
  auto statusLook = [&cell](const std::string& text) {
    cell->statusLabel()->setText(text);
    cell->statusLabel()->setTextAlignment(TextAlignment::Right);
    cell->statusLabel()->setTextColor(greyTextColor());
    cell->statusLabel()->setBackgroundColor(Color::clear());
  };
  auto router = VELKRouterManager::manager().currentRouter();
  // Row numbers are fixed here while titles and icons come from the layout. Moving the firmware,
  // Wi-Fi or reboot row in a layout means changing these numbers as well.
  if (ip.row == 0) {
    drawFirmwareRow(*cell, title);
  } else if (ip.row == 1) {
    if (router && router->routerBindInfo && !router->routerBindInfo->ssid.empty()) statusLook(router->routerBindInfo->ssid);
    // Overrides the layout's title for model 3, for which showWiFiSetting also opens a different
    // screen.
    if (router && router->funcListInfo && router->funcListInfo->routerInfo &&
        router->funcListInfo->routerInfo->getCurrentDeviceModel() == 3)
      cell->settingTitle()->setText("WiFi设置");
  } else if (ip.row == 4 && isRequestOver && isSupportReboot_) {
    // isSupportReboot_ is true only with the main layout, so row 4 of the old layout keeps an
    // empty status. isRequestOver guarantees that the text has been filled.
    statusLook(RouterRebootStr);
  }
  (void)statusLook;
  return cell;
}

// Draws two labels of its own in place of the cell's title, then the update state. It expects a
// cell that settingCell has just reset and relies on that for the case where no router is
// available.
void VELKSettingsViewController::drawFirmwareRow(VELKStatusCell& cell, const std::string& title) {
  cell.settingTitle()->setText("");
  cell.arrowView()->setHidden(false);
  const auto content = cell.contentView();
  const double width = content->bounds().width() * velk::uikit::wideFactor();
  versionTitleLB = makeLabel({53, 15, width, wide(17)}, title, 16, inkColor());
  // Two points below the title: at 34 on narrow screens, where the title starts at 15 and is 17
  // high.
  versionLB = makeLabel({53, versionTitleLB->frame().maxY() + 2, width, wide(12)}, "", 10, greyTextColor());
  // The tag is how settingCell finds these views on reuse; without it the labels would pile up or
  // show in other rows.
  versionTitleLB->setTag(kFirmwareRowTag);
  versionLB->setTag(kFirmwareRowTag);
  content->addSubview(versionTitleLB);
  content->addSubview(versionLB);

  const std::string version = velk::settings::currentRouterVersion();
  // Beyond ten characters the first ten are dropped, so "ABCDEFGHI-1.2.3" shows as "1.2.3"; a
  // version containing "velmora" is shown whole. Ten or fewer count as unknown, which also keeps
  // substr within the string.
  if (version.size() > 10) {
    versionLB->setText("当前版本:" + (version.find("velmora") != std::string::npos ? version : version.substr(10)));
  } else {
    versionLB->setText("当前版本:未知版本");
    // At most one read per appearance, and none while one is under way: an
    // answer that leaves the version unknown must not start another.
    if (VELKRouterManager::manager().currentRouter() && !versionReadThisAppearance_ && !versionReadInFlight_)
      loadVersionInfo();
  }

  auto latestLook = [&cell] {
    cell.statusLabel()->setText("已是最新版本");
    cell.statusLabel()->setTextAlignment(TextAlignment::Right);
    cell.statusLabel()->setTextColor(greyTextColor());
    cell.flagImage()->setImage(Image());
    cell.arrowView()->setHidden(true);
  };
  // The order matters: a known record wins over an earlier error, and the spinner is for the time
  // when neither has come. Without a reachable router there is nothing to wait for and the status
  // stays empty.
  if (romUpdateInfo) {
    if (indicatorView) {
      indicatorView->stopAnimating();
      indicatorView->removeFromSuperview();
      indicatorView.reset();
    }
    if (romInfoCanUpdate()) {
      cell.statusLabel()->setText("");
      cell.flagImage()->setImage(Image::named("tag_upgrade"));
    } else {
      latestLook();
    }
  } else if (getRomUpdateInfoError) {
    latestLook();
  } else if (VELKRouterCheck::checkRouterAvailable(*this, false)) {
    cell.arrowView()->setHidden(true);
    cell.statusLabel()->setText("");
    cell.flagImage()->setImage(Image());
    // The field belongs to the screen, so the old spinner may sit in another cell than this one;
    // it is taken out before the field gets a new one.
    if (indicatorView) indicatorView->removeFromSuperview();
    indicatorView = make<ActivityIndicator>(ActivityIndicatorStyle::White);
    const Size s = indicatorView->sizeThatFits({});
    // Its right edge lies 30 points from the content's edge, where the hidden arrow leaves room.
    indicatorView->setFrame({content->bounds().width() - 30 - s.width, 20, s.width, s.height});
    indicatorView->startAnimating();
    indicatorView->setTag(kFirmwareRowTag);
    content->addSubview(indicatorView);
  }
}

// Takes its titles from section 2 of the layout. Text, font and colour are set on each call, so a
// reused cell keeps nothing of its former row; the third row has a colour of its own.
std::shared_ptr<TableViewCell> VELKSettingsViewController::actionCell(TableView& tv, IndexPath ip) {
  auto cell = tv.dequeueReusableCell("Cell_FactoryReset");
  if (!cell) {
    cell = make<TableViewCell>(TableViewCellStyle::Default, "Cell_FactoryReset");
    cell->setSelectedBackgroundView(selectedBackground());
  }
  auto label = cell->textLabel();
  label->setText(tableViewUtility()->getTitle(static_cast<std::size_t>(ip.row), 2).value_or(""));
  label->setTextAlignment(TextAlignment::Center);
  label->setFont(Font::system(wide(16)));
  label->setTextColor(ip.row == 2 ? Color::rgb(255, 127, 102) : velk::uikit::accentColor());
  return cell;
}

std::vector<std::string> VELKSettingsViewController::dumpFacts() const {
  // Reports the choice that tableViewConfigFile made last; it does not evaluate the router's
  // version again.
  return {std::string("layout=") + (isSupportReboot_ ? "main" : "old")};
}
