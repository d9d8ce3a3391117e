// The application's deployment values: one configuration file,
// <data root>/config.json (an object of key -> text), with an environment
// override per key (VELK_<KEY IN UPPER CASE>) and built-in defaults that point
// at the simulated peers.
//
// Precedence: a value set with setOverride() (tests), then the environment,
// then the file, then the default of the key's row. Reads are thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velk::config {

// Known keys. Add a row in app_config.cpp (or call registerKey at start-up) to add one.
inline constexpr const char* kRouterHost = "router_host";                      // management host[:port]
inline constexpr const char* kCloudApiBase = "cloud_api_base";                 // "https://<host>/api"
inline constexpr const char* kJsonApiCloudBase = "json_api_cloud_base";        // older cloud API base
inline constexpr const char* kJsonApiLocalUrl = "json_api_local_url";          // local encrypted endpoint
inline constexpr const char* kJsonApiPublicKeyPem = "json_api_public_key_pem";  // RSA public key (PEM text)
inline constexpr const char* kJsonApiPublicKeyFile = "json_api_public_key_file";  // ... or a PEM file
inline constexpr const char* kFieldCipherIvSeed = "field_cipher_iv_seed";
// Each seed byte b becomes ((b + add1) ^ mix) + add2, modulo 256.
inline constexpr const char* kFieldCipherAdd1 = "field_cipher_add1";
inline constexpr const char* kFieldCipherMix = "field_cipher_mix";
inline constexpr const char* kFieldCipherAdd2 = "field_cipher_add2";
inline constexpr const char* kAccountKeySeed = "secure_store_account_seed";
inline constexpr const char* kRouterKeySeed = "secure_store_router_seed";
inline constexpr const char* kPasswordListKeySeed = "secure_store_password_seed";
inline constexpr const char* kAdminUserName = "admin_user_name";
inline constexpr const char* kCaCertificatePath = "ca_certificate_path";  // overrides the "ca.der" resource
// The account service: its request endpoints over https and their plain-http
// twin, the RSA public keys the account SDK is built with, the client keys
// agreed with the service, and the one certificate to trust for it.
inline constexpr const char* kAccountHttpsBase = "account_https_base";            // "https://<host>"
inline constexpr const char* kAccountHttpBase = "account_http_base";              // "http://<host>"
inline constexpr const char* kAccountPublicKeyPem = "account_public_key_pem";     // default key (PEM)
inline constexpr const char* kAccountUpgradeKeyPem = "account_upgrade_key_pem";   // opens replacement keys (PEM)
inline constexpr const char* kAccountPublicKeyFile = "account_public_key_file";   // ... or PEM files,
inline constexpr const char* kAccountUpgradeKeyFile = "account_upgrade_key_file";  // read when the text is empty
inline constexpr const char* kAccountSignKey = "account_sign_key";                // 9 characters
inline constexpr const char* kAccountDesKey = "account_des_key";                  // 8 characters
inline constexpr const char* kAccountCaCertificatePath = "account_ca_certificate_path";  // DER; empty: system anchors
// The device-identification services: the MAC-query service ("/macquery" is
// appended), the service's Curve25519 public keys per key id and the nonce
// text of the box that seals session keys (both must match the service's),
// and its RSA public keys (none in this deployment).
inline constexpr const char* kIdentificationBase = "identification_base";             // "http://<host>"
inline constexpr const char* kIdentificationServerKeys = "identification_server_keys";  // hex keys, rows by ";"
inline constexpr const char* kIdentificationNonce = "identification_nonce";            // 24 characters
inline constexpr const char* kIdentificationRsaKeys = "identification_rsa_keys";        // hex DER, rows by ";"
// The machine identifier the update query sends when the common configuration
// carries none: the same in every installation.
inline constexpr const char* kIdentificationUpdateMid = "identification_update_mid";  // 32 lower-case hex digits
// The smart-device link kit: the address of its scan requests and broadcast
// provisioning rounds (255.255.255.255 on a real network), the first octet of
// its provisioning multicast groups (224 on a real network), the phone's scan
// port, the devices' scan, TCP and provisioning ports, the phone's network
// interface (its own address never counts as a device) and the provisioning
// cipher's default key (32 hex digits; the devices must share it).
inline constexpr const char* kSmartLinkBroadcastHost = "smart_link_broadcast_host";
inline constexpr const char* kSmartLinkMulticastNetwork = "smart_link_multicast_network";
inline constexpr const char* kSmartLinkScanPort = "smart_link_scan_port";
inline constexpr const char* kSmartLinkDeviceScanPort = "smart_link_device_scan_port";
inline constexpr const char* kSmartLinkBindPort = "smart_link_bind_port";
inline constexpr const char* kSmartLinkGustbindPort = "smart_link_gustbind_port";
inline constexpr const char* kSmartLinkInterface = "smart_link_interface";
inline constexpr const char* kSmartLinkTeaKey = "smart_link_tea_key";
// The folder that plays the phone's photo library ("": <data root>/PhotoLibrary).
inline constexpr const char* kPhotoLibraryPath = "photo_library_path";
// The phone's push service that remote notifications register with ("host:port").
inline constexpr const char* kPushServiceHost = "push_service_host";

struct KeyInfo {
  std::string key;
  std::string defaultValue;
  std::string meaning;
};

// Every key with its default, in table order.
std::vector<KeyInfo> keys();
// Adds a key (or replaces the default of a known one).
void registerKey(std::string key, std::string defaultValue, std::string meaning = {});

// The value of a key; "" for an unknown key that nobody set.
std::string value(std::string_view key);
std::int64_t integer(std::string_view key, std::int64_t fallback = 0);

// The configuration file.
std::filesystem::path file();
// Forgets the file's cached contents (read again on the next lookup).
void reload();

// The environment variable of a key: "VELK_" + key in upper case.
std::string environmentName(std::string_view key);

// For tests and the demo: a value that wins over everything else.
void setOverride(std::string key, std::string value);
void clearOverride(std::string_view key);
void clearOverrides();

// Handy forms of the values the request road reads. The router's local
// addresses follow the joined Wi-Fi: when the platform knows the network's
// gateway (platform/wifi.h), that is the router's host; otherwise the
// configured one.
std::string routerHost();
std::string jsonApiLocalUrl();
std::string cloudApiBase();

}  // namespace velk::config
