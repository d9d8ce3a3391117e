/*
 * Takes a snapshot of the kit's addresses, ports and cipher key from the application's
 * configuration, and writes the kit's log lines. Values out of range or unreadable are replaced by
 * fallbacks, so current() returns a filled record and does not report failure to its caller. A
 * later configuration change shows only in the next snapshot.
 */
#include "smart_link/bn_kit_config.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "core/app_config.h"
#include "platform/ports.h"

namespace {

// An explicit "0" is accepted silently, whereas text the parser turns down gives the same 0 with a
// warning.
std::uint16_t portValue(const char* key) {
  const std::string text = velk::config::value(key);
  if (text == "0") return 0;
  if (auto port = velk::ports::parse(text)) return static_cast<std::uint16_t>(*port);
  std::cerr << "warning: configuration value " << key << " is no port; using 0 (any free port)\n";
  return 0;
}

std::mutex gLogMu;
void (*gLogSink)(const std::string&) = nullptr;

}  // namespace

BNKitConfig BNKitConfig::current() {
  namespace config = velk::config;
  BNKitConfig c;
  c.broadcastHost = config::value(config::kSmartLinkBroadcastHost);
  c.multicastNetwork = static_cast<int>(config::integer(config::kSmartLinkMulticastNetwork, kBNDeploymentMulticastNetwork));
  // The value has to fit one address octet, so 300 or -1 becomes 224.
  if (c.multicastNetwork < 0 || c.multicastNetwork > 255) c.multicastNetwork = kBNDeploymentMulticastNetwork;
  c.scanLocalPort = portValue(config::kSmartLinkScanPort);
  c.scanPort = portValue(config::kSmartLinkDeviceScanPort);
  c.bindPort = portValue(config::kSmartLinkBindPort);
  c.gustbindPort = portValue(config::kSmartLinkGustbindPort);
  c.localInterface = config::value(config::kSmartLinkInterface);
  const std::string keyText = config::value(config::kSmartLinkTeaKey);
  if (auto key = BNGlobalAddtions::teaKeyWithHex(keyText)) {
    c.defaultTeaKey = *key;
  } else {
    std::cerr << "warning: configuration value " << config::kSmartLinkTeaKey
              << " must be 32 hexadecimal digits; using the built-in default\n";
    // The default is looked up by name in the configuration's own key table, so its text is kept
    // in one place.
    for (const auto& k : config::keys()) {
      if (k.key == config::kSmartLinkTeaKey) c.defaultTeaKey = BNGlobalAddtions::teaKeyWithHex(k.defaultValue).value_or(BNTeaKey{});
    }
  }
  return c;
}

// The sink runs while gLogMu is held, so it must not call BNLog or BNSetLogSink itself: the mutex
// is not recursive. Without a sink the environment variable is read for every line, and an unset,
// empty or "0" value drops the line.
void BNLog(const std::string& line) {
  std::lock_guard lock(gLogMu);
  if (gLogSink) {
    gLogSink(line);
  } else if (const char* on = std::getenv("VELK_SMART_LINK_LOG"); on && *on && std::string(on) != "0") {
    std::cerr << "[smart link] " << line << '\n';
  }
}

// Passing null removes the sink and returns control to the environment variable.
void BNSetLogSink(void (*sink)(const std::string& line)) {
  std::lock_guard lock(gLogMu);
  gLogSink = sink;
}
