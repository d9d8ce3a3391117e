/*
 * Keeps a header and a slider in step with one power value. Drawing goes through show(), which
 * turns the power into a stop for both views. currentRadioPower is the value to fall back on: it
 * changes when a read succeeds or a write is confirmed, not while a write is pending. viewDidLoad
 * must create both views before loadData or show runs, because both use the views without checking
 * them. Replies reach the controller through weak pointers, so a pending command does not keep a
 * closed screen alive.
 */
#include "wifi/radio_power_screen.h"

#include "api/radio_commands.h"
#include "core/json_value.h"
#include "session/security_data_persister.h"
#include "core/service.h"
#include "platform/strings.h"
#include "uikit/common_handle_error.h"
#include "uikit/router_check.h"
#include "wifi/rules/radio_power_rules.h"

using namespace velk::ui;
using velk::localizedString;

std::string VELKRadioPowerAdjustViewController::unreachableText() {
  return "连上OrbCorvane器的无线网WiFi后\n将可以调节信号强度";
}

void VELKRadioPowerAdjustViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->setBackgroundColor(Color::clear());
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("radio power adjust")});
  const Rect frame = getRealLayoutFrame();
  const double headerHeight = std::floor(frame.height() * 3 / 4);
  headerView = make<VELKSignalAdjustingHeaderView>(Rect{frame.x(), frame.y(), frame.width(), headerHeight});
  view()->insertSubview(headerView, 0);
  // Titles are added in stop order, so a title's index is the position that show() and
  // adjustControl use.
  std::vector<std::string> titles;
  for (int stop = 0; stop < velk::wifi_rules::kStops; ++stop)
    titles.push_back(localizedString(velk::wifi_rules::stopTitleKey(stop)));
  const double rest = frame.height() - headerHeight;
  // The control is 80 points high and centred in the space under the header. A frame 800 high
  // gives a header of 600 and a rest of 200, so the control starts 60 points below the header.
  signalAdjustControl = make<VELKSignalAdjustingControlView>(
      Rect{frame.x(), frame.y() + headerHeight + (rest - 80) / 2, frame.width(), 80}, titles);
  signalAdjustControl->setAccessibilityIdentifier("radioPowerSlider");
  // shared_from_this() gives a base class pointer, so it is cast down to this class before it can
  // become the delegate interface. It works only while a shared_ptr owns the controller.
  signalAdjustControl->delegate = std::static_pointer_cast<VELKSignalAdjustingControlViewDelegate>(
      std::static_pointer_cast<VELKRadioPowerAdjustViewController>(shared_from_this()));
  view()->addSubview(signalAdjustControl);

  const std::int64_t saved = VELKSecurityDataPersister::sharedInstance().getRadioPower();
  // A saved value of -1 is replaced by 100, which getPostionNum places on the strongest stop.
  currentRadioPower = saved == -1 ? 100 : static_cast<std::int32_t>(saved);
  loadData();
  updateUIsWithAnimation(false);
}

void VELKRadioPowerAdjustViewController::show(std::int32_t power, bool animation) {
  // A power above the strongest level has no stop: it shows as the strongest.
  std::int64_t stop = VELKRadioPowerConfig::getPostionNum(power);
  if (stop < 0) stop = velk::wifi_rules::kStops - 1;
  headerView->setStrength(static_cast<int>(stop));
  signalAdjustControl->setPosition(static_cast<int>(stop), animation);
}

void VELKRadioPowerAdjustViewController::updateUIs() { show(currentRadioPower, true); }
void VELKRadioPowerAdjustViewController::updateUIsWithAnimation(bool animation) { show(currentRadioPower, animation); }
void VELKRadioPowerAdjustViewController::updateUIWithPower(std::int32_t power) { show(power, true); }

void VELKRadioPowerAdjustViewController::loadData() {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    // Without the router nothing is requested, and the power already held stays on show under the
    // message.
    headerView->setErrMsg(unreachableText());
    updateUIs();
    return;
  }
  headerView->setErrMsg("");
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  std::weak_ptr<VELKRadioPowerAdjustViewController> weak =
      std::static_pointer_cast<VELKRadioPowerAdjustViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbRadioPowerGetCommand>(), std::make_shared<VELKWebOrbRadioPowerParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self, 0.5);
        const auto* power = velkResultAs<nlohmann::json>(result);
        // A result that holds no JSON value counts as power 0, which falls on the lowest stop.
        self->currentRadioPower = power ? static_cast<std::int32_t>(velk::jsonv::integer(*power)) : 0;
        self->updateUIs();
      },
      [weak](const VELKErrorRef& error) {
        // A failed read leaves currentRadioPower alone, so the saved level stays on show.
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

void VELKRadioPowerAdjustViewController::setData(std::int32_t power) {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    headerView->setErrMsg(unreachableText());
    // Redrawing from currentRadioPower moves the slider back from the position just chosen, since
    // nothing was sent.
    updateUIs();
    return;
  }
  headerView->setErrMsg("");
  // The chosen level is drawn before the router answers. The field keeps the old power until then,
  // so that the error path has a value to return to.
  updateUIWithPower(power);
  auto command = velk::api::newCommand<VELKWebOrbRadioPowerSetCommand>();
  command->radioPower = power;
  std::weak_ptr<VELKRadioPowerAdjustViewController> weak =
      std::static_pointer_cast<VELKRadioPowerAdjustViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [weak, power](const VELKResult&) {
        if (auto self = weak.lock()) self->currentRadioPower = power;
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        // Undoes the early drawing: if 50 was held and 100 was refused, both views return to stop
        // 1.
        self->updateUIs();
      });
}

void VELKRadioPowerAdjustViewController::adjustControl(VELKSignalAdjustingControlView&, int position) {
  setData(static_cast<std::int32_t>(VELKRadioPowerConfig::getRadioByPosition(position)));
}

void VELKRadioPowerAdjustViewController::leftNavItemPressed() {
  // Stores the held power before the base class leaves the screen. A write still waiting for its
  // answer is not included.
  VELKSecurityDataPersister::sharedInstance().saveRadioPower(currentRadioPower);
  VELKBaseViewController::leftNavItemPressed();
}
