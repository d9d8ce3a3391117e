/*
 * Keeps the table of ready-made router requests and turns one row, plus passwords given by the
 * caller, into a command and parser to send. Rows name their classes as text, so buildFixed looks
 * both up and then lets the row's setter fill in the new command. A build carries either a refusal
 * and no command, or a command with its parser. Passwords come back in secrets: the caller
 * encrypts them and hands the results to applySecrets before sending.
 */
#include "console/fixed_requests.h"

#include "api/command_table.h"
#include "api/guest_network.h"
#include "api/host_monitor_commands.h"
#include "api/network_status.h"
#include "api/router_identity.h"
#include "api/security_protection.h"
#include "api/wan_settings.h"
#include "console/all_commands.h"

namespace velk::console {

namespace {

// The properties of a row on its typed command.
template <typename C>
std::function<void(VELKBaseHttpCommand&)> with(std::function<void(C&)> set) {
  // C must be named at the call because it cannot be deduced from a generic lambda. The wrapper
  // gives setters for different command classes one common type; a command of another class is
  // left unchanged.
  return [set = std::move(set)](VELKBaseHttpCommand& command) {
    if (auto* typed = dynamic_cast<C*>(&command)) set(*typed);
  };
}

// Built on the first call and kept until the program ends, so spans and row pointers handed out
// stay valid. A command class does not identify a row: 24 and 25 share VELKCGIMacListCommand and
// differ in type, 2 against 1.
const std::vector<FixedRequest>& table() {
  static const std::vector<FixedRequest> rows = {
      {0, "登录", "VELKCGILoginCommand", "VELKCGICommonSuccessParser", {}},
      {1, "存储信息", "VELKCGIStoreInfoCommand", "VELKCGIStoreInfoParser", {}},
      {2, "获取上网方式", "VELKCGIGetWanConfigCommand", "VELKCGIGetWanConfigParser",
       with<VELKCGIGetWanConfigCommand>([](auto& c) { c.uiname = "WAN1"; })},
      {3, "设置上网方式(待调试)", "", "", {}},
      {4, "获取内网设置", "VELKCGIGetLanCommand", "VELKCGIGetLanParser", {}},
      // Without a LAN record the command refuses to be sent.
      {5, "设置内网设置", "VELKCGISetLanCommand", "VELKCGICommonSuccessParser",
       with<VELKCGISetLanCommand>([](auto& c) { c.lanInfo = nullptr; })},
      {6, "修改路由器密码", "VELKCGISetPasswordCommand", "VELKCGICommonSuccessParser",
       with<VELKCGISetPasswordCommand>([](auto& c) {
         c.action = 1;
         c.type = 1;
         c.routerId.clear();
       })},
      {7, "获取WEB端口管理", "VELKCGIGetWebportCommand", "VELKCGIGetWebPortParser", {}},
      {8, "设置WEB端口管理", "VELKCGISetWebportCommand", "VELKCGICommonSuccessParser",
       with<VELKCGISetWebportCommand>([](auto& c) {
         // Made inside the setter, so each build gets its own record and changing one command's
         // port does not reach another.
         c.webPortInfo = std::make_shared<VELKCGIWebPortInfo>();
         c.webPortInfo->port = "8080";
       })},
      {9, "获取WEB远程管理", "VELKCGIGetWebRemoteCommand", "VELKCGIGetWebRemoteParser", {}},
      {10, "设置WEB远程管理", "VELKCGISetWebRemoteCommand", "VELKCGICommonSuccessParser",
       with<VELKCGISetWebRemoteCommand>([](auto& c) {
         c.remoteInfo = std::make_shared<VELKCGIWebRemoteInfo>();
         c.remoteInfo->remoteERadio = 0;
         c.remoteInfo->remotemE = "1";
         c.remoteInfo->remotemPort = "10200";
       })},
      {11, "恢复出厂设置", "VELKCGIRestoreDefaultCommand", "VELKCGICommonSuccessParser", {}},
      {12, "重启路由器", "VELKCGIRebootCommand", "VELKCGICommonSuccessParser", {}},
      {13, "系统状态信息", "VELKCGISystemStatusCommand", "VELKCGISystemStatusParser", {}},
      {14, "无线连接设备列表", "VELKCGIGetWirelessDeviceCommand", "VELKCGIDeviceListParser",
       with<VELKCGIGetWirelessDeviceCommand>([](auto& c) {
         c.apId = "1";
         c.portId = "WIFI1";
       })},
      {15, "获取所有设备列表(包括设备网速信息)", "VELKCGIDeviceDumpCommand", "VELKCGIDeviceDumpParser", {}},
      {16, "获取允许的最大连接数量", "VELKCGIHostMonitorGetMaxNumCommand", "VELKCGIHostMonitorGetMaxNumParser",
       with<VELKCGIHostMonitorGetMaxNumCommand>([](auto& c) { c.curentHtml = "lan_netviewinfo"; })},
      {17, "路由器的网络连接信息", "VELKCGIHostMonitorConnectSpeedCommand", "VELKCGIHostMonitorConnectSpeedParser",
       with<VELKCGIHostMonitorConnectSpeedCommand>([](auto& c) { c.uiname = "WAN1"; })},
      {18, "修改设备名称", "VELKCGIHostMonitorModifyDeviceNameCommand", "VELKCGICommonSuccessParser",
       with<VELKCGIHostMonitorModifyDeviceNameCommand>([](auto& c) {
         c.mac.clear();
         c.hostName.clear();
       })},
      {19, "获取拦截信息", "VELKCGIOrbInterceptCommand", "VELKCGIOrbInterceptParser", {}},
      {20, "关闭/开启拦截功能", "VELKCGIOrbSetInterceptSwitchCommand", "VELKCGICommonSuccessParser",
       with<VELKCGIOrbSetInterceptSwitchCommand>([](auto& c) { c.enable = true; })},
      {21, "获取ARP监控列表", "VELKCGIARPBindListCommand", "VELKCGIARPBindDeviceListParser", {}},
      {22, "绑定单个ARP映射", "VELKCGIARPBindSingleCommand", "VELKCGICommonSuccessParser", {}},
      {23, "获取防ARP状态信息(开启关闭情况 , 发送ARP包的频率)", "VELKCGIAPRGetStatusCommand",
       "VELKCGIARPStatusParser", {}},
      {24, "查看MAC过滤白名单", "VELKCGIMacListCommand", "VELKCGIParser",
       with<VELKCGIMacListCommand>([](auto& c) { c.type = 2; })},
      {25, "查看Mac过滤黑名单", "VELKCGIMacListCommand", "VELKCGIParser",
       with<VELKCGIMacListCommand>([](auto& c) { c.type = 1; })},
      {26, "获取所有未定义的主机带宽控制信息", "VELKCGIQOSGetUndefineDevicesCommand", "VELKCGIQOSUndefineDeviceParser",
       {}},
      {27, "获取带宽控制信息列表(解析未做)", "VELKCGIQOSLimitDevicesCommand", "VELKCGIParser", {}},
  };
  return rows;
}

}  // namespace

std::span<const FixedRequest> fixedRequests() { return table(); }

// Searches by the row field, not by position in the table. Numbers outside 0 to 27, such as 28,
// give null.
const FixedRequest* fixedRequest(int row) {
  for (const auto& r : table()) {
    if (r.row == row) return &r;
  }
  return nullptr;
}

FixedBuild buildFixed(const FixedRequest& request, const FixedInputs& inputs) {
  FixedBuild build;
  // Row 3 has an empty class name and ends here, before any class lookup.
  if (!*request.command) {
    build.refusal = "row " + std::to_string(request.row) + " sends nothing";
    return build;
  }
  // Both optionals are dereferenced further down without another test, so a missing one has to end
  // the build here.
  if (request.row == 0 && (!inputs.testUser || !inputs.testPassword)) {
    build.refusal =
        "row 0 needs the test user name and password: --test-user and --test-password, or VELK_TEST_USER and "
        "VELK_TEST_PASSWORD";
    return build;
  }
  if (request.row == 6 && !inputs.newPassword) {
    build.refusal = "row 6 needs the new administrator password: --new-password or VELK_NEW_ADMIN_PASSWORD";
    return build;
  }
  const auto* entry = velk::api::findCommand(request.command);
  auto parser = makeParser(request.parser);
  // Tested before build.command is set, so a refused build keeps its command null.
  if (!entry || !parser) {
    build.refusal = std::string("row ") + std::to_string(request.row) + ": " + request.command + " or " +
                    request.parser + " is not in the command set";
    return build;
  }
  build.command = entry->make(nullptr);
  build.parser = std::move(parser);
  // Rows written with {} hold an empty std::function, and calling one would throw
  // std::bad_function_call.
  if (request.properties) request.properties(*build.command);

  // Password fields travel encrypted with a random key of the router.
  if (auto* login = dynamic_cast<VELKCGILoginCommand*>(build.command.get()); login && request.row == 0) {
    login->username = *inputs.testUser;
    build.secrets = {*inputs.testPassword};
    // The closure holds a plain pointer and does not own the command, so it may run only while
    // build.command or another shared_ptr keeps the command alive.
    build.applySecrets = [login](const std::vector<std::string>& s) {
      if (!s.empty()) login->password = s[0];
    };
  } else if (auto* set = dynamic_cast<VELKCGISetPasswordCommand*>(build.command.get()); set && request.row == 6) {
    build.secrets = {*inputs.newPassword};
    // The closure below relies on this order: new password first, then the old one if given. One
    // text sets pwd1 and pwd2 and leaves old_psw alone; two texts set all three.
    if (inputs.oldPassword) build.secrets.push_back(*inputs.oldPassword);
    build.applySecrets = [set](const std::vector<std::string>& s) {
      if (s.empty()) return;
      set->pwd1 = set->pwd2 = s[0];
      if (s.size() > 1) set->old_psw = s[1];
    };
  }
  // For rows other than 0 and 6, secrets is empty and applySecrets holds no function, so a caller
  // has to test it before calling.
  return build;
}

}  // namespace velk::console
