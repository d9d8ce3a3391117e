/*
 * Takes the head record of the push queue, finds a name for the device it concerns and puts a card
 * over the current screen. A push offer reaches the registered handlers; the one whose type
 * matches marks the record taken and either shows the card at once or first looks the device up by
 * MAC in the cloud query. showCard() waits for a free screen, and the card's dismissal finishes
 * the record in VELKPushInfoHolder. A guest's request goes further: account check, the router's
 * request list, cloud query, then a card whose answer is sent to that router. The record has to
 * stay at the head meanwhile, or its card is not shown.
 */
#include "push/push_handlers.h"

#include <algorithm>
#include <cctype>

#include "api/touch_link_commands.h"
#include "cloud_query/cloud_query.h"
#include "core/common_utility.h"
#include "core/service.h"
#include "devices/device_util.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "platform/view/touches.h"
#include "push/push_cards.h"
#include "session/account.h"
#include "session/current_router.h"
#include "uikit/base_view_controller.h"
#include "uikit/popup_presenter.h"
#include "uikit/screen_busy.h"

using velk::ui::ViewController;
using velk::uikit::PopupPresenter;

namespace velk::push_handlers {

// The first non-empty field of product name, model and brand decides, and only the brand is
// translated on the way. With product name "" and model "M1" the result starts as "M1", whatever
// the brand says. The fallback counts only when all three are empty.
std::string nameOfDevice(const std::string& productName, const std::string& model, const std::string& brand,
                         const std::string& fallback) {
  std::string name;
  if (!productName.empty()) {
    name = productName;
  } else if (!model.empty()) {
    name = model;
  } else if (!brand.empty()) {
    name = VELKDeviceUtil::translateBrand(brand).value_or("");
  } else {
    name = fallback;
  }
  // Applied last, to whichever name was picked, the fallback included. A missing or empty
  // translation leaves the name as it is.
  if (auto plat = VELKDeviceUtil::translatePlatName(name); plat && !plat->empty()) name = *plat;
  return name;
}

// The first shareInstance() call of a handler also registers its observer, so a handler left out
// here would miss the offers until something else used it. Calling this again registers nothing
// new.
void createHandlers() {
  VELKNewDevicePushHandler::shareInstance();
  VELKTeskPushHandler::shareInstance();
  VELKAttackBlockPushHandler::shareInstance();
  VELKFamilyWatchPushHandler::shareInstance();
  VELKChildProtectionPushHandler::shareInstance();
  VELKUSBPushHandler::shareInstance();
}

}  // namespace velk::push_handlers

