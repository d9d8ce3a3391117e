// The facts the request road reads while it builds and checks a request, in
// one place: the router token, the joined Wi-Fi's BSSID, the device id of a
// router and the field cipher.
#pragma once

#include <optional>
#include <string>

namespace velk::road {

// The router token of the last local login ("" before the first).
std::string tokenId();
// The BSSID of the joined Wi-Fi ("" off Wi-Fi).
std::string joinedBssid();
// The BSSID a local request is checked against: the provider's bind BSSID when
// it has at least 2 characters, else the joined Wi-Fi's.
std::string localReferenceBssid();
// The device id stored for the router of that BSSID ("" when none).
std::string deviceIdForBssid(const std::string& bssid);
// The field cipher: lower-case hexadecimal ciphertext under a hexadecimal key;
// nothing when the key is unusable (no device id known for the router).
std::optional<std::string> encryptField(const std::string& value, const std::string& hexKey);

}  // namespace velk::road
