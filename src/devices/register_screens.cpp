/*
 * Registers the two device screens by class name and gives the detail screen an opener that finds
 * it a host before it is pushed. A detail that already has a host is pushed at once. Otherwise the
 * push waits for the router's device list and follows whether the read succeeds or fails.
 */
#include "devices/register_screens.h"

#include "devices/device_adapter.h"
#include "devices/device_detail_screen.h"
#include "devices/device_list_screen.h"
#include "devices/device_util.h"
#include "devices/host_list.h"
#include "platform/view/controller.h"

namespace velk::devices {

namespace {

// Opened by name, the detail shows the first host the router lists (its
// callers hand it the host they show).
void openDetail(const std::shared_ptr<ui::ViewController>& made, ui::ViewController* top) {
  auto detail = std::dynamic_pointer_cast<VELKDeviceDetailViewController>(made);
  if (!detail || !top) return;
  // Held weakly while the list is read: if the navigation controller is gone by then, nothing is
  // pushed.
  std::weak_ptr<ui::NavigationController> nav = top->navigationController();
  auto push = [detail, nav] {
    if (auto n = nav.lock()) n->pushViewController(detail, true);
  };
  if (detail->deviceInfo()) {
    push();
    return;
  }
  VELKDeviceAdapter::adapter().getDeviceListSuccess(
      [detail, push](const VELKResult& result) {
        if (const auto* list = velkResultAs<VELKWebOrbDeviceList>(result)) {
          VELKWebOrbDeviceList hosts = *list;
          trimHostList(hosts);
          if (!hosts.empty()) {
            // trimHostList has dropped null records, so the first host can be dereferenced.
            auto host = hosts.front();
            host->isPC = host->is_wifi && *host->is_wifi == "0";
            VELKDeviceUtil::complexDeviceNameDefination(*host);
            detail->setDeviceInfo(host);
          }
        }
        push();
      },
      [push](const VELKErrorRef&) { push(); });
}

}  // namespace

void registerDeviceScreens(std::function<void(const std::string& mac)> uploadLocalDeviceInfo) {
  ui::registerScreen<VELKDeviceListNewViewController>("VELKDeviceListNewViewController");
  ui::registerScreen<VELKDeviceDetailViewController>("VELKDeviceDetailViewController");
  ui::ScreenFactory::shared().registerOpener("VELKDeviceDetailViewController", openDetail);
  VELKDeviceListNewViewController::setLocalDeviceUploader(std::move(uploadLocalDeviceInfo));
}

}  // namespace velk::devices
