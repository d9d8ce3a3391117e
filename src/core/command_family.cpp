/*
 * Holds the tables that map a command's class name to its cloud path, and encrypts the password
 * fields of a request body before it is sent. A class without a row gets an empty path, and its
 * command then counts as local. For the encryption, the address in use selects one table row, the
 * router's device id is looked up at most once, and the named values are replaced in place; a
 * value that cannot be encrypted is blanked and the command marked as refused. Reply codes take a
 * separate way, through the family's error manager.
 */
#include "core/command_family.h"

#include "core/road_facts.h"
#include "core/road_session.h"

namespace velk::family {

// Linear search with an exact, case-sensitive match, so a renamed class loses its cloud path until
// its row is renamed too. VELKBaseHttpCommand::url() calls this through findRemoteURLPath() and
// keeps the answer, so a command searches its table once.
std::string findPath(std::span<const CloudPathRow> table, const std::string& className) {
  for (const auto& row : table) {
    if (className == row.className) return std::string(row.path);
  }
  return {};
}

namespace {

// The paths have no leading slash, because url() puts "/" between the base and the path. Several
// classes may share one path, as those on "router/ucallcgi" do, so a path does not identify its
// command.
constexpr CloudPathRow kCGICloudPaths[] = {
    {"VELKCGISetDDOSStatusCommand", "router/usetddossw"},
    {"VELKCGIDDOSStatusCommand", "router/ugetddosinfo"},
    {"VELKCGIOrbSetInterceptSwitchCommand", "router/usetinterceptsw"},
    {"VELKCGIOrbInterceptCommand", "router/ugetinterceptinfo"},
    {"VELKCGIHostMonitorConnectSpeedCommand", "router/ugetconnspeed"},
    {"VELKCGISetARPStatusCommand", "router/usetarpsw"},
    {"VELKCGIAPRGetStatusCommand", "router/ugetarpinfo"},
    {"VELKCGISetNetPermitCommand", "router/usetsafetyquestion"},
    {"VELKCGINetPermitCommand", "router/ugetsafetyquestion"},
    {"VELKCGISetPasswordCommand", "router/usetuserpass"},
    {"VELKCGIGetWanConfigCommand", "router/ugetwanconfig"},
    {"VELKCGISetWanConfigCommand", "router/usetwanconfig"},
    {"VELKCGIRestoreDefaultCommand", "router/urestore"},
    {"VELKCGIRebootCommand", "router/ureboot"},
    {"VELKCGISystemStatusCommand", "router/ugetsystemstatus"},
    {"VELKCGISetWirelessBaseInfoCmd", "device/usetwirebaseap"},
    {"VELKCGIQueryWirelessBaseInfoCmd", "router/ugetwirelessinfo"},
    {"VELKCGIQueryVisitorDevicesCommand", "device/ugetconnectlist"},
    {"VELKCGIVisitorModeStatusCommand", "device/ugetapbase"},
    {"VELKCGIVisitorModeSetCommand", "device/usetapbase"},
    {"VELKCGIScanApsCommand", "wifi/getnearbyapinfo"},
    {"VELKCGIGetLanCommand", "device/ugetlaninfo"},
    {"VELKCGIConnectStatusCommand", "router/ugetifstatus"},
    {"VELKCGIGetDevIDCommand", "router/ugetdevid"},
    {"VELKCGIRandKeyCommand", "router/ugetrandkey"},
    {"VELKCGIRebootTimeShowCommand", "router/ushowreboottimer"},
    {"VELKCGIRebootTimeSetCommand", "router/usetreboottimer"},
    {"VELKCGILedLightTimerSetCommand", "device/usetledctrl"},
    {"VELKCGILedLightTimerGetCommand", "device/ugetledctrl"},
    {"VELKCGIPPTPGetCommand", "device/ugetpptpclientconfig"},
    {"VELKCGIPPTPSetCommand", "device/umodifypptpclient"},
    {"VELKCGIL2TPGetCommand", "device/ugetl2tpclientconfig"},
    {"VELKCGIL2TPSetCommand", "device/umodifyl2tpclient"},
    {"VELKCGIWISPCommand", "addon/uwlstamode"},
    {"VELKCGINetStatusCheckCommand", "wifi/udetectnet"},
    {"VELKCGIRomUpdateCheckNewCommand", "router/ucallcgi"},
    {"VELKCGIScanChannelCommand", "router/ucallcgi"},
    {"VELKCGISetChannelCommand", "router/ucallcgi"},
    {"VELKGetSSIDInfoAllCommand", "router/ucallcgi"},
    {"VELK24And5WiFiSetingCommand", "router/ucallcgi"},
    {"VELKNewTimerCommand", "router/ucallcgi"},
    {"VELKGetRouterPWDCommand", "router/ucallcgi"},
    {"VELKGetRouterPWDNewCommand", "router/ugetuserpass"},
    {"VELKDNSCheckCommand", "router/ucallcgi"},
    {"VELKDNSOptimizeCommand", "router/ucallcgi"},
};

// Some rows repeat a class or name a class that no feature defines; the first
// occurrence of a class gives its path, as the lookup walks the rows in order.
constexpr CloudPathRow kWebOrbCloudPaths[] = {
    {"VELKWebOrbSetDNSTramperStateCommand", "router/usetdnssw"},
    {"VELKWebOrbDNSTramperStateCommand", "router/ugetdnssw"},
    {"VELKQueryWeeklyReportCommand", "router/getscore"},
    {"VELKWebOrbAliasSetCommand", "device/usetdevicealias"},
    {"VELKWebOrbBlackListRemoveCommand", "device/ucancelblacklist"},
    {"VELKWebOrbBlackListGetCommand", "device/ugetblacklist"},
    {"VELKWebOrbBlackListSetCommand", "device/usetblacklist"},
    {"VELKWebOrbBlackListSetCommand", "device/usetblacklist"},
    {"VELKWebOrbSpeedLimitCommand", "device/usetspeedlimit"},
    {"VELKWebOrbDeviceListCommand", "device/ugetdevicelist"},
    {"VELKWebOrbRadioPowerGetCommand", "wifi/ugetradiopower"},
    {"VELKWebOrbRadioPowerSetCommand", "wifi/usetradiopower"},
    {"VELKWebOrbSetWiFiSSIDAndPswCmd", "wifi/usetwifi"},
    {"VELKWebOrbWiFiChannelGetCommand", "wifi/ugetchannel"},
    {"VELKWebOrbWiFiChannelSetCommand", "wifi/usetchannel"},
    {"VELKWebOrbQueryRoutersListCmd", "user/getrouterlist"},
    {"VELKWebOrbUnbindRouterCmd", "user/unbind"},
    {"VELKWebOrbFeedBackCommand", "user/addfeedback"},
    {"VELKWebOrbPushClearDeviceTokenCommand", "push/clearapnstoken"},
    {"VELKWebOrbPushRegDeviceTokenCommand", "push/registerapnstoken"},
    {"VELKWebOrbSetPushMsgCommand", "push/updateapnstoken"},
    {"VELKWebOrbCheckUpdateCommand", "system/checkupdate"},
    {"VELKWebOrbRomDownloadCommand", "upd/uromdownload"},
    {"VELKWebOrbRomDownloadQueryCommand", "upd/ugetdownloadpercent"},
    {"VELKWebOrbUpdateRomCommand", "upd/uromupdateprogress"},
    {"VELKWebOrbWiFiSwitchCommand", "wifi/wifiswitch"},
    {"VELKWebOrbSpeedStartCommand", "router/ustartspeed"},
    {"VELKWebOrbSpeedStopCommand", "router/ustopspeed"},
    {"VELKWebOrbSpeedGetCommand", "router/ugetspeed"},
    {"VELKWebOrbGetChildrenListCommand", "addon/ugetchildlist"},
    {"VELKWebOrbAddChildrenCommand", "addon/usetchildlist"},
    {"VELKWebOrbDeleteChildrenCommand", "addon/udelchildlist"},
    {"VELKCGIQueryQLConfCommand", "addon/ugetqlconf"},
    {"VELKCGISetQLSwitchCommand", "addon/usetqlswitch"},
    {"VELKCGIGetQLListCommand", "addon/ugetqlanoulist"},
    {"VELKCGISetQLPushSwitchCommand", "addon/usetqllink"},
    {"VELKCGIQLAddUserCommand", "addon/uaddqluser"},
    {"VELKWebOrbGetFamilyListCommond", "addon/ugetfamilylist"},
    {"VELKWebOrbAddFamilyMemberCommand", "addon/usetfamilylist"},
    {"VELKWebOrbDelFamilyMemberCommand", "addon/udelfamilylist"},
    {"VELKWebOrbGetChildrenListCommand", "addon/ugetchildlist"},
    {"VELKWebOrbAddChildrenCommand", "addon/usetchildlist"},
    {"VELKWebOrbDeleteChildrenCommand", "addon/udelchildlist"},
    {"VELKStartScanSmartDevicesCommand", "addon/uscandev"},
    {"VELKAddSmartDeviceCommand", "addon/ucondev"},
    {"VELKQuerySmartDeviceOpCommand", "addon/ugetcondevstatus"},
    {"VELKStopSmartDeviceOpCommand", "addon/ustopcondev"},
    {"VELKGetSmartDeviceListCommand", "addon/ugetdevlist"},
    {"VELKWebOrbGetFuncListInfoCMD", "webnoauth/ugetrouterfunctionlist"},
    {"VELKRemoteModelCMD", "router/ucallcgi"},
    {"VELKGetXunleiDevLocalSysinfoCmd", "router/ucallcgi"},
    {"VELKMakeXunleiUnbindCmd", "router/ucallcgi"},
    {"VELKSetThunderDirCmd", "router/ucallcgi"},
    {"VELKXunLeiAccountCheckCmd", "xunlei/getinfo"},
    {"VELKXunLeiRefreshTokenCmd", "xunlei/refreshtoken"},
    {"VELKXunLeiAccountReportCmd", "xunlei/report"},
    {"VELKGetUserInfoByThunderIdCmd", "xunlei/getuserInfoByThunderId"},
    {"VELKRemoteHotSearchCommand", "findwell/hotrank"},
    {"VELKStorageManageForRemoteCommand", "router/ucallcgi"},
    {"VELKStorageManageLocalOnlylCommand", "router/ucallcgi"},
    {"VELKGetNewYearModeCommand", "festiva/getvalidtype"},
    {"VELKOpenNewYearModeCommand", "router/ucallcgi"},
    {"VELKNewYearQuerySetCommand", "festiva/callservice"},
    {"VELKNewYearCheckSensitiveCommand", "festiva/callservice"},
    {"VELKNewYearSaveCardCommand", "festiva/callservice"},
    {"VELKWebOrbRepeaterUploadDataCommand", "repeater/uploadData"},
    {"VELKWebOrbRepeaterGetRepeaterDataCommand", "repeater/uGetRepeaterData"},
};

// Order matters: the search stops at the first fragment found in the address, so a more specific
// fragment has to stand before one it contains. Unused key places are nullptr and are skipped.
constexpr FieldEncryptionRow kFieldEncryption[] = {
    {"router/wireless_sec_set.cgi", {"wep_key", "wpa_key", nullptr}},
    {"router/wireless_sec_show.cgi", {"wep_key", nullptr, nullptr}},
    {"device/ugetapbase", {"wpa_key", nullptr, nullptr}},
    {"app/oray_ddns/webs/igd_ddns.cgi", {"password", nullptr, nullptr}},
};

}  // namespace

// These spans view constexpr arrays with static storage, so callers may keep them for the life of
// the program.
std::span<const CloudPathRow> cgiCloudPaths() { return kCGICloudPaths; }
std::span<const CloudPathRow> webOrbCloudPaths() { return kWebOrbCloudPaths; }
std::span<const FieldEncryptionRow> fieldEncryptionTable() { return kFieldEncryption; }

// Takes the body by value and returns the changed copy, so the caller must send the returned body
// and not the one it passed in. The refusal is reported through the command, not through the
// return value.
nlohmann::json encryptPasswordFields(VELKBaseHttpCommand& command, nlohmann::json body) {
  // This call has to come before the address is chosen: it resolves the cloud address and falls
  // back to local when that is empty. A command without a table row is therefore matched by cmd,
  // even if it was set to remote.
  bool local = command.isLocalManageRouter();
  const std::string& address = local ? command.cmd : command.url();
  const FieldEncryptionRow* row = nullptr;
  for (const auto& r : kFieldEncryption) {
    // Searched as a substring because a cloud address carries the base in front:
    // "<base>/device/ugetapbase" still finds the row "device/ugetapbase".
    if (address.find(r.fragment) != std::string::npos) {
      row = &r;
      break;
    }
  }
  // An address without a row leaves the body as it is, which is the normal case for commands that
  // carry no password field.
  if (!row || !body.is_object()) return body;

  std::string deviceId;
  // Separate from deviceId because an empty id is a possible answer too; testing the id alone
  // would repeat the lookup for the next key.
  bool keyLooked = false;
  for (const char* key : row->keys) {
    if (!key) continue;
    auto it = body.find(key);
    // Absent, non-text and empty values are passed over before the device id is looked up, so a
    // body without a password is not refused when the router has no id.
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    if (!keyLooked) {
      keyLooked = true;
      std::string bssid;
      // The router's identity depends on the road taken: a local request uses the local reference
      // BSSID, a cloud request the BSSID of the current router. With no current router the BSSID
      // stays empty.
      if (local) {
        bssid = velk::road::localReferenceBssid();
      } else if (auto router = VELKRoadSession::installed()->currentRouter()) {
        bssid = router->bssid;
      }
      deviceId = velk::road::deviceIdForBssid(bssid);
    }
    auto cipher = velk::road::encryptField(it->get<std::string>(), deviceId);
    if (!cipher) {
      // No device id for this router: the password must not leave in clear,
      // nor under a key the router cannot know. The request is refused.
      command.setBodyRefused(true);
      *it = "";
      // The loop goes on after a refusal so that the other keys are handled too. If neither
      // wep_key nor wpa_key can be encrypted, both end as "" and no clear text remains under
      // either key.
      continue;
    }
    *it = std::move(*cipher);
  }
  return body;
}

// The peer's code and the domain text are wrapped as a source error, which the manager translates
// into the error the caller sees. errorSource is passed on unchanged, and the CGI parser uses it
// to tell a cloud envelope error (0) from a router error (1).
VELKErrorRef envelopeError(VELKErrorSystemManager& manager, std::int64_t code, std::string domain, int errorSource) {
  return manager.transferRouterError(velk::makeSourceError(std::move(domain), code), errorSource);
}

}  // namespace velk::family
