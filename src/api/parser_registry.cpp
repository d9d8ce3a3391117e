// The parsers of the command set by class name. Made here, where the command
// set's parsers are compiled anyway, so that their users (the console, the
// parser fuzzer) need not compile every parser's code again.
#include "api/parser_registry.h"

#include <algorithm>

#include "core/cgi_family.h"
#include "core/json_api_family.h"
#include "core/weborb_family.h"
#include "velk_api_headers.h"

namespace velk::api {

namespace {

// Makes a P and returns it as a pointer to the base class. Every instantiation has the same
// signature whatever P is, which lets ParserEntry hold any of them in its plain function pointer,
// make. P must be default constructible and derive from VELKBaseHttpParser; otherwise the build
// stops at the row that names it.
template <typename P>
std::shared_ptr<VELKBaseHttpParser> newParserOf() {
  // The conversion to the base pointer keeps the control block made for P, so the last owner to
  // let go destroys a whole P.
  return std::make_shared<P>();
}

}  // namespace

// Every parser class, one row each: the family envelopes, then the command
// set's parsers. scripts/fuzz warns about a parser class missing here.
#define VELK_PARSER_ROW(P) ParserEntry{#P, &newParserOf<P>},
// Each row takes its text and its function from the same macro argument, so the two cannot drift
// apart: VELK_PARSER_ROW(VELKCGIParser) becomes ParserEntry{"VELKCGIParser",
// &newParserOf<VELKCGIParser>} with a comma after it. That comma is part of the macro, which is
// why the rows stand without one.
const std::vector<ParserEntry>& parserEntries() {
  // Being a local static, the list is built on the first call, so static initialisers in other
  // source files can use it without depending on their order. Concurrent first callers wait until
  // it is complete, and since it is const afterwards, reading it needs no lock.
  static const std::vector<ParserEntry> entries{
  VELK_PARSER_ROW(VELKCGIParser)
  VELK_PARSER_ROW(VELKWebOrbParser)
  VELK_PARSER_ROW(VELKHttpParser)
  VELK_PARSER_ROW(VELKAdminPswSafetyParser)
  VELK_PARSER_ROW(VELKAllChannelInfoParser)
  VELK_PARSER_ROW(VELKBindRouterParser)
  VELK_PARSER_ROW(VELKCGIARPBindDeviceListParser)
  VELK_PARSER_ROW(VELKCGIARPStatusParser)
  VELK_PARSER_ROW(VELKCGICommonSuccessParser)
  VELK_PARSER_ROW(VELKCGIConnectStatusParser)
  VELK_PARSER_ROW(VELKCGIDDOSStatusParser)
  VELK_PARSER_ROW(VELKCGIDevIdParser)
  VELK_PARSER_ROW(VELKCGIDeviceDumpParser)
  VELK_PARSER_ROW(VELKCGIDeviceListParser)
  VELK_PARSER_ROW(VELKCGIFamilyListPaser)
  VELK_PARSER_ROW(VELKCGIGetLanParser)
  VELK_PARSER_ROW(VELKCGIGetWanConfigParser)
  VELK_PARSER_ROW(VELKCGIGetWebPortParser)
  VELK_PARSER_ROW(VELKCGIGetWebRemoteParser)
  VELK_PARSER_ROW(VELKCGIHostMonitorConnectSpeedParser)
  VELK_PARSER_ROW(VELKCGIHostMonitorGetMaxNumParser)
  VELK_PARSER_ROW(VELKCGILedLightGetParser)
  VELK_PARSER_ROW(VELKCGILoginParser)
  VELK_PARSER_ROW(VELKCGIMacFilterParser)
  VELK_PARSER_ROW(VELKCGINetPermitInfoParser)
  VELK_PARSER_ROW(VELKCGIOrbInterceptParser)
  VELK_PARSER_ROW(VELKCGIQOSLimitSpeedRuleParser)
  VELK_PARSER_ROW(VELKCGIQOSUndefineDeviceParser)
  VELK_PARSER_ROW(VELKCGIRandKeyParser)
  VELK_PARSER_ROW(VELKCGIRebootTimeSetParser)
  VELK_PARSER_ROW(VELKCGIRebootTimeShowParser)
  VELK_PARSER_ROW(VELKCGIRouterInitWiFiInfoParser)
  VELK_PARSER_ROW(VELKCGISSHInfoParser)
  VELK_PARSER_ROW(VELKCGIScanApsParser)
  VELK_PARSER_ROW(VELKCGIStoreInfoParser)
  VELK_PARSER_ROW(VELKCGISystemStatusParser)
  VELK_PARSER_ROW(VELKCGIVisitorDevicesParser)
  VELK_PARSER_ROW(VELKCGIVisitorStatusParser)
  VELK_PARSER_ROW(VELKCGIWISPConnParser)
  VELK_PARSER_ROW(VELKCGIWISPModeParser)
  VELK_PARSER_ROW(VELKCGIWISPParser)
  VELK_PARSER_ROW(VELKCGIWISPScanParser)
  VELK_PARSER_ROW(VELKCGIWISPSwitchParser)
  VELK_PARSER_ROW(VELKCGIWanHttpDetectResultParser)
  VELK_PARSER_ROW(VELKCGIWanTypeParser)
  VELK_PARSER_ROW(VELKCGIWirelessBaseInfoParser)
  VELK_PARSER_ROW(VELKCGIWirelessSecInfoParser)
  VELK_PARSER_ROW(VELKChannelDeviceNumParser)
  VELK_PARSER_ROW(VELKFuncListInfoParser)
  VELK_PARSER_ROW(VELKGetSSIDInfoParser)
  VELK_PARSER_ROW(VELKInitCheckParser)
  VELK_PARSER_ROW(VELKNewTimerInfoParser)
  VELK_PARSER_ROW(VELKNewYearModeParser)
  VELK_PARSER_ROW(VELKPreloadPluginParser)
  VELK_PARSER_ROW(VELKProtectElapseParser)
  VELK_PARSER_ROW(VELKROMDownloadInfoParser)
  VELK_PARSER_ROW(VELKROMUpdateInfoParser)
  VELK_PARSER_ROW(VELKRouterPWDNewParser)
  VELK_PARSER_ROW(VELKRouterPWDParser)
  VELK_PARSER_ROW(VELKRouterQueryBlackListParser)
  VELK_PARSER_ROW(VELKRouterQueryDeviceListParser)
  VELK_PARSER_ROW(VELKRouterStatusParser)
  VELK_PARSER_ROW(VELKRoutersListParser)
  VELK_PARSER_ROW(VELKSafetyIndicatorParser)
  VELK_PARSER_ROW(VELKStorageFileListParser)
  VELK_PARSER_ROW(VELKTicketCheckParser)
  VELK_PARSER_ROW(VELKUSBDiskInfoParser)
  VELK_PARSER_ROW(VELKVirusLibraryParser)
  VELK_PARSER_ROW(VELKWebOrbBlackListParser)
  VELK_PARSER_ROW(VELKWebOrbChildrenListParser)
  VELK_PARSER_ROW(VELKWebOrbDNSTramperStateParser)
  VELK_PARSER_ROW(VELKWebOrbDeviceListParser)
  VELK_PARSER_ROW(VELKWebOrbHonorInfoParser)
  VELK_PARSER_ROW(VELKWebOrbQuickLinkConfigParser)
  VELK_PARSER_ROW(VELKWebOrbQuickLinkListParser)
  VELK_PARSER_ROW(VELKWebOrbRadioPowerParser)
  VELK_PARSER_ROW(VELKWebOrbRecognizerParser)
  VELK_PARSER_ROW(VELKWebOrbRemoteBindParser)
  VELK_PARSER_ROW(VELKWebOrbRepeaterGetRepeaterDataParser)
  VELK_PARSER_ROW(VELKWebOrbRomDownloadQueryParser)
  VELK_PARSER_ROW(VELKWebOrbRomUpdateCheckParser)
  VELK_PARSER_ROW(VELKWebOrbRouterListParser)
  VELK_PARSER_ROW(VELKWebOrbRouterStautsParser)
  VELK_PARSER_ROW(VELKWebOrbWanSpeedParser)
  VELK_PARSER_ROW(VELKWebOrbWiFiChannelParser)
  VELK_PARSER_ROW(VELKWeeklyReportParser)
  VELK_PARSER_ROW(VELKWiFiPswStrengthParser)
  };
  // Callers share this one list by reference; the name fields point at string literals, so copied
  // entries remain usable too.
  return entries;
}
#undef VELK_PARSER_ROW

// Finds the row by name and calls its make, so each successful call gives the caller a new parser
// that no one else holds. The text must match exactly, letter case included: "VELKCGIParser" is
// found, while "velkcgiparser" or an empty name gives null.
std::shared_ptr<VELKBaseHttpParser> makeParser(std::string_view className) {
  const auto& entries = parserEntries();
  // The string_view on the left makes this compare characters and not pointers. The scan runs in
  // list order, so the first of two equal names would win.
  auto it = std::find_if(entries.begin(), entries.end(), [&](const ParserEntry& e) { return className == e.name; });
  // end() refers to no row, so it has to be ruled out before make is called through the iterator.
  return it == entries.end() ? nullptr : it->make();
}

}  // namespace velk::api
