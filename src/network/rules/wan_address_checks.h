// The checks of the WAN form before it writes: the PPPoE account and
// password, and a static address setting (IP address, mask, gateway and DNS
// servers) judged against itself and against the router's own LAN. Every
// check returns the message to show, or an empty text when the input passes.
#pragma once

#include <string>
#include <vector>

namespace velk::network {

// The router's LAN as the session knows it. Either text empty (not fetched
// yet): the rules that compare with the LAN are left out.
struct WanLan {
  std::string lanIp;
  std::string lanMask;
  bool known() const;
};

// Address kinds of checkStatic, each with the prefix of its messages.
enum WanAddressKind : int { kWanIp = 1, kWanMask = 2, kWanGateway = 3, kWanFirstDns = 4, kWanBackupDns = 5 };

// One address of a kind: the kind's prefix ("IP地址:" ...) and the first
// rule's message, or "". Octets are the integers the dotted parts start with
// (a part without a number reads 0); they are not checked to lie within 0-255.
std::string checkStatic(const std::string& value, int kind, const WanLan& lan);

// A whole static setting; the first message, or "". `dns` holds the
// preferred DNS, then the backup one (the form passes one or two).
std::string checkStaticSetting(const std::string& ip, const std::string& mask, const std::string& gw,
                               const std::vector<std::string>& dns, const WanLan& lan);

// The stand-alone mask check that no save uses: only 255.255.255.255 passes.
std::string checkMaskIP(const std::string& mask);

// The DNS list of a static save: the preferred DNS alone when the backup one
// is empty or "0.0.0.0", else both.
std::vector<std::string> staticDnsList(const std::string& firstDns, const std::string& backupDns);

// The PPPoE account and password; lengths count UTF-16 units. The account
// gets no emoji or Chinese check, the password both.
std::string checkPPPoEInput(const std::string& account, const std::string& password);

// The LAN's network and (octet-wise) broadcast address, "" when the LAN is not known.
std::string lanNetworkAddress(const WanLan& lan);
std::string lanBroadcastAddress(const WanLan& lan);

}  // namespace velk::network