namespace {

std::string lowered(std::string s) {
  // tolower() is undefined for negative values other than EOF, and char may be signed, hence the
  // cast to unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string textOf(const std::optional<std::string>& v) { return v.value_or(""); }

// Closes a card on a presenter that is no base screen.
class PresenterCloser : public VELKBasePopViewControllerDelegate {
 public:
  explicit PresenterCloser(std::weak_ptr<ViewController> presenter) : presenter_(std::move(presenter)) {}
  void closePopViewController(const std::shared_ptr<ViewController>&, const nlohmann::json&) override {
    // The presenter is held weakly: a card closed after its screen has gone finds nothing to
    // dismiss.
    if (auto p = presenter_.lock()) PopupPresenter::dismissPopupViewController(*p, 4);
  }

 private:
  std::weak_ptr<ViewController> presenter_;
};

// A card made by its class name when that card is built, else the plain notice card.
std::shared_ptr<ViewController> cardByName(const std::string& className, const VELKPushInfoRef& record) {
  // The notice card is used in three cases: no screen is registered under the name, the screen
  // made cannot take a record, or it is no VELKBasePopViewController. Both types are required
  // because the first receives the record and the second carries the delegate that showCard() sets
  // to close the card.
  if (velk::ui::ScreenFactory::shared().isRegistered(className)) {
    auto made = velk::ui::makeScreen(className);
    auto asCard = std::dynamic_pointer_cast<VELKPushRecordCard>(made);
    if (asCard && std::dynamic_pointer_cast<VELKBasePopViewController>(made)) {
      asCard->setPushRecord(record);
      return made;
    }
  }
  auto notice = std::make_shared<VELKPushNoticeViewController>();
  notice->setPushRecord(record);
  return notice;
}

// True as soon as one field has text. The list holds pointers so that the strings are not copied.
bool nonEmpty(std::initializer_list<const std::string*> fields) {
  return std::any_of(fields.begin(), fields.end(), [](const std::string* f) { return !f->empty(); });
}

}  // namespace

// ---- the naming query -------------------------------------------------------------------------------

void VELKCloudCheckAdapter::doCloudCheck(const std::vector<std::string>& macs, Result result) {
  // The query is given lower-case addresses, while the answer is matched against the caller's own
  // list and returned in the caller's spelling. A caller can therefore look its addresses up in
  // the result unchanged.
  std::vector<std::string> lower;
  for (const auto& mac : macs) lower.push_back(lowered(mac));
  if (macs.empty()) {
    // Once, with nothing: there is nothing to look up.
    velk::RunLoop::main().post([result] {
      if (result) result({});
    });
    return;
  }
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(
      lower, [macs, result](std::vector<CloudDeviceInfoRef> devices) {
        std::vector<__VELKCloudResultItem> items;
        for (const auto& device : devices) {
          if (!device) continue;
          const std::string deviceMac = textOf(device->mac);
          auto input = std::find_if(macs.begin(), macs.end(),
                                    [&](const std::string& m) { return VELKCommonUtility::compareMac(m, deviceMac); });
          // Null entries and devices that match no requested address are dropped, so the result
          // can be shorter than the request, or empty. Callers have to check before they read the
          // first item.
          if (input == macs.end()) continue;
          items.push_back({*input, velk::push_handlers::nameOfDevice(textOf(device->product_name), textOf(device->model),
                                                                      textOf(device->brand),
                                                                      velk::localizedString("家里的手机"))});
        }
        if (result) result(std::move(items));
      });
}

// ---- the base ------------------------------------------------------------------------------------------

VELKPushHandlerBase::~VELKPushHandlerBase() { unregPushEvent(); }

// To be called once per handler: a second call would overwrite the token, and the first observer
// could no longer be removed. The callback holds a raw this, which is why the destructor
// unregisters.
void VELKPushHandlerBase::regPushEvent() {
  observation_ = velk::NotificationCenter::defaultCenter().addObserver(
      kNotificationPushOffer, nullptr, nullptr, [this](const velk::Notification&) { handlePush(); });
}

void VELKPushHandlerBase::unregPushEvent() {
  if (observation_) velk::NotificationCenter::defaultCenter().removeObserver(observation_);
  // Emptying the token makes a further call do nothing, as when the destructor runs after an
  // explicit unregPushEvent().
  observation_ = {};
}

// Finds the screen that is to carry a card. Null means that there is no window, or that the window
// has no subviews yet; showCard() then tries again later.
std::shared_ptr<ViewController> VELKPushHandlerBase::activityViewController() {
  using velk::ui::Window;
  auto& app = velk::ui::Application::shared();
  auto window = app.keyWindow();
  // An alert or similar window above the normal level may be the key window, so the first window
  // of normal level is preferred. If there is none, the key window is kept.
  if (!window || window->windowLevel() != Window::kLevelNormal) {
    for (const auto& w : app.windows()) {
      if (w->windowLevel() == Window::kLevelNormal) {
        window = w;
        break;
      }
    }
  }
  if (!window || window->subviews().empty()) return nullptr;
  // The owner of the front subview counts only when it is a base screen. Otherwise the choice
  // falls to the navigation controller's top screen, or to the root itself when it is no
  // navigation controller.
  if (auto owner = window->subviews().front()->viewController()) {
    if (std::dynamic_pointer_cast<VELKBaseViewController>(owner)) return owner;
  }
  auto root = window->rootViewController();
  if (auto nav = std::dynamic_pointer_cast<velk::ui::NavigationController>(root)) return nav->topViewController();
  return root;
}

namespace {

// A card on its way onto the screen: until kArrivalGraceSeconds have passed,
// a touch sends it back to wait.
struct CardArrival {
  std::weak_ptr<ViewController> presenter;
  double at = 0;
  // Tells the two kinds of dismissal apart: set when a touch sent the card away, false when the
  // card was closed in the ordinary way.
  bool withdrawn = false;
};

// Holds one arrival, and only weakly. The owner is the dismissal callback made in showCard(), so
// the slot empties by itself once that callback is released.
std::weak_ptr<CardArrival>& arrivingCard() {
  static std::weak_ptr<CardArrival> arrival;
  return arrival;
}

// Called for touches through the listener that showCard() registers. It leaves the card alone when
// there is no arrival, when the card was already withdrawn, when the grace time is over (a touch
// exactly at the limit is too late) or when the presenter has no popup any more.
void stepAsideForTouch() {
  auto arrival = arrivingCard().lock();
  if (!arrival || arrival->withdrawn) return;
  if (velk::RunLoop::main().now() - arrival->at >= VELKPushHandlerBase::kArrivalGraceSeconds) return;
  auto presenter = arrival->presenter.lock();
  if (!presenter || !PopupPresenter::hasPopup(*presenter)) return;
  // Has to be set before the dismissal, whose callback reads it. Otherwise the callback would take
  // the card for one the person closed, and the record would be finished unseen.
  arrival->withdrawn = true;
  // At once, so that the touch reaches the screen beneath.
  PopupPresenter::dismissPopupViewController(*presenter, -1);
}

}  // namespace

// Works as a loop over the run loop: each wait calls showCard() again with the same card and
// record, and every condition is checked afresh. Only the waits for a missing screen raise
// attempt; a busy screen passes it on unchanged, so that wait has no limit. When the record is no
// longer the head, the loop ends without calling dismissed.
void VELKPushHandlerBase::showCard(const std::shared_ptr<ViewController>& card, const VELKPushInfoRef& record,
                                   std::function<void()> dismissed, int attempt) {
  // A static local, so the touch listener is added once, with the first card, whichever handler
  // shows it.
  static const int touchListener = velk::ui::touches::addListener(stepAsideForTouch);
  (void)touchListener;
  auto& holder = VELKPushInfoHolder::shareInstance();
  if (holder.firstPushInfo() != record) return;  // the record has left the queue meanwhile
  auto presenter = activityViewController();
  if (!presenter) {
    // Finished without a card, so that a record that finds no screen does not hold the head of the
    // queue for good.
    if (attempt >= kPresentAttempts) {
      holder.finishPushInfo(record);
      return;
    }
    // The raw this relies on the handlers being made by shareInstance() and never deleted. The
    // same goes for the other delayed calls below.
    velk::RunLoop::main().postAfter(kPresentRetrySeconds, [this, card, record, dismissed, attempt] {
      showCard(card, record, dismissed, attempt + 1);
    });
    return;
  }
  // Two separate reasons to wait: the app reports itself busy, or the screen already carries a
  // popup, which may be another card.
  if (velk::uikit::screenBusy() != velk::uikit::ScreenBusy::Idle || PopupPresenter::hasPopup(*presenter)) {
    // The person is in the middle of something: the card waits for the end of it.
    velk::RunLoop::main().postAfter(kBusyRecheckSeconds, [this, card, record, dismissed, attempt] {
      showCard(card, record, dismissed, attempt);
    });
    return;
  }
  auto arrival = std::make_shared<CardArrival>();
  arrival->presenter = presenter;
  arrival->at = velk::RunLoop::main().now();
  // Gone: closed by the person, or sent back to wait by a touch meant for the screen.
  std::function<void()> gone = [this, card, record, dismissed, arrival] {
    // Only an ordinary close calls dismissed and so finishes the record. A withdrawn card leaves
    // the record at the head and comes back as the same object after the recheck time, with the
    // attempt count starting over.
    if (!arrival->withdrawn) {
      if (dismissed) dismissed();
      return;
    }
    velk::RunLoop::main().postAfter(kBusyRecheckSeconds,
                                    [this, card, record, dismissed] { showCard(card, record, dismissed); });
  };
  if (auto pop = std::dynamic_pointer_cast<VELKBasePopViewController>(card)) {
    // A presenter that implements the delegate closes the card itself; any other screen, such as a
    // plain root controller, gets a PresenterCloser to do it.
    if (auto asDelegate = std::dynamic_pointer_cast<VELKBasePopViewControllerDelegate>(presenter)) {
      pop->delegate = asDelegate;
    } else {
      auto closer = std::make_shared<PresenterCloser>(presenter);
      pop->delegate = closer;
      // The closer lives as long as the dismissal callback.
      gone = [closer, gone] { gone(); };
    }
  }
  PopupPresenter::setRemoveBackgroundEvent(*presenter, true);
  if (auto base = std::dynamic_pointer_cast<VELKBaseViewController>(presenter)) base->dismissMenu();
  // Set before presenting, so that a touch during the presentation already finds this card. It
  // replaces the arrival of the card before.
  arrivingCard() = arrival;
  PopupPresenter::presentPopupViewController(*presenter, card, 1, true, std::move(gone));
}

// ---- the family -------------------------------------------------------------------------------------

void VELKFamilyPushHandler::handlePush() {
  // The offer carries no record, so each handler reads the head itself and leaves it untouched
  // when the type is not its own.
  auto record = VELKPushInfoHolder::shareInstance().firstPushInfo();
  if (!record || record->type != takesType()) return;
  record->pushState = VELKPushInfo::kPushStateTaken;
  // Family watch and child protection records carry an alias and a label besides the name, so they
  // are named by the device list's rules and not by nameOfDevice(). The name is passed by
  // reference and is changed inside the record.
  if (auto family = std::dynamic_pointer_cast<VELKFamilyWatchInfo>(record))
    return nameAsTheDeviceList(record, family->name, family->alias, family->dev_label, family->end_mac);
  if (auto child = std::dynamic_pointer_cast<VELKChildProtectionInfo>(record))
    return nameAsTheDeviceList(record, child->name, child->alias, child->dev_label, child->end_mac);
  if (showsAtOnce(*record)) {
    showPop(record);
    return;
  }
  VELKCloudCheckAdapter::doCloudCheck({macOf(*record)}, [this, record](std::vector<__VELKCloudResultItem> items) {
    if (items.empty()) {
      // Nobody can be named: no card, and the record leaves the queue.
      VELKPushInfoHolder::shareInstance().finishPushInfo(record);
      return;
    }
    // One address was asked for, so the first item is the one that belongs to this record. The
    // name has to be written before showPop(), which builds the card from the record.
    setName(*record, items.front().name);
    showPop(record);
  });
}

// Fills a temporary device entry from the record, lets VELKDeviceUtil choose the name and writes
// it back through name. An alias "Study" is settled without a query; an empty alias with the label
// "Phone" and a MAC goes to the cloud query first.
void VELKFamilyPushHandler::nameAsTheDeviceList(const VELKPushInfoRef& record, std::string& name,
                                                const std::string& alias, const std::string& label,
                                                const std::string& mac) {
  // The names the router gave the device; `name` is the host name it reports.
  auto host = std::make_shared<VELKWebOrbDeviceInfo>();
  host->alias = alias;
  host->name = name;
  host->device_label = label;
  const bool atOnce = showsAtOnce(*record);
  // A label counts as the router's own name only when it contains a dash; without one the cloud
  // query is still asked.
  const bool ownName = !alias.empty() || label.find('-') != std::string::npos;
  // name refers to a field inside the record and is used after this method has returned. The
  // record captured beside it keeps that field alive, so the two captures belong together.
  auto nameAndShow = [this, record, host, &name](bool identified) {
    // The naming rules run only when there is something to name by. A family watch record with
    // just a time or a Wi-Fi name, and no device found, is shown with its name unchanged.
    if (identified || !host->alias->empty() || !host->name->empty() || !host->device_label->empty()) {
      VELKDeviceUtil::complexDeviceNameDefination(*host);
      name = host->realDeviceName.value_or(name);
    }
    showPop(record);
  };
  // Named by the router itself, or nothing to look up.
  if (ownName || mac.empty()) {
    // Reached only with an empty MAC: an alias or a label with a dash already makes showsAtOnce()
    // true for both kinds of record.
    if (!atOnce) return VELKPushInfoHolder::shareInstance().finishPushInfo(record);
    return nameAndShow(false);
  }
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(
      {lowered(mac)}, [record, host, mac, atOnce, nameAndShow](std::vector<CloudDeviceInfoRef> devices) {
        bool identified = false;
        for (const auto& d : devices) {
          // The first device with the same address is taken. It counts as identified even if its
          // three cloud fields are empty, and the naming rules then work with what the router
          // gave.
          if (!d || !VELKCommonUtility::compareMac(textOf(d->mac), mac)) continue;
          host->cloudQuery_ProductName = textOf(d->product_name);
          host->cloudQuery_Model = textOf(d->model);
          host->cloudQuery_Brand = textOf(d->brand);
          identified = true;
          break;
        }
        // Nobody can be named and the record names nothing: no card.
        if (!identified && !atOnce) return VELKPushInfoHolder::shareInstance().finishPushInfo(record);
        nameAndShow(identified);
      });
}

// Finishing the record is tied to the card's dismissal, so the record remains the head for as long
// as its card waits or is on the screen.
void VELKFamilyPushHandler::showPop(const VELKPushInfoRef& record) {
  showCard(makeCard(record), record, [record] { VELKPushInfoHolder::shareInstance().finishPushInfo(record); });
}

// Creation and registration happen together, once. The instance is never deleted, which the
// observer and the delayed calls holding a raw this depend on.
#define VELK_FAMILY_SHARE(Name)           \
  Name& Name::shareInstance() {           \
    static Name* handler = [] {           \
      auto* h = new Name();               \
      h->regPushEvent();                  \
      return h;                           \
    }();                                  \
    return *handler;                      \
  }
VELK_FAMILY_SHARE(VELKNewDevicePushHandler)
VELK_FAMILY_SHARE(VELKAttackBlockPushHandler)
VELK_FAMILY_SHARE(VELKFamilyWatchPushHandler)
VELK_FAMILY_SHARE(VELKChildProtectionPushHandler)
VELK_FAMILY_SHARE(VELKUSBPushHandler)
#undef VELK_FAMILY_SHARE

// New device.
std::int32_t VELKNewDevicePushHandler::takesType() const { return 1; }
// One filled field is enough, so a record with only a Wi-Fi name skips the cloud query and is
// shown without a device name. The static_cast, here and in the methods below, relies on
// handlePush() having compared the type first.
bool VELKNewDevicePushHandler::showsAtOnce(const VELKPushInfo& r) const {
  const auto& i = static_cast<const VELKNewDevicePushInfo&>(r);
  return nonEmpty({&i.device_name, &i.device_time, &i.device_ssid});
}
std::string VELKNewDevicePushHandler::macOf(const VELKPushInfo& r) const {
  return static_cast<const VELKNewDevicePushInfo&>(r).end_mac;
}
void VELKNewDevicePushHandler::setName(VELKPushInfo& r, const std::string& name) const {
  static_cast<VELKNewDevicePushInfo&>(r).device_name = name;
}
std::shared_ptr<ViewController> VELKNewDevicePushHandler::makeCard(const VELKPushInfoRef& r) const {
  auto card = std::make_shared<VELKNewDeviceJoinViewController>();
  card->setPushRecord(r);
  return card;
}

// Attack blocked (codes 5 and 6).
std::int32_t VELKAttackBlockPushHandler::takesType() const { return 5; }
// The same rule as for a new device, on this record's own fields: the name, the time or the Wi-Fi
// name alone is enough.
bool VELKAttackBlockPushHandler::showsAtOnce(const VELKPushInfo& r) const {
  const auto& i = static_cast<const VELKAttackBlockInfo&>(r);
  return nonEmpty({&i.end_name, &i.end_time, &i.end_ssid});
}
std::string VELKAttackBlockPushHandler::macOf(const VELKPushInfo& r) const {
  return static_cast<const VELKAttackBlockInfo&>(r).end_mac;
}
void VELKAttackBlockPushHandler::setName(VELKPushInfo& r, const std::string& name) const {
  static_cast<VELKAttackBlockInfo&>(r).end_name = name;
}
std::shared_ptr<ViewController> VELKAttackBlockPushHandler::makeCard(const VELKPushInfoRef& r) const {
  auto card = std::make_shared<VELKAttackBlockReminderViewController>();
  card->setPushRecord(r);
  return card;
}

// Family watch.
std::int32_t VELKFamilyWatchPushHandler::takesType() const { return 15; }
// The time and the Wi-Fi name count here as well as the three naming fields, so a record can be
// shown even though no device could be named.
bool VELKFamilyWatchPushHandler::showsAtOnce(const VELKPushInfo& r) const {
  const auto& i = static_cast<const VELKFamilyWatchInfo&>(r);
  return nonEmpty({&i.end_ssid, &i.time, &i.name, &i.alias, &i.dev_label});
}
std::string VELKFamilyWatchPushHandler::macOf(const VELKPushInfo& r) const {
  return static_cast<const VELKFamilyWatchInfo&>(r).end_mac;
}
void VELKFamilyWatchPushHandler::setName(VELKPushInfo& r, const std::string& name) const {
  static_cast<VELKFamilyWatchInfo&>(r).name = name;
}
std::shared_ptr<ViewController> VELKFamilyWatchPushHandler::makeCard(const VELKPushInfoRef& r) const {
  // Asked for by name, so a screen registered under it is used without a change here; until then
  // the notice card shows the record.
  return cardByName("VELKFamilyWatchPushViewController", r);
}

// Child protection.
std::int32_t VELKChildProtectionPushHandler::takesType() const { return 16; }
bool VELKChildProtectionPushHandler::showsAtOnce(const VELKPushInfo& r) const {
  const auto& i = static_cast<const VELKChildProtectionInfo&>(r);
  // Only the naming fields count. With all three empty, the card depends on the cloud query
  // identifying the device.
  return nonEmpty({&i.name, &i.alias, &i.dev_label});
}
std::string VELKChildProtectionPushHandler::macOf(const VELKPushInfo& r) const {
  return static_cast<const VELKChildProtectionInfo&>(r).end_mac;
}
void VELKChildProtectionPushHandler::setName(VELKPushInfo& r, const std::string& name) const {
  static_cast<VELKChildProtectionInfo&>(r).name = name;
}
std::shared_ptr<ViewController> VELKChildProtectionPushHandler::makeCard(const VELKPushInfoRef& r) const {
  auto card = std::make_shared<VELKChildProtectionPushViewController>();
  card->setPushRecord(r);
  return card;
}

// USB disk: always at once.
std::int32_t VELKUSBPushHandler::takesType() const { return 17; }
bool VELKUSBPushHandler::showsAtOnce(const VELKPushInfo&) const { return true; }
std::string VELKUSBPushHandler::macOf(const VELKPushInfo& r) const {
  return static_cast<const VELKUSBWarningInfo&>(r).end_mac;
}
// Nothing to write: showsAtOnce() is true, so handlePush() shows the record before it gets to
// naming.
void VELKUSBPushHandler::setName(VELKPushInfo&, const std::string&) const {}
std::shared_ptr<ViewController> VELKUSBPushHandler::makeCard(const VELKPushInfoRef& r) const {
  return cardByName("VELKUSBWarningPushViewController", r);
}

// ---- the guest's request ------------------------------------------------------------------------------

VELKTeskPushHandler& VELKTeskPushHandler::shareInstance() {
  static VELKTeskPushHandler* handler = [] {
    auto* h = new VELKTeskPushHandler();
    h->regPushEvent();
    // A second observer beside the push offer, because a guest's request also depends on the
    // account's list of routers.
    h->routerListObservation_ = velk::NotificationCenter::defaultCenter().addObserver(
        kNotificationRouterListChanged, nullptr, nullptr, [h](const velk::Notification&) { h->routersListChanged(); });
    return h;
  }();
  return *handler;
}

// filterCondition() and the search in handleTeSkRequest() can turn out differently with a new
// list, so the queue is put through the dispatcher again.
void VELKTeskPushHandler::routersListChanged() { VELKPushDispatcher::dispatcher().handlePush(); }

void VELKTeskPushHandler::handlePush() {
  auto record = std::dynamic_pointer_cast<VELKTeskRequestInfo>(VELKPushInfoHolder::shareInstance().firstPushInfo());
  if (!record || record->type != 4) return;
  record->pushState = VELKPushInfo::kPushStateTaken;
  // Remembers the request taken last; the addTeskUser() without a router id reads its router from
  // here.
  info = record;
  handleTeSkRequest(record);
}

// Needs a current router with binding data, a login, and that router in the account's remote list.
// handleTeSkRequest() reads the router's binding data without a check of its own and relies on
// this having returned true.
bool VELKTeskPushHandler::filterCondition() const {
  auto router = VELKRouterManager::manager().currentRouter();
  auto& accounts = VELKAccountManager::shareInstance();
  if (!router || !accounts.hasLogin() || !router->routerBindInfo) return false;
  return accounts.isRouterInCurrentRemoteAccount(router->routerBindInfo->routerId);
}

void VELKTeskPushHandler::handleTeSkRequest(const std::shared_ptr<VELKTeskRequestInfo>& record) {
  if (!filterCondition()) {
    record->pushState = VELKPushInfo::kPushStateOffered;  // the dispatcher drops it
    return;
  }
  auto router = VELKRouterManager::manager().currentRouter();
  if (router->routerBindInfo->routerId == record->router_id) {
    loadQLDevices(record);
    return;
  }
  // The request may come from another router of the account than the current one. A missing list
  // counts as empty, and a router that is not found ends the request without a card.
  for (const auto& r : VELKAccountManager::shareInstance().getCurrentAccountRoutersList().value_or(
           VELKAccountManager::Routers{})) {
    if (r && r->routerBindInfo && r->routerBindInfo->routerId == record->router_id) {
      loadQLDevices(record);
      return;
    }
  }
  finishOneTeskRequest(record);
}

void VELKTeskPushHandler::loadQLDevices(const std::shared_ptr<VELKTeskRequestInfo>& record) {
  // Without a MAC the request could neither be found in the router's list nor be answered.
  if (record->end_mac.empty()) return finishOneTeskRequest(record);
  auto command = velk::api::newCommand<VELKCGIGetQLListCommand>();
  // Local management is off and the MAC is emptied, leaving routerId to name the target, which
  // need not be the current router.
  command->setIsLocalManageRouter(false);
  command->router_mac.clear();
  command->routerId = record->router_id;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbQuickLinkListParser>(),
      [record](const VELKResult& result) {
        auto& self = shareInstance();
        std::shared_ptr<VELKWebOrbQuickLinkDevice> request;
        // The pointer form of any_cast gives null for a result of another type instead of
        // throwing; the request is then built from the push record.
        if (auto list = std::any_cast<std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>>>(&result)) {
          for (const auto& entry : *list) {
            if (entry && VELKCommonUtility::compareMac(entry->mac, record->end_mac)) {
              // The search ends at the first entry with this address, whatever its mode. An entry
              // with a mode other than 0 is not used, and the push record's values take its place.
              if (entry->mode == 0) request = entry;
              break;
            }
          }
        }
        if (!request) {
          request = std::make_shared<VELKWebOrbQuickLinkDevice>();
          request->mac = record->end_mac;
          request->touch_time = velk::push_values::integer(record->touch_time);
          // If this comes out null, showPop() opens the card in its expired state.
          request->left_time = velk::push_values::integer(record->left_time);
        }
        // The Wi-Fi name is taken from the push record in both cases, with ssid as the second
        // choice.
        request->end_ssid = !record->end_ssid.empty() ? record->end_ssid : record->ssid;
        self.startCloudQuery(request, record);
      },
      [record](const VELKErrorRef&) { shareInstance().finishOneTeskRequest(record); });
}

