#include "console/all_commands.h"

#include "api/cloud_account.h"
#include "api/command_table.h"
#include "api/device_commands.h"
#include "api/firmware_update.h"
#include "api/guest_network.h"
#include "api/host_monitor_commands.h"
#include "api/host_rule_commands.h"
#include "api/json_api_commands.h"
#include "api/network_status.h"
#include "api/radio_commands.h"
#include "api/router_identity.h"
#include "api/router_status.h"
#include "api/security_protection.h"
#include "api/speed_test.h"
#include "api/storage_commands.h"
#include "api/touch_link_commands.h"
#include "api/vpn_reboot_commands.h"
#include "api/wan_settings.h"
#include "api/wifi_commands.h"
#include "api/wireless_uplink.h"
#include "core/cgi_family.h"
#include "core/json_api_family.h"
#include "core/weborb_family.h"

namespace velk::console {

namespace {

// Every parser class, one name per line.
#define VELK_CONSOLE_PARSERS(X) \
  X(VELKCGIParser)              \
  X(VELKWebOrbParser)           \
  X(VELKHttpParser)             \
  X(VELKAdminPswSafetyParser) \
  X(VELKAllChannelInfoParser) \
  X(VELKBindRouterParser) \
  X(VELKCGIARPBindDeviceListParser) \
  X(VELKCGIARPStatusParser) \
  X(VELKCGICommonSuccessParser) \
  X(VELKCGIConnectStatusParser) \
  X(VELKCGIDDOSStatusParser) \
  X(VELKCGIDevIdParser) \
  X(VELKCGIDeviceDumpParser) \
  X(VELKCGIDeviceListParser) \
  X(VELKCGIFamilyListPaser) \
  X(VELKCGIGetLanParser) \
  X(VELKCGIGetWanConfigParser) \
  X(VELKCGIGetWebPortParser) \
  X(VELKCGIGetWebRemoteParser) \
  X(VELKCGIHostMonitorConnectSpeedParser) \
  X(VELKCGIHostMonitorGetMaxNumParser) \
  X(VELKCGILedLightGetParser) \
  X(VELKCGILoginParser) \
  X(VELKCGIMacFilterParser) \
  X(VELKCGINetPermitInfoParser) \
  X(VELKCGIOrbInterceptParser) \
  X(VELKCGIQOSLimitSpeedRuleParser) \
  X(VELKCGIQOSUndefineDeviceParser) \
  X(VELKCGIRandKeyParser) \
  X(VELKCGIRebootTimeSetParser) \
  X(VELKCGIRebootTimeShowParser) \
  X(VELKCGIRouterInitWiFiInfoParser) \
  X(VELKCGISSHInfoParser) \
  X(VELKCGIScanApsParser) \
  X(VELKCGIStoreInfoParser) \
  X(VELKCGISystemStatusParser) \
  X(VELKCGIVisitorDevicesParser) \
  X(VELKCGIVisitorStatusParser) \
  X(VELKCGIWISPConnParser) \
  X(VELKCGIWISPModeParser) \
  X(VELKCGIWISPParser) \
  X(VELKCGIWISPScanParser) \
  X(VELKCGIWISPSwitchParser) \
  X(VELKCGIWanHttpDetectResultParser) \
  X(VELKCGIWanTypeParser) \
  X(VELKCGIWirelessBaseInfoParser) \
  X(VELKCGIWirelessSecInfoParser) \
  X(VELKChannelDeviceNumParser) \
  X(VELKFuncListInfoParser) \
  X(VELKGetSSIDInfoParser) \
  X(VELKInitCheckParser) \
  X(VELKNewTimerInfoParser) \
  X(VELKNewYearModeParser) \
  X(VELKPreloadPluginParser) \
  X(VELKProtectElapseParser) \
  X(VELKROMDownloadInfoParser) \
  X(VELKROMUpdateInfoParser) \
  X(VELKRouterPWDNewParser) \
  X(VELKRouterPWDParser) \
  X(VELKRouterQueryBlackListParser) \
  X(VELKRouterQueryDeviceListParser) \
  X(VELKRouterStatusParser) \
  X(VELKRoutersListParser) \
  X(VELKSafetyIndicatorParser) \
  X(VELKStorageFileListParser) \
  X(VELKTicketCheckParser) \
  X(VELKUSBDiskInfoParser) \
  X(VELKVirusLibraryParser) \
  X(VELKWebOrbBlackListParser) \
  X(VELKWebOrbChildrenListParser) \
  X(VELKWebOrbDNSTramperStateParser) \
  X(VELKWebOrbDeviceListParser) \
  X(VELKWebOrbHonorInfoParser) \
  X(VELKWebOrbQuickLinkConfigParser) \
  X(VELKWebOrbQuickLinkListParser) \
  X(VELKWebOrbRadioPowerParser) \
  X(VELKWebOrbRecognizerParser) \
  X(VELKWebOrbRemoteBindParser) \
  X(VELKWebOrbRepeaterGetRepeaterDataParser) \
  X(VELKWebOrbRomDownloadQueryParser) \
  X(VELKWebOrbRomUpdateCheckParser) \
  X(VELKWebOrbRouterListParser) \
  X(VELKWebOrbRouterStautsParser) \
  X(VELKWebOrbWanSpeedParser) \
  X(VELKWebOrbWiFiChannelParser) \
  X(VELKWeeklyReportParser) \
  X(VELKWiFiPswStrengthParser)

template <typename P>
std::shared_ptr<VELKBaseHttpParser> make() {
  return std::make_shared<P>();
}

}  // namespace

const std::map<std::string, ParserFactory, std::less<>>& parserRegistry() {
#define VELK_CONSOLE_PARSER_ROW(P) {#P, &make<P>},
  static const std::map<std::string, ParserFactory, std::less<>> parsers{VELK_CONSOLE_PARSERS(VELK_CONSOLE_PARSER_ROW)};
#undef VELK_CONSOLE_PARSER_ROW
  return parsers;
}

std::shared_ptr<VELKBaseHttpParser> makeParser(std::string_view className) {
  const auto& parsers = parserRegistry();
  auto it = parsers.find(className);
  return it == parsers.end() ? nullptr : it->second();
}

std::size_t registeredCommandCount() { return velk::api::commandRegistry().size(); }

}  // namespace velk::console
