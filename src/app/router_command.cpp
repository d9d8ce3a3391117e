/*
 * Builds the text of a scripted command from the session's live state and keeps one string
 * describing the newest detected device. A notification observer writes that string and the
 * command reads it, so a detection is shown only if the observer was added before it happened.
 * Network and router facts are instead read afresh on each run.
 */
#include "app/router_command.h"

#include <memory>
#include <string>

#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "platform/wifi.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"

namespace velk::app {

namespace {

const char* onlineText(std::int32_t state) {
  switch (state) {
    case 1: return "在线";
    case 2: return "不在线";
    case 3: return "手机不在路由器的WiFi上";
    default: return "";
  }
}

// The last detection, as the "router" command shows it.
std::string& lastDetection() {
  // Built on first use and shared by the observer and the command; empty means nothing has been
  // detected yet.
  static std::string text;
  return text;
}

}  // namespace

// The flag lets this be called repeatedly while adding a single observer, which is never removed.
void followDetections() {
  static bool following = false;
  if (following) return;
  following = true;
  velk::NotificationCenter::defaultCenter().addObserver(
      kNotificationDetectionLocalDevice, nullptr, velk::OperationQueue(), [](const velk::Notification& n) {
        const auto& info = n.userInfo.value("modelInfo", nlohmann::json::object());
        // value() throws on JSON that is not an object, so a null modelInfo yields an empty model
        // name instead.
        const std::string model = info.is_object() ? info.value("model", "") : "";
        lastDetection() = "发现设备 " + model + (n.userInfo.value("hasInit", false) ? "（已设置）" : "（未设置）");
      });
}

void addRouterCommand(velk::ui::ScriptRunner& runner) {
  using Result = velk::ui::ScriptRunner::Result;
  followDetections();
  runner.addCommand("router", [](const std::string&) {
    std::string text;
    if (!velk::network::isOnline()) {
      text = "Wi-Fi: 无网络连接\n";
    } else if (auto joined = velk::wifi::joinedNetwork()) {
      text = "Wi-Fi: " + joined->ssid + " (" + joined->bssid + ")\n";
    } else {
      text = "Wi-Fi: 未连接\n";
    }
    auto router = VELKRouterManager::manager().currentRouter();
    if (!router) {
      text += "路由器: 未登录";
    } else {
      // A current router may have no bind info; its BSSID is then left blank.
      const std::string bssid = router->routerBindInfo ? router->routerBindInfo->bssid : "";
      text += "路由器: " + bssid + " " + (router->isLocalMode ? "本地" : "远程") + " " + onlineText(router->onlineState);
    }
    text += "\n" + (lastDetection().empty() ? std::string("未发现新设备") : lastDetection());
    return Result{true, text, false};
  });
}

}  // namespace velk::app
