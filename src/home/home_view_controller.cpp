/*
 * Runs the home screen: at start it looks for a device to manage, through the saved account or
 * else on the joined Wi-Fi, and then keeps the header, the speed chart and the feature grid in
 * step with it. Manager notifications report a changed device; the device monitor's status replies
 * drive the rest, each asking for speed, run time and SSID, whose replies write the labels and the
 * chart. routerCurrentState_ is shared by all header changes and decides whether the header is
 * rebuilt. The views must be built before the start flow, since its replies write to them.
 */
#include "home/home_view_controller.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "account/dru_adapter.h"
#include "api/cloud_account.h"
#include "api/device_commands.h"
#include "api/encrypt_adapter.h"
#include "api/host_monitor_commands.h"
#include "api/network_status.h"
#include "api/router_identity.h"
#include "api/storage_commands.h"
#include "api/wifi_commands.h"
#include "core/common_utility.h"
#include "core/data_persister.h"
#include "wizard/wizard_screens.h"
#include "core/json_value.h"
#include "session/security_data_persister.h"
#include "core/settings_keys.h"
#include "core/wifi_utility.h"
#include "platform/reachability.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "session/login_manager.h"
#include "session/rom_new_updater.h"
#include "session/router_binder.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"
#include "uikit/router_check.h"
#include "uikit/screen_inputs.h"
#include "home/home_menu.h"
#include "home/repeater_login_pop.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::wide;
using velk::uikit::wideFactor;

namespace {

// Colours of the header.
const Color kHeaderBlue = Color::rgb(46, 107, 190);
const Color kHeaderDeepBlue = Color::rgb(26, 86, 173);
const Color kFigureTint = Color::rgb(209, 234, 255, 0.4);
const Color kChartStroke = Color::rgb(111, 165, 232);
const Color kChartFill = Color::rgb(150, 229, 255, 0.08);

constexpr const char* kAppName = "OrbTarnwick";
constexpr const char* kExtenderName = "OrbWiFi扩展器";
constexpr const char* kSpeedFont = "Akzidenz-GroteskBQLightConde";

// A number text read the way the platform's floatValue reads it: leading
// blanks, a sign, digits and a fraction; 0 when there is no number.
float floatValue(const std::string& text) {
  // strtod leaves end at the start when it finds no number, which tells "abc" from a real "0";
  // both give 0. Text after the number is ignored, so "12.5KB" reads as 12.5, and infinities and
  // NaN also become 0 to keep them out of sums and the chart.
  const char* begin = text.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v)) return 0;
  return static_cast<float>(v);
}

std::shared_ptr<Label> figureLabel(const Rect& frame, double fontSize, TextAlignment alignment) {
  auto label = make<Label>(frame);
  label->setFont(Font::system(wide(fontSize)));
  label->setTextColor(kFigureTint);
  label->setBackgroundColor(Color::clear());
  label->setTextAlignment(alignment);
  return label;
}

void shadowed(Label& label) {
  label.layer().shadowColor = Color::black();
  label.layer().shadowOpacity = 1;
  label.layer().shadowOffset = {0, 2};
}

// Empty for a missing device as well as for one without bind information; updateSSIDIndicator then
// puts a general name in place of it in most cases.
std::string bindSsidOf(const std::shared_ptr<VELKCorvane>& device) {
  return device && device->routerBindInfo ? device->routerBindInfo->ssid : std::string();
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed since tolower is undefined for a negative char.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool oneOf(std::int64_t v, std::initializer_list<std::int64_t> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Whether an error carries one of the codes, as mapped or as the peer sent it
// (the cloud's -1101 reaches the screen mapped to the application's own code).
bool errorIs(const VELKErrorRef& error, std::initializer_list<std::int64_t> list) {
  if (!error) return false;
  if (oneOf(error->errorCode, list)) return true;
  return error->type == VELKError::kTypeRouter && error->sourceError && oneOf(error->sourceError->code, list);
}

// Empty when the phone's Wi-Fi information has no BSSID text; callers take that as "not known" and
// not as an address.
std::string joinedBssid() {
  const auto info = VELKWiFiUtility::fetchSSIDInfo();
  const auto& bssid = velk::jsonv::member(info, "BSSID");
  return bssid.is_string() ? bssid.get<std::string>() : std::string();
}

// The grid: image and title key of each cell (their entries in boxViewDidSelectCellAtIndex).
struct GridEntry {
  const char* image;
  const char* titleKey;
};
// The position is the contract: boxViewDidSelectCellAtIndex picks the screen by index, and
// boxViewCellAtIndex gives index 0 the device count and index 5 the red dot. Moving a row means
// changing both. The six rows fill one page of three columns by two.
const GridEntry kGrid[] = {
    {"icon_device", "Speed management"},     {"icon_safe", "safe protection"}, {"icon_home_smart", "smart house"},
    {"icon_home_net-examine", "network diagnose"}, {"icon_app", "plugin tools"}, {"icon_settings", "app setting"},
};

// Notifications the screen observes for its whole life.
const char* const kLifeNotifications[] = {
    kNotificationRouterListChanged,      kNotificationCurrentRouterChanged,  kNotificationRouterOnlineStateChanged,
    kNotificationCurrentRouterRemoteStateChanged, kNotificationOrbAccountChanged, kNotificationRouterWirelessInfoChanged,
    "router init complete",              "account login and bind status"};

}  // namespace

VELKHomeViewController::VELKHomeViewController() = default;

// The timer callbacks hold weak references and would do nothing after this point; invalidating
// them takes them off the run loop right away.
VELKHomeViewController::~VELKHomeViewController() {
  if (repeaterCheckTimer_) repeaterCheckTimer_->invalidate();
  if (tipHideTimer_) tipHideTimer_->invalidate();
  if (webloadTime_) webloadTime_->invalidate();
  if (delayedLoad_) delayedLoad_->invalidate();
  if (popoverView_) popoverView_->removeFromSuperview();
}

// Needs a shared_ptr that already owns the controller, so neither this nor weakSelf can be used in
// the constructor, and the destructor has to work on the members directly.
std::shared_ptr<VELKHomeViewController> VELKHomeViewController::self() {
  return std::static_pointer_cast<VELKHomeViewController>(shared_from_this());
}
std::weak_ptr<VELKHomeViewController> VELKHomeViewController::weakSelf() { return self(); }

// Both sizes are 0 until setUpRegularStatusTopUI has made baseInfoView_, so layout that uses them
// has to come after it.
double VELKHomeViewController::w() const { return baseInfoView_ ? baseInfoView_->bounds().width() : 0; }
double VELKHomeViewController::h() const { return baseInfoView_ ? baseInfoView_->bounds().height() : 0; }

// ============================================================================
// Life cycle and start flow
// ============================================================================

void VELKHomeViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // Comes before setUpUI because building the grid already reads deviceNum_, and before loadData
  // so that the observers are in place when the start flow causes its first notifications.
  initData();
  setUpUI();
  loadData();
}

void VELKHomeViewController::initData() {
  routerCurrentState_ = kStateUnknown;
  deviceNum_ = "0";
  isOrbRouter_ = true;
  resetChartPoints();
  using Handler = void (VELKHomeViewController::*)();
  // Holds the notifications whose handlers need nothing from the notification itself. The one
  // about the bind status is registered apart below, as its handler reads the content.
  const std::pair<const char*, Handler> handlers[] = {
      {kNotificationRouterListChanged, &VELKHomeViewController::routersListChanged},
      {kNotificationCurrentRouterChanged, &VELKHomeViewController::currentRouterChanged},
      {kNotificationRouterOnlineStateChanged, &VELKHomeViewController::handleCurrentRouterOnlineStateChange},
      {kNotificationCurrentRouterRemoteStateChanged, &VELKHomeViewController::currentRouterRemoteStateChanged},
      {kNotificationOrbAccountChanged, &VELKHomeViewController::currentAccountChanged},
      {kNotificationRouterWirelessInfoChanged, &VELKHomeViewController::routerWirelessInfoChanged},
      {"router init complete", &VELKHomeViewController::completeRouterInit},
  };
  for (const auto& row : handlers) {
    auto handler = row.second;  // (a structured binding cannot be captured by every compiler we build with)
    // The observers capture this directly, without a weak reference, so they must be gone before
    // the controller is.
    addObserverForName(row.first, nullptr, nullptr, [this, handler](const velk::Notification&) { (this->*handler)(); });
  }
  // Taken by position: the eighth entry has to stay the bind status notice when the list is
  // changed.
  addObserverForName(kLifeNotifications[7], nullptr, nullptr,
                     [this](const velk::Notification& n) { showBindStatusPop(n); });
  // With nothing under management, the header's reason follows the phone's
  // network (no network, or off the router's Wi-Fi).
  addObserverForName(velk::kReachabilityChangedNotification, nullptr, nullptr, [this](const velk::Notification&) {
    // Only these two states say that nothing is managed or the phone has no network. In other
    // states the header speaks of a router, which a change of the phone's network alone must not
    // overwrite.
    if (routerCurrentState_ == kStateNotOnWiFi || routerCurrentState_ == kStatePhoneOffline) showNoDeviceHeader();
  });
  // The router manager exists from here on (its creation recognises the joined Wi-Fi).
  VELKRouterManager::manager();
}

// Called at each appearance and undone at each disappearance, so prompts about found devices come
// only while this screen is in front.
void VELKHomeViewController::registerDetectionObservers() {
  registerPromptObservers();
  addObserverForName(kNotificationRouterFunctionListChanged, nullptr, nullptr,
                     [this](const velk::Notification&) { routersFuncListInfoChanged(); });
}

