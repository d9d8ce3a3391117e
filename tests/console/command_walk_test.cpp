// Every command of the command set sent through the console's `send --sim`:
// each goes with the parser its operation names, and a reply the router
// accepts prints as that parser's record (members by name), never as the raw
// reply or as nothing. And every record type of the command set has a printed
// form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "api/firmware_update.h"
#include "api/router_identity.h"
#include "api/security_protection.h"
#include "console/all_commands.h"
#include "console/console.h"
#include "console/record_json.h"
#include "sim/simulator.h"
#include "support/loop_fixture.h"

namespace velk::test {
namespace {

// What a send prints.
enum class Printed {
  // The walk expects exit code 0 for the first five kinds and 1 for the last two. A record has to
  // match the member names of some record type exactly, so a raw reply with one member more or
  // fewer does not count as one.
  Record,       // the parser's record (or a list of them): an object with the members of a record type
  StoredForm,   // a record written in the stored form it keeps of itself
  Value,        // a text or number the parser takes out of the reply
  Reply,        // the family's base parser: the reply (or its "data") as received
  // Such a command still prints something: the JSON value null. Empty output would not parse as
  // JSON and would stop the walk.
  Nothing,      // a parser that keeps nothing of a successful reply
  // Shares exit code 1 with a refusal; the type and code members of the printed error mark it as a
  // command that never left the console.
  Unsent,       // the command lacks an input that key=value pairs cannot give: nothing is sent
  Refused,      // the simulated router or cloud refuses the request
};

// One send of the walk and what is expected of it. A command may have several rows, since its
// parser can depend on an argument: VELKNewTimerCommand goes with VELKNewTimerInfoParser for
// action=get and with VELKCGIParser for action=set.
struct SendCase {
  const char* command;
  const char* parser;             // the parser that goes with the operation; "" for none
  // Entries starting with "--" are moved in front of the word send and the rest follow the command
  // name, so their order matters only within each of the two groups.
  std::vector<std::string> args;  // options and key=value pairs; "{devid}" and "{rid}" are the router's ids
  Printed printed;
};

using P = Printed;

// In the order they are sent: writes that later reads see come before them,
// the restore and the reboot last.
const std::vector<SendCase>& cases() {
  // Built on the first call and shared from then on. Place a new row with the router's state in
  // mind: an empty list does not pass as a Record, so the black list is read between the row that
  // adds a MAC address and the row that removes it, and the speed-limit rules and the bindings are
  // likewise read between adding and removing.
  static const std::vector<SendCase> list = {
      // Identity, login, function list.
      {"VELKWebOrbRecognizerCommand", "VELKWebOrbRecognizerParser", {}, P::Record},
      {"VELKWebOrbGetFuncListInfoCMD", "VELKFuncListInfoParser", {}, P::Record},
      {"VELKCGIPreLoginCommand", "VELKCGIParser", {}, P::Refused},       // the login page is no CGI reply
      {"VELKCGILoginCommand", "VELKCGILoginParser", {}, P::Refused},     // a password not made with a random key
      {"VELKLoginRepeterCMD", "VELKCGILoginParser", {}, P::Refused},
      {"VELKCGIRandKeyCommand", "VELKCGIRandKeyParser", {}, P::Value},
      {"VELKCGIGetDevIDCommand", "VELKCGIDevIdParser", {}, P::Value},
      {"VELKCGICheckInitCommand", "VELKCGIParser", {}, P::Reply},
      {"VELKGetRouterPWDCommand", "VELKRouterPWDParser", {"--cloud"}, P::Record},
      {"VELKGetRouterPWDNewCommand", "VELKRouterPWDNewParser", {"--cloud"}, P::Record},
      {"VELKCGISetPasswordCommand", "VELKCGIParser", {"pwd1=x", "pwd2=x"}, P::Refused},  // not made with a random key
      {"VELKCGIRouterInitWiFiSettingCommand", "VELKCGIRouterInitWiFiInfoParser", {}, P::Record},
      // Cloud account, binding, push.
      {"VELKWebOrbQueryRoutersListCmd", "VELKWebOrbRouterListParser", {"--cloud"}, P::Record},
      {"VELKWebOrbRouterInfoCommand", "VELKWebOrbRouterStautsParser", {}, P::Record},
      {"VELKWebOrbPushRegDeviceTokenCommand", "VELKWebOrbParser", {"--cloud", "device_token=tok"}, P::Reply},
      {"VELKWebOrbSetPushMsgCommand", "VELKWebOrbParser", {"--cloud", "device_token=tok", "router_ids={rid}"},
       P::Reply},
      {"VELKWebOrbPushClearDeviceTokenCommand", "VELKWebOrbParser", {"--cloud", "device_token=tok"}, P::Reply},
      {"VELKWebOrbFeedBackCommand", "VELKHttpParser", {"--cloud", "feedback=hello"}, P::Nothing},
      {"VELKWebOrbHonorInfoGetterCommand", "VELKWebOrbHonorInfoParser", {"--cloud"}, P::Record},
      {"VELKGetNewYearModeCommand", "VELKNewYearModeParser", {"--cloud"}, P::Record},
      // Wireless uplink and extenders.
      {"VELKCGIWISPCommand", "VELKCGIWISPParser", {"action=get"}, P::Record},
      {"VELKCGIWISPModeCommand", "VELKCGIWISPModeParser", {}, P::Record},
      {"VELKCGIWISPModeCommand", "VELKCGIWISPModeParser",
       {"action=set", "enable=1", "ssid=Upstream-Home", "bssid=A0:11:22:33:44:01", "key=upstream1"}, P::Record},
      {"VELKCGIWISPScanCommand", "VELKCGIWISPScanParser", {}, P::Record},
      {"VELKCGIWISPConnCommand", "VELKCGIWISPConnParser", {"ssid=Upstream-Home", "bssid=A0:11:22:33:44:01"},
       P::Nothing},
      {"VELKCGIWISPSwitchCommand", "VELKCGIWISPSwitchParser", {"app_enable=1"}, P::Nothing},
      {"VELKCGIScanApsCommand", "VELKCGIScanApsParser", {}, P::Record},
      {"VELKWebOrbRepeaterUploadDataCommand", "", {"--cloud", "mac=AA:BB:CC:DD:EE:01", "ssid=Ext", "ip=192.168.0.9"},
       P::Reply},
      {"VELKWebOrbRepeaterGetRepeaterDataCommand", "VELKWebOrbRepeaterGetRepeaterDataParser", {"--cloud"}, P::Record},
      // Speed test.
      {"VELKWebOrbSpeedStartCommand", "VELKWebOrbParser", {}, P::Reply},
      {"VELKWebOrbSpeedGetCommand", "VELKWebOrbParser", {}, P::Reply},
      {"VELKWebOrbSpeedStopCommand", "VELKWebOrbParser", {}, P::Reply},
      // Wi-Fi.
      {"VELKCGIQueryWirelessBaseInfoCmd", "VELKCGIWirelessBaseInfoParser", {}, P::Record},
      {"VELKCGISetWirelessBaseInfoCmd", "VELKCGIParser", {"AP_SSID=Sim-WiFi", "wire_enable=1"}, P::Reply},
      {"VELKCGIQueryWirelessSecInfoCmd", "VELKCGIWirelessSecInfoParser", {}, P::Record},
      {"VELKCGISetWirelessSecInfoCmd", "VELKCGIParser", {"wpa_key=x"}, P::Refused},  // a key not made with a random key
      {"VELKGetSSIDInfoAllCommand", "VELKGetSSIDInfoParser", {}, P::Record},
      {"VELK24And5WiFiSetingCommand", "VELKCGIParser", {"SSID_0_0=Sim-WiFi"}, P::Reply},
      {"VELKWebOrbSetWiFiSSIDAndPswCmd", "VELKWebOrbParser", {"ssid=Sim-WiFi"}, P::Reply},
      {"VELKWebOrbWiFiSwitchCommand", "VELKCGICommonSuccessParser", {"switch=1"}, P::Record},
      // Guest network and MAC filter.
      {"VELKCGIVisitorModeStatusCommand", "VELKCGIVisitorStatusParser", {}, P::Record},
      {"VELKCGIVisitorModeSetCommand", "VELKCGIParser", {"enable=1", "ssid=Sim-Guest", "broadcast_ssid=1"}, P::Reply},
      {"VELKCGIQueryVisitorDevicesCommand", "VELKCGIVisitorDevicesParser", {}, P::Record},
      {"VELKCGIMacOperationCommand", "VELKCGIParser", {"deal=add", "mac=AA:BB:CC:00:00:01", "ap_id=0", "type=1"},
       P::Reply},
      {"VELKCGIMacListCommand", "VELKCGIMacFilterParser", {"type=1"}, P::Record},
      // Channel, radio power, LED, Wi-Fi timer.
      {"VELKCGIScanChannelCommand", "VELKAllChannelInfoParser", {}, P::Record},
      {"VELKCGISetChannelCommand", "VELKCGIParser", {"channel_0_0=6"}, P::Reply},
      {"VELKWebOrbWiFiChannelGetCommand", "VELKWebOrbWiFiChannelParser", {}, P::Value},
      {"VELKWebOrbWiFiChannelSetCommand", "VELKWebOrbParser", {"chn=6"}, P::Reply},
      {"VELKWebOrbRadioPowerGetCommand", "VELKWebOrbRadioPowerParser", {}, P::Value},
      {"VELKWebOrbRadioPowerSetCommand", "VELKWebOrbParser", {"power=50"}, P::Reply},
      {"VELKCGILedLightTimerGetCommand", "VELKCGILedLightGetParser", {}, P::Record},
      {"VELKCGILedLightTimerSetCommand", "VELKCGIParser", {"enable=1", "timer_enable=0"}, P::Reply},
      {"VELKNewTimerCommand", "VELKNewTimerInfoParser", {"action=get"}, P::Record},
      {"VELKNewTimerCommand", "VELKCGIParser", {"action=set", "timer_enable=0"}, P::Reply},
      // Connected devices.
      {"VELKWebOrbDeviceListCommand", "VELKWebOrbDeviceListParser", {}, P::Record},
      {"VELKWebOrbBlackListSetCommand", "VELKWebOrbParser", {"mac=3C:22:FB:00:00:01"}, P::Reply},
      {"VELKWebOrbBlackListGetCommand", "VELKWebOrbBlackListParser", {}, P::Record},
      {"VELKWebOrbBlackListRemoveCommand", "VELKWebOrbParser", {"mac=3C:22:FB:00:00:01"}, P::Reply},
      {"VELKWebOrbAliasSetCommand", "VELKWebOrbParser", {"mac=3C:22:FB:00:00:00", "name=Mine"}, P::Reply},
      {"VELKWebOrbSpeedLimitCommand", "VELKWebOrbParser", {"mac=3C:22:FB:00:00:00", "upload=100"}, P::Reply},
      {"VELKWebOrbWanSpeedGetCommand", "VELKWebOrbWanSpeedParser", {}, P::Record},
      {"VELKRouterQueryBlackListCommand", "VELKRouterQueryBlackListParser", {}, P::Record},
      // Touch-to-connect and weekly report.
      {"VELKCGIQueryQLConfCommand", "VELKWebOrbQuickLinkConfigParser", {}, P::Record},
      {"VELKCGISetQLSwitchCommand", "VELKWebOrbParser", {"switch=1"}, P::Reply},
      {"VELKCGIGetQLListCommand", "VELKWebOrbQuickLinkListParser", {}, P::Record},
      {"VELKCGISetQLPushSwitchCommand", "VELKWebOrbParser", {"def=1"}, P::Reply},
      {"VELKCGIQLAddUserCommand", "VELKWebOrbParser", {"mac=5C:11:22:33:44:01", "mode=1"}, P::Reply},
      {"VELKQueryWeeklyReportCommand", "VELKWeeklyReportParser", {"--cloud", "device_id={devid}"}, P::Record},
      // Host monitor.
      {"VELKCGIHostMonitorConnectSpeedCommand", "VELKCGIHostMonitorConnectSpeedParser", {}, P::Record},
      {"VELKCGIDeviceDumpCommand", "VELKCGIDeviceDumpParser", {}, P::Record},
      {"VELKCGIHostMonitorGetMaxNumCommand", "VELKCGIHostMonitorGetMaxNumParser", {"current_html=lan_netviewinfo"},
       P::Reply},
      {"VELKCGIHostMonitorModifyDeviceNameCommand", "VELKCGICommonSuccessParser",
       {"mac=3C:22:FB:00:00:00", "hostname=Mine"}, P::Record},
      {"VELKCGIGetWirelessDeviceCommand", "VELKCGIDeviceListParser", {"ap_id=1", "port_id=WIFI1"}, P::Record},
      // Speed-limit rules and IP-MAC bindings.
      {"VELKCGIQOSAddORModifyDeviceCommand", "VELKCGICommonSuccessParser",
       {"deal=add", "name=Mine", "lan_host_ip=192.168.1.2"}, P::Record},
      {"VELKCGIQOSLimitDevicesCommand", "VELKCGIQOSLimitSpeedRuleParser", {}, P::Record},
      {"VELKCGIQOSDelDeviceCommand", "VELKCGIParser", {"id=1"}, P::Reply},
      {"VELKCGIQOSDeleteAllLimit", "VELKCGIParser", {}, P::Reply},
      {"VELKCGIQOSLimitUndefineDeviceCommand", "VELKCGIParser", {"qos_up_xianzhi_def=100"}, P::Reply},
      {"VELKCGIQOSGetUndefineDevicesCommand", "VELKCGIQOSUndefineDeviceParser", {}, P::Record},
      {"VELKCGIARPBindSingleCommand", "VELKCGICommonSuccessParser", {"ip=192.168.1.2", "mac=3C:22:FB:00:00:00"},
       P::Record},
      {"VELKCGIARPBindListCommand", "VELKCGIARPBindDeviceListParser", {}, P::Record},
      {"VELKCGIARPCancelBindCommand", "VELKCGIParser", {"dev=LAN", "ip=192.168.1.2"}, P::Reply},
      {"VLEKCGIARPBindAllCommand", "VELKCGIParser", {}, P::Reply},
      {"VELKCGIARPCancelBindAllCommand", "VELKCGIParser", {}, P::Reply},
      // WAN.
      {"VELKCGIGetWanConfigCommand", "VELKCGIGetWanConfigParser", {}, P::Record},
      {"VELKCGISetWanConfigCommand", "VELKCGIParser", {"connect_type=DHCP"}, P::Reply},
      {"VELKDNSOptimizeCommand", "VELKCGIParser", {"connect_type=DHCP", "uiname=WAN1"}, P::Reply},
      // VPN and reboot schedule.
      {"VELKCGIPPTPSetCommand", "VELKCGICommonSuccessParser", {"deal=add", "server=vpn.example", "user=u"}, P::Record},
      {"VELKCGIPPTPGetCommand", "VELKCGISSHInfoParser", {}, P::Record},
      {"VELKCGIL2TPSetCommand", "VELKCGICommonSuccessParser", {"deal=add", "server=vpn.example", "user=u"}, P::Record},
      {"VELKCGIL2TPGetCommand", "VELKCGISSHInfoParser", {}, P::Record},
      {"VELKCGIRebootTimeSetCommand", "VELKCGIRebootTimeSetParser", {"enable=1", "timer_day=1", "hour=03"}, P::Record},
      {"VELKCGIRebootTimeShowCommand", "VELKCGIRebootTimeShowParser", {}, P::Record},
      // Firmware.
      {"VELKCGIRomUpdateCheckNewCommand", "VELKCGIParser", {"op=check"}, P::Reply},
      {"VELKCGIRomUpdateCheckNewCommand", "VELKROMUpdateInfoParser", {"op=dump"}, P::Record},
      {"VELKWebOrbCheckUpdateCommand", "VELKWebOrbRomUpdateCheckParser", {}, P::Record},
      {"VELKWebOrbRomDownloadCommand", "VELKWebOrbParser", {"uri=https://x/rom.bin", "iplist=127.0.0.1", "md5=00"},
       P::Reply},
      {"VELKWebOrbRomDownloadQueryCommand", "VELKWebOrbRomDownloadQueryParser", {}, P::Value},
      {"VELKWebOrbUpdateRomCommand", "VELKWebOrbParser", {}, P::Refused},  // the download is not finished
      // Detection, LAN, status.
      {"VELKCGIQueryWanTypeCommand", "VELKCGIWanTypeParser", {"uiname=WAN1"}, P::Value},
      {"VELKDNSCheckCommand", "VELKCGIParser", {}, P::Reply},
      {"VELKCGINetStatusCheckCommand", "VELKCGIParser", {}, P::Reply},
      {"VELKCGIWanHttpDetectSetCommand", "VELKCGIParser", {}, P::Reply},
      {"VELKCGIDoWanHttpDetectCommand", "VELKCGIWanHttpDetectResultParser", {}, P::Value},
      {"VELKCGIConnectStatusCommand", "VELKCGIConnectStatusParser", {}, P::Record},
      {"VELKCGISystemStatusCommand", "VELKCGISystemStatusParser", {}, P::Record},
      {"VELKCGIGetLanCommand", "VELKCGIGetLanParser", {}, P::Record},
      {"VELKCGISetLanCommand", "VELKCGICommonSuccessParser", {}, P::Unsent},  // needs a LAN record
      {"VELKCGIGetWebportCommand", "VELKCGIGetWebPortParser", {}, P::Record},
      {"VELKCGISetWebportCommand", "VELKCGICommonSuccessParser", {}, P::Unsent},
      {"VELKCGIGetWebRemoteCommand", "VELKCGIGetWebRemoteParser", {}, P::Record},
      {"VELKCGISetWebRemoteCommand", "VELKCGICommonSuccessParser", {}, P::Unsent},
      // Security and family protection.
      {"VELKCGIOrbInterceptCommand", "VELKCGIOrbInterceptParser", {}, P::Record},
      {"VELKCGIOrbSetInterceptSwitchCommand", "VELKCGIParser", {}, P::Reply},
      {"VELKCGIDDOSStatusCommand", "VELKCGIDDOSStatusParser", {}, P::Record},
      {"VELKCGISetDDOSStatusCommand", "VELKCGIParser", {"wanping_status=1"}, P::Reply},
      {"VELKCGIAPRGetStatusCommand", "VELKCGIARPStatusParser", {}, P::Record},
      {"VELKCGISetARPStatusCommand", "VELKCGIParser", {"arp_mode=1"}, P::Reply},
      {"VELKCGINetPermitCommand", "VELKCGINetPermitInfoParser", {}, P::Record},
      {"VELKCGISetNetPermitCommand", "VELKCGIParser", {"enable_deny_router=0"}, P::Reply},
      {"VELKWebOrbDNSTramperStateCommand", "VELKWebOrbDNSTramperStateParser", {}, P::Value},
      {"VELKWebOrbSetDNSTramperStateCommand", "VELKCGIParser", {"switch=1"}, P::Reply},
      {"VELKWebOrbAddFamilyMemberCommand", "VELKCGICommonSuccessParser", {"mac0=3C:22:FB:00:00:00"}, P::Record},
      {"VELKWebOrbGetFamilyListCommond", "VELKCGIFamilyListPaser", {}, P::Record},
      {"VELKWebOrbDelFamilyMemberCommand", "VELKCGICommonSuccessParser", {"mac0=3C:22:FB:00:00:00"}, P::Record},
      {"VELKWebOrbAddChildrenCommand", "VELKWebOrbParser",
       {"mac=3C:22:FB:00:00:00", "start_time=0800", "end_time=2100", "period=MON"}, P::Reply},
      {"VELKWebOrbGetChildrenListCommand", "VELKWebOrbChildrenListParser", {}, P::Record},
      {"VELKWebOrbDeleteChildrenCommand", "VELKWebOrbParser", {"mac=3C:22:FB:00:00:00"}, P::Reply},
      // USB storage.
      {"VELKCGIStoreInfoCommand", "VELKCGIStoreInfoParser", {}, P::Record},
      {"VELKStorageManageForRemoteCommand", "VELKUSBDiskInfoParser", {"action=getdiskinfo"}, P::Record},
      {"VELKStorageManageForRemoteCommand", "VELKPreloadPluginParser", {"action=getpreloadinfo"}, P::Record},
      {"VELKStorageManageLocalOnlylCommand", "VELKStorageFileListParser", {"action=list", "path=/"}, P::Record},
      {"VELKStorageManageLocalOnlylCommand", "VELKWebOrbParser", {"action=getcloudbackupdir"}, P::Reply},
      // The router's JSON API.
      {"VELKVirusLibraryCommand", "VELKVirusLibraryParser", {}, P::Record},
      {"VELKUpdateVirusLibraryCmd", "VELKHttpParser", {}, P::Nothing},
      {"VELKAdminPwdSafetyCmd", "VELKAdminPswSafetyParser", {}, P::Value},
      {"VELKSafetyInidicatorCmd", "VELKSafetyIndicatorParser", {}, P::Record},
      {"VELKProtectElapseCmd", "VELKProtectElapseParser", {}, P::Value},
      {"VELKSecuritySwitchSettingCmd", "VELKHttpParser", {"type=1", "sw=1"}, P::Nothing},
      {"VELKGetRadioCommand", "VELKHttpParser", {}, P::Nothing},
      {"VELKUpdateRadioCommand", "VELKHttpParser", {"freq=5G", "power=50"}, P::Nothing},
      {"VELKGetWIFITimeCommand", "VELKHttpParser", {}, P::Nothing},
      {"VELKSetWiFiTimeCommand", "VELKHttpParser", {"time=07:00-23:00", "type=0"}, P::Nothing},
      {"VELKCloseWiFiTimeCommand", "VELKHttpParser", {"type=0"}, P::Nothing},
      {"VELKWiFiCloseCommand", "VELKHttpParser", {}, P::Nothing},
      {"VELKChanelDeviceNumCmd", "VELKChannelDeviceNumParser", {}, P::Record},
      {"VELKWiFiPswStrengthCmd", "VELKWiFiPswStrengthParser", {}, P::Value},
      {"VELKUpdateWiFiPswCmd", "VELKHttpParser", {"ssid=Sim-WiFi", "pwd=simwifi123"}, P::Nothing},
      {"VELKWiFiPasswordCommand", "VELKHttpParser", {"ssid=Sim-WiFi"}, P::Nothing},
      {"VELKRouterQueryDeviceListCommand", "VELKRouterQueryDeviceListParser", {}, P::Record},
      {"VELKBindRouterCommand", "VELKBindRouterParser", {"admpwd=simadmin1"}, P::StoredForm},
      {"VELKTicketCheckCommand", "VELKTicketCheckParser", {}, P::Nothing},
      {"VELKAppFeedbackCmd", "VELKHttpParser", {"--cloud", "feedback=hello"}, P::Nothing},
      {"VELKInitCheckCommand", "VELKInitCheckParser", {}, P::Record},
      {"VELKRoutersListCommand", "VELKRoutersListParser", {}, P::Refused},  // no method name to send
      {"VELKQueryRouterStatusCmd", "VELKRouterStatusParser", {}, P::Record},
      {"VELKUsbStatusCommand", "VELKHttpParser", {}, P::Nothing},
      {"VELKGetFileListCommand", "VELKHttpParser", {"path=/"}, P::Nothing},
      {"VELKDeleteFileCommand", "VELKHttpParser", {"filenames=notes.txt"}, P::Nothing},
      {"VELKQuitUsbCommand", "VELKHttpParser", {}, P::Nothing},
      {"VELKUploadFileCommand", "VELKHttpParser", {}, P::Unsent},  // file name and path are typed inputs
      {"VELKDownloadFileCommand", "VELKHttpParser", {}, P::Unsent},
      {"VELKUpdateAdminPswCmd", "VELKHttpParser", {"curpass=simadmin1", "newpass=simadmin1"}, P::Nothing},
      // Last: the account lets the router go and binds it again, then the
      // restore and the reboot.
      {"VELKWebOrbUnbindRouterCmd", "VELKCGIParser", {"--cloud", "rid={rid}"}, P::Reply},
      {"VELKWebOrbRemoteBindCommand", "VELKWebOrbRemoteBindParser", {"qt=simq;simt"}, P::Record},
      {"VELKCGIRestoreDefaultCommand", "VELKCGIParser", {}, P::Reply},
      {"VELKCGIRebootCommand", "VELKCGIParser", {}, P::Reply},
  };
  return list;
}

// Takes the top-level names only, without values or the members of nested objects. The set makes
// the later comparison independent of the order in which members are printed. The argument must be
// an object, because the JSON library throws when a key is asked of an array element.
std::set<std::string> keysOf(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

// An object with exactly the members of one record type.
bool isRecordObject(const nlohmann::json& value) {
  // The key sets come from empty records and are worked out once, on the first call. This is
  // enough because only names are compared, so the values a real reply fills in play no part.
  static const std::vector<std::set<std::string>> forms = [] {
    std::vector<std::set<std::string>> all;
    for (const auto& form : console::recordForms()) all.push_back(keysOf(form.emptyJson()));
    return all;
  }();
  // The type test has to come before keysOf, which needs an object. An empty object is turned down
  // here as well, so that it can never pass by equalling a record type that prints no members.
  if (!value.is_object() || value.empty()) return false;
  const auto keys = keysOf(value);
  for (const auto& form : forms) {
    // Equality, not inclusion: with a form of {name, mac}, an object holding name, mac and ip is
    // not that record. It is enough that one type fits; which one is not reported, and the walk
    // does not compare it with the parser's own type.
    if (form == keys) return true;
  }
  return false;
}

// Only for the trace text of a failing case. The switch has no default label, so a compiler with
// switch warnings on can point out an enumerator added without a name here; the final return
// serves values outside the enum.
std::string printedName(Printed p) {
  switch (p) {
    case P::Record: return "record";
    case P::StoredForm: return "stored form";
    case P::Value: return "value";
    case P::Reply: return "reply";
    case P::Nothing: return "nothing";
    case P::Unsent: return "unsent";
    case P::Refused: return "refused";
  }
  return "?";
}

// Gives both the walk and the printing tests the real-clock loop of the base fixture and a known
// environment. The console itself is made in the walk, as the other tests print records without
// one.
class CommandWalkTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    // Removes values left in the shell that starts the tests, so that the outcome does not depend
    // on the machine. This happens before a test body runs, and so before the console is made.
    for (const char* name : {"VELK_ADMIN_PASSWORD", "VELK_ROUTER_ID", "VELK_ACCOUNT_Q", "VELK_ACCOUNT_T"}) unsetenv(name);
  }
};

// One console serves the whole walk, so what one command changes in the simulated router is there
// for the next. A case that fails an EXPECT lets the walk go on, while a failed ASSERT ends it,
// and the rows after it are then not sent.
TEST_F(CommandWalkTest, EveryCommandGoesWithItsOwnParserAndPrintsItsRecord) {
  std::ostringstream out, err;
  console::Console console(out, err);
  std::set<std::string> walked;
  // Finds the line on the error stream that names the command, its parser and the way it went, for
  // example "VELKCGIRandKeyCommand -> VELKCGIRandKeyParser (local)". The middle group is .+ and
  // not \w+ because "(no parser)" has a space and parentheses. It is used with a search, so other
  // messages may stand around the line.
  const std::regex used(R"((\w+) -> (.+) \((local|cloud)\)\n)");
  for (const auto& c : cases()) {
    // Puts the words in the order options, send, command, pairs. The unbind row, with --cloud and
    // rid={rid}, becomes --sim --cloud send VELKWebOrbUnbindRouterCmd rid= followed by the
    // router's rid.
    std::vector<std::string> args = {"--sim"};
    std::vector<std::string> pairs;
    // Both branches are vectors of the same type, so the conditional yields the chosen vector
    // itself and push_back adds to it, not to a copy.
    for (const auto& a : c.args) (a.starts_with("--") ? args : pairs).push_back(a);
    args.push_back("send");
    args.push_back(c.command);
    // Taken by value because the placeholders are replaced in it, while the table is constant and
    // shared.
    for (auto pair : pairs) {
      // The simulator is asked for through a pointer that can be null, so placeholders are filled
      // in only once there is one. The first row has no pairs and therefore needs none.
      if (console.simulator()) {
        const auto router = console.simulator()->routerState();
        // The ids are read from the router's present state for each pair, just before the send, so
        // they need not be written into the table and a change made by an earlier command is taken
        // into account.
        for (const auto& [name, value] : {std::pair{std::string("{devid}"), router.deviceId},
                                          std::pair{std::string("{rid}"), router.rid}}) {
          // Replaces the first occurrence of each placeholder. In "device_id={devid}" it is found
          // at position 10, and its 7 characters give way to the device id; a pair without a
          // placeholder passes unchanged.
          if (auto at = pair.find(name); at != std::string::npos) pair.replace(at, name.size(), value);
        }
      }
      args.push_back(pair);
    }
    // The console writes to the same two streams on every run. Without emptying them the JSON of
    // two commands would stand one after the other and fail to parse, and the search for the
    // parser line would find that of the first command again.
    out.str("");
    err.str("");
    const int rc = console.run(args);
    // The restore and the reboot come last, one right after the other: the
    // router's restart is not played, or a slow run would find it down.
    if (console.simulator()) console.simulator()->updateRouter([](sim::RouterState& r) { r.restartSeconds = 0; });
    // Set up after the run because its text includes what the run printed. It holds until the end
    // of this pass of the loop and is added to every failure in it, which is how a failed check
    // below can be traced to its row.
    SCOPED_TRACE(testing::PrintToString(args) + " expecting " + printedName(c.printed) + "\nout: " + out.str() +
                 "\nerr: " + err.str());
    // Noted before the checks, so a case that fails an expectation still counts as walked and is
    // not reported a second time as left out.
    walked.insert(c.command);

    // The parser it went with.
    std::smatch m;
    // The match results point into the searched string, so it needs a name and must outlive m; a
    // temporary from err.str() would be gone before the groups are read.
    const std::string errText = err.str();
    // Ends the test when the line is absent, since the groups read next would then be empty.
    ASSERT_TRUE(std::regex_search(errText, m, used));
    EXPECT_EQ(m[1].str(), c.command);
    // Looks at the first character of the parser name: for "" that is the terminating zero, and
    // the console is expected to say "(no parser)". The repeater upload is the row that uses this.
    EXPECT_EQ(m[2].str(), *c.parser ? c.parser : "(no parser)");

    // The last argument turns off exceptions, so text that is not JSON comes back as a discarded
    // value and fails the next line with the trace attached. This holds for refused and unsent
    // commands too: their errors must also be printed as JSON.
    const nlohmann::json printed = nlohmann::json::parse(out.str(), nullptr, false);
    ASSERT_FALSE(printed.is_discarded());
    EXPECT_FALSE(printed.is_object() && printed.contains("printable"));
    switch (c.printed) {
      case P::Record: {
        EXPECT_EQ(rc, 0);
        // For a list only the first element is compared. An empty array is handed on as it is and
        // fails, because it is no object; a Record row for a list therefore needs at least one
        // entry on the simulated router.
        const bool list = printed.is_array() && !printed.empty();
        EXPECT_TRUE(isRecordObject(list ? printed.front() : printed));
        break;
      }
      case P::StoredForm:
        EXPECT_EQ(rc, 0);
        // The names are not compared with the record types, because the stored form has names of
        // its own; an object with at least one member is enough.
        EXPECT_TRUE(printed.is_object() && !printed.empty());
        break;
      case P::Value:
        EXPECT_EQ(rc, 0);
        // The JSON library counts null among the primitive values, so it has to be excluded
        // separately; otherwise a parser that took nothing out of the reply would pass.
        EXPECT_TRUE(printed.is_primitive() && !printed.is_null());
        break;
      case P::Reply:
        EXPECT_EQ(rc, 0);
        // The shape is left open, as each command's reply has its own. Only null is ruled out,
        // which is what keeps this kind apart from Nothing.
        EXPECT_FALSE(printed.is_null());
        break;
      case P::Nothing:
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(printed.is_null());
        break;
      case P::Unsent:
        EXPECT_EQ(rc, 1);
        // The default of 0 differs from both expected numbers, so an error object lacking type or
        // code fails the comparison.
        EXPECT_EQ(printed.value("type", 0), 2);
        EXPECT_EQ(printed.value("code", 0), -1000);
        break;
      case P::Refused:
        EXPECT_EQ(rc, 1);
        // The rows are refused for different reasons, among them a missing random key and an
        // unfinished download, so the code has to be present but its value is not fixed.
        EXPECT_TRUE(printed.is_object() && printed.contains("code"));
        break;
    }
  }
  // Not one command of the set is left out.
  std::set<std::string> all;
  // The registry is the measure of completeness. The sets are compared both ways: a registered
  // command without a row fails, and so does a row whose command is not registered. Commands with
  // several rows count once.
  for (const auto& [name, entry] : api::commandRegistry()) all.insert(name);
  EXPECT_EQ(walked, all);
}

// Every record type declared with the command set has a printed form: an
// object, not a note that it cannot be printed.
TEST_F(CommandWalkTest, EveryRecordTypePrints) {
  // Collects the names that have a printed form, to be held against the type names found in the
  // headers further down. A new record type is thus noticed even if nobody adds it to a list in
  // this test.
  std::set<std::string> printable;
  for (const auto& form : console::recordForms()) {
    printable.insert(form.name);
    const nlohmann::json empty = form.emptyJson();
    EXPECT_TRUE(empty.is_object()) << form.name;
    EXPECT_FALSE(empty.contains("printable")) << form.name;
  }

  // The helper types that live beside the records and are no records.
  const std::set<std::string> notRecords = {"Preset",        "ParserChoice",      "CommandRow", "CommandEntry",
                                            "Field",         "RecordTable",       "RecordParts", "RecordBase",
                                            "FamilyParser",  "TableCommand",      "StorageImage", "VideoFrame", "ImageLoad", "ImageLoadState",
                                            "WithoutRouterId", "VELKSBEncryptAdapter", "VELKVPNClientInputs", "ParserEntry"};
  // Matches a definition that starts in the first column and has its opening brace on the same
  // line. "struct Foo : Bar {" gives Foo; "struct Foo;" is passed over because no brace follows,
  // and an indented nested type because of the anchor.
  const std::regex declared(R"(^(?:struct|class) (\w+)\b[^;]*\{)");
  // Commands and parsers are told from records by the end of their names. The spellings Commond
  // and Paser are needed for VELKWebOrbGetFamilyListCommond and VELKCGIFamilyListPaser. A name
  // with Parser elsewhere, such as ParserChoice, is not caught and has to be in the list above.
  const std::regex commandOrParser(R"((Command|Cmd|CMD|Commond|Parser|Paser)$)");
  // The headers are read as text while the test runs, so the source tree must be present on the
  // machine that runs it.
  const std::filesystem::path src = std::filesystem::path(VELK_SOURCE_DIR) / "src";
  // The one header outside src/api that is searched. Records declared in another directory are not
  // seen unless their header is added here.
  std::vector<std::filesystem::path> headers = {src / "session" / "router_data_records.h"};
  // Does not go into subdirectories. The order in which files are delivered is unspecified, which
  // does no harm because the names end up in a sorted set.
  for (const auto& file : std::filesystem::directory_iterator(src / "api")) {
    if (file.path().extension() == ".h") headers.push_back(file.path());
  }
  std::set<std::string> records;
  for (const auto& header : headers) {
    std::ifstream in(header);
    // The pattern sees one line at a time, so its anchor means the start of a line and a
    // declaration spread over several lines does not match.
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, declared)) continue;
      const std::string name = m[1];
      if (notRecords.count(name) || std::regex_search(name, commandOrParser)) continue;
      records.insert(name);
    }
  }
  // Guards against an empty success: if the headers moved or the pattern no longer fitted their
  // style, few or no names would be found and the loop below would have nothing to object to. At
  // least 81 are required.
  ASSERT_GT(records.size(), 80u);
  // Goes one way only: a printed form whose type was not found in these headers is no failure.
  // Each missing form is reported, not just the first.
  for (const auto& name : records) EXPECT_TRUE(printable.count(name)) << name << " has no printed form";
}

