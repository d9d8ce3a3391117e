// The checks of the VPN client's inputs before a change is sent: the order of
// the tests with their messages, and the routines they use (the server
// address check, the forbidden characters of the server, account and password).
#pragma once

#include <string>

namespace velk::network {

// Protocol modes of the VPN screen.
enum VpnMode : int { kVpnPPTP = 0, kVpnL2TP = 1, kVpnNone = 2 };

struct VpnInputs {
  std::string server, account, password;
};

struct VpnCheck {
  std::string message;  // the first failure's message; "" when all pass
  VpnInputs trimmed;    // the texts that are tested and sent
};

// Steps 2 to 18 of the VPN change (the router check, step 1, is the screen's).
VpnCheck checkVpnInputs(int protocolMode, const VpnInputs& typed);

// Spaces (every Unicode space separator) and tabs removed at both ends; line breaks stay.
std::string trimSpacesAndTabs(const std::string& text);
// Removing every U+0020 makes the text shorter.
bool isHaveSpace(const std::string& text);
// The text holds no "..".
bool isValidUrl(const std::string& text);
// One of | < > ( ) , ; { } ] [ + or a blank.
bool haSpecialChar(const std::string& text);
// One of \ < > ' " or a blank.
bool PWDhaSpecialChar(const std::string& text);
// "" for a good server address (a dotted quad or a host name of two or more
// labels), otherwise the message that says what is wrong.
std::string isValidIPAddress(const std::string& text);
// Compares b with a: 0 unless b is shorter than a; then 1 equal, 2 a begins
// and ends with b, 3 begins with it, 4 ends with it, else 0.
int determineOfTheChar(const std::string& a, const std::string& b);

}  // namespace velk::network
