/*
 * Resolves deployment settings by key, trying overrides, environment, configuration file and
 * built-in defaults in turn. One shared state object, guarded by a mutex, holds the key table, the
 * overrides and a cached copy of the file, which is read at the first lookup that gets that far.
 * value() is the single way in; integer() and the address helpers at the end build on it, and two
 * of those prefer the gateway of the joined Wi-Fi.
 */
#include "core/app_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/paths.h"
#include "platform/wifi.h"

namespace velk::config {
namespace {

// The table of keys. Defaults point at the simulated peers on loopback.
const KeyInfo kDefaultKeys[] = {
    {kRouterHost, "127.0.0.1:18080", "the router's management host (host[:port])"},
    {kCloudApiBase, "https://127.0.0.1:18443/api", "the cloud API base; a command's cloud path is appended"},
    {kJsonApiCloudBase, "https://127.0.0.1:18443",
     "the older cloud API of the JSON API family; \"/module/method\" is appended"},
    {kJsonApiLocalUrl, "http://127.0.0.1:18080/home1/", "the router's local encrypted JSON API endpoint"},
    {kJsonApiPublicKeyPem, "", "RSA public key (PEM) that wraps the JSON API's AES key"},
    {kJsonApiPublicKeyFile, "", "file holding that PEM, read when the PEM text is empty"},
    {kFieldCipherIvSeed, "Rk7qL2mX9cT4zW8b", "16-character seed of the field cipher's initialisation vector"},
    {kFieldCipherAdd1, "53", "field cipher vector builder: first added constant (0-255)"},
    {kFieldCipherMix, "167", "field cipher vector builder: exclusive-or constant (0-255)"},
    {kFieldCipherAdd2, "28", "field cipher vector builder: second added constant (0-255)"},
    {kAccountKeySeed, "vxAcct#1", "8-character seed of the account record's DES key"},
    {kRouterKeySeed, "vxRoutr2", "8-character seed of the saved router's DES key"},
    {kPasswordListKeySeed, "vxPswLs3", "8-character seed of the password list's DES key"},
    {kAdminUserName, "bryxo", "the router administrator's user name at login (also the factory password)"},
    {kCaCertificatePath, "", "DER certificate trusted for the cloud, in place of the \"ca.der\" resource"},
    {kAccountHttpsBase, "https://127.0.0.1:18443", "the account service over https (\"/request.php\" is appended)"},
    {kAccountHttpBase, "http://127.0.0.1:18080", "the account service's plain-http twin, for the http retry"},
    {kAccountPublicKeyPem, "", "the account service's default RSA public key (PEM) that wraps request keys"},
    {kAccountUpgradeKeyPem, "", "the RSA public key (PEM) that opens the account service's replacement keys"},
    {kAccountPublicKeyFile, "", "file holding the default key's PEM, read when the PEM text is empty"},
    {kAccountUpgradeKeyFile, "", "file holding the upgrade key's PEM, read when the PEM text is empty"},
    {kAccountSignKey, "q7w2e9r4t", "the signing key agreed with the account service (9 characters)"},
    {kAccountDesKey, "m3n8b5v1", "the client DES key of the account service's second request form (8 characters)"},
    {kAccountCaCertificatePath, "", "DER certificate that alone is trusted for the account service; empty: the system's"},
    {kIdentificationBase, "http://127.0.0.1:18090",
     "the device-identification service (plain http; \"/macquery\" is appended)"},
    {kIdentificationServerKeys, "830842f83dd38a16aa59f679c79ef0b9ac2435a94df50059a9ab6b213fa27c6f",
     "the identification service's Curve25519 public keys in hexadecimal: rows of key ids 0-5 separated by \";\" "
     "(2, 1, 1, 2, 2 and 1 keys, separated by \",\"), or one key for all"},
    {kIdentificationNonce, "b50425152e8d9ff730ff012a",
     "the 24-character nonce text of the box that seals session keys to the identification service"},
    {kIdentificationRsaKeys, "", "the identification service's RSA public keys (hex DER), rows of key ids 0-5 by \";\""},
    {kIdentificationUpdateMid, "6c1f0e9a3b7d42c58e2a9f4b1d3c5e70",
     "the machine identifier of the update query when no common configuration gives one (32 hex digits)"},
    {kSmartLinkBroadcastHost, "127.255.255.255",
     "where the smart-device kit broadcasts its scans and provisioning rounds (255.255.255.255 on a real network)"},
    {kSmartLinkMulticastNetwork, "127",
     "first octet of the smart-device provisioning groups (224 on a real network)"},
    {kSmartLinkScanPort, "26886", "the phone's local port of the smart-device scan (0: any free port)"},
    {kSmartLinkDeviceScanPort, "26887", "the port smart devices answer scans on"},
    {kSmartLinkBindPort, "26888", "the smart devices' TCP port (ping and bind)"},
    {kSmartLinkGustbindPort, "30001", "the port of the smart-device provisioning datagrams"},
    {kSmartLinkInterface, "en0", "the phone's network interface; replies from its address are not devices"},
    {kSmartLinkTeaKey, "5b1e9c47a02d6f83c4e7190b2a6d8f35",
     "the provisioning cipher's default key, 32 hex digits (the smart devices must share it)"},
    {kPhotoLibraryPath, "", "the folder that plays the phone's photo library (\"\": <data root>/PhotoLibrary)"},
    {kPushServiceHost, "", "the phone's push service, host:port (\"\": none; remote notifications deliver nothing)"},
};

struct State {
  // Guards all the fields below. It is not recursive, so code that holds it must not call value(),
  // keys() or another function here that locks; the address helpers call value() without holding
  // it.
  std::mutex mu;
  // A copy of the built-in rows, because registerKey() may change defaults and append keys at run
  // time.
  std::vector<KeyInfo> keys{std::begin(kDefaultKeys), std::end(kDefaultKeys)};
  // std::less<> allows lookups with a string_view without building a std::string first.
  std::map<std::string, std::string, std::less<>> overrides;
  // No value means the file has not been read yet. An empty map means it was read and gave
  // nothing, so a missing file is not tried again on every lookup, only after reload().
  std::optional<std::map<std::string, std::string, std::less<>>> fileValues;
};

// Built at the first call, so other files may register keys from their own static initialisers.
State& state() {
  static State s;
  return s;
}

// The file's values. A file that is there but cannot be read or is no JSON
// object, and a value that is no text, number or truth value, is passed over
// (the defaults answer) with a line on standard error naming the file and the
// key, never a value.
std::map<std::string, std::string, std::less<>> readFile(const std::filesystem::path& path) {
  std::map<std::string, std::string, std::less<>> out;
  velk::paths::ReadError why = velk::paths::ReadError::None;
  auto text = velk::paths::readFile(path, why);
  if (!text) {
    // A missing file is the normal case without local settings and stays silent; other read errors
    // are reported.
    if (why != velk::paths::ReadError::Missing)
      std::cerr << "warning: configuration file " << path.string() << " " << velk::paths::describe(why)
                << "; the defaults apply\n";
    return out;
  }
  auto doc = velk::parseJsonBounded(*text);
  if (!doc.is_object()) {
    std::cerr << "warning: configuration file " << path.string()
              << " is malformed (not a JSON object); the defaults apply\n";
    return out;
  }
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const auto& v = it.value();
    if (v.is_string()) {
      // get() yields the bare text; dump() would keep the JSON quotes around it.
      out[it.key()] = v.get<std::string>();
    } else if (v.is_number() || v.is_boolean()) {
      // Numbers and truth values are kept as their JSON text: 18090 becomes "18090" and true
      // becomes "true". integer() accepts the first, but answers its fallback for the second.
      out[it.key()] = v.dump();
    } else {
      // Null, arrays and objects end up here. The key is left out of the map, so value() goes on
      // to the default; the other keys of the file still count.
      std::cerr << "warning: configuration file " << path.string() << ": the value of " << it.key() << " is of kind "
                << v.type_name() << ", not a text; the default applies\n";
    }
  }
  return out;
}

}  // namespace