void VELKHomeViewController::removeDetectionObservers() {
  // Has to name whatever registerDetectionObservers and the prompt observers it calls put in
  // place. A name left out would be registered once more at the next appearance and then be
  // handled twice.
  for (const char* name : {kNotificationRouterFunctionListChanged, kNotificationDetectionLocalDevice,
                           kNotificationRequiringRepeterLogin, kNotificationScanedNewLocalDevice,
                           kNotificationScanedUnconnectedDevice, kNotificationScanedDeviceUpdateSsid,
                           "key notification of requiring repeter login auto",
                           kNotificationResetCurrentNewDeviceBssid})
    removeObserverForName(name, nullptr);
}

void VELKHomeViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // Back from a flow that a prompt started (adding an extender): detection resumes.
  if (pausedForFlow_ && VELKRouterManager::manager().currentDeviceType != 2) {
    // While an extender is the current device the flag stays set, and switchToRepeterManage(false)
    // clears it later. Flag and detector pause are cleared together in both places.
    pausedForFlow_ = false;
    VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
  }
  // The observers go in before the monitor and the searches are started, so that a device found at
  // once is not missed.
  registerDetectionObservers();
  auto& manager = VELKRouterManager::manager();
  manager.startMonitorLocalRouterChanged();
  VELKDeviceMonitor::monitor().startMonitor();
  manager.startRepeterFindProtocol();
  if (navigationBar()) navigationBar()->setBackgroundImage(Image::solid(kHeaderBlue));
}

// Undoes viewWillAppear step by step. A start added there needs its stop here, or it goes on
// behind other screens.
void VELKHomeViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  closePopover(false);
  removeDetectionObservers();
  auto& manager = VELKRouterManager::manager();
  manager.stopMonitorLocalRouterChanged();
  VELKDeviceMonitor::monitor().stopMonitor();
  manager.stopRepeterFindProtocol();
}

void VELKHomeViewController::viewDidAppear(bool animated) {
  VELKBaseViewController::viewDidAppear(animated);
  // Lets handleForgroundEvent act. Before the first appearance the start flow from viewDidLoad is
  // still the only one needed.
  viewIsLoadFinished_ = true;
}

void VELKHomeViewController::loadData() { goRouterStartFlow(); }

void VELKHomeViewController::goRouterStartFlow() {
  // Either the account brings the routers or the joined Wi-Fi is examined, not both. Once there
  // are saved credentials the answer is true even if the sign-in could not be sent, so the Wi-Fi
  // is then not examined here.
  if (!doRemoteAutoLogin()) checkIsOrbRouter();
}

bool VELKHomeViewController::doRemoteAutoLogin() {
  auto& persister = VELKDataPersister::sharedInstance();
  const std::string q = persister.getQ(), t = persister.getT();
  // Both values are needed for a sign-in; one alone counts as no saved account.
  if (q.empty() || t.empty()) {
    // Runs beside the Wi-Fi check that the caller starts next: it waits for the result that check
    // writes into findRepeterWithOrbRouter.
    checkIfNeedSetARepeter();
    return false;
  }
  // The flow can run again, on a return to the foreground, before the first sign-in is answered.
  // Without the flag the two observers would be registered twice and one answer handled twice.
  if (!autoLoginObserved_) {
    autoLoginObserved_ = true;
    addObserverForName(kNotificationDruAutoLoginOk, nullptr, nullptr,
                       [this](const velk::Notification& n) { autoLoginOK(n); });
    addObserverForName(kNotificationDruAutoLoginNg, nullptr, nullptr,
                       [this](const velk::Notification& n) { autoLoginNG(n); });
  }
  auto& accounts = VELKAccountManager::shareInstance();
  // A returned text means that the sign-in could not start. It is posted as a failed sign-in,
  // which works only because the observers were registered above; "refused" is false so that
  // autoLoginNG keeps the account.
  if (auto refusal = accounts.autoLogin(q, t)) {
    // Nothing was sent (no account service configured): the service refused
    // nothing, so the saved account stays.
    velk::NotificationCenter::defaultCenter().post(kNotificationDruAutoLoginNg, nullptr,
                                                   {{"msg", *refusal}, {"refused", false}});
  }
  // The saved account is made current without waiting for the sign-in, so the list requests below
  // already have one. autoLoginOK replaces it with the service's data when that arrives.
  auto saved = persister.getAccountInfo();
  accounts.setCurrentAccount(VELKAccount::initWithDictionary(saved ? *saved : nlohmann::json::object()));
  auto& manager = VELKRouterManager::manager();
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  // An account without a router to reach (none listed, or no network) leaves
  // nothing under management: the header says so.
  manager.requestRoutersList([weak] {
    if (auto s = weak.lock()) s->showNoDeviceHeader();
  });
  manager.requestRepeaterList();
  return true;
}

// Offers the first extender found earlier on this phone as the current device, but only after
// recognition has ended and only if no router is managed. The value -1 means still undecided;
// checkIsOrbRouter writes 1 for a recognised router and 2 for none, and either ends the waiting.
void VELKHomeViewController::checkIfNeedSetARepeter() {
  auto& manager = VELKRouterManager::manager();
  if (manager.findRepeterWithOrbRouter == -1) {
    // The router manager's own recognition has not finished: look again in 2 s.
    std::weak_ptr<VELKHomeViewController> weak = weakSelf();
    // The start flow may call this while a wait is running; the old timer is dropped so that a
    // single chain of checks remains.
    if (repeaterCheckTimer_) repeaterCheckTimer_->invalidate();
    repeaterCheckTimer_ = velk::RunLoop::main().postAfter(2, [weak] {
      if (auto s = weak.lock()) s->checkIfNeedSetARepeter();
    });
    return;
  }
  // Nothing under management yet: the first extender found earlier on this
  // phone becomes the current extender.
  if (manager.currentDeviceType != 4 && manager.currentDeviceType != 1) return;
  // Tested after the wait on purpose: the recognition may have led to a router in the meantime,
  // and that one goes first.
  if (manager.currentRouter()) return;
  const auto found = VELKLocalRepeterDataManager::shareManager().foundRepeters();
  if (found.empty()) return;
  const VELKLocalRepeterInfo& first = found.front();
  // A current extender record is filled again and not replaced; a new one is made only when there
  // is none.
  auto repeater = manager.currentRepeter();
  if (!repeater) repeater = std::make_shared<VELKCorvane>();
  repeater->routerBindInfo->mac = first.mac;
  // The found record has one hardware address, used for both fields. The extender panel later
  // compares this BSSID with the joined one to tell whether the phone is on the extender's own
  // Wi-Fi.
  repeater->routerBindInfo->bssid = first.mac;
  repeater->routerBindInfo->ssid = first.ssid;
  repeater->wanIP = first.ip;
  repeater->isLocalMode = true;
  // Comes last, when the record is complete, because the name, the address and the mode are read
  // from it once it is current.
  manager.setCurrentRepeter(repeater);
}

// Each sign-in gets one answer. Clearing the flag together with the observers lets the next
// doRemoteAutoLogin register them again.
void VELKHomeViewController::removeAutoLoginNotification() {
  autoLoginObserved_ = false;
  removeObserverForName(kNotificationDruAutoLoginOk, nullptr);
  removeObserverForName(kNotificationDruAutoLoginNg, nullptr);
}

void VELKHomeViewController::autoLoginOK(const velk::Notification& n) {
  removeAutoLoginNotification();
  const nlohmann::json& data = velk::jsonv::member(n.userInfo, "data");
  // Answers without an account record leave the saved account, set by doRemoteAutoLogin, in place.
  if (data.is_object()) VELKAccountManager::shareInstance().setCurrentAccount(VELKAccount::initWithDictionary(data));
  requestAddCloudUser();
}

void VELKHomeViewController::autoLoginNG(const velk::Notification& n) {
  removeAutoLoginNotification();
  // Only a refusal by the account service ends the sign-in. When the service
  // could not be reached the saved account stays: the next start (or the
  // next return to the foreground) tries again.
  if (!n.userInfo.value("refused", false)) {
    ShowToast::showToast(*this, 1, "网络异常，暂时无法登录帐号");
    return;
  }
  // Reached only after a refusal: the account is logged out first, so the login screen opens with
  // no account current.
  VELKAccountManager::shareInstance().logoutOrb();
  if (auto nav = navigationController()) nav->pushViewController(makeScreen("VELKRemoteAccountLoginViewController"), true);
}

void VELKHomeViewController::requestAddCloudUser() { VELKRouterRemoteBinder::requestAddCloudUser(); }

// Asks the device on the joined Wi-Fi what it is, and records the outcome in three places:
// isOrbRouter_ for the return to the foreground, the manager's model information, and
// findRepeterWithOrbRouter, for which checkIfNeedSetARepeter waits. A failure and an answer
// without a record end alike, with nothing managed.
void VELKHomeViewController::checkIsOrbRouter() {
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        if (!s) return;
        auto& manager = VELKRouterManager::manager();
        const auto* info = velkResultAs<std::shared_ptr<VELKWebOrbRecognizerInfo>>(result);
        if (!info || !*info) {
          // An answer without a device record: nothing recognised.
          s->isOrbRouter_ = false;
          s->startFlowWithoutRouter();
          manager.setLocal_model_Info(nullptr);
          // Ends the waiting in checkIfNeedSetARepeter, which may then offer an extender found
          // earlier.
          manager.findRepeterWithOrbRouter = 2;
          s->showNoDeviceHeader();
          return;
        }
        // The model is stored before the result is set to 1, so whoever sees the result finds the
        // model there too.
        manager.setLocal_model_Info(*info);
        manager.findRepeterWithOrbRouter = 1;
        s->isOrbRouter_ = true;
        // On a guest network the router is recognised but cannot be managed: the user is told why,
        // and the flow goes on without a router.
        if ((*info)->isMainSSID()) {
          s->checkRouterHasInitWithModelInfo(manager.local_model_Info());
        } else {
          ShowToast::showToastInterval(
              *s, 1, velk::localizedString("当前连接的WiFi是Orb访客或Tesk上网WiFi，不能用于管理OrbCorvane器"), 10);
          s->startFlowWithoutRouter();
        }
      },
      [weak](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        auto& manager = VELKRouterManager::manager();
        s->isOrbRouter_ = false;
        s->startFlowWithoutRouter();
        manager.setLocal_model_Info(nullptr);
        manager.findRepeterWithOrbRouter = 2;
        s->showNoDeviceHeader();
      });
}

