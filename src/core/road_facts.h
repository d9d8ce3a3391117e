// The facts the request road reads while it builds and checks a request, in
// one place: the router token, the joined Wi-Fi's BSSID, the device id of a
// router and the field cipher.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velk::road {

// Values that a reply hands over and every later request sends back as a
// header field (the router token as "token_id", the login cookie as
// "Cookie") must be fit to travel as one: printable ASCII (space to "~") and
// not longer than these. A value that is not fit is never stored, and one
// found stored is not sent, so that no single reply can make every later
// request fail.
inline constexpr std::size_t kMaxTokenIdLength = 512;
inline constexpr std::size_t kMaxTicketLength = 4096;
bool isSendableHeaderValue(std::string_view value, std::size_t maxLength);
inline bool isUsableTokenId(std::string_view token) { return isSendableHeaderValue(token, kMaxTokenIdLength); }
inline bool isUsableTicket(std::string_view ticket) { return isSendableHeaderValue(ticket, kMaxTicketLength); }
// A login cookie value of the account service (Q or T): it goes back in a
// "Cookie" header ("Q=...; T=...") and, joined as "Q;T", as the account's
// ticket with every cloud command. Only a cookie value's own characters fit
// (printable ASCII but space, double quote, comma, semicolon and backslash), one to
// kMaxTicketLength of them: a value that could end its cookie and start
// another, or break the header, is no ticket at all.
bool isUsableAccountCookie(std::string_view value);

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