std::vector<KeyInfo> keys() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // The caller gets a copy made under the lock, so later registrations do not disturb it.
  return s.keys;
}

void registerKey(std::string key, std::string defaultValue, std::string meaning) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // A known key keeps its place in the table, and its old meaning too if the new one is empty. An
  // override, environment variable or file entry for the key still wins over the new default.
  for (auto& k : s.keys) {
    if (k.key == key) {
      k.defaultValue = std::move(defaultValue);
      if (!meaning.empty()) k.meaning = std::move(meaning);
      return;
    }
  }
  s.keys.push_back({std::move(key), std::move(defaultValue), std::move(meaning)});
}

std::string environmentName(std::string_view key) {
  std::string name = "VELK_";
  // The cast to unsigned char is required because toupper is undefined for negative values other
  // than EOF. "router_host" gives "VELK_ROUTER_HOST".
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::filesystem::path file() { return velk::paths::dataRoot() / "config.json"; }

void reload() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // Only drops the cache. Overrides stay, and the file is opened again by the next value() call
  // that neither an override nor the environment answers.
  s.fileValues.reset();
}

std::string value(std::string_view key) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // Presence decides, not content: an override set to an empty text still hides the layers below.
  if (auto it = s.overrides.find(key); it != s.overrides.end()) return it->second;
  // Read afresh on each lookup and never cached. A variable that is set but empty counts as an
  // answer, so it must be unset to let the file or default through.
  if (const char* env = std::getenv(environmentName(key).c_str())) return env;
  // The file is read while the lock is held, so concurrent first lookups load it once and its
  // warnings appear once per load.
  if (!s.fileValues) s.fileValues = readFile(file());
  // The file may carry keys that have no row in the table; they are found here before the defaults
  // are searched.
  if (auto it = s.fileValues->find(key); it != s.fileValues->end()) return it->second;
  for (const auto& k : s.keys) {
    if (k.key == key) return k.defaultValue;
  }
  return {};
}

