/*
 * Opens and closes the router's guest network and shows which of the two it is. A settings request
 * reads the record and deciphers its key; a write then enciphers the key again and sends the
 * changed copy. isLoading stays true from the first step to the last, so two such chains do not
 * overlap. Both success and failure pass through endRequest(), which frees that guard and sends a
 * waiting close; otherwise a success turns visitorStatus into the open or closed display. While
 * open, a poll feeds the joined devices through the cloud identification to the bubbles and the
 * ring's number.
 */
#include "wifi/guest_network_screen.h"

#include <algorithm>
#include <cctype>

#include "api/encrypt_adapter.h"
#include "cloud_query/cloud_query.h"
#include "core/common_utility.h"
#include "core/service.h"
#include "core/timer_loop.h"
#include "devices/guest_report_rules.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/router_check.h"
#include "wifi/guest_mode_setter.h"

using namespace velk::ui;
using velk::localizedString;

namespace guest_network_screen_parts {

const Color kGuestInk = Color::rgb(68, 68, 68);
constexpr const char* kUnreachableText = "连上OrbCorvane器的WiFi后\n您的朋友可以免密码上网";
// Searched for inside the localized "visitor mode desc" in updateSearchLabel(). The two must agree
// character by character, or the sentence keeps the bold font of the text around it.
constexpr const char* kIsolatedText = "朋友专享网络与家庭网隔离，家庭内隐私不会泄露";
// The key index that begins every enciphered key.
constexpr std::size_t kKeyIndexLength = 32;

double guestScale() { return velk::uikit::wideFactor(); }

std::string suffix() { return localizedString("朋友专享"); }

std::string routerSsid() {
  auto router = VELKRouterManager::manager().currentRouter();
  return router && router->routerBindInfo ? router->routerBindInfo->ssid : std::string();
}

std::string routerVersion() {
  auto router = VELKRouterManager::manager().currentRouter();
  return router ? router->version : std::string();
}

using velk::lowerMac;

// The guest key in clear. A value too short to carry a key index (an open
// network's, or none) is the empty key; nothing is asked of the router.
void decipherGuestKey(const std::string& value, std::function<void(std::string)> done, VELKFailureBlock failure) {
  // The empty key is handed to done before this function returns, whereas a longer value is
  // answered through the adapter's callback. Callers must therefore have their state ready before
  // calling. A value of exactly 32 characters still goes to the adapter.
  if (value.size() < kKeyIndexLength) {
    done("");
    return;
  }
  VELKSBEncryptAdapter::getDecryptData(
      {value}, [done](const std::vector<std::string>& plain) { done(plain.empty() ? std::string() : plain[0]); },
      std::move(failure));
}

// Folds two cases into one null: a result that does not hold a status record, and one that holds a
// null pointer. Callers need a single test.
std::shared_ptr<VELKCGIVisitorStatus> statusOf(const VELKResult& result) {
  const auto* r = velkResultAs<std::shared_ptr<VELKCGIVisitorStatus>>(result);
  return r ? *r : nullptr;
}

// Replaces one occurrence and does not scan the inserted text again, so a network name that itself
// contains "%@" is kept literally. A text without the placeholder comes back unchanged.
std::string guestReplaceFirst(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// A centred text with line spacing, one font, and optionally a part in another.
AttributedString centred(const std::string& text, const Font& font, double spacing) {
  TextAttributes whole;
  whole.font = font;
  whole.lineSpacing = spacing;
  whole.alignment = TextAlignment::Center;
  whole.color = kGuestInk;
  return AttributedString(text, whole);
}

}  // namespace guest_network_screen_parts
using namespace guest_network_screen_parts;

// ---- set-up ------------------------------------------------------------------------------

std::weak_ptr<VELKGuestModeViewController> VELKGuestModeViewController::weakSelf() { return strongSelf(); }

std::shared_ptr<VELKGuestModeViewController> VELKGuestModeViewController::strongSelf() {
  // shared_from_this() needs a living shared owner. It throws std::bad_weak_ptr in the destructor,
  // which is why the closing write made there captures no reference to the screen.
  return std::static_pointer_cast<VELKGuestModeViewController>(shared_from_this());
}

VELKGuestModeViewController::~VELKGuestModeViewController() {
  // A screen that goes away while the network shows open closes it.
  if (startGuestMode) requestSetVisitorModeForDealloc(false);
  // The timer loop knows the observer by this address, the same key that stopCountDown() uses.
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
}

void VELKGuestModeViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("visitor mode")});
  const Rect content = getRealLayoutFrameByIsInnerNavigationBar(false);
  const double width = content.width();

  bgView = make<VELKGradientView>(content);
  bgView->changeTopLeftColor(Color::rgb(193, 209, 235), Color::rgb(241, 244, 248), false);
  bgView->setTopToBottom(true);
  auto highlight = make<ImageView>(Rect{0, 0, width, width * 0.6});
  highlight->setImage(Image::named("home_bg_highlight"));
  highlight->setContentMode(ContentMode::ScaleToFill);
  bgView->addSubview(highlight);
  view()->addSubview(bgView);

  // The ring is centred and its lower edge stays 15 above the content's. For a content width of
  // 375 and a ring of 240, x is (375 - 240) / 2 = 67.5.
  const double ring = screen::bounds().height() > 480 ? 240 : 226;
  const Rect ringFrame{(width - ring) / 2, content.maxY() - ring - 15, ring, ring};
  countDownView = make<VELKVisitModeProgress>(ringFrame);
  countDownView->setAccessibilityIdentifier("guestRing");
  auto self = strongSelf();
  countDownView->delegate = std::static_pointer_cast<VELKVisitModeProgressDelegate>(self);
  std::weak_ptr<VELKGuestModeViewController> weak = self;
  // The ring belongs to the screen and stores this block, so a strong capture would form a cycle
  // and neither would be freed. Changing the tick rewrites the settings with open = true, since
  // the box is shown only while the count runs.
  countDownView->switchBlock = [weak](bool ticked) {
    auto s = weak.lock();
    if (!s) return;
    s->autoSwitc = ticked;
    s->requestSetVisitorMode(true);
  };
  countDownView->addTarget(self, &VELKGuestModeViewController::visitorModeChanged, TouchUpInside);

  // The halo spreads from the ring's disc, behind everything else.
  const Rect disc = countDownView->convertRect(countDownView->bgView()->frame(), view().get());
  haloView = make<VELKHaloView>(Rect{0, 0, screen::bounds().width(), screen::bounds().height()});
  haloView->setCenter(disc.center());
  haloView->setUserInteractionEnabled(false);
  view()->addSubview(haloView);
  haloView->startAnimation(2);

  searchIntroduceLabel = make<Label>(Rect{20, content.y() + 20, width - 40, 90});
  searchIntroduceLabel->setNumberOfLines(0);
  searchIntroduceLabel->setTextAlignment(TextAlignment::Center);
  searchIntroduceLabel->setTextColor(kGuestInk);
  view()->addSubview(searchIntroduceLabel);

  guestWIFISSID = make<Label>(Rect{10, content.y() + 15, width - 20, 50});
  guestWIFISSID->setNumberOfLines(0);
  guestWIFISSID->setTextAlignment(TextAlignment::Center);
  guestWIFISSID->setTextColor(kGuestInk);
  guestWIFISSID->setAlpha(0);
  view()->addSubview(guestWIFISSID);
  guestpsw = make<Label>(Rect{10, guestWIFISSID->frame().maxY(), width - 20, 44});
  guestpsw->setAlpha(0);
  // Hidden and alpha mean different things here. Hidden says that the network has no password to
  // show and is set in updateGuestSSID(); alpha follows the open or closed display. The visible
  // text sits in guestpswAttached, which fades and hides together with this container.
  guestpsw->setHidden(true);
  guestpswAttached = make<Label>(Rect{0, 0, width - 20, 44});
  guestpswAttached->setNumberOfLines(0);
  guestpswAttached->setTextAlignment(TextAlignment::Center);
  guestpswAttached->setTextColor(kGuestInk);
  guestpswAttached->setFont(Font::system(15 * guestScale()));
  guestpsw->addSubview(guestpswAttached);
  view()->addSubview(guestpsw);
  view()->addSubview(countDownView);

  updateSearchLabel(false);
  queryVisitorModeStatus();
}

void VELKGuestModeViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  std::weak_ptr<VELKGuestModeViewController> weak = weakSelf();
  // Registered on appearing and removed on disappearing, so the two calls stay paired when the
  // screen is shown again. The block holds the screen weakly and does not prolong its life.
  addObserverForName(kApplicationDidEnterBackgroundNotification, nullptr, nullptr, [weak](const velk::Notification&) {
    if (auto self = weak.lock()) self->appDidEnterBackground();
  });
}

void VELKGuestModeViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  removeObserverForName(kApplicationDidEnterBackgroundNotification, nullptr);
}

void VELKGuestModeViewController::appDidEnterBackground() {
  // An open network is closed here only while the router can be reached; otherwise the display is
  // left as it is.
  if (startGuestMode && VELKRouterCheck::checkRouterAvailable(*this)) stopCountDown();
}

void VELKGuestModeViewController::leftNavItemPressed() {
  // Closing comes before the base class handles the press, while the screen is still in place. It
  // also clears startGuestMode, so the destructor does not send a second close.
  if (startGuestMode) stopCountDown();
  VELKBaseViewController::leftNavItemPressed();
}

// ---- spinner ---------------------------------------------------------------------------

void VELKGuestModeViewController::showCountViewLoading() {
  auto ring = countDownView->progressView();
  const Rect b = ring->bounds();
  // Centres a 45 by 45 spinner: in a disc 122 wide the offset is (122 - 45) / 2 = 38.5. The
  // isLoading flag set afterwards, not the spinner, is what holds back further requests.
  BusyIndicator::showBusyIndicator(ring, {(b.width() - 45) / 2, (b.height() - 45) / 2, 45, 45},
                                   ActivityIndicatorStyle::WhiteLarge, false);
  isLoading = true;
}

