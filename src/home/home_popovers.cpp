// The home screen's pop-overs below its navigation bar (the list of routers
// and extenders, the menu) and the menu's choices.
#include <cmath>

#include "core/app_config.h"
#include "core/common_utility.h"
#include "session/security_data_persister.h"
#include "platform/strings.h"
#include "home/home_view_controller.h"
#include "session/account.h"
#include "session/current_router.h"
#include "uikit/metrics.h"
#include "uikit/popup_presenter.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;

namespace {

// The layer under a pop-over: it takes taps outside the pop-over (which close
// it) but lets taps on the bar button that opened it through.
class PopoverBackdropView : public View {
 public:
  explicit PopoverBackdropView(const Rect& frame) : View(frame) {}
  std::string className() const override { return "PopoverBackdropView"; }
  // Compared with points in the backdrop's own coordinates. The anchor's window frame can be
  // stored unconverted because the backdrop covers the window's bounds.
  Rect passThrough;
  std::function<void()> tapped;
  // A point on the anchor counts as outside, so the touch reaches the button below, whose handler
  // closes the open pop-over.
  bool pointInside(Point p) const override { return View::pointInside(p) && !passThrough.contains(p); }
  bool touchesBegan(Point) override { return true; }
  // Closes only when the finger is lifted inside; sliding off before letting go leaves the
  // pop-over open.
  void touchesEnded(Point, bool inside) override {
    if (inside && tapped) tapped();
  }
};

}  // namespace

// Builds the rows in their display order, routers first and extenders after them. Signed in, the
// routers are the account's, and a missing list counts as empty; signed out, only the current
// router is offered. Signed out with a current router and two found extenders, the result has
// three entries, the router at index 0.
std::vector<VELKRouterListEntry> VELKHomeViewController::routerListEntries() const {
  std::vector<VELKRouterListEntry> entries;
  auto& accounts = VELKAccountManager::shareInstance();
  if (accounts.hasLogin()) {
    for (const auto& r : accounts.getCurrentAccountRoutersList().value_or(VELKAccountManager::Routers{}))
      entries.push_back({r, std::nullopt});
  } else if (auto router = VELKRouterManager::manager().currentRouter()) {
    entries.push_back({router, std::nullopt});
  }
  for (const auto& r : VELKLocalRepeterDataManager::shareManager().foundRepeters()) entries.push_back({nullptr, r});
  return entries;
}

// Places the content in a white panel under the anchor, on a backdrop that fills the window. Does
// nothing when the screen is not in a window or there is no anchor.
void VELKHomeViewController::showPopover(const std::shared_ptr<ViewController>& content, Size size,
                                         const std::shared_ptr<View>& anchor, double arrowHeight) {
  auto window = view()->window();
  if (!window || !anchor) return;
  const Rect a = anchor->frameInWindow();
  const Rect wb = window->bounds();
  auto backdrop = make<PopoverBackdropView>(wb);
  backdrop->setBackgroundColor(Color::clear());
  backdrop->passThrough = a;
  // The screen owns the backdrop through popoverView_, so the backdrop's callback must not own the
  // screen.
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  backdrop->tapped = [weak] {
    if (auto s = weak.lock()) s->closePopover(true);
  };
  const double margin = velk::uikit::isWideScreen() ? 11.5 : 10;
  double x = a.center().x - size.width / 2;
  // Centres the panel under the anchor but keeps it off the screen edges. With a 320-point window,
  // a 120-point panel and an anchor centred at 300, x would be 240 and becomes 320 - 10 - 120 =
  // 190. The inner max keeps the upper bound from dropping below the lower one, which std::clamp
  // requires.
  x = std::clamp(x, margin, std::max(margin, wb.width() - margin - size.width));
  auto panel = make<View>(Rect{x, a.maxY() + arrowHeight, size.width, size.height});
  panel->setBackgroundColor(Color::whiteColor());
  panel->layer().cornerRadius = 4;
  panel->setClipsToBounds(true);
  panel->setAccessibilityIdentifier("home.popover");
  content->view()->setFrame(panel->bounds());
  panel->addSubview(content->view());
  backdrop->addSubview(panel);
  window->addSubview(backdrop);
  // Only the content's view went into the hierarchy, so this member is what keeps the controller
  // itself after the caller returns.
  popoverContent_ = content;
  popoverView_ = backdrop;
}

// May be called with nothing open; the prompts and dismissMenu rely on that.
void VELKHomeViewController::closePopover(bool) {
  // The pop-over fades out with the same result either way: it is gone at once.
  if (popoverView_) popoverView_->removeFromSuperview();
  popoverView_.reset();
  popoverContent_.reset();
}