// Decides what a recognised device needs: the extender's own flow, the setup wizard, a silent
// login with the saved password, or the login screen. A reply that is not an object ends the flow
// without a change.
void VELKHomeViewController::checkRouterHasInitWithModelInfo(const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo) {
  if (!modelInfo) return;
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  VELKDeviceAdapter::adapter().checkRouterInitSuccess(
      [weak, modelInfo](const VELKResult& result) {
        auto s = weak.lock();
        if (!s) return;
        const auto* reply = velkResultAs<nlohmann::json>(result);
        if (!reply || !reply->is_object()) return;
        // "no_param" says the device is not set up; without it, it is.
        const bool noParam = velk::jsonv::integer(velk::jsonv::member(*reply, "no_param")) != 0;
        // This model is asked about before the setup state, because an extender gets its own
        // prompt in both cases; the second argument tells the prompt whether it is set up.
        if (modelInfo->getDeviceModel() == 21) {
          s->startFlowWithoutRouter();
          // The start flow offers the extender itself: the detector takes the
          // joined Wi-Fi as examined, so that a prompt closed is not offered
          // again at once, only when the phone comes back to this Wi-Fi.
          if (const std::string joined = joinedBssid(); !joined.empty())
            VELKLocalRouterTypeDetector::shareInstance().setLastLocalBSID(joined);
          s->processRepeterWithModelInfo(modelInfo, !noParam);
          return;
        }
        if (noParam) {
          s->startFlowWithoutRouter();
          // Nothing is managed until the router is set up: the header says so
          // under the wizard, and still when the wizard is closed unfinished.
          s->showNoDeviceHeader();
          s->showInitView();
          return;
        }
        auto saved = VELKSecurityDataPersister::sharedInstance().getRouter();
        // The device's own BSSID is preferred, and the joined one stands in when the reported text
        // is empty or a single character.
        const std::string target = modelInfo->bind_bssid.size() > 1 ? modelInfo->bind_bssid : joinedBssid();
        const std::string savedBssid = saved && saved->routerBindInfo ? saved->routerBindInfo->bssid : "";
        const std::string password =
            saved && saved->routerBindInfo && saved->routerBindInfo->psw ? *saved->routerBindInfo->psw : "";
        // The saved password is tried only on the router it was saved for. Address letters may
        // differ in case, so "AA:0b" equals "aa:0B"; an unknown address or an empty password leads
        // to the login screen.
        if (!target.empty() && equalIgnoringCase(savedBssid, target) && !password.empty()) {
          s->doAutoLogin(password);
        } else {
          s->goToBindRouterViewController();
        }
      },
      [weak](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        CommonHandleError::doCommonHandleForError(*s, error);
        s->startFlowWithoutRouter();
      });
}

// A wrong or outdated password is not reported as an error: the login screen opens and asks for a
// new one.
void VELKHomeViewController::doAutoLogin(const std::string& password) {
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  // A success needs nothing more: the router becomes current and its notice leads on.
  VELKLoginManager::doLogin(password, [](const nlohmann::json&) {},
                            [weak](const VELKErrorRef&) {
                              if (auto s = weak.lock()) s->goToBindRouterViewController();
                            });
}

void VELKHomeViewController::showInitView() {
  // Not over a login or a detection prompt (nor its flow), nor over another pop-up.
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  if (VELKLoginManager::shareInstance().isInLogining || detector.isLoading() || !shouldShowPopupViewController(0))
    return;
  prepareForPopupViewController(0);
  // The setup wizard's welcome page in a stack of its own that cannot be swiped back; detection
  // pauses until the wizard closes.
  auto nav = std::make_shared<VELKNavigationController>(makeScreen("VELKRouterInitWelcomeViewController"));
  // The wizard's pages must be left by their own buttons, since a swipe back could break off a
  // step half done.
  nav->setDisabelInteractivePopGestureRecognizer(true);
  auto pop = VELKPopViewController::initWithContentViewController(nav);
  pop->delegate = self();
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  // Has to be lifted again when the wizard ends; completeRouterInit does so after a finished
  // setup. Until then the detector would put its own prompts over the wizard.
  detector.setIsLoading(true);
  // The wizard is about the joined Wi-Fi: the detector takes it as examined,
  // so that a wizard closed unfinished is offered again when the phone comes
  // back to this Wi-Fi, not at once; a finished one clears it ("router init
  // complete") and the router is offered for its login.
  auto model = VELKRouterManager::manager().local_model_Info();
  const std::string bssid = model && model->bind_bssid.size() > 1 ? model->bind_bssid : joinedBssid();
  if (!bssid.empty()) detector.setLastLocalBSID(bssid);
  // Presented only after the detector has been paused and told of this Wi-Fi, so that no prompt
  // can come in between.
  PopupPresenter::presentPopupViewController(*this, pop, 1, true);
}

// The common way on when no router can be managed. The current router is dropped first, so that
// the detector starts with none under management.
void VELKHomeViewController::startFlowWithoutRouter() {
  VELKRouterManager::manager().setCurrentRouter(nullptr);
  VELKLocalRouterTypeDetector::shareInstance().setReadyToCheck(true);
}

void VELKHomeViewController::showNoDeviceHeader() {
  auto& manager = VELKRouterManager::manager();
  // Makes the call harmless from anywhere: a managed device keeps its header. Repeated calls cost
  // little as well, because changeHeader ignores a state that is already shown.
  if (manager.currentRouter() || manager.currentRepeter()) return;
  // Nothing is managed (an account whose list names no router reachable
  // here, or nothing recognised): the detector may offer what is on the
  // joined Wi-Fi.
  VELKLocalRouterTypeDetector::shareInstance().setReadyToCheck(true);
  updateSSID("");
  // Tells the two reasons apart: with a network the user is asked to join the router's Wi-Fi,
  // without one the phone itself is named as the cause.
  if (VELKRouterCheck::phoneNetworkAvailable()) {
    mobileNotConnectOrbRouter();
  } else {
    mobileNotConnectInternet();
  }
}

// Called by connectStatusFailed when the cloud answers -1100. The id is sent empty if no router is
// current. Success opens the router list so that another one can be chosen; a failure changes
// nothing on the screen.
void VELKHomeViewController::unbindCurrentDevice() {
  auto router = VELKRouterManager::manager().currentRouter();
  auto command = velk::api::newCommand<VELKWebOrbUnbindRouterCmd>();
  command->rid = router && router->routerBindInfo ? router->routerBindInfo->routerId : "";
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak](const VELKResult&) {
        // The router list pop-over comes with the navigation bar's menus.
        if (auto s = weak.lock()) s->leftNavItemPressed();
      },
      [](const VELKErrorRef&) {});
}

// The one button of the error band has two meanings, chosen by the state and not by the title: a
// router that is off line opens the help page, and the other states show how to connect.
void VELKHomeViewController::howToDealError() {
  if (routerCurrentState_ != kStateOffline) {
    showConnectTip();
    return;
  }
  // A second tap must not put another help page over the first.
  if (PopupPresenter::hasPopup(*this)) return;
  auto content = makeScreen("VELKRouterInitHowToDoViewController");
  // In a pop-up of its own the page has no back button: its close image ends it.
  if (auto help = std::dynamic_pointer_cast<VELKRouterInitHowToDoViewController>(content)) help->notShowBack = true;
  auto pop = VELKPopViewController::initWithContentViewController(content);
  pop->delegate = self();
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, pop, 1, true);
}

// Runs the start flow again if the situation may have changed while the application was away: the
// last check found no router, nothing is managed, or the phone has joined another Wi-Fi. With the
// same Wi-Fi and a managed device it does nothing.
void VELKHomeViewController::handleForgroundEvent() {
  if (!viewIsLoadFinished_) return;
  auto& manager = VELKRouterManager::manager();
  bool rerun = !isOrbRouter_ || (!manager.currentRouter() && !manager.currentRepeter());
  if (!rerun) {
    const std::string now = joinedBssid();
    // Compared with what handleBackgroundEvent stored on leaving; an unknown address counts as an
    // empty text.
    rerun = !VELKCommonUtility::compareMac(now, preBSSID_.value_or(""));
  }
  if (!rerun) return;
  loadData();
  manager.startRepeterFindProtocol();
}

void VELKHomeViewController::handleBackgroundEvent() {
  const std::string bssid = joinedBssid();
  // No value stands for "no Wi-Fi known", so an empty address is not kept as if it were one.
  preBSSID_ = bssid.empty() ? std::nullopt : std::optional<std::string>(bssid);
}

// ============================================================================
// Status refresh and router events
// ============================================================================

void VELKHomeViewController::resetChartPoints() {
  chartSpeedData_.clear();
  chartSpeedData_.reserve(128);
  xTime_ = 0;
  // Fills the chart with a flat line of 101 points from x = 0 to 300, the whole width of the axis.
  // xTime_ ends at 303, where the first real speed is added.
  for (int i = 0; i <= 100; ++i) {
    chartSpeedData_.emplace_back(xTime_, 0);
    xTime_ += 3;
  }
}

// Registers two observations with the device monitor. The device count comes from the second;
// speed, run time and SSID have no observation of their own and are asked for by each connect
// status reply.
void VELKHomeViewController::loadHomeData() {
  loadRouterConnectWiFiStatus();
  loadDevicesCount();
}