// Kept apart from dismissCountViewLoading() so that the spinner can vanish while isLoading still
// guards a running request. doStopCountDown() and endRequest() rely on this.
void VELKGuestModeViewController::removeSpinner() { BusyIndicator::dismissBusyIndicator(*countDownView->progressView()); }

void VELKGuestModeViewController::dismissCountViewLoading() {
  removeSpinner();
  isLoading = false;
}

bool VELKGuestModeViewController::endRequest() {
  // The guard has to fall first. With isLoading still true, requestSetVisitorMode(false) would
  // only set pendingClose_ again and send nothing. On a true result the callers skip
  // checkCurrentState(), because the record just received is about to be overtaken by the close.
  dismissCountViewLoading();
  if (!pendingClose_) return false;
  // The close the user asked for while this request ran goes out now; the
  // screen already shows the network closed.
  pendingClose_ = false;
  requestSetVisitorMode(false);
  removeSpinner();
  return true;
}

// ---- reading and writing ------------------------------------------------------------------

void VELKGuestModeViewController::queryVisitorModeStatus() {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    updateSearchLabel(true);
    return;
  }
  updateSearchLabel(false);
  if (isLoading) return;
  showCountViewLoading();
  auto self = strongSelf();
  auto command = velk::api::newCommand<VELKCGIVisitorModeStatusCommand>();
  command->action = "get";
  // The callbacks keep the screen until they have run.
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIVisitorStatusParser>(),
      [self](const VELKResult& result) {
        auto record = statusOf(result);
        if (!record) {
          // A reply without settings: the network is shown closed.
          if (!self->endRequest()) self->updateUis(1);
          return;
        }
        self->visitorStatus = record;
        // Kept for the ring: doStartCountDown() hands it to startCounter() as the first state of
        // the check box.
        self->autoSwitc = record->auto_close_enable != 0;
        decipherGuestKey(
            record->wpa_key,
            [self, record](std::string plain) {
              self->hasSetted = true;
              // visitorStatus holds the key in clear, because the password line shows it and the
              // closing write of the destructor enciphers it again. The record is therefore
              // completed before anything is displayed.
              record->wpa_key = std::move(plain);
              self->visitorStatus = record;
              if (!self->endRequest()) self->checkCurrentState();
            },
            [self](const VELKErrorRef& error) {
              self->endRequest();
              CommonHandleError::doCommonHandleForError(*self, error);
            });
      },
      [self](const VELKErrorRef& error) {
        self->endRequest();
        CommonHandleError::doCommonHandleForError(*self, error);
      });
}

