/*
 * Reads the router's WAN settings into one record with a sub-record per access mode, and rebuilds
 * the router's form from such a record. Reading goes through section, which fills a sub-record
 * from its own key rows and adds the DNS list. A read leaves connectTypeId at -1 and the write
 * acts on that code alone, so a caller must set it to 0, 1 or 2 in between; getConnectType derives
 * it from the text that was read. Of the sub-records, the write uses only Static and PPOE.
 */
#include "api/wan_settings.h"

#include <strings.h>

// ---- records ----------------------------------------------------------------------

std::int32_t VELKCGIWanInfo::getConnectType() const {
  // A chosen code wins over the text: connectTypeId 2 with connectType "DHCP" gives 2.
  if (connectTypeId != -1) return connectTypeId;
  // Compared the way the router's own pages do: a record without a type
  // compares equal to the first name and counts as dynamic.
  if (connectType.empty() || strcasecmp(connectType.c_str(), "DHCP") == 0) return 0;
  if (strcasecmp(connectType.c_str(), "STATIC") == 0) return 1;
  if (strcasecmp(connectType.c_str(), "PPPOE") == 0) return 2;
  return -1;
}

// ---- WAN write --------------------------------------------------------------------

namespace {

// The weekday keys carry fixed day numbers.
constexpr const char* kWeekdays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

// An absent record or a short list gives an empty text, so a list of one server yields that server
// for 0 and "" for 1.
std::string nthDns(const std::shared_ptr<VELKCGIStaticInfo>& s, std::size_t n) {
  if (!s || s->dnsArr.size() <= n) return {};
  return s->dnsArr[n];
}

}  // namespace

void VELKCGISetWanConfigCommand::addBody(nlohmann::json& body) const {
  static const VELKCGIWanInfo kEmpty;
  // Without a record the write still goes out as dynamic, with the texts taken from wanInfo empty;
  // time, dns1 and dns2 still come from the command.
  const VELKCGIWanInfo& w = wanInfo ? *wanInfo : kEmpty;
  // The raw code is used, not getConnectType: a freshly read record with "STATIC" still holds -1
  // and adds nothing to the body.
  const std::int32_t mode = wanInfo ? w.connectTypeId : 0;
  if (mode < 0 || mode > 2) return;

  body["mac"] = w.macCurrent;
  body["mtu"] = mode == 2 ? "1480" : "1500";
  body["up_bandwidth"] = w.upBandWidth;
  body["down_bandwidth"] = w.downBandWidth;
  body["isp"] = w.isp;
  body["isp_radio"] = w.ispRadio;
  body["line_detect"] = w.lineDetect;
  body["time"] = time;
  body["timer_enable"] = w.timerEnable;
  // "monday" is sent as "1" and "sunday" as "7", whatever timerDay holds; that travels separately
  // as "timer_day".
  for (int i = 0; i < 7; ++i) body[kWeekdays[i]] = std::to_string(i + 1);
  body["timer_day"] = w.timerDay;
  body["start_hour"] = w.startHour;
  body["end_hour"] = w.endHour;
  body["start_minute"] = w.startMinute;
  body["end_minute"] = w.endMinute;
  body["work_mode_radio"] = w.workModeRaido;
  body["work_mode"] = w.workMode;
  body["uiname"] = w.uiname;
  // These two stand for the dynamic and PPPoE modes; the static branch overwrites them, so it has
  // to run after this point.
  body["dns1"] = dns1;
  body["dns2"] = dns2;

  if (mode == 0) {
    body["connect_type"] = "DHCP";
  } else if (mode == 1) {
    body["connect_type"] = "STATIC";
    // The static mode names its own servers.
    body["dns1"] = nthDns(w.Static, 0);
    body["dns2"] = nthDns(w.Static, 1);
    const VELKCGIStaticInfo none;
    // A missing sub-record sends its keys with empty texts instead of leaving them out.
    const VELKCGIStaticInfo& s = w.Static ? *w.Static : none;
    body["ip"] = s.ip;
    body["mask"] = s.mask;
    body["gw"] = s.gw;
  } else {
    body["connect_type"] = "PPPOE";
    const VELKCGIPPOEInfo none;
    const VELKCGIPPOEInfo& p = w.PPOE ? *w.PPOE : none;
    body["server_name"] = p.serverName;
    body["ac_name"] = p.acName;
    body["out_time"] = p.outTime;
    body["out_time_dr"] = p.outTime;
    body["pppoe_conf"] = p.pppoeConf;
    body["pppoe_conf_radio"] = p.pppoeConfRadio;
    body["user"] = p.user;
    body["pass"] = p.pass;
  }
}

