/*
 * Writes a plain-text report of the application, device, folders, network and peer hosts to a
 * stream, one titled section after another. The values are read from the utilities at the time of
 * the call, so the peers section shows the simulator's hosts only if the configuration was pointed
 * at them beforehand, as the demo run does.
 */
#include "app/facts.h"

#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/wifi_utility.h"
#include "platform/device.h"
#include "platform/paths.h"

namespace velk::app {

void printFacts(std::ostream& out) {
  // An empty value prints as (none), so a fact that is lacking still keeps its line.
  auto line = [&](const char* name, const std::string& value) {
    out << "  " << name << ": " << (value.empty() ? "(none)" : value) << "\n";
  };
  out << "application\n";
  line("name", VELKAppInfoUtility::currentBundleName());
  line("version", VELKAppInfoUtility::currentBundleVersionWithBuildNumString());
  line("version code", std::to_string(VELKAppInfoUtility::currentVersionCode()));
  line("identifier", VELKAppInfoUtility::uniqueueIdentifier());
  out << "device\n";
  const auto& device = currentDevice();
  // The scale is cut to a whole number: 2.5 would print as 2.
  line("screen", device.name + " points, scale " + std::to_string(static_cast<int>(device.scale)));
  line("system version", device.systemVersion);
  out << "files\n";
  line("data", paths::dataRoot().string());
  line("documents", paths::documents().string());
  line("caches", paths::caches().string());
  line("resources", paths::resourceDir().string());
  out << "network\n";
  auto wifi = VELKWiFiUtility::fetchSSIDInfo();
  line("wi-fi", wifi.empty() ? std::string("not joined")
                             : wifi.value("SSID", "") + " (BSSID " + wifi.value("BSSID", "") + ")");
  line("host name", VELKWiFiUtility::hostname());
  line("address", VELKWiFiUtility::getIPAddress(true));
  for (const auto& [name, address] : VELKWiFiUtility::getIPAddresses()) line(name.c_str(), address);
  out << "peers\n";
  line("router", config::routerHost());
  line("cloud", config::cloudApiBase());
}

}  // namespace velk::app