void VELKGuestModeViewController::requestSetVisitorMode(bool open) {
  // Checked again on each request, since the phone may have left the router's Wi-Fi after the
  // screen was loaded. The introduction text then tells the user to connect.
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    updateSearchLabel(true);
    return;
  }
  updateSearchLabel(false);
  if (isLoading) {
    // A close is never lost: it waits for the running request.
    if (!open) pendingClose_ = true;
    return;
  }
  showCountViewLoading();
  auto self = strongSelf();
  // One failure handler serves all four steps: read, decipher, encipher and write. Whichever step
  // fails, the guard is released and a waiting close goes out before the error is shown.
  auto fail = [self](const VELKErrorRef& error) {
    self->endRequest();
    CommonHandleError::doCommonHandleForError(*self, error);
  };
  // The settings are read again before each write because the set command carries a whole record.
  // Starting from the router's present values keeps fields not changed here, such as auth, from
  // being overwritten with older ones.
  auto command = velk::api::newCommand<VELKCGIVisitorModeStatusCommand>();
  command->action = "get";
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIVisitorStatusParser>(),
      [self, open, fail](const VELKResult& result) {
        auto record = statusOf(result);
        if (!record) {
          self->endRequest();
          ShowToast::showToast(*self, 1, "请求失败！");
          return;
        }
        self->visitorStatus = record;
        decipherGuestKey(
            record->wpa_key,
            [self, record, open, fail](std::string plain) {
              record->wpa_key = plain;
              self->visitorStatus = record;
              // The changes go into a copy, so visitorStatus keeps what the router reported until
              // the write has succeeded. After a failure the display still rests on the reported
              // values.
              auto copy = VELKCGIVisitorStatus::initWithSelf(record);
              if (open) copy->enable = 1;
              copy->broadcast_ssid = open ? 1 : 0;
              VELKSBEncryptAdapter::getEncryptData(
                  {plain},
                  [self, copy, open, plain, fail](const std::vector<std::string>& sealed) {
                    if (sealed.empty()) {
                      self->endRequest();
                      ShowToast::showToast(*self, 1, "请求失败！");
                      return;
                    }
                    if (open) {
                      // hasSetted has to be assigned before the name is built, because
                      // visitorWifiName() passes it to the naming rule. The closing name does not
                      // depend on it; there the flag matters for names built later.
                      self->hasSetted = false;
                      copy->ssid = self->visitorWifiName();
                    } else {
                      self->hasSetted = true;
                      copy->ssid = self->visitorWiFiNameWithoutChanged();
                    }
                    // The tick is read only now, after reading and enciphering, so a change the
                    // user made during those steps still goes into this write.
                    self->autoSwitc = self->countDownView->isClickSwitch();
                    copy->auto_close_enable =
                        velk::wifi::autoCloseValue(self->autoSwitc, velk::wifi::guestAutoCloseFirmware(routerVersion()),
                                                   self->visitorStatus->auto_close_enable);
                    // From here on the copy carries the enciphered key, while the captured plain
                    // value stays available for the display.
                    copy->wpa_key = sealed[0];
                    auto set = velk::api::newCommand<VELKCGIVisitorModeSetCommand>();
                    set->status = copy;
                    VELKVisitorModeSetter::shareInstance().requestVisitorMode(
                        set, std::make_shared<VELKCGIParser>(),
                        [self, copy, plain](const VELKResult&) {
                          // A second copy takes the plain key. Putting it into the record that was
                          // sent would change the object the set command still points to.
                          auto shown = VELKCGIVisitorStatus::initWithSelf(copy);
                          shown->wpa_key = plain;
                          self->visitorStatus = shown;
                          // endRequest() must run before checkCurrentState(), because
                          // doStartCountDown() returns at once while isLoading is true and the
                          // count would not start.
                          if (!self->endRequest()) self->checkCurrentState();
                        },
                        fail);
                  },
                  fail);
            },
            fail);
      },
      fail);
}