// ---- WAN read ---------------------------------------------------------------------

namespace {

// The "dns" list of a section: its texts in order (an element that is no text
// counts as an empty text); nothing when the value is no list.
std::vector<std::string> dnsOf(const nlohmann::json& section) {
  std::vector<std::string> out;
  const nlohmann::json& dns = velk::jsonv::member(section, "dns");
  if (!dns.is_array()) return out;
  for (const auto& v : dns) {
    std::string text;
    velk::api::textOf(v, text);
    // An element that gave no text is pushed all the same, so later servers keep their index: {}
    // followed by "b" gives "" and "b", and nthDns still finds "b" at 1.
    out.push_back(std::move(text));
  }
  return out;
}

// A sub-record of a section, filled by its rows and its "dns" list.
template <typename R>
std::shared_ptr<R> section(const nlohmann::json& reply, const char* name, velk::api::Fields<R> fields) {
  const nlohmann::json& s = velk::jsonv::member(reply, name);
  auto record = velk::api::recordFrom<R>(s, fields);
  record->dnsArr = dnsOf(s);
  return record;
}

using P = VELKCGIPPOEInfo;
using D = VELKCGIDHCPInfo;
using S = VELKCGIStaticInfo;
using X = VELKCGIXingTongINnfo;

// The account rows the PPPoE, HN and variant sections share.
#define VELK_WAN_ACCOUNT(R) \
  {"user", &R::user}, {"pass", &R::pass}, {"server_name", &R::serverName}, { "ac_name", &R::acName }

}  // namespace

VELKResult VELKCGIGetWanConfigParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_object()) return {};
  using W = VELKCGIWanInfo;
  // No rows are passed here, so the record's own field table applies. ispRadio, workModeRaido and
  // connectTypeId are not in it and keep their defaults.
  auto info = velk::api::recordFrom<W>(velk::jsonv::member(payload, "COMMON"));
  info->PPOE = section<P>(payload, "PPPOE",
                          {VELK_WAN_ACCOUNT(P), {"pppoe_conf", &P::pppoeConf}, {"out_time", &P::outTime}});
  // The record type has account fields, but only HN_DHCP below fills them; here just the DNS list
  // is read.
  info->DHCP = section<D>(payload, "DHCP", {});
  info->Static = section<S>(payload, "STATIC", {{"ip", &S::ip}, {"mask", &S::mask}, {"gw", &S::gw}});
  info->xingKongInfo = section<X>(payload, "XINGKONG",
                                  {{"xingkong_os_version", &X::xingkongOsVersion},
                                   {"xingkong_version", &X::xingkongVersion},
                                   {"host_name", &X::hostName},
                                   VELK_WAN_ACCOUNT(X),
                                   {"pppoe_conf", &X::ppoeConf},
                                   {"out_time", &X::outTime}});
  info->wangTongPPOE = section<P>(payload, "WANGTONG_PPPOE",
                                  {{"wangtong_version", &P::version},
                                   VELK_WAN_ACCOUNT(P),
                                   {"pppoe_conf", &P::pppoeConf},
                                   {"out_time", &P::outTime}});
  info->guangDianStatic = section<S>(payload, "GUANGDIAN_STATIC",
                                     {{"guangdian_server_ip", &S::serverIp},
                                      VELK_WAN_ACCOUNT(S),
                                      {"ip", &S::ip},
                                      {"mask", &S::mask},
                                      {"gw", &S::gw}});
  info->hnDHCP = section<D>(payload, "HN_DHCP", {VELK_WAN_ACCOUNT(D)});
  info->hnPPOE = section<P>(payload, "HN_PPPOE",
                            {VELK_WAN_ACCOUNT(P), {"pppoe_conf", &P::pppoeConf}, {"out_time", &P::outTime}});
  // The static variants share one type: serverIp comes from a different key in each, and gwIp is
  // filled only here.
  info->hLJStatic = section<S>(payload, "HLJ_STATIC",
                               {{"hlj_server_ip", &S::serverIp},
                                {"hlj_gw_ip", &S::gwIp},
                                VELK_WAN_ACCOUNT(S),
                                {"ip", &S::ip},
                                {"mask", &S::mask},
                                {"gw", &S::gw}});
  return info;
}