void VELKHomeViewController::loadRouterConnectWiFiStatus() {
  auto& monitor = VELKDeviceMonitor::monitor();
  // One observation per kind: a new load replaces the screen's own earlier one,
  // so that no reply is handled twice.
  monitor.removeConnectStatusObserver(connectStatusObserver_);
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  // The returned handle is kept so that the next load can remove exactly this observation. The
  // weak reference lets a reply that arrives after the screen has gone fall away.
  connectStatusObserver_ = monitor.observeConnectStatusSuccess(
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIConnectStatusInfo>>(result);
        if (s && info && *info) s->connectStatusReply(**info);
      },
      [weak](const VELKErrorRef& error) {
        if (auto s = weak.lock()) s->connectStatusFailed(error);
      });
}

void VELKHomeViewController::loadDevicesCount() {
  auto& monitor = VELKDeviceMonitor::monitor();
  monitor.removeDeviceListObserver(deviceListObserver_);
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  deviceListObserver_ = monitor.observeDeviceListSuccess(
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        const auto* list = velkResultAs<VELKWebOrbDeviceList>(result);
        if (!s || !list) return;
        // The grid shows the count: a poll that finds the same count leaves it as it is.
        std::string count = std::to_string(list->size());
        if (count == s->deviceNum_) return;
        s->deviceNum_ = std::move(count);
        if (s->pageBoxView_) s->pageBoxView_->reloadData();
      },
      [weak](const VELKErrorRef& error) {
        auto s = weak.lock();
        auto router = VELKRouterManager::manager().currentRouter();
        // Errors of the list matter only with the router on the local network; through the cloud,
        // connectStatusFailed judges the router's state.
        if (!s || !error || !router || !router->isLocalMode) return;
        if (!errorIs(error, {110001, 110002, 300006, 110003})) return;
        // All polling stops before the error is handled, so the same error from the other
        // observation does not bring up a second message.
        VELKDeviceMonitor::monitor().clearObservers();
        CommonHandleError::doCommonHandleForError(*s, error);
      });
}

// Turns one status answer into the header's state. The reported status and routerCurrentState_ are
// compared as the same kind of number, and other statuses are stored as the state directly. The
// header is redrawn only through the routerConnectWiFi and routerNotConnectWiFi calls, which
// ignore a state already shown.
void VELKHomeViewController::connectStatusReply(const VELKCGIConnectStatusInfo& info) {
  loadRouterSpeed();
  loadRouterRunDays();
  loadRouterSSIDFromInfo();
  auto& manager = VELKRouterManager::manager();
  auto router = manager.currentRouter();
  if (router) router->wanIP = info.ip;
  // An answer came through: the phone is on line again.
  if (routerCurrentState_ == kStatePhoneOffline) routerConnectWiFi();
  // Read after the call above, which may just have changed the state to normal.
  const auto S = info.status;
  const auto T = routerCurrentState_;
  // An unchanged status still needs a look when it is 1, because status_wisp can change on its own
  // and decides between the normal header and the cable message.
  if (S == T) {
    if (S == 1 && info.status_wisp != 0) {
      clearSpeedDataOnly();
      routerNotConnectWiFi();
    } else if (S == 1) {
      routerConnectWiFi();
    }
    return;
  }
  if (S == 1) {
    if (info.status_wisp != 0) {
      clearSpeedDataOnly();
      routerNotConnectWiFi();
    } else if (oneOf(T, {1, 2, 3, 4, 12, 13})) {
      // Only the listed states lead back to the normal header. With status 1, status_wisp 0 and a
      // state of 12, for example, the band is removed; from a state outside the list the header
      // stays as it is.
      routerConnectWiFi();
    }
  } else if (S == 0) {
    if (oneOf(T, {1, 2, 3, 4, 12})) routerConnectWiFi();
    // Set here as well, since routerConnectWiFi was called for the listed states only.
    routerCurrentState_ = kStateNormal;
  } else {
    routerCurrentState_ = static_cast<std::int32_t>(S);
  }
  router = manager.currentRouter();
  // The value 2 was set by connectStatusFailed, so an answer now means that the router is back.
  // The manager is told once: the 1 stored next keeps later answers from announcing it again.
  if (router && router->onlineState == 2) manager.currentRouterOnlineStateChanged();
  if (router) router->onlineState = 1;
}

// Sorts a failed poll in a fixed order: cloud errors that say nothing about the router are
// dropped, then a phone without network is named as the cause, then local errors go to the common
// handling, and what remains means that the router is off line. The phone's network comes before
// the router so that a router is not called off line for the phone's fault.
void VELKHomeViewController::connectStatusFailed(const VELKErrorRef& error) {
  auto router = VELKRouterManager::manager().currentRouter();
  if (!error || !router) return;
  // Through the cloud, only these failures speak of the router's state.
  if (!router->isLocalMode && !errorIs(error, {-1101, -2010, -1100, 200001, 200002, 200004})) return;
  // The phone has no network, on the router's Wi-Fi or elsewhere: the router
  // may well be on line. Its state is left as it is and the polling goes on;
  // the next answer restores the header.
  if (errorIs(error, {200001}) || !VELKRouterCheck::phoneNetworkAvailable()) {
    clearData();
    mobileNotConnectInternet();
    return;
  }
  if (router->isLocalMode) {
    if (!errorIs(error, {110001, 110002, 300006, 110003})) return;
    // Stopping the observations first keeps the next polls from raising the same local error
    // again.
    VELKDeviceMonitor::monitor().clearObservers();
    CommonHandleError::doCommonHandleForError(*this, error);
    return;
  }
  // Only the device list is given up. The connect status observation stays, because its next
  // answer is how the screen learns that the router is back.
  VELKDeviceMonitor::monitor().removeDeviceListObserver(deviceListObserver_);
  clearData();
  remoteRouterNotOnline();
  // connectStatusReply looks for this value to notice the return.
  router->onlineState = 2;
  if (errorIs(error, {-1100})) unbindCurrentDevice();
}

namespace {

// Asks the device adapter for one router figure; `reply` runs with its record
// while the screen lives. Failures are dropped: the next poll asks again.
template <typename Record, typename Reply>
void askFigure(VELKServiceHandlerRef (VELKDeviceAdapter::*ask)(VELKSuccessBlock, VELKFailureBlock),
               std::weak_ptr<VELKHomeViewController> weak, Reply reply) {
  (VELKDeviceAdapter::adapter().*ask)(
      [weak, reply](const VELKResult& result) {
        auto s = weak.lock();
        const auto* record = velkResultAs<std::shared_ptr<Record>>(result);
        if (s && record && *record) reply(*s, *record);
      },
      [](const VELKErrorRef&) {});
}

}  // namespace

void VELKHomeViewController::loadRouterSpeed() {
  askFigure<VELKCGIHostMonitorConnectSpeedInfo>(
      &VELKDeviceAdapter::getRouterSpeedSuccess, weakSelf(),
      [](VELKHomeViewController& s, const auto& info) { s.speedReply(*info); });
}

void VELKHomeViewController::speedReply(const VELKCGIHostMonitorConnectSpeedInfo& info) {
  const double v = floatValue(info.all_in_byte_speed);
  // The formatted text is split from its end: the last four characters are the unit, and one more
  // is dropped as the gap. "12.5 KB/s" gives "12.5" and "KB/s"; a text too short for the split
  // leaves the figure empty.
  const std::string text = VELKCommonUtility::getSpeedStrForHomeSpeed(static_cast<float>(v));
  const std::string figure = text.size() >= 5 ? text.substr(0, text.size() - 5) : std::string();
  const std::string unit = text.size() >= 4 ? text.substr(text.size() - 4) : text;
  updateSpeedLB(figure, unit);
  updateRouterFlowLBWithInByte(info.all_in_byte, info.all_out_byte);
  // There is no chart while an error band is shown; the labels above are still updated.
  if (!speedChartView_) return;
  // Clamped before the conversion, because casting a double outside the range of long long is
  // undefined. The division by 1024 is whole, so 2047 gives 1.
  const double whole = std::trunc(std::clamp(v, 0.0, 9.0e18));
  const double y = static_cast<double>(static_cast<long long>(whole) / 1024);
  // The axis only grows, so an earlier peak keeps its height on the chart. A chart made by
  // removeErrorStatusTopUI starts at 100 again.
  if (y > speedChartView_->yAxisMaxValue) speedChartView_->yAxisMaxValue = y;
  chartSpeedData_.emplace_back(xTime_, y);
  speedChartView_->reloadData();
  auto chart = speedChartView_;
  View::animate(2, [chart] {
    Rect f = chart->frame();
    // One step is 3 of the axis's 300 units, so the chart moves left by a hundredth of its width,
    // 3.2 points at a width of 320. This brings the point just added beyond the right edge into
    // view, and xTime_ then moves on by the same 3.
    f.origin.x -= f.width() * 3 / 300;
    chart->setFrame(f);
  });
  xTime_ += 3;
}

void VELKHomeViewController::loadRouterRunDays() {
  askFigure<VELKCGISystemStatus>(&VELKDeviceAdapter::getRouterRunDaysSuccess, weakSelf(),
                                 [](VELKHomeViewController& s, const auto& status) { s.runDaysReply(*status); });
}

