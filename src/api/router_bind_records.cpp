/*
 * Builds the bind record and the cloud list's router record from JSON, and decides whether two
 * routers, or a router and a BSSID, belong together. Both constructors go through the small
 * readers below, which tolerate missing keys and mixed value types. The bind record can be written
 * back to JSON under the keys it was read from. The administrator password takes another path: the
 * router record holds a copy and loads or saves it through the shared data persister.
 */
#include "api/router_bind_records.h"

#include <algorithm>
#include <cctype>

#include "core/data_persister.h"
#include "core/json_value.h"

namespace {

using velk::jsonv::has;
using velk::jsonv::member;
using velk::jsonv::text;

void readText(const nlohmann::json& dict, const char* key, std::string& out) {
  // The field is touched only when the key is there, so an optional or default value survives a
  // missing one.
  if (has(dict, key)) out = text(dict[key]);
}

// A text only when it is non-empty.
void readNonEmpty(const nlohmann::json& dict, const char* key, std::string& out) {
  std::string v = text(member(dict, key));
  if (!v.empty()) out = std::move(v);
}

// The boolean value of a peer value as the phone's number and text classes
// read it: numbers are true when non-zero; a text, after leading spaces, a sign
// and zeros, is true when it begins with "Y", "y", "T", "t" or a digit 1-9.
bool booleanOf(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  // Only blanks, a sign or zeros were found, as in "000", which counts as false; " -07" goes on
  // and is true through its 7.
  if (i >= s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal takes its length from a alone and would run
  // past the end of a shorter b. The casts matter too: tolower is undefined for negative char
  // values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// ---- VELKRouterBindInfo ----

VELKRouterBindInfo::VELKRouterBindInfo(const nlohmann::json& dict) : VELKJSONModel(dict) {
  if (!dict.is_object()) return;
  if (dict.contains("count")) count = velk::jsonv::integer(dict["count"]);
  if (dict.contains("has_bind")) hasBind = booleanOf(dict["has_bind"]);
  readText(dict, "mac", mac);
  readText(dict, "router_id", routerId);
  readText(dict, "ssid", ssid);
  readText(dict, "bssid", bssid);
  readText(dict, "ticket", ticket);
  // Assigned only when the key is present, so psw stays unset otherwise and JSONDictionary can
  // keep "no password" apart from an empty one.
  if (has(dict, "value")) psw = text(dict["value"]);
}

nlohmann::json VELKRouterBindInfo::JSONDictionary() const {
  nlohmann::json d = {{"count", count}, {"has_bind", hasBind}, {"mac", mac},       {"router_id", routerId},
                      {"ssid", ssid},   {"bssid", bssid},      {"ticket", ticket}};
  // Tests whether psw is set, not whether it has characters, so an empty password is still
  // written.
  if (psw) d["value"] = *psw;
  return d;
}

// ---- VELKRouterModel ----

VELKRouterModel::VELKRouterModel(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  qid = text(member(dict, "qid"));
  readNonEmpty(dict, "board_id", board_id);
  readNonEmpty(dict, "board_version", board_version);
  readNonEmpty(dict, "rom_version", rom_version);
  readNonEmpty(dict, "mac", mac);
  readNonEmpty(dict, "router_id", router_id);
  readNonEmpty(dict, "rtoken", rtoken);
  readNonEmpty(dict, "ssid", ssid);
  readNonEmpty(dict, "ticket", ticket);
  is_online = velk::jsonv::integer(member(dict, "is_online"));
  hasBind = booleanOf(member(dict, "has_bind"));
}

std::optional<std::string> VELKRouterModel::getAdminPswFromFile() {
  return VELKDataPersister::sharedInstance().getRouterAdminPsw();
}

void VELKRouterModel::saveAdminPswToFile(const std::optional<std::string>& psw) {
  VELKDataPersister::sharedInstance().saveRouterAdminPsw(psw);
}

std::optional<std::string> VELKRouterModel::adminPsw() {
  // An empty held value counts as not loaded, so the store is asked again on each call until it
  // gives a non-empty password.
  if (!adminPsw_ || adminPsw_->empty()) adminPsw_ = getAdminPswFromFile();
  return adminPsw_;
}

void VELKRouterModel::setAdminPsw(const std::optional<std::string>& psw) {
  // Unset and empty compare as different here, so changing from one to the other still reaches the
  // store.
  if (psw == adminPsw_) return;
  adminPsw_ = psw;
  saveAdminPswToFile(psw);
}

bool VELKRouterModel::isEqualToRouter(const VELKRouterModel* other) const {
  if (!other) return false;
  if (other == this) return true;
  // Both MACs must be known, or two records lacking one would match. Differing MACs do not settle
  // the matter; the router ids are compared next.
  if (!mac.empty() && !other->mac.empty() && equalIgnoringCase(mac, other->mac)) return true;
  return isEqualToRouterId(other->router_id);
}

bool VELKRouterModel::isEqualBSSID(const std::string& text) const {
  // The emptiness test keeps an empty text from matching a router whose BSSID was never set. This
  // comparison is case-sensitive, unlike the octet comparison below.
  if (!bssid.empty() && text == bssid) return true;
  // Only the colon form is read by octets; shorter texts are never indexed past their end.
  constexpr std::size_t kColonForm = 17;
  // Five octets of two digits plus the four colons between them: 10 + 4 = 14.
  constexpr std::size_t kPrefix = 14;
  if (mac.size() < kColonForm || text.size() < kColonForm) return false;
  if (!equalIgnoringCase(mac.substr(0, kPrefix), text.substr(0, kPrefix))) return false;
  auto lastOctet = [](const std::string& s) -> std::optional<unsigned> {
    const std::string tail = s.substr(s.size() - 2);
    // Checking both digits first means stoul always has a number to parse and cannot throw.
    if (!std::isxdigit(static_cast<unsigned char>(tail[0])) || !std::isxdigit(static_cast<unsigned char>(tail[1])))
      return std::nullopt;
    return static_cast<unsigned>(std::stoul(tail, nullptr, 16));
  };
  const auto mine = lastOctet(mac);
  const auto theirs = lastOctet(text);
  if (!mine || !theirs) return false;
  // The unsigned difference handles both bounds in one test. With a MAC ending in 10 (hex), 0E
  // gives 2 and matches, 0C gives 4 and fails, and 11 wraps to a huge value and fails.
  return static_cast<unsigned>(*mine - *theirs) < 4;
}

// Leaves out hasBind, the administrator password and the state attached by the application.
std::string VELKRouterModel::description() const {
  return "qid = " + qid + ", board_id = " + board_id + ", board_version = " + board_version +
         ", rom_version = " + rom_version + ", mac = " + mac + ", router_id = " + router_id + ", rtoken = " + rtoken +
         ", ssid = " + ssid + ", is_online = " + std::to_string(is_online) + ", ticket = " + ticket;
}