// A record prints its members by name, its base record's members with them,
// and its nested records and lists in place.
TEST_F(CommandWalkTest, ARecordPrintsItsMembersItsBaseAndItsParts) {
  // Filled in directly, without a router or a parser, so a failure here points to the printing
  // alone.
  auto download = std::make_shared<VELKROMDownloadInfo>();
  download->step = 5;
  download->version_new = "V2";
  download->total_size = "1024";
  const nlohmann::json d = console::resultJson(VELKResult(download)).value;
  EXPECT_EQ(d.value("step", 0), 5);               // the base record's table
  EXPECT_EQ(d.value("version_new", ""), "V2");    // under the member's name, not "new_version"
  EXPECT_EQ(d.value("total_size", ""), "1024");   // its own table
  // Never set above, so only its presence is checked: a part is printed even when it holds nothing
  // yet.
  EXPECT_TRUE(d.contains("rom_size"));            // the base record's parts

  // The nested records are held by pointer and have to be created before their members can be set.
  // One is a single part and the other an element of a list, which covers both ways of nesting.
  auto funcs = std::make_shared<VELKFuncListInfo>();
  funcs->routerInfo = std::make_shared<VELKFuncRouterInfo>();
  funcs->routerInfo->model = "HALO8_G7";
  funcs->pluginInfos.push_back(std::make_shared<VELKFuncPlugInfo>());
  funcs->pluginInfos.back()->name = "igd_wisp";
  const nlohmann::json f = console::resultJson(VELKResult(funcs)).value;
  EXPECT_EQ(f["routerInfo"].value("model", ""), "HALO8_G7");
  // Asserted, not just expected, because the next line reads the first element and must not do so
  // on an empty list.
  ASSERT_EQ(f["pluginInfos"].size(), 1u);
  EXPECT_EQ(f["pluginInfos"][0].value("name", ""), "igd_wisp");

  // A part read through its accessor is named without the call.
  const nlohmann::json log = console::resultJson(VELKResult(VELKSafetyLog::initWithDic({{"desc", "blocked"}}))).value;
  EXPECT_EQ(log.value("desc", ""), "blocked");
}

}  // namespace
}  // namespace velk::test