// Besides the run time, this reply fills in the router's model and version, settles the weekly
// report button and gives the occasion for the firmware check.
void VELKHomeViewController::runDaysReply(const VELKCGISystemStatus& status) {
  updateRouterStatusLB(VELKCommonUtility::getDayStringByDictionary(status.upTime));
  auto router = VELKRouterManager::manager().currentRouter();
  if (router) {
    router->model = status.model;
    router->version = status.version;
  }
  // Stays -1 when neither source knows the model. That is in no exclusion list, so the button is
  // shown. The function list is asked first; the model found on the local network helps only in
  // local mode.
  std::int64_t model = -1;
  if (router && router->funcListInfo && router->funcListInfo->routerInfo) {
    model = router->funcListInfo->routerInfo->getCurrentDeviceModel();
  } else if (VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false)) {
    if (auto local = VELKRouterManager::manager().local_model_Info()) model = local->getDeviceModel();
  }
  if (weeklyReportBtn_) weeklyReportBtn_->setHidden(oneOf(model, {4, 5, 6, 9}));
  // Called at every reply, but the updater's own flag lets just the first one start a check.
  checkRomUpdate();
}

void VELKHomeViewController::loadRouterSSIDFromInfo() {
  askFigure<VELKCGIWirelessBaseInfo>(
      &VELKDeviceAdapter::getRouterSSIDSuccess, weakSelf(), [](VELKHomeViewController& s, const auto& info) {
        // The record goes into the router before the header is refreshed, since updateSSID takes
        // its text from the managers and not from its argument.
        if (auto router = VELKRouterManager::manager().currentRouter()) router->setWirelessBaseInfo(info);
        if (s.indicatorButton_ && info->AP_SSID != s.indicatorButton_->routerSSIDLabel()->text())
          s.updateSSID(info->AP_SSID);
      });
}

void VELKHomeViewController::clearSpeedDataOnly() {
  resetChartPoints();
  if (speedChartView_) speedChartView_->reloadData();
}

// Puts the display back to its starting figures, so that the numbers of one device are not shown
// under another. With deviceNum_ at "0" a count above zero in the next list differs from it and
// redraws the grid.
void VELKHomeViewController::clearData() {
  clearSpeedDataOnly();
  updateRouterFlowLBWithInByte("0", "0");
  updateRouterStatusLB("0天");
  updateSpeedLB("0", "KB/s");
  deviceNum_ = "0";
  if (pageBoxView_) pageBoxView_->reloadData();
}

// Follows the function list alone: without one the button is shown, even for a model that
// runDaysReply would recognise through the local network.
void VELKHomeViewController::judgeWeeklyBtnShow() {
  auto router = VELKRouterManager::manager().currentRouter();
  bool hide = router && router->funcListInfo && router->funcListInfo->routerInfo &&
              oneOf(router->funcListInfo->routerInfo->getCurrentDeviceModel(), {4, 5, 6, 9});
  if (weeklyReportBtn_) weeklyReportBtn_->setHidden(hide);
}

void VELKHomeViewController::banAllRequestToRouter() { VELKDeviceMonitor::monitor().clearObservers(); }
// The counterpart of banAllRequestToRouter: the observations were dropped there and have to be
// registered anew.
void VELKHomeViewController::allowAllRequestToRouter() { loadHomeData(); }

void VELKHomeViewController::currentRouterChanged() {
  // The old device's observations go first, so that a late reply of its polling cannot write into
  // the figures cleared next.
  VELKDeviceMonitor::monitor().clearObservers();
  clearData();
  auto& manager = VELKRouterManager::manager();
  auto router = manager.currentRouter();
  auto repeater = manager.currentRepeter();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  // Type 2 means that the extender is the device in use. Its panel takes over and the router part
  // below is left out.
  if (manager.currentDeviceType == 2) {
    if (!repeater && router) return;
    updateSSID(bindSsidOf(repeater));
    if (repeater) routerSwitched();
    detector.setReadyToCheck(true);
    switchToRepeterManage(true);
    return;
  }
  // An extender is known but no router: it is handed to the manager as the current one, and this
  // run ends without touching the header.
  if (!router && repeater) {
    manager.setCurrentRepeter(repeater);
    return;
  }
  switchToRepeterManage(false);
  if (router) {
    // routerSwitched puts up the switching message and leaves a state other than normal, so the
    // routerConnectWiFi call after it is not stopped by its guard and builds the normal header
    // with a new chart.
    routerSwitched();
    // switchToRepeterManage has already loaded once. Loading again is harmless, as each load
    // removes the screen's earlier observation first.
    loadHomeData();
    routerConnectWiFi();
  } else {
    updateSSID("");
    mobileNotConnectOrbRouter();
  }
  detector.setReadyToCheck(true);
}

// Handled like a change of router: old observations and figures go first. With an online state of
// 3 the user is asked to join the router's Wi-Fi and no polling starts; otherwise the header, the
// polling and the function list are all renewed.
void VELKHomeViewController::handleCurrentRouterOnlineStateChange() {
  VELKDeviceMonitor::monitor().clearObservers();
  clearData();
  auto& manager = VELKRouterManager::manager();
  auto router = manager.currentRouter();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  if (router && router->onlineState == 3) {
    mobileNotConnectOrbRouter();
    detector.setReadyToCheck(true);
    return;
  }
  routerConnectWiFi();
  loadHomeData();
  detector.setReadyToCheck(true);
  manager.requestFuncListInfo();
}

void VELKHomeViewController::routersListChanged() {
  // An open router list shows the new lists: the account's routers, then the
  // extenders found on this phone.
  std::vector<VELKRouterListEntry> entries;
  // Each entry has one of its two parts filled: a router with no extender, or no router and an
  // extender. Without an account list only extenders are entered.
  for (const auto& r :
       VELKAccountManager::shareInstance().getCurrentAccountRoutersList().value_or(VELKAccountManager::Routers{}))
    entries.push_back({r, std::nullopt});
  for (const auto& e : VELKLocalRepeterDataManager::shareManager().foundRepeters()) entries.push_back({nullptr, e});
  // Gives null if no pop-over is open or if it shows something else; the list is then not needed.
  // It is also left as it was when fewer than two entries remain.
  auto list = std::dynamic_pointer_cast<VELKRemoteRoutersListViewController>(popoverContent_);
  if (list && entries.size() > 1) list->setRouters(std::move(entries));
  updateSSID(bindSsidOf(VELKRouterManager::manager().currentRouter()));
}

void VELKHomeViewController::currentRouterRemoteStateChanged() {
  updateSSID(bindSsidOf(VELKRouterManager::manager().currentRouter()));
}

void VELKHomeViewController::routerWirelessInfoChanged() {
  updateSSID(bindSsidOf(VELKRouterManager::manager().currentRouter()));
}

void VELKHomeViewController::currentAccountChanged() {
  // The red dot on the settings cell depends on whether someone is logged in, so the cells are
  // built again.
  if (pageBoxView_) pageBoxView_->reloadData();
}

void VELKHomeViewController::completeRouterInit() {
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  detector.setIsLoading(false);
  // Forgetting the examined Wi-Fi makes the detector look at it again, which is how a router just
  // set up is offered for its login.
  detector.setLastLocalBSID(std::nullopt);
}

void VELKHomeViewController::routersFuncListInfoChanged() { judgeWeeklyBtnShow(); }

// ============================================================================
// Layout and status header
// ============================================================================

void VELKHomeViewController::setUpUI() {
  auto bar = navigationBar();
  bar->setBackgroundColor(Color::clear());

  auto right = make<View>(Rect{0, 0, 110, 44});
  moreBtn_ = make<Button>(Rect{75, 0, 35, 44});
  moreBtn_->setBackgroundColor(Color::clear());
  moreBtn_->setImage(Image::named("topbar_ic_menu"));
  moreBtn_->setImage(Image::named("topbar_ic_menu_pre"), StateHighlighted);
  moreBtn_->setAccessibilityIdentifier("home.menu");
  // The buttons keep their closures and the controller keeps the buttons, hence the weak reference
  // in each of them.
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  moreBtn_->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->rightNavItemPressed();
  }, TouchUpInside);
  weeklyReportBtn_ = make<Button>(Rect{55, 0, 35, 44});
  weeklyReportBtn_->setBackgroundColor(Color::clear());
  weeklyReportBtn_->setImage(Image::named("ico_top_share"));
  weeklyReportBtn_->setAccessibilityIdentifier("home.weekly");
  weeklyReportBtn_->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->showWeeklyReport();
  }, TouchUpInside);
  // Hidden until the router's model is known; runDaysReply and judgeWeeklyBtnShow decide later.
  weeklyReportBtn_->setHidden(true);
  right->addSubview(weeklyReportBtn_);
  // Added last, so the menu button lies above the report button in the strip from 75 to 90 that
  // their frames share.
  right->addSubview(moreBtn_);
  bar->setRightBarButtonItem(right);

  indicatorButton_ = make<VELKIndicatorButton>(Rect{0, 0, 195, 40});
  indicatorButton_->setAccessibilityIdentifier("home.ssid");
  indicatorButton_->routerSSIDLabel()->setText(kAppName);
  bar->setLeftBarButtonItem(indicatorButton_);
  bar->addTarget(static_cast<const void*>(this), [weak] {
    if (auto s = weak.lock()) s->leftNavItemPressed();
  }, 0);
  // Runs before containerView_ exists, which updateSSIDIndicator allows for.
  updateSSIDIndicator(false, true);

  const Rect frame = getRealLayoutFrame();
  const double W = frame.width(), H = frame.height();
  containerView_ = make<VELKGradualChangeView>(frame);
  view()->addSubview(containerView_);
  if (navigationBar()) view()->bringSubviewToFront(navigationBar());

  // The header takes 62 parts in 100 of the height and the grid below takes the other 38: at 600
  // points, 372 and 228. The same factor gives the grid its top, so the two have to change
  // together.
  topView_ = make<VELKGradientView>(Rect{0, 0, W, 0.62 * H});
  topView_->setTopToBottom(true);
  // The normal header has nothing to tap. addErrorStatusTopUI turns touches on for its button, and
  // removeErrorStatusTopUI turns them off again.
  topView_->setUserInteractionEnabled(false);
  topView_->changeTopLeftColor(kHeaderBlue, kHeaderDeepBlue, false);
  containerView_->addSubview(topView_);

  auto highlight = make<ImageView>(Image::named("home_bg_highlight"));
  highlight->setFrame(topView_->bounds());
  highlight->setContentMode(ContentMode::TopLeft);
  highlight->setUserInteractionEnabled(true);
  topView_->addSubview(highlight);

  setUpRegularStatusTopUI();

  pageBoxView_ = VELKPageBoxView::boxViewWithPerPageColumnCount(3, 2);
  pageBoxView_->setFrame({0, 0.62 * H, W, 0.38 * H});
  pageBoxView_->setBackgroundColor(Color::clear());
  // The source has to be set before reloadData, which asks it for the cells.
  pageBoxView_->dataSource = std::static_pointer_cast<VELKBoxViewDataSource>(self());
  pageBoxView_->delegate = std::static_pointer_cast<VELKBoxViewDelegate>(self());
  containerView_->addSubview(pageBoxView_);
  pageBoxView_->reloadData();
  containerView_->setHidden(false);
  // Comes last, so the extender panel is placed over the router's display; it is still hidden at
  // this point.
  initRepeaterContenterView();
}