void VELKGuestModeViewController::requestSetVisitorModeForDealloc(bool open) {
  // Works from the last known record, without the fresh read of requestSetVisitorMode(), because
  // nothing may call back into a dying screen. Without a record, with a request running or with
  // the router out of reach, nothing is sent.
  if (!VELKRouterCheck::checkRouterAvailable(*this) || isLoading || !visitorStatus) return;
  auto copy = VELKCGIVisitorStatus::initWithSelf(visitorStatus);
  copy->enable = 1;
  copy->broadcast_ssid = open ? 1 : 0;
  copy->ssid = open ? visitorWifiName() : visitorWiFiNameWithoutChanged();
  const bool ticked = countDownView && countDownView->isClickSwitch();
  if (!open) {
    copy->auto_close_enable = velk::wifi::autoCloseValue(ticked, velk::wifi::guestAutoCloseFirmware(routerVersion()),
                                                         visitorStatus->auto_close_enable);
  }
  // Only copies travel with this write: the screen is going away.
  VELKSBEncryptAdapter::getEncryptData(
      {copy->wpa_key},
      [copy](const std::vector<std::string>& sealed) {
        if (sealed.empty()) return;
        copy->wpa_key = sealed[0];
        auto set = velk::api::newCommand<VELKCGIVisitorModeSetCommand>();
        set->status = copy;
        VELKVisitorModeSetter::shareInstance().requestVisitorMode(set, std::make_shared<VELKCGIParser>(),
                                                                  [](const VELKResult&) {}, [](const VELKErrorRef&) {});
      },
      [](const VELKErrorRef&) {});
}

// ---- showing open and closed ---------------------------------------------------------------

void VELKGuestModeViewController::checkCurrentState() {
  // No record counts as closed, so a screen that has learned nothing yet does not start a count.
  updateUis(visitorStatus && velk::wifi::isGuestOpen(*visitorStatus) ? 2 : 1);
}

void VELKGuestModeViewController::updateUis(int state) {
  // State 2 is open and 1 is closed; other values leave the display unchanged.
  if (state == 2) {
    doStartCountDown();
  } else if (state == 1) {
    doStopCountDown();
  }
}

void VELKGuestModeViewController::doStartCountDown() {
  if (isLoading) return;
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    updateSearchLabel(true);
    return;
  }
  updateSearchLabel(false);
  startGuestMode = true;
  // counter() holds the full length while a count runs and 0 when stopped. Ticking the check box
  // with 80 of 120 seconds left comes through here again after the write, and the test keeps those
  // 80 seconds instead of starting over at 120.
  if (countDownView->counter() == 0) countDownView->startCounter(kCountSeconds, autoSwitc);
  View::animate(0.3, [this] {
    guestWIFISSID->setAlpha(1);
    guestpsw->setAlpha(1);
    searchIntroduceLabel->setAlpha(0);
  });
  // Has to come before createNetView(), which places the bubbles according to whether the password
  // line is hidden.
  updateGuestSSID();
  if (!netView) createNetView();
  VELKTimerLoop::shareInstance().addObserver(
      TimerLoopItemHolder::make(strongSelf(), &VELKGuestModeViewController::queryVisitorDevices, kGuestPollTicks));
}

