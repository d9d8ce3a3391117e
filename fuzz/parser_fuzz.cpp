// Feeds arbitrary bytes to the reply parsers the way the transport does: the
// bytes are decoded as JSON (with the transport's bound on nesting, so that a
// deeply nested reply is refused before anything copies it), the parser is told whether the reply came from
// the router or through the cloud, and parseResponse runs once. Whatever the
// peer sends, a parser must answer with an error or with no record: it must
// never crash, throw, or read out of bounds.
//
// Input layout: the first byte picks the parser (and the local/cloud flag);
// the rest is the reply body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/cloud_account.h"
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
#include "api/storage_commands.h"
#include "api/touch_link_commands.h"
#include "api/vpn_reboot_commands.h"
#include "api/wan_settings.h"
#include "api/wifi_commands.h"
#include "api/wireless_uplink.h"
#include "core/cgi_family.h"
#include "core/json_api_family.h"
#include "core/weborb_family.h"
#include "platform/bounded_json.h"
#include "platform/runloop.h"

namespace {

struct ParserRow {
  const char* name;
  std::shared_ptr<VELKBaseHttpParser> (*make)();
};

#define VELK_FUZZ_PARSER(Name) \
  ParserRow { #Name, [] { return std::shared_ptr<VELKBaseHttpParser>(std::make_shared<Name>()); } }

// Every parser that reads a peer's reply. When you add a parser class, add
// its row here (any order; scripts/fuzz warns about parser classes that are
// missing). New rows shift the selector byte of saved inputs, which is fine:
// the corpus is plain JSON and every input reaches every parser in time.
const std::vector<ParserRow>& parserTable() {
  static const std::vector<ParserRow> rows = {
      // The three family envelopes on their own.
      VELK_FUZZ_PARSER(VELKCGIParser),
      VELK_FUZZ_PARSER(VELKWebOrbParser),
      VELK_FUZZ_PARSER(VELKHttpParser),
      // api/cloud_account.h
      VELK_FUZZ_PARSER(VELKWebOrbRemoteBindParser),
      VELK_FUZZ_PARSER(VELKWebOrbRouterListParser),
      VELK_FUZZ_PARSER(VELKWebOrbRouterStautsParser),
      VELK_FUZZ_PARSER(VELKWebOrbHonorInfoParser),
      VELK_FUZZ_PARSER(VELKNewYearModeParser),
      VELK_FUZZ_PARSER(VELKPreloadPluginParser),
      // api/device_commands.h
      VELK_FUZZ_PARSER(VELKWebOrbDeviceListParser),
      VELK_FUZZ_PARSER(VELKWebOrbBlackListParser),
      VELK_FUZZ_PARSER(VELKWebOrbWanSpeedParser),
      VELK_FUZZ_PARSER(VELKRouterQueryBlackListParser),
      // api/firmware_update.h
      VELK_FUZZ_PARSER(VELKROMUpdateInfoParser),
      VELK_FUZZ_PARSER(VELKROMDownloadInfoParser),
      VELK_FUZZ_PARSER(VELKWebOrbRomUpdateCheckParser),
      VELK_FUZZ_PARSER(VELKWebOrbRomDownloadQueryParser),
      // api/guest_network.h
      VELK_FUZZ_PARSER(VELKCGIVisitorStatusParser),
      VELK_FUZZ_PARSER(VELKCGIVisitorDevicesParser),
      VELK_FUZZ_PARSER(VELKCGIMacFilterParser),
      // api/host_monitor_commands.h
      VELK_FUZZ_PARSER(VELKCGIHostMonitorConnectSpeedParser),
      VELK_FUZZ_PARSER(VELKCGIDeviceDumpParser),
      VELK_FUZZ_PARSER(VELKCGIHostMonitorGetMaxNumParser),
      VELK_FUZZ_PARSER(VELKCGIDeviceListParser),
      // api/host_rule_commands.h
      VELK_FUZZ_PARSER(VELKCGIQOSLimitSpeedRuleParser),
      VELK_FUZZ_PARSER(VELKCGIQOSUndefineDeviceParser),
      VELK_FUZZ_PARSER(VELKCGIARPBindDeviceListParser),
      // api/json_api_commands.h
      VELK_FUZZ_PARSER(VELKVirusLibraryParser),
      VELK_FUZZ_PARSER(VELKAdminPswSafetyParser),
      VELK_FUZZ_PARSER(VELKSafetyIndicatorParser),
      VELK_FUZZ_PARSER(VELKProtectElapseParser),
      VELK_FUZZ_PARSER(VELKChannelDeviceNumParser),
      VELK_FUZZ_PARSER(VELKWiFiPswStrengthParser),
      VELK_FUZZ_PARSER(VELKRouterQueryDeviceListParser),
      VELK_FUZZ_PARSER(VELKBindRouterParser),
      VELK_FUZZ_PARSER(VELKTicketCheckParser),
      VELK_FUZZ_PARSER(VELKInitCheckParser),
      VELK_FUZZ_PARSER(VELKRoutersListParser),
      // api/network_status.h
      VELK_FUZZ_PARSER(VELKCGIWanTypeParser),
      VELK_FUZZ_PARSER(VELKCGIWanHttpDetectResultParser),
      VELK_FUZZ_PARSER(VELKCGIConnectStatusParser),
      VELK_FUZZ_PARSER(VELKCGISystemStatusParser),
      VELK_FUZZ_PARSER(VELKCGIGetLanParser),
      VELK_FUZZ_PARSER(VELKCGIGetWebPortParser),
      VELK_FUZZ_PARSER(VELKCGIGetWebRemoteParser),
      // api/radio_commands.h
      VELK_FUZZ_PARSER(VELKAllChannelInfoParser),
      VELK_FUZZ_PARSER(VELKWebOrbWiFiChannelParser),
      VELK_FUZZ_PARSER(VELKWebOrbRadioPowerParser),
      VELK_FUZZ_PARSER(VELKCGILedLightGetParser),
      VELK_FUZZ_PARSER(VELKNewTimerInfoParser),
      // api/router_identity.h
      VELK_FUZZ_PARSER(VELKWebOrbRecognizerParser),
      VELK_FUZZ_PARSER(VELKFuncListInfoParser),
      VELK_FUZZ_PARSER(VELKCGILoginParser),
      VELK_FUZZ_PARSER(VELKCGIRandKeyParser),
      VELK_FUZZ_PARSER(VELKCGIDevIdParser),
      VELK_FUZZ_PARSER(VELKRouterPWDParser),
      VELK_FUZZ_PARSER(VELKRouterPWDNewParser),
      VELK_FUZZ_PARSER(VELKCGIRouterInitWiFiInfoParser),
      VELK_FUZZ_PARSER(VELKCGICommonSuccessParser),
      // api/router_status.h
      VELK_FUZZ_PARSER(VELKRouterStatusParser),
      // api/security_protection.h
      VELK_FUZZ_PARSER(VELKCGIOrbInterceptParser),
      VELK_FUZZ_PARSER(VELKCGIDDOSStatusParser),
      VELK_FUZZ_PARSER(VELKCGIARPStatusParser),
      VELK_FUZZ_PARSER(VELKCGINetPermitInfoParser),
      VELK_FUZZ_PARSER(VELKWebOrbDNSTramperStateParser),
      VELK_FUZZ_PARSER(VELKCGIFamilyListPaser),
      VELK_FUZZ_PARSER(VELKWebOrbChildrenListParser),
      // api/storage_commands.h
      VELK_FUZZ_PARSER(VELKStorageFileListParser),
      VELK_FUZZ_PARSER(VELKUSBDiskInfoParser),
      VELK_FUZZ_PARSER(VELKCGIStoreInfoParser),
      // api/touch_link_commands.h
      VELK_FUZZ_PARSER(VELKWebOrbQuickLinkConfigParser),
      VELK_FUZZ_PARSER(VELKWebOrbQuickLinkListParser),
      VELK_FUZZ_PARSER(VELKWeeklyReportParser),
      // api/vpn_reboot_commands.h
      VELK_FUZZ_PARSER(VELKCGISSHInfoParser),
      VELK_FUZZ_PARSER(VELKCGIRebootTimeShowParser),
      VELK_FUZZ_PARSER(VELKCGIRebootTimeSetParser),
      // api/wan_settings.h
      VELK_FUZZ_PARSER(VELKCGIGetWanConfigParser),
      // api/wifi_commands.h
      VELK_FUZZ_PARSER(VELKCGIWirelessBaseInfoParser),
      VELK_FUZZ_PARSER(VELKCGIWirelessSecInfoParser),
      VELK_FUZZ_PARSER(VELKGetSSIDInfoParser),
      // api/wireless_uplink.h
      VELK_FUZZ_PARSER(VELKCGIWISPParser),
      VELK_FUZZ_PARSER(VELKCGIWISPModeParser),
      VELK_FUZZ_PARSER(VELKCGIWISPScanParser),
      VELK_FUZZ_PARSER(VELKCGIScanApsParser),
      VELK_FUZZ_PARSER(VELKCGIWISPConnParser),
      VELK_FUZZ_PARSER(VELKCGIWISPSwitchParser),
      VELK_FUZZ_PARSER(VELKWebOrbRepeaterGetRepeaterDataParser),
  };
  return rows;
}

#undef VELK_FUZZ_PARSER

// How many leading bytes select the parser and the flag: one while the table
// has at most 128 rows (7 bits of parser, 1 bit of flag), more once it grows,
// so that every row stays reachable in both modes.
std::size_t selectorBytes() {
  std::size_t choices = parserTable().size() * 2;
  std::size_t n = 1;
  for (std::size_t reach = 256; reach < choices; reach *= 256) ++n;
  return n;
}

[[noreturn]] void fail(const char* what, const char* parser, bool local) {
  std::fprintf(stderr, "parser_fuzz: %s: %s (%s reply)\n", what, parser, local ? "local" : "cloud");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Settings and resources resolve through the data folder: keep it out of the user's.
  if (!std::getenv("VELK_HOME")) {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velk-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("VELK_HOME", dir.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  velk::RunLoop::main().bindToCurrentThread();
  // A class that forgot to answer its own name would be missed by every
  // table keyed by class name.
  for (const auto& row : parserTable()) {
    if (row.make()->className() != row.name) {
      std::fprintf(stderr, "parser_fuzz: note: %s answers className() \"%s\"\n", row.name,
                   row.make()->className().c_str());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& table = parserTable();
  const std::size_t head = selectorBytes();
  if (size < head) return -1;

  std::size_t selector = 0;
  for (std::size_t i = 0; i < head; ++i) selector = selector * 256 + data[i];
  const ParserRow& row = table[(selector >> 1) % table.size()];
  const bool local = (selector & 1) != 0;

  nlohmann::json reply =
      velk::parseJsonBounded(std::string_view(reinterpret_cast<const char*>(data + head), size - head));
  if (reply.is_discarded()) return -1;

  auto parser = row.make();
  parser->isLocalRouterRequest = local;
  const bool ok = parser->parseResponse(reply);
  if (ok != (parser->error == nullptr)) fail("parseResponse's answer disagrees with its error", row.name, local);

  // Nothing a parser does should leave work behind; run whatever it posted.
  velk::RunLoop::main().drain();
  return 0;
}