void VELKHomeViewController::setUpRegularStatusTopUI() {
  topView_->setUserInteractionEnabled(false);
  const double T = VELKCommonUtility::isAboveIOS7() ? 64 : 44;
  baseInfoView_ = make<View>(Rect{0, T, topView_->bounds().width(), topView_->bounds().height() - T});
  baseInfoView_->setBackgroundColor(Color::clear());
  topView_->addSubview(baseInfoView_);
  // Can be read only from here on, because both take their size from the view just made.
  const double bw = w(), bh = h();

  auto grid = make<ImageView>(Rect{0, bh - 162, bw, 162});
  grid->setImage(Image::named("home_grid").resizable({}, Image::ResizingMode::Tile));
  baseInfoView_->addSubview(grid);
  auto rule = make<ImageView>(Rect{wide(11), 0, bw - wide(22), 1});
  rule->setImage(Image::named("home_line_shi").resizable({}, Image::ResizingMode::Tile));
  baseInfoView_->addSubview(rule);

  const Rect r = rule->frame();
  routerStatusLB_ = figureLabel({r.x(), r.maxY() + 6, r.width() / 2, 20}, 14, TextAlignment::Left);
  routerStatusLB_->setText("路由器正常工作0天");
  baseInfoView_->addSubview(routerStatusLB_);
  routerFlowLB_ = figureLabel({routerStatusLB_->frame().maxX(), r.maxY() + 6, r.width() / 2, 20}, 14,
                              TextAlignment::Right);
  routerFlowLB_->setText("上网流量0KB");
  baseInfoView_->addSubview(routerFlowLB_);

  // The lower edge of this line is the top of the chart, here and each time removeErrorStatusTopUI
  // builds a new one, so the line has to stay for the life of the screen.
  xuLineView_ = make<ImageView>(Rect{wide(11), routerStatusLB_->frame().maxY() + 5, bw - wide(22), 1});
  xuLineView_->setImage(Image::named("home_line_xu").resizable({}, Image::ResizingMode::Tile));
  baseInfoView_->addSubview(xuLineView_);

  const double y = xuLineView_->frame().maxY();
  // Starts one full width to the right, outside the visible part;
  // regularStatusTopViewAfterAnimation slides the chart in.
  speedChartView_ = make<LineChartView>(Rect{bw, y, bw, bh - y});
  speedChartView_->setBackgroundColor(Color::clear());
  speedChartView_->xAxisMaxValue = 300;
  speedChartView_->yAxisMaxValue = 100;
  speedChartView_->dataSource = std::static_pointer_cast<LineChartViewDataSource>(self());
  speedChartView_->delegate = std::static_pointer_cast<LineChartViewDelegate>(self());
  baseInfoView_->insertSubviewBelow(speedChartView_, xuLineView_);

  speedLightLineView_ = make<ImageView>(Rect{bw, bh - 12, bw, 5});
  speedLightLineView_->setImage(Image::named("line_raylight").stretchable(20, 0));
  speedLightLineView_->setAlpha(1);
  baseInfoView_->addSubview(speedLightLineView_);

  // The frame is left empty because updateSpeedLB sizes the label to its text.
  currentSpeedLB_ = make<Label>(Rect{});
  currentSpeedLB_->setTextColor(Color::whiteColor());
  currentSpeedLB_->setBackgroundColor(Color::clear());
  currentSpeedLB_->setFont(Font::named(kSpeedFont, 80));
  currentSpeedLB_->setTextAlignment(TextAlignment::Center);
  currentSpeedLB_->setAccessibilityIdentifier("home.speed");
  baseInfoView_->addSubview(currentSpeedLB_);
  currentSpeedUnitLB_ = figureLabel({}, 13, TextAlignment::Center);
  shadowed(*currentSpeedUnitLB_);
  currentSpeedUnitLB_->setAccessibilityIdentifier("home.speed.unit");
  baseInfoView_->addSubview(currentSpeedUnitLB_);
  // Has to come before the caption, which is placed at the lower edge this call gives the speed
  // label.
  updateSpeedLB("0", "KB/s");

  auto caption = figureLabel({0, currentSpeedLB_->frame().maxY(), bw, 20}, 13, TextAlignment::Center);
  caption->setText("当前网速");
  shadowed(*caption);
  baseInfoView_->addSubview(caption);
}

// Replaces the chart by a band with a message and a button. An earlier band is removed first, so
// changing from one error to another does not stack them. speedChartView_ stays null while the
// band is up, which the speed and clearing methods test for.
void VELKHomeViewController::addErrorStatusTopUI() {
  topView_->setUserInteractionEnabled(true);
  if (speedChartView_) speedChartView_->removeFromSuperview();
  speedChartView_.reset();
  if (errorStatusView_) errorStatusView_->removeFromSuperview();
  errorStatusView_.reset();
  const double bw = w(), bh = h(), band = wide(88);
  // Everything in the band is scaled alike: the message starts at 10 and is 20 high, the button
  // follows 7 lower and is 36 high, ending at 73 of 88.
  errorStatusView_ = make<View>(Rect{0, bh - band, bw, band});
  errorStatusView_->setBackgroundColor(Color::clear());
  auto veil = make<View>(errorStatusView_->bounds());
  veil->setBackgroundColor(Color::whiteColor());
  veil->setAlpha(0.1);
  errorStatusView_->addSubview(veil);
  tipLB_ = make<Label>(Rect{(bw - 280) / 2, wide(10), 280, wide(20)});
  tipLB_->setBackgroundColor(Color::clear());
  tipLB_->setFont(Font::system(wide(16)));
  tipLB_->setTextColor(Color::whiteColor());
  tipLB_->setNumberOfLines(0);
  tipLB_->setLineBreakMode(LineBreakMode::WordWrap);
  tipLB_->setTextAlignment(TextAlignment::Center);
  tipLB_->setAccessibilityIdentifier("home.tip");
  errorStatusView_->addSubview(tipLB_);
  howBtn_ = make<Button>(Rect{(bw - 120) / 2, tipLB_->frame().maxY() + wide(7), 120, wide(36)});
  howBtn_->setBackgroundImage(Image::named("home_yc_btn").stretchable(8, 8));
  howBtn_->setBackgroundImage(Image::named("home_yc_btn_pre").stretchable(8, 8), StateHighlighted);
  howBtn_->setTitle("立即连接");
  howBtn_->setTag(11);
  howBtn_->setAccessibilityIdentifier("home.how");
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  howBtn_->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->howToDealError();
  }, TouchUpInside);
  errorStatusView_->addSubview(howBtn_);
  baseInfoView_->addSubview(errorStatusView_);
}

// The reverse of addErrorStatusTopUI, also run when there was no band. The chart is made new in
// any case, since the old one may have been removed or moved left by many speed steps; the new one
// begins at the right edge with its axis at 100.
void VELKHomeViewController::removeErrorStatusTopUI() {
  topView_->setUserInteractionEnabled(false);
  if (speedChartView_) speedChartView_->removeFromSuperview();
  speedChartView_.reset();
  if (errorStatusView_) errorStatusView_->removeFromSuperview();
  errorStatusView_.reset();
  // These two belonged to the band; released here, they do not outlive it.
  tipLB_.reset();
  howBtn_.reset();
  const double bw = w(), bh = h();
  const double y = xuLineView_->frame().maxY();
  speedChartView_ = make<LineChartView>(Rect{bw, y, bw, bh - y});
  speedChartView_->setBackgroundColor(Color::clear());
  speedChartView_->xAxisMaxValue = 300;
  speedChartView_->yAxisMaxValue = 100;
  speedChartView_->dataSource = std::static_pointer_cast<LineChartViewDataSource>(self());
  speedChartView_->delegate = std::static_pointer_cast<LineChartViewDelegate>(self());
  baseInfoView_->insertSubviewBelow(speedChartView_, xuLineView_);
  if (speedLightLineView_) speedLightLineView_->removeFromSuperview();
  speedLightLineView_ = make<ImageView>(Rect{bw, bh - 12, bw, 5});
  speedLightLineView_->setImage(Image::named("line_raylight").stretchable(20, 0));
  baseInfoView_->insertSubviewAbove(speedLightLineView_, speedChartView_);
  regularStatusTopViewAfterAnimation();
}