void VELKGuestModeViewController::doStopCountDown() {
  startGuestMode = false;
  ShowToast::dismissToast(*this);
  // The spinner goes; a request still running keeps its guard.
  removeSpinner();
  countDownView->stopCounter();
  View::animate(0.3, [this] {
    guestWIFISSID->setAlpha(0);
    guestpsw->setAlpha(0);
    searchIntroduceLabel->setAlpha(1);
  });
  // The bubbles are rebuilt on the next opening, so their area is measured anew against the
  // password line. Clearing devices keeps guests of the previous opening from being shown again.
  if (netView) netView->dismiss();
  netView.reset();
  devices.clear();
}

void VELKGuestModeViewController::startCountDown() {
  if (VELKRouterCheck::checkRouterAvailable(*this)) {
    requestSetVisitorMode(true);
  } else {
    updateSearchLabel(true);
  }
}

void VELKGuestModeViewController::stopCountDown() {
  // The request starts first and puts up a spinner, which doStopCountDown() then removes: the user
  // sees the network closed at once while isLoading guards the write. If another request is
  // running, the close waits in pendingClose_.
  requestSetVisitorMode(false);
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
  doStopCountDown();
}

void VELKGuestModeViewController::visitorModeChanged() {
  // A tap is read by what the screen shows. While an opening is still under way startGuestMode is
  // false, so a further tap asks for opening again and is ignored by the isLoading test.
  if (startGuestMode) {
    stopCountDown();
  } else if (VELKRouterCheck::checkRouterAvailable(*this)) {
    startCountDown();
  } else {
    updateSearchLabel(true);
  }
}

void VELKGuestModeViewController::timeout(VELKVisitModeProgress&) { stopCountDown(); }

void VELKGuestModeViewController::createNetView() {
  // The bubbles fill the gap between the texts and the ring. With the content starting at 64, the
  // name covers 79 to 129 and the password 129 to 173, so the area begins at 129 or 173. On a low
  // screen the gap can turn negative; the height is then 0.
  const double top = guestpsw->isHidden() ? guestWIFISSID->frame().maxY() : guestpsw->frame().maxY();
  const double bottom = countDownView->frame().y();
  netView = make<VELKDeviceLayoutView>(Rect{20, top, view()->bounds().width() - 40, std::max(0.0, bottom - top)});
  netView->setBackgroundColor(Color::clear());
  view()->addSubview(netView);
}

// ---- guests -----------------------------------------------------------------------------

void VELKGuestModeViewController::queryVisitorDevices() {
  // Held weakly, unlike in the settings requests: a poll has nothing to finish, so it need not
  // keep the screen. A failed poll leaves the last list in place.
  std::weak_ptr<VELKGuestModeViewController> weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIQueryVisitorDevicesCommand>(), std::make_shared<VELKCGIVisitorDevicesParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKCGIVisitorDevice>>>(result);
        // A reply for a network shown closed meanwhile changes nothing.
        if (!self || !list || !self->startGuestMode) return;
        self->devices = *list;
        self->updateNetView();
      },
      [](const VELKErrorRef&) {});
}

void VELKGuestModeViewController::updateNetView() { startCloudQuery(); }

void VELKGuestModeViewController::startCloudQuery() {
  std::vector<std::string> macs;
  for (const auto& d : devices) {
    if (d) macs.push_back(lowerMac(d->mac));
  }
  if (macs.empty()) {
    updateNetViewByCloudQuery();
    return;
  }
  auto self = strongSelf();
  // This copies the pointers, not the devices. The names written below land in the same objects
  // that the devices list holds, and the loop stays valid if a newer poll replaces that list
  // meanwhile.
  auto named = devices;
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(
      macs, [self, named](std::vector<CloudDeviceInfoRef> results) {
        // Every guest is named as the device list names the host, also one
        // the identification has no answer for (by its host name, else
        // "家里的手机"): no bubble goes without a name.
        for (const auto& device : named) {
          if (!device) continue;
          const CloudDeviceInfo* identified = nullptr;
          for (const auto& item : results) {
            if (item && item->mac && VELKCommonUtility::compareMac(*item->mac, device->mac)) {
              identified = item.get();
              break;
            }
          }
          device->host_name = velk::devices::guestHostName(device->host_name, identified);
        }
        self->updateNetViewByCloudQuery();
      });
}