std::int64_t integer(std::string_view key, std::int64_t fallback) {
  std::string v = value(key);
  std::int64_t out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // The whole text must be one decimal number in range. "53" gives 53; an empty text, "53 ",
  // "+53", "5.3" or a number too large for 64 bits gives the fallback.
  if (ec != std::errc() || ptr != v.data() + v.size()) return fallback;
  return out;
}

void setOverride(std::string key, std::string v) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.overrides[std::move(key)] = std::move(v);
}

void clearOverride(std::string_view key) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // Erases through the iterator because erasing directly by string_view is not available before
  // C++23. A key without an override is ignored.
  if (auto it = s.overrides.find(key); it != s.overrides.end()) s.overrides.erase(it);
}

void clearOverrides() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.overrides.clear();
}

std::string routerHost() {
  // The gateway is returned as it stands; the port of the configured host is not carried over to
  // it.
  if (auto gateway = wifi::gateway()) return *gateway;
  return value(kRouterHost);
}

std::string jsonApiLocalUrl() {
  std::string url = value(kJsonApiLocalUrl);
  auto gateway = wifi::gateway();
  if (!gateway) return url;
  // The configured address with the gateway in place of its host[:port].
  std::size_t scheme = url.find("://");
  std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  std::size_t pathStart = url.find('/', hostStart);
  std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  // A configured address without a scheme gets "http", and one without a path ends in "/".
  return (scheme == std::string::npos ? std::string("http") : url.substr(0, scheme)) + "://" + *gateway + path;
}

std::string cloudApiBase() {
  std::string base = value(kCloudApiBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace velk::config