void VELKHomeViewController::leftNavItemPressed() {
  auto& manager = VELKRouterManager::manager();
  manager.requestRoutersList();
  manager.requestRepeaterList();
  auto entries = routerListEntries();
  const bool anyRepeater = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.repeater.has_value(); });
  // A single router leaves nothing to switch to, whereas a single extender still opens the list.
  if (entries.size() <= 1 && !anyRepeater) return;
  if (popoverView_) {
    closePopover(true);
    return;
  }
  auto list = std::make_shared<VELKRemoteRoutersListViewController>();
  list->delegate = std::static_pointer_cast<VELKRouterSelectorViewControllerDelegate>(self());
  // The entries are moved away here, so the height below is counted from the list's own vector.
  list->setRouters(std::move(entries));
  const double screenWidth = view()->bounds().width();
  // Five eighths of the width in whole points: 375 gives 234.375, cut to 234.
  const double width = std::trunc(screenWidth * 0.625);
  const double room = getRealLayoutFrameByIsInnerNavigationBar(false).height() -
                      (velk::uikit::isWideScreen() ? 57.5 : 50);
  // As tall as its rows, but no taller than the room below the navigation bar.
  const double height = std::min(room, static_cast<double>(list->singleItemHeight) * list->routers().size());
  showPopover(list, {width, height}, indicatorButton_, 0);
}

void VELKHomeViewController::rightNavItemPressed() {
  if (popoverView_) {
    closePopover(true);
    return;
  }
  auto menu = std::make_shared<VELKAboutSelectorViewController>();
  menu->delegate = std::static_pointer_cast<VELKAboutSelectorViewControllerDelegate>(self());
  const double width = std::trunc(view()->bounds().width() * 0.375);
  // Four items give 180 points, or 207 on a wide screen.
  const double height = static_cast<double>(menu->items.size()) * 45 * (velk::uikit::isWideScreen() ? 1.15 : 1);
  showPopover(menu, {width, height}, moreBtn_, velk::uikit::isWideScreen() ? 11 : 10);
}

void VELKHomeViewController::selectorSelectItemAtIndex(VELKRemoteRoutersListViewController& selector, long index) {
  // Copied before closing, because closePopover drops the screen's hold on the selector and may
  // free it together with its vector. The selector must not be used after that.
  auto entries = selector.routers();
  closePopover(true);
  if (index < 0 || index >= static_cast<long>(entries.size())) return;
  const auto& entry = entries[static_cast<std::size_t>(index)];
  auto& manager = VELKRouterManager::manager();
  std::string ssid, bssid;
  if (entry.router) {
    // The manager takes a VELKCorvane; an entry of another router class ends here with the
    // pop-over closed and nothing switched.
    auto router = std::dynamic_pointer_cast<VELKCorvane>(entry.router);
    if (!router) return;
    manager.setCurrentRouter(router);
    if (auto current = manager.currentRouter(); current && current->routerBindInfo) {
      ssid = current->routerBindInfo->ssid;
      bssid = current->routerBindInfo->bssid;
    }
  } else if (entry.repeater) {
    auto repeater = manager.currentRepeter();
    // An existing current extender is reused and overwritten in place; a new object is made only
    // when there is none.
    if (!repeater) repeater = std::make_shared<VELKCorvane>();
    repeater->routerBindInfo->mac = entry.repeater->mac;
    repeater->routerBindInfo->bssid = entry.repeater->mac;
    repeater->routerBindInfo->ssid = entry.repeater->ssid;
    auto local = manager.local_model_Info();
    // If the chosen extender is the very device recognised on the joined Wi-Fi, it is reached at
    // the management host; otherwise the address stored in its entry is used, when there is one.
    if (local && local->getDeviceModel() == 21 && VELKCommonUtility::compareMac(local->bind_bssid, entry.repeater->mac)) {
      repeater->wanIP = "http://" + velk::config::routerHost();
    } else if (!entry.repeater->ip.empty()) {
      repeater->wanIP = entry.repeater->ip;
    }
    repeater->isLocalMode = true;
    manager.setCurrentRepeter(repeater);
    ssid = repeater->routerBindInfo->ssid;
    bssid = repeater->routerBindInfo->bssid;
  }
  // The choice is remembered per account, so a signed-out user's pick is not saved.
  if (auto account = VELKAccountManager::shareInstance().currentAccount())
    VELKSecurityDataPersister::sharedInstance().saveSelectRouterOfRouterList(account->qt().value_or(""), bssid);
  updateSSID(ssid);
}

void VELKHomeViewController::selectorControllerSelectItem(VELKAboutSelectorViewController&, const std::string& item,
                                                          long) {
  closePopover(true);
  // Choices are recognised by their translated caption, so the menu must take its texts from the
  // same table and keys as here, or a tap has no effect.
  const auto text = [](const char* key) { return velk::localizedString(key, "Security"); };
  if (item == text("honor_star")) {
    showHonor();
  } else if (item == text("user feed back")) {
    goFeedBack();
  } else if (item == text("about")) {
    goAbout();
  } else if (item == text("add repeater")) {
    goAddRepeater();
  }
}

void VELKHomeViewController::showHonor() {
  auto honour = makeScreen("VELKHonorViewController");
  // Set before presenting, so that the pop-up can report its closing to this screen.
  if (auto pop = std::dynamic_pointer_cast<VELKBasePopViewController>(honour)) pop->delegate = self();
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, honour, 1, true);
}

void VELKHomeViewController::goAbout() { pushScreen("VELKAboutViewController"); }
void VELKHomeViewController::goFeedBack() { pushScreen("VELKFeedbackViewController"); }
