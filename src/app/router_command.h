// The "router" command of the scripted mode: what the session knows of the
// router under management and of the last device found on the joined Wi-Fi.
#pragma once

#include "platform/render/script_runner.h"

namespace velk::app {

//   router    prints three lines:
//             "Wi-Fi: SSID (BSSID)" (or "Wi-Fi: 未连接", or "Wi-Fi: 无网络连接" offline)
//             "路由器: BSSID 本地|远程 在线|不在线|手机不在路由器的WiFi上" (or "路由器: 未登录")
//             "发现设备 MODEL（已设置|未设置）" for the last detection (or "未发现新设备")
void addRouterCommand(velk::ui::ScriptRunner& runner);
// Starts keeping the last detection for the command (before the launch, so
// that the first one is seen); addRouterCommand starts it too.
void followDetections();

}  // namespace velk::app