void VELKHomeViewController::regularStatusTopViewAfterAnimation() {
  // The animation works on these copies and not on the members, because another header change
  // within the 0.6 seconds may replace the views. The completion clears the member only if it
  // still holds the same light line.
  auto chart = speedChartView_;
  auto light = speedLightLineView_;
  const double bw = w(), bh = h();
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  View::animate(
      0.6,
      [chart, light, bw, bh] {
        light->setFrame({0, bh - 12, bw, 5});
        Rect f = chart->frame();
        f.origin.x = 0;
        chart->setFrame(f);
      },
      [weak, light](bool) {
        light->setAlpha(0);
        light->setHidden(true);
        light->removeFromSuperview();
        if (auto s = weak.lock(); s && s->speedLightLineView_ == light) s->speedLightLineView_.reset();
      },
      0, AnimationCurveEaseOut);
}

// The single place where a header changes. A state equal to guard means that the header is already
// shown, and nothing is rebuilt; this is why callers may repeat a change at every poll. flat gives
// both ends of the gradient the same blue, and band builds the new content. after is the state
// left behind, which routerSwitched sets to something other than its guard.
void VELKHomeViewController::changeHeader(std::int32_t guard, bool flat, std::int32_t after,
                                          const std::function<void()>& band) {
  if (routerCurrentState_ == guard) return;
  topView_->changeTopLeftColor(kHeaderBlue, flat ? kHeaderBlue : kHeaderDeepBlue, false, band);
  routerCurrentState_ = after;
}

void VELKHomeViewController::showErrorBand(const std::string& message, bool cableMessageFrame,
                                           const std::string& buttonTitle, bool buttonShown) {
  // Must come first, as it creates the label and the button that the next lines change. An empty
  // button title keeps the one given there.
  addErrorStatusTopUI();
  tipLB_->setText(message);
  // For messages shown without a button: the text moves down from 10 to 35, near the middle of the
  // band.
  if (cableMessageFrame) tipLB_->setFrame({(w() - 280) / 2, 35, 280, 20});
  if (!buttonTitle.empty()) howBtn_->setTitle(buttonTitle);
  howBtn_->setHidden(!buttonShown);
  howBtn_->setTag(11);
}

void VELKHomeViewController::routerConnectWiFi() {
  // The chart is rebuilt only on the way back from another state; polls that find the router
  // normal change nothing.
  changeHeader(kStateNormal, false, kStateNormal, [this] { removeErrorStatusTopUI(); });
}

void VELKHomeViewController::routerNotConnectWiFi() {
  changeHeader(kStateCable, false, kStateCable, [this] { showErrorBand("网线没有插好,无法上网!", true, "", false); });
}

void VELKHomeViewController::remoteRouterNotOnline() {
  // The state set here is what makes howToDealError open the help page behind this button.
  changeHeader(kStateOffline, true, kStateOffline, [this] { showErrorBand("路由器离线了", false, "如何解决?", true); });
}

void VELKHomeViewController::routerSwitched() {
  changeHeader(kStateSwitchGuard, true, kStateOffline, [this] { showErrorBand("路由器切换中", true, "", false); });
}

void VELKHomeViewController::mobileNotConnectOrbRouter() {
  changeHeader(kStateNotOnWiFi, false, kStateNotOnWiFi,
               [this] { showErrorBand("请连接OrbCorvane器的无线网WiFi", false, "", true); });
}

void VELKHomeViewController::mobileNotConnectInternet() {
  // Nothing on the router's side to fix: no button.
  changeHeader(kStatePhoneOffline, false, kStatePhoneOffline,
               [this] { showErrorBand("当前手机处于不能上网状态", true, "", false); });
}

void VELKHomeViewController::updateRouterStatusLB(const std::string& text) {
  if (!routerStatusLB_) return;
  routerStatusLB_->setAttributedText(AttributedString("路由器正常工作" + text));
}

void VELKHomeViewController::updateRouterFlowLBWithInByte(const std::string& inByte, const std::string& andOutByte) {
  if (!routerFlowLB_) return;
  // Both counters come as texts and are added as numbers; one that cannot be read counts as 0, so
  // the other still shows.
  const float sum = floatValue(inByte) + floatValue(andOutByte);
  routerFlowLB_->setText("上网流量" + VELKCommonUtility::getFlowSizeStr(sum));
}

void VELKHomeViewController::updateSpeedLB(const std::string& speed, const std::string& withUnit) {
  if (!currentSpeedLB_) return;
  const double bw = w(), bh = h();
  currentSpeedLB_->setText(speed);
  // The label is made exactly as wide as its text so that the unit can stand directly beside it.
  // An empty text is not measured and gets a width of 0.
  const double t = speed.empty() ? 0 : text::measure(speed, currentSpeedLB_->font()).width;
  currentSpeedLB_->setFrame({(bw - t) / 2, (bh - 65) / 2 - 10, t, 65});
  currentSpeedUnitLB_->setText(withUnit);
  const double u = withUnit.empty() ? 0 : text::measure(withUnit, currentSpeedUnitLB_->font()).width;
  const Rect f = currentSpeedLB_->frame();
  // Placed from the frame just set, so the figure has to be laid out first. With a height of 265
  // the figure reaches from 90 to 155 and the unit from 130 to 145, which is 10 above the figure's
  // lower edge and 5 to its right.
  currentSpeedUnitLB_->setFrame({f.maxX() + 5, f.maxY() - 25, u, 15});
}

// The text passed in is not used: the title comes from the managers' current device, so a caller
// has to update that device before calling.
void VELKHomeViewController::updateSSID(const std::string&) { updateSSIDIndicator(false, false); }

void VELKHomeViewController::updateSSIDIndicator(bool, bool) {
  if (!indicatorButton_) return;
  auto& manager = VELKRouterManager::manager();
  auto& accounts = VELKAccountManager::shareInstance();
  auto router = manager.currentRouter();
  auto repeater = manager.currentRepeter();
  // The candidates: the account's routers (else the current router), then the
  // extenders found on this phone.
  std::size_t candidates = 0;
  // With an account, its list is counted and the current router is not added, as it would be
  // counted twice when it is in the list.
  if (accounts.hasLogin()) {
    candidates = accounts.getCurrentAccountRoutersList().value_or(VELKAccountManager::Routers{}).size();
  } else if (router) {
    candidates = 1;
  }
  const std::size_t foundRepeters = VELKLocalRepeterDataManager::shareManager().foundRepeters().size();
  candidates += foundRepeters;
  std::optional<std::string> title;
  switch (manager.currentDeviceType) {
    case 4:
      title = kAppName;
      break;
    case 1: {
      std::string name = bindSsidOf(router);
      title = name.empty() ? std::string(kAppName) : name;
      // With no router and the router's display hidden, the extender panel is what the user sees,
      // so the extender's name is shown.
      if (!router && repeater && containerView_ && containerView_->isHidden()) title = bindSsidOf(repeater);
      break;
    }
    case 2: {
      std::string name = bindSsidOf(repeater);
      title = name.empty() ? std::string(kExtenderName) : name;
      break;
    }
    default:
      break;
  }
  indicatorButton_->setHidden(indicatorButton_->routerSSIDLabel()->text().empty());
  indicatorButton_->setBackgroundColor(Color::clear());
  auto arrow = indicatorButton_->indicatorView();
  // The arrow says that there is something to choose. One router alone gives 1 candidate and no
  // arrow; a single found extender shows it even without a router, because it can be switched to.
  if (candidates > 1 || foundRepeters > 0) {
    arrow->setImage(Image::named("qiehuan_arrows"));
    arrow->setHidden(false);
  } else {
    arrow->setHidden(true);
  }
  indicatorButton_->updateRouterSSID(title.value_or(""), true, [](bool) {});
}

bool VELKHomeViewController::romInfoCanUpdate() const {
  return VELKROMNewUpdater::offersUpdate(VELKROMNewUpdater::shareInstance().nextRomInfo());
}

void VELKHomeViewController::checkRomUpdate() {
  auto& updater = VELKROMNewUpdater::shareInstance();
  if (updater.doneQuietChecking()) return;
  // Once per run of the application, whatever its outcome.
  updater.setDoneQuietChecking(true);
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  updater.checkUpdate(
      [weak](const std::shared_ptr<VELKROMUpdateInfo>& info) {
        auto s = weak.lock();
        // No record or an empty new version means that there is nothing to offer.
        if (!s || !info || info->version_new.empty()) return;
        // Asks whether the new version is higher than the current one; an equal or older one on
        // the server brings up nothing.
        if (compareRomVersion(info->version_new, info->version_cur)) s->showRomUpdate();
      },
      nullptr);
}

void VELKHomeViewController::showRomUpdate() {
  auto content = makeScreen("VELKRomUpdateStartViewController");
  // Screens are made by name and come back as a general type, so the update record is handed over
  // only if the page can take one.
  if (auto page = std::dynamic_pointer_cast<VELKRomUpdateInfoTaker>(content))
    page->setRomUpdateInfo(VELKROMNewUpdater::shareInstance().nextRomInfo());
  auto pop = VELKPopViewController::initWithContentViewController(content);
  pop->setShowClose(false);
  pop->delegate = self();
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, pop, 1, true);
}

Color VELKHomeViewController::strokeColorOfLineChartView(LineChartView&) { return kChartStroke; }
Color VELKHomeViewController::fillColorOfLineChartView(LineChartView&) { return kChartFill; }

std::shared_ptr<VELKBoxViewCell> VELKHomeViewController::boxViewCellAtIndex(VELKPageBoxView&, long index) {
  // An index outside the table gets an empty cell, so that nothing is read past its end.
  if (index < 0 || index >= static_cast<long>(std::size(kGrid))) return make<VELKHomeCell>(Rect{});
  const GridEntry& e = kGrid[index];
  std::shared_ptr<VELKHomeCell> cell;
  if (index == 5) {
    auto box = make<VELKIndicatorBoxCell>(Rect{});
    // Two separate reasons for the dot: nobody is logged in, or an update is on offer. Both are
    // read when the cell is built, so a change shows only after reloadData.
    const bool dot = !VELKAccountManager::shareInstance().hasLogin() || romInfoCanUpdate();
    box->indicatorImageView()->setImage(dot ? Image::named("public_redpoint") : Image());
    cell = box;
  } else {
    cell = make<VELKHomeCell>(Rect{});
  }
  cell->showLogo(e.image);
  cell->showTopText(velk::localizedString(e.titleKey, "Security"));
  // A count of "0" is also the value before the first reply, so nothing is written for it; "3"
  // becomes "3台在线".
  if (index == 0) cell->showBottomText(deviceNum_ == "0" ? std::string() : deviceNum_ + "台在线");
  cell->setAccessibilityIdentifier(std::string("home.grid.") + std::to_string(index));
  return cell;
}