// The query only supplies a name. Unlike the family's records, a request is shown even when no
// device is found.
void VELKTeskPushHandler::startCloudQuery(const std::shared_ptr<VELKWebOrbQuickLinkDevice>& request,
                                          const std::shared_ptr<VELKTeskRequestInfo>& record) {
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(
      {lowered(request->mac)}, [request, record](std::vector<CloudDeviceInfoRef> devices) {
        bool named = false;
        for (const auto& d : devices) {
          if (d && VELKCommonUtility::compareMac(textOf(d->mac), request->mac)) {
            request->name = velk::push_handlers::nameOfDevice(textOf(d->product_name), textOf(d->model),
                                                              textOf(d->brand), request->hostname);
            named = true;
            break;
          }
        }
        // A guest nobody identifies goes by the host name its router reports.
        if (!named) request->name = request->hostname;
        shareInstance().showPop(request, record);
      });
}

void VELKTeskPushHandler::showPop(const std::shared_ptr<VELKWebOrbQuickLinkDevice>& request,
                                  const std::shared_ptr<VELKTeskRequestInfo>& record) {
  auto card = std::make_shared<VELKQuickLinkPushViewController>();
  card->setHasExpired(request->left_time.is_null());
  card->setDevice(request);
  // The answer goes to the router of the request this card shows.
  const std::string rid = record->router_id;
  card->answer = [rid](const std::string& mac, bool allow, std::function<void(bool)> done) {
    // The card learns only whether the command succeeded; the result and the error themselves are
    // not passed on.
    shareInstance().addTeskUser(
        mac, allow, rid, [done](const VELKResult&) { done(true); }, [done](const VELKErrorRef&) { done(false); });
  };
  showCard(card, record, [record] { shareInstance().finishOneTeskRequest(record); });
}

