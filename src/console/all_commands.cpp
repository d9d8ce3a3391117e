/*
 * Gives the console its lookups over the command tables of velk::api: parser factories by class
 * name, and the count of registered commands. The name map is built once, on first use, while
 * makeParser asks the api layer directly and does not go through the map.
 */
#include "console/all_commands.h"

#include "api/cloud_account.h"
#include "api/command_table.h"
#include "api/parser_registry.h"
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

namespace velk::console {

const std::map<std::string, ParserFactory, std::less<>>& parserRegistry() {
  static const std::map<std::string, ParserFactory, std::less<>> parsers = [] {
    std::map<std::string, ParserFactory, std::less<>> byName;
    // emplace keeps the first factory when two entries share a name, so a later duplicate is
    // dropped silently.
    for (const auto& entry : velk::api::parserEntries()) byName.emplace(entry.name, entry.make);
    return byName;
  }();
  return parsers;
}

std::shared_ptr<VELKBaseHttpParser> makeParser(std::string_view className) {
  return velk::api::makeParser(className);
}

std::size_t registeredCommandCount() { return velk::api::commandRegistry().size(); }

}  // namespace velk::console