void VELKHomeViewController::boxViewDidSelectCellAtIndex(VELKPageBoxView&, long index) {
  if (index < 0 || index >= static_cast<long>(std::size(kGrid))) return;
  switch (index) {
    case 0: goDeviceList(); break;
    case 1: goSafetyProtection(); break;
    case 2: goFurnitureManagement(); break;
    case 3: goNetworkDiagnose(); break;
    case 4: goAppCenter(); break;
    case 5:
      // The tip invites the user to log in through the settings, so it has done its work once they
      // are opened.
      hideNeedRemoteLoginPopover();
      goSettings();
      break;
    default: break;
  }
}

// ============================================================================
// Feature entries
// ============================================================================

void VELKHomeViewController::pushScreen(const std::string& className) {
  // Without a navigation stack nothing is opened. The name has to be registered with the screen
  // factory, as registerHomeScreens does for the screens of this part.
  if (auto nav = navigationController()) nav->pushViewController(makeScreen(className), true);
}

void VELKHomeViewController::goDeviceList() { pushScreen("VELKDeviceListNewViewController"); }
void VELKHomeViewController::goSafetyProtection() { pushScreen("VELKSafetyProtectionViewController"); }
void VELKHomeViewController::goFurnitureManagement() { pushScreen("VELKSmartHomeViewController"); }
void VELKHomeViewController::goNetworkDiagnose() { pushScreen("VELKNetDiagnoseMainViewController"); }
void VELKHomeViewController::goAppCenter() { pushScreen("VELKAppCenterViewController"); }
void VELKHomeViewController::goSettings() { pushScreen("VELKSettingsViewController"); }

void VELKHomeViewController::closeWebView(ViewController&) {
  if (auto nav = navigationController()) nav->dismissViewController(true);
}

void VELKHomeViewController::showWeeklyReport() {
  // No router, the phone off its Wi-Fi or the router off line: the check's own toast says why.
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  pushScreen("VELKWeeklyDataReportViewController");
}

// ============================================================================
// Versions and the remote-login tip
// ============================================================================

std::int64_t VELKHomeViewController::transferVersionStringToNumber(std::string_view component) {
  // Leading zeros are skipped (a component of zeros only is taken whole).
  std::size_t start = 0;
  while (start < component.size() && component[start] == '0') ++start;
  // "007" starts at its third character and reads 7. "000" would leave nothing, so it is taken
  // from the beginning and gives 0.
  if (start == component.size()) start = 0;
  std::string_view rest = component.substr(start);
  // Then read as an integer: blanks, a sign, digits up to the first other
  // character (0 without digits), saturating at the integer's ends.
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n')) ++i;
  bool negative = false;
  // The sign is consumed here together with the test, so that the digits start at the next
  // character.
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  std::int64_t value = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    const int d = rest[i] - '0';
    // Tested before the multiplication, since overflow of a signed integer is undefined. With
    // value at 922337203685477580 a further 7 still fits and gives the largest integer, while an 8
    // ends in saturation.
    if (value > (INT64_MAX - d) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + d;
  }
  return negative ? -value : value;
}

// True only if a is the higher version. Components are compared as numbers from the left and the
// first difference decides: "1.0.10" is above "1.0.9" because 10 is above 9, where a comparison of
// texts would say the opposite. Equal texts are answered at once.
bool VELKHomeViewController::compareRomVersion(std::string_view a, std::string_view b) {
  if (a == b) return false;
  // The parts are views into a and b, so nothing is copied and they are valid only during the
  // call. A text without a dot gives one part, and two dots in a row give an empty part, which
  // counts as 0.
  auto split = [](std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (true) {
      const std::size_t dot = s.find('.', from);
      parts.push_back(s.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
      if (dot == std::string_view::npos) break;
      from = dot + 1;
    }
    return parts;
  };
  const auto A = split(a), B = split(b);
  // Runs over the parts of a only: "1.0.1" against "1.0" compares 1 with 0 and is higher, while
  // "1.0" against "1.0.1" runs out of parts and gives false. More parts in b cannot make a the
  // higher one.
  for (std::size_t i = 0; i < A.size(); ++i) {
    const std::int64_t x = transferVersionStringToNumber(A[i]);
    // A component that b does not have counts as 0: never read past b's end.
    const std::int64_t y = i < B.size() ? transferVersionStringToNumber(B[i]) : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool VELKHomeViewController::hasShowNeedRemoteLogin() {
  return velk::SettingsStore::standard().boolForKey(velk::settings_keys::kHasShowNeedRemoteLogin);
}

void VELKHomeViewController::saveHasShowNeedRemoteLogin() {
  auto& settings = velk::SettingsStore::standard();
  settings.setBool(velk::settings_keys::kHasShowNeedRemoteLogin, true);
  settings.synchronize();
}

void VELKHomeViewController::showNeedRemoteLoginPopover() {
  // One tip at a time. The member stays set until the fade has ended, so a call during the fade is
  // ignored too.
  if (tipBackgroundImageView_) return;
  const bool isWide = velk::uikit::isWideScreen();
  const double width = isWide ? 350 : 300, height = isWide ? 55 : 45;
  const Rect bounds = view()->bounds();
  // Both margins depend on the width: 0.065 of it on the right and 0.25 of it at the bottom. In a
  // narrow layout of 400 by 800 the tip is 300 by 45 and starts at 74, 655.
  tipBackgroundImageView_ = make<ImageView>(Rect{bounds.width() - 0.065 * bounds.width() - width,
                                                 bounds.height() - 0.25 * bounds.width() - height, width, height});
  tipBackgroundImageView_->setImage(Image::named("home_tips").stretchable(25, 0));
  auto label = make<Label>(Rect{5, 0, width - 10, height - 15});
  label->setText("不在家也能管理路由器!进来登录Orb帐号就行");
  label->setTextColor(Color::rgb(160, 111, 97));
  label->setFont(Font::system(isWide ? 16.1 : 14));
  label->setTextAlignment(TextAlignment::Center);
  label->setBackgroundColor(Color::clear());
  tipBackgroundImageView_->addSubview(label);
  view()->addSubview(tipBackgroundImageView_);
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  if (tipHideTimer_) tipHideTimer_->invalidate();
  tipHideTimer_ = velk::RunLoop::main().postAfter(5, [weak] {
    if (auto s = weak.lock()) s->hideNeedRemoteLoginPopover();
  });
  // Noted when the tip appears and not when it goes, so it counts as shown even if the application
  // ends within the five seconds.
  saveHasShowNeedRemoteLogin();
}

void VELKHomeViewController::hideNeedRemoteLoginPopover() {
  // The tip is held locally for the animation. The completion clears the member only if it is
  // still this tip, so a newer one would not be lost.
  auto tip = tipBackgroundImageView_;
  if (!tip) return;
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  View::animate(
      0.5, [tip] { tip->setAlpha(0); },
      [weak, tip](bool) {
        tip->removeFromSuperview();
        if (auto s = weak.lock(); s && s->tipBackgroundImageView_ == tip) s->tipBackgroundImageView_.reset();
      },
      0, AnimationCurveLinear);
}

std::vector<std::string> VELKHomeViewController::dumpFacts() const {
  // Gives the state number and the two figures as plain text. Straight after initData it reports
  // "devices=0" and "chart_points=101".
  return {"state=" + std::to_string(routerCurrentState_), "devices=" + deviceNum_,
          "chart_points=" + std::to_string(chartSpeedData_.size())};
}

namespace velk::home {
void registerHomeScreens() {
  // The names have to be registered before makeScreen is asked for them. They are the texts used
  // in the calls, so both sides must be spelt alike.
  velk::ui::registerScreen<VELKHomeViewController>("VELKHomeViewController");
  velk::ui::registerScreen<VELKLocalLoginRepeterViewController>("VELKLocalLoginRepeterViewController");
  velk::ui::registerScreen<VELKNewRepeterPopViewController>("VELKNewRepeterPopViewController");
  velk::ui::registerScreen<VELKUnconnectedRepeterViewController>("VELKUnconnectedRepeterViewController");
  registerHomeMenuScreens();
  // The extender prompts open over the home screen as its detection shows them
  // (for the scripted mode and the window page's "open" field).
  for (const char* name :
       {"VELKNewRepeterPopViewController", "VELKLocalLoginRepeterViewController", "VELKUnconnectedRepeterViewController"}) {
    // These prompts need the home screen to present them, so the opener searches the navigation
    // stack of the top screen for it. The search has no early end: with several home screens the
    // one nearest the top is used.
    velk::ui::ScreenFactory::shared().registerOpener(
        name, [](const std::shared_ptr<velk::ui::ViewController>& made, velk::ui::ViewController* top) {
          std::shared_ptr<VELKHomeViewController> home;
          if (top && top->navigationController())
            for (const auto& vc : top->navigationController()->viewControllers())
              if (auto h = std::dynamic_pointer_cast<VELKHomeViewController>(vc)) home = h;
          // Without a home screen in the stack the prompt is not shown at all.
          if (home) home->presentExtenderPrompt(made);
        });
  }
}
}  // namespace velk::home