void VELKTeskPushHandler::finishOneTeskRequest(const VELKPushInfoRef& record) {
  VELKPushInfoHolder::shareInstance().finishPushInfo(record);
}

void VELKTeskPushHandler::addTeskUser(const std::string& mac, bool allow, const std::string& routerId,
                                      std::function<void(const VELKResult&)> success,
                                      std::function<void(const VELKErrorRef&)> failure) {
  auto command = velk::api::newCommand<VELKCGIQLAddUserCommand>();
  command->mac = mac;
  // Allowing sends mode 1 and refusing sends mode 0, so a refusal is a command of its own and not
  // just a closed card.
  command->mode = allow ? 1 : 0;
  command->setIsLocalManageRouter(false);
  command->router_mac.clear();
  command->routerId = routerId;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [success](const VELKResult& r) {
        // Either callback may be empty, so both are tested before the call.
        if (success) success(r);
      },
      [failure](const VELKErrorRef& e) {
        if (failure) failure(e);
      });
}

void VELKTeskPushHandler::addTeskUser(const std::string& mac, bool allow,
                                      std::function<void(const VELKResult&)> success,
                                      std::function<void(const VELKErrorRef&)> failure) {
  // Uses the router of the request taken last, or an empty router id when none has been taken yet.
  addTeskUser(mac, allow, info ? info->router_id : std::string(), std::move(success), std::move(failure));
}