void VELKGuestModeViewController::updateNetViewByCloudQuery() {
  // An identification may answer after the network was closed. netView is then null and devices
  // empty, so no bubbles are drawn and the hidden number is set to 0.
  if (netView) netView->setDeviceList(devices);
  countDownView->setDeviceNum(devices.size());
}

// ---- texts -------------------------------------------------------------------------------

std::string VELKGuestModeViewController::visitorWifiName() const {
  return velk::wifi::visitorWifiName(visitorStatus ? visitorStatus->ssid : "", routerSsid(), hasSetted, suffix());
}

std::string VELKGuestModeViewController::visitorWiFiNameWithoutChanged() const {
  return velk::wifi::visitorWiFiNameWithoutChanged(visitorStatus ? visitorStatus->ssid : "", routerSsid(), suffix());
}

void VELKGuestModeViewController::updateSearchLabel(bool unreachable) {
  if (unreachable) {
    searchIntroduceLabel->setAttributedText(centred(kUnreachableText, Font::system(16 * guestScale()), 6));
    return;
  }
  auto text = centred(localizedString("visitor mode desc"), Font::boldSystem(16 * guestScale()), 3);
  const auto at = text.text.find(kIsolatedText);
  if (at != std::string::npos) {
    TextAttributes small;
    small.font = Font::system(13 * guestScale());
    // find() counts bytes, while text attributes are placed in UTF-16 units, so the text before
    // the match is measured again. Three Chinese characters ahead of it take 9 bytes in UTF-8 but
    // 3 units, which turns at = 9 into start = 3.
    const std::size_t start = velk::ui::utf16::length(std::string_view(text.text).substr(0, at));
    text.addAttributes({start, velk::ui::utf16::length(kIsolatedText)}, small);
  }
  searchIntroduceLabel->setAttributedText(text);
}

void VELKGuestModeViewController::updateGuestSSID() {
  const std::string name = visitorWifiName();
  auto line = centred(guestReplaceFirst(localizedString("start visitor desc%@"), "%@", name), Font::system(16 * guestScale()), 4);
  const auto at = line.text.find(name);
  // An empty name would be found at position 0, so it is excluded explicitly. As above, the range
  // is converted from bytes to UTF-16 units before the bold font is applied.
  if (!name.empty() && at != std::string::npos) {
    TextAttributes bold;
    bold.font = Font::boldSystem(16 * guestScale());
    line.addAttributes({velk::ui::utf16::length(std::string_view(line.text).substr(0, at)), velk::ui::utf16::length(name)},
                       bold);
  }
  guestWIFISSID->setAttributedText(line);
  // auth decides whether there is a password to show. The hidden flag is set in both branches,
  // since the setting may have changed since the last display.
  if (visitorStatus && visitorStatus->auth != 0) {
    guestpsw->setHidden(false);
    guestpswAttached->setText(velk::wifi::passwordLine(visitorStatus->wpa_key));
  } else {
    guestpsw->setHidden(true);
  }
}

std::vector<std::string> VELKGuestModeViewController::dumpFacts() const {
  return {std::string("open=") + (startGuestMode ? "yes" : "no"), std::string("loading=") + (isLoading ? "yes" : "no"),
          "guests=" + std::to_string(devices.size())};
}

namespace velk::wifi {
void registerGuestNetworkScreen() {
  velk::ui::registerScreen<VELKGuestModeViewController>("VELKGuestModeViewController");
}
}  // namespace velk::wifi
