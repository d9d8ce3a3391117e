/*
 * Checks texts that are to travel in headers, and forwards the road's lookups to the persister,
 * the Wi-Fi utility, the session and the cipher.
 */
#include "core/road_facts.h"

#include "core/data_persister.h"
#include "core/common_utility.h"
#include "core/field_cipher.h"
#include "core/wifi_utility.h"
#include "core/road_session.h"

namespace velk::road {

bool isSendableHeaderValue(std::string_view value, std::size_t maxLength) {
  if (value.size() > maxLength) return false;
  for (char c : value) {
    // Bytes from 0x80 up fail either way: negative where char is signed, above 0x7e where it is
    // not. An empty text passes.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool isUsableAccountCookie(std::string_view value) {
  if (value.empty() || value.size() > kMaxTicketLength) return false;
  for (char c : value) {
    // Stricter than the header check: space is refused too, and "a;b" fails at the semicolon.
    if (c <= 0x20 || c > 0x7e || c == '"' || c == ',' || c == ';' || c == '\\') return false;
  }
  return true;
}

std::string tokenId() { return VELKDataPersister::sharedInstance().getTokenId(); }

std::string joinedBssid() { return VELKWiFiUtility::fetchBSSID(); }

std::string localReferenceBssid() {
  const std::string bind = VELKRoadSession::installed()->bindBssid();
  // A bind BSSID of one character counts as absent.
  if (bind.size() >= 2) return bind;
  return joinedBssid();
}

std::string deviceIdForBssid(const std::string& bssid) { return VELKDataPersister::sharedInstance().getDevIdByBSSID(bssid); }

std::optional<std::string> encryptField(const std::string& value, const std::string& hexKey) {
  return VELKCommonUtility::encryptString(value, hexKey);
}

}  // namespace velk::road
