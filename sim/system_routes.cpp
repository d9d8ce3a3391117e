// Router commands of the VPN clients, reboot, factory restore, the reboot
// schedule, firmware updates (the router's own and the cloud's), network
// detection, link and system status, LAN, web port and remote management,
// and the JSON API's router information. Settings live in groups["system"]:
//   "pptp", "l2tp"     the VPN client entries (empty object: none set up)
//   "reboot_timer"     the schedule as written
//   "lan", "webport", "remote", "wan_type", "probe_urls", "link"
//   "firmware"         {"cur_version" ("" = the dotted version of the router's
//                       firmware text), "new_version", "statement" (the notes'
//                       text; the router's updater sends it as Base64 of UTF-8),
//                       "step", "status", "percent", "total_size", "fail"}
//   "router_info"      per-section objects merged into router.getRouterInfo
//   "reboots", "restores" counters
// A firmware download advances 25 percent per progress query. The router's own
// updater then checks and writes the image (step 6) and restarts on the new
// firmware; "fail" makes one of the steps fail: "download" (back to the
// offer, step 2), "check" (the image refused, step 0), "write" (step 6, but
// the old firmware stays and nothing restarts) or "restart" (the router
// restarts and comes back on its old firmware).
#include <algorithm>

#include "sim/diagnosis_world.h"
#include "platform/crypto.h"
#include "sim/network_world.h"
#include "sim/routes.h"
#include "sim/upstream.h"

namespace velk::sim {

namespace system_routes {
namespace {

const json& systemDefaults() {
  static const json d = {
      {"pptp", json::object()},
      {"l2tp", json::object()},
      {"reboot_timer", {{"enable", "0"}, {"type", "1"}, {"timer_day", ""}, {"hour", ""}, {"minute", ""}}},
      {"lan",
       {{"lan_ip", "192.168.0.1"},
        {"lan_mask", "255.255.255.0"},
        {"dhcp_enable", "1"},
        {"dhcp_start", "192.168.0.100"},
        {"dhcp_end", "192.168.0.200"}}},
      {"webport", "80"},
      {"remote", {{"remotemE", "0"}, {"remotemport", "8080"}}},
      {"wan_type", 1},
      {"probe_urls", json::array()},
      {"link", {{"WAN1", {{"status", "0"}, {"ip", "100.64.0.2"}}}}},
      {"firmware",
       {{"cur_version", ""},
        {"new_version", "1.0.17.32508"},
        {"statement", "修复已知问题\r\n提升稳定性"},
        {"step", 0},
        {"status", 0},
        {"percent", 0},
        {"total_size", "16777216"},
        {"fail", ""}}},
      {"router_info", json::object()},
      {"reboots", 0},
      {"restores", 0},
  };
  return d;
}

// Numbers of any sort are one kind, so that a patched value keeps its place.
int kindOf(const json& v) {
  if (v.is_number()) return 1;
  if (v.is_string()) return 2;
  if (v.is_object()) return 3;
  if (v.is_array()) return 4;
  return 0;
}

// The group, with every default key present in its default kind.
json& systemState(RouterState& router) {
  if (!router.groups.is_object()) router.groups = json::object();
  json& g = router.groups["system"];
  if (!g.is_object()) g = json::object();
  const json& defaults = systemDefaults();
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    auto have = g.find(it.key());
    if (have == g.end() || kindOf(*have) != kindOf(*it)) g[it.key()] = *it;
  }
  json& fw = g["firmware"];
  for (auto it = defaults["firmware"].begin(); it != defaults["firmware"].end(); ++it) {
    if (!fw.contains(it.key())) fw[it.key()] = *it;
  }
  return g;
}

json& systemState(RouterCtx& c) { return systemState(c.router()); }

// The dotted version of a firmware text: its part after the last "-" without the "V".
std::string dottedVersion(const std::string& firmware) {
  auto dash = firmware.rfind('-');
  std::string v = dash == std::string::npos ? firmware : firmware.substr(dash + 1);
  if (!v.empty() && (v[0] == 'V' || v[0] == 'v')) v.erase(0, 1);
  return v;
}

// The firmware the router runs as its updater names it.
std::string currentVersion(RouterState& router) {
  std::string v = textOf(systemState(router)["firmware"]["cur_version"]);
  return v.empty() ? dottedVersion(router.version) : v;
}

// An installed update: the updater's version, and the firmware text with it.
void install(RouterState& router, json& fw) {
  fw["cur_version"] = fw["new_version"];
  auto dash = router.version.rfind('-');
  router.version = (dash == std::string::npos ? std::string() : router.version.substr(0, dash + 1)) + "V" +
                   textOf(fw["new_version"]);
}

json badParameter(RouterCtx& c, std::string msg) { return cgiErr(c.config().routerCodes.badParameter, std::move(msg)); }

// ---- VPN clients ----

json vpnShow(RouterCtx& c, const char* protocol) {
  const json& entry = systemState(c)[protocol];
  if (entry.empty()) return json::array();  // no client set up
  return json::array({entry});
}

json vpnWrite(RouterCtx& c, const char* protocol) {
  json& entry = systemState(c)[protocol];
  const std::string deal = c.param("deal");
  if (deal == "add") {
    if (c.param("server").empty() || c.param("user").empty()) return badParameter(c, "server and user needed");
    entry = {{"id", "0"},          {"enable", "1"},         {"is_ipaddr", "0"},    {"server", ""},
             {"user", ""},         {"pass", ""},            {"port", "1723"},      {"mode", "isp"},
             {"uiname", "WAN1"},   {"enable_nat", "1"},     {"encrypt", "1"}};
  } else if (deal == "mod") {
    if (c.param("id") != "0") return badParameter(c, "unknown id");
    // The router keeps one client entry of each protocol: a change of the
    // entry not set up yet sets it up.
    if (entry.empty()) {
      if (c.param("server").empty() || c.param("user").empty()) return badParameter(c, "server and user needed");
      entry = {{"id", "0"},          {"enable", "0"},         {"is_ipaddr", "0"},    {"server", ""},
               {"user", ""},         {"pass", ""},            {"port", "1723"},      {"mode", "isp"},
               {"uiname", "WAN1"},   {"enable_nat", "1"},     {"encrypt", "1"}};
    }
  } else {
    return badParameter(c, "unknown deal");
  }
  // The password is kept as sent: enciphered with one of the router's random keys.
  for (const char* key : {"server", "user", "pass", "enable", "port", "mode", "uiname", "enable_nat", "encrypt"}) {
    if (c.has(key)) entry[key] = c.param(key);
  }
  network_world::judgeVpn(c.peer, c.router(), entry);
  return cgiOk();
}

json pptpShow(RouterCtx& c) { return vpnShow(c, "pptp"); }
json l2tpShow(RouterCtx& c) { return vpnShow(c, "l2tp"); }
json pptpWrite(RouterCtx& c) { return vpnWrite(c, "pptp"); }
json l2tpWrite(RouterCtx& c) { return vpnWrite(c, "l2tp"); }

// ---- reboot, restore, schedule ----

json reboot(RouterCtx& c) {
  json& g = systemState(c);
  g["reboots"] = intOf(g["reboots"]) + 1;
  if (c.peer.restart) c.peer.restart();
  return cgiOk();
}

// A factory restore: every setting group back to its defaults, the first-setup
// Wi-Fi as it left the factory, not set up, the factory password, no sessions,
// bound to no account; then the router restarts.
json restore(RouterCtx& c) {
  RouterState& r = c.router();
  const long long reboots = intOf(systemState(c)["reboots"]);
  const long long restores = intOf(systemState(c)["restores"]) + 1;
  const RouterState factory;
  // What the WAN port is plugged into is no setting: it stays.
  const json upstreamGroup = r.groups.is_object() ? r.groups.value("upstream", json()) : json();
  r.groups = json::object();
  if (!upstreamGroup.is_null()) r.groups["upstream"] = upstreamGroup;
  json& g = systemState(c);
  g["reboots"] = reboots;
  g["restores"] = restores;
  r.ssid = factory.ssid;
  r.wpaKey = factory.wpaKey;
  r.wepKey = factory.wepKey;
  r.wireEnable = factory.wireEnable;
  r.apMode = factory.apMode;
  r.networkMode = factory.networkMode;
  r.initialised = false;
  r.setupOpen = true;
  r.adminPassword = c.config().factoryPassword;
  r.jsonLoginFailures = 0;
  for (auto& a : c.peer.cloud.accounts) std::erase(a.rids, r.rid);
  if (c.peer.restart) c.peer.restart();
  return cgiOk();
}

json rebootTimerShow(RouterCtx& c) { return cgiOk(systemState(c)["reboot_timer"]); }

json rebootTimerSet(RouterCtx& c) {
  json& timer = systemState(c)["reboot_timer"];
  const std::string day = c.param("timer_day");
  if (c.has("timer_day") && !day.empty() && (intOf(json(day)) < 1 || intOf(json(day)) > 7)) {
    return badParameter(c, "timer_day out of range");
  }
  for (const char* key : {"enable", "type", "timer_day", "hour", "minute"}) {
    if (c.has(key)) timer[key] = c.param(key);
  }
  network_world::planReboot(c.peer, c.router());
  return json::array({"SUCCESS"});
}

// ---- firmware: the router's own updater ----

json firmwareState(RouterCtx& c) {
  RouterState& r = c.router();
  json& fw = systemState(r)["firmware"];
  const std::string fail = textOf(fw["fail"]);
  long long step = intOf(fw["step"]);
  json reply = json::object();
  if (step == 5) {
    const long long total = intOf(fw["total_size"]);
    long long percent = intOf(fw["percent"]);
    if (percent >= 100) {
      // Downloaded: the image is checked, then written.
      if (fail == "check") {
        step = 0;
        fw["status"] = 0;
      } else {
        step = 6;
        fw["status"] = 0;
        if (fail != "write") {
          if (fail != "restart") install(r, fw);
          // The written firmware starts (or, failing, the old one comes back).
          if (c.peer.restart) c.peer.restart();
        }
      }
      fw["percent"] = 0;
    } else {
      percent = std::min<long long>(100, percent + 25);
      if (fail == "download" && percent >= 50) {
        // The download broke off: the offer stands again.
        step = 2;
        fw["status"] = 20;
        fw["percent"] = 0;
      } else {
        fw["percent"] = percent;
        reply["total_size"] = fw["total_size"];
        reply["cur_size"] = std::to_string(total * percent / 100);
        reply["now_speed"] = "1048576";
        reply["remain_time"] = std::to_string((100 - percent) / 25);
      }
    }
    fw["step"] = step;
  } else if (step == 6) {
    // The update is over: the updater is idle again.
    step = 0;
    fw["step"] = 0;
  }
  reply["step"] = std::to_string(step);
  reply["status"] = std::to_string(intOf(fw["status"]));
  reply["cur_version"] = currentVersion(r);
  if (step == 2 || step == 5) {
    reply["new_version"] = fw["new_version"];
    reply["statement"] = velk::crypto::base64Encode(textOf(fw["statement"]));
  }
  return cgiOk(reply);
}

json versionCheck(RouterCtx& c) {
  RouterState& r = c.router();
  json& fw = systemState(r)["firmware"];
  const std::string op = c.param("op");
  if (op == "check") {
    // A check while an update runs leaves it running.
    if (intOf(fw["step"]) == 5) return cgiOk();
    const bool offered = !textOf(fw["new_version"]).empty() && textOf(fw["new_version"]) != currentVersion(r);
    fw["step"] = offered ? 2 : 0;
    fw["status"] = offered ? 20 : 0;
    return cgiOk();
  }
  if (op == "dump") return firmwareState(c);
  if (op == "update") {
    if (intOf(fw["step"]) != 2) return badParameter(c, "no update offered");
    fw["step"] = 5;
    fw["percent"] = 0;
    return cgiOk();
  }
  return badParameter(c, "unknown op");
}

// ---- firmware: the cloud's service ----

json cloudCheckUpdate(RouterCtx& c) {
  RouterState& r = c.router();
  json& fw = systemState(r)["firmware"];
  const std::string asked = c.has("rom_version") && !c.param("rom_version").empty() ? dottedVersion(c.param("rom_version"))
                                                                                     : currentVersion(r);
  const bool newer = textOf(fw["new_version"]) != asked;
  return orbOk(json::array({{{"time", "1704110400000"},
                             {"rom_size", textOf(fw["total_size"])},
                             {"distrub", "3"},
                             {"md5", "0123456789abcdef0123456789abcdef"},
                             {"downloadkey", "dlkey-1"},
                             {"notice", fw["statement"]},
                             {"uri", "https://127.0.0.1/rom/" + textOf(fw["new_version"]) + ".bin"},
                             {"is_update", newer ? "1" : "0"},
                             {"version", fw["new_version"]},
                             {"iplist", "127.0.0.1"},
                             {"recommend", "80"}}}));
}

json cloudDownload(RouterCtx& c) {
  json& fw = systemState(c)["firmware"];
  if (c.param("uri").empty() || c.param("md5").empty() || c.param("iplist").empty()) {
    return orbErr(c.config().routerCodes.badParameter, "uri, iplist and md5 needed");
  }
  fw["step"] = 5;
  fw["percent"] = 0;
  return orbOk(json::object());
}

json cloudDownloadPercent(RouterCtx& c) {
  json& fw = systemState(c)["firmware"];
  if (intOf(fw["step"]) == 5) fw["percent"] = std::min<long long>(100, intOf(fw["percent"]) + 25);
  return orbOk(json::array({{{"percent", intOf(fw["percent"])}}}));
}

json cloudUpdate(RouterCtx& c) {
  RouterState& r = c.router();
  json& fw = systemState(r)["firmware"];
  if (intOf(fw["step"]) != 5 || intOf(fw["percent"]) < 100) {
    return orbErr(c.config().routerCodes.badParameter, "download not finished");
  }
  install(r, fw);
  fw["step"] = 6;
  return orbOk(json::array({{{"status", 1}, {"progress", 100}}}));
}

// ---- detection and status ----

json wanType(RouterCtx& c) {
  if (c.param("uiname") != "WAN1") return badParameter(c, "unknown interface");
  const json& configured = systemState(c)["wan_type"];
  if (upstream::kind(c.router()) == "any") return cgiOk({{"wan_type", configured}});
  return cgiOk({{"wan_type", upstream::detectedWanType(c.router(), static_cast<int>(intOf(configured)))}});
}

// The DNS check fails while the WAN settings of the mode in use name a
// resolver of groups["diagnosis"]["bad_dns"]; the Internet check while the
// living world has the WAN link down.
json dnsCheck(RouterCtx& c) { return cgiOk({{"check_dns_res", diagnosis::dnsBroken(c.router()) ? 1 : 0}}); }
json detectNet(RouterCtx& c) { return cgiOk({{"detect_res", diagnosis::wanUp(c.router()) ? 1 : 0}}); }

json setHttpDetect(RouterCtx& c) {
  const long long num = intOf(json(c.param("num")));
  if (num < 1 || num > 4) return badParameter(c, "num out of range");
  json urls = json::array();
  for (long long i = 0; i < num; ++i) {
    const std::string url = c.param("url_" + std::to_string(i));
    if (url.empty()) return badParameter(c, "probe host missing");
    urls.push_back(url);
  }
  systemState(c)["probe_urls"] = urls;
  return cgiOk();
}

// The probe hosts answer while the WAN reaches the Internet (its link up, its
// settings accepted by the line); element i carries its result under "res_<i>".
json dumpHttpDetect(RouterCtx& c) {
  RouterState& r = c.router();
  // The line as it is now (a cable plugged in since the settings were written).
  network_world::judgeWan(c.peer, r);
  const json& link = systemState(c)["link"];
  const bool linkUp = !link.contains("WAN1") || !link["WAN1"].is_object() || textOf(link["WAN1"].value("status", json("0"))) == "0";
  const bool online = linkUp && upstream::cabled(r) && network_world::wanReachesInternet(r);
  json urls = json::array();
  const json& hosts = systemState(c)["probe_urls"];
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    urls.push_back({{"url", hosts[i]}, {"res_" + std::to_string(i), online ? 1 : 0}});
  }
  return cgiOk({{"urls", urls}});
}

json interfaceStatus(RouterCtx& c) {
  json link = systemState(c)["link"];
  // Without a cable the port reports no link.
  if (!upstream::cabled(c.router())) link["WAN1"] = {{"status", "1"}, {"ip", ""}};
  return json::array({link});
}

json systemStatus(RouterCtx& c) {
  RouterState& r = c.router();
  const long long up = static_cast<long long>(r.uptime);
  return cgiOk({{"up_time", {{"day", up / 86400}, {"hour", up % 86400 / 3600}, {"min", up % 3600 / 60}}},
                {"cpu", {{"usage", r.cpu}}},
                {"mem", {{"usage", r.mem}}},
                {"policy_version", "1.0.3"},
                {"connects", "12"},
                {"model", r.model},
                {"version", r.version}});
}

// ---- LAN, web port, remote management ----

json lanShow(RouterCtx& c) { return cgiOk(systemState(c)["lan"]); }

json lanSet(RouterCtx& c) {
  for (const char* key : {"lan_ip", "lan_mask", "dhcp_start", "dhcp_end"}) {
    if (c.param(key).empty()) return badParameter(c, std::string(key) + " missing");
  }
  json& lan = systemState(c)["lan"];
  for (const char* key : {"lan_ip", "lan_mask", "dhcp_enable", "dhcp_start", "dhcp_end"}) lan[key] = c.param(key);
  return cgiOk();
}

json webPortShow(RouterCtx& c) { return cgiOk({{"port", systemState(c)["webport"]}}); }

json webPortSet(RouterCtx& c) {
  const long long port = intOf(json(c.param("webport")));
  if (port < 1 || port > 65535) return badParameter(c, "webport out of range");
  systemState(c)["webport"] = std::to_string(port);
  return cgiOk();
}

json remoteShow(RouterCtx& c) { return cgiOk(systemState(c)["remote"]); }

json remoteSet(RouterCtx& c) {
  if (c.param("remotemE").empty() || c.param("remotemport").empty()) return badParameter(c, "remote settings missing");
  json& remote = systemState(c)["remote"];
  remote["remotemE"] = c.param("remotemE");
  remote["remotemport"] = c.param("remotemport");
  return cgiOk();
}

// ---- JSON API: router information ----

json routerInfo(JsonApiCtx& c) {
  RouterState& r = c.peer.router;
  json& g = systemState(r);
  const json& lan = g["lan"];
  const std::string lanIp = textOf(lan["lan_ip"]);
  const json sections = {
      {"profile",
       {{"router_name", r.ssid},      {"board_version", "B1"},     {"rom_version", r.version},
        {"cpu", "MT7621A"},           {"cpu_model", "MIPS1004Kc"}, {"cpu_brand", "MediaTek"},
        {"cpu_level", "high"},        {"cpu_freq", "880MHz"},      {"cpu_arch", "mips"},
        {"ram", "128MB"},             {"flash", "16MB"},           {"mac", r.mac},
        {"5g_chip", "MT7612E"},       {"antenna", 4},              {"encrypt_method", "AES"},
        {"encrypt_standard", "WPA2"}}},
      {"wifi_2gconfig",
       {{"wifi_channel_2g", "6"},          {"wifi_channel_quality_2g", "80"}, {"wifi_ssid_2g", r.ssid},
        {"wifi_ssid_hidden_2g", "0"},      {"wifi_status_2g", r.wireEnable},  {"wifi_strength_2g", "100"},
        {"wifi_pw_2g", r.wpaKey},          {"wifi_channel_2g_set", "0"},      {"wifi_bandwith_2g_set", "20"}}},
      {"wifi_5gconfig",
       {{"wifi_channel_5g", "149"},        {"wifi_channel_quality_5g", "90"}, {"wifi_ssid_5g", r.ssid + "_5G"},
        {"wifi_ssid_hidden_5g", "0"},      {"wifi_status_5g", "1"},           {"wifi_strength_5g", "100"},
        {"wifi_pw_5g", r.wpaKey},          {"wifi_channel_5g_set", "0"},      {"wifi_bandwith_5g_set", "80"}}},
      {"lan_config",
       {{"dhcp_status", lan["dhcp_enable"]},
        {"dhcp_ip_prefix", lanIp.substr(0, lanIp.rfind('.') == std::string::npos ? 0 : lanIp.rfind('.') + 1)},
        {"dhcp_ip_start", lan["dhcp_start"]},
        {"dhcp_ip_end", lan["dhcp_end"]},
        {"dhcp_expire", "86400"}}},
      {"lan_status", {{"lan_mac", r.mac}, {"lan_ip", lanIp}, {"dhcp_status", lan["dhcp_enable"]}, {"led_status", "1"}}},
      {"wan_config", {{"wan_type", std::to_string(intOf(g["wan_type"]))}, {"wan_mac_clone_status", "0"}}},
      {"wan_status",
       {{"wan_status", "1"},
        {"wan_mac", r.mac},
        {"wan_ip", g["link"]["WAN1"].value("ip", "")},
        {"wan_dns", "100.64.0.1"},
        {"wan_gateway", "100.64.0.1"},
        {"wan_raw_mac", r.mac}}},
      {"dynamic_info",
       {{"stat_last_optimize", "1704067200"}, {"stat_uptime", std::to_string(static_cast<long long>(r.uptime))},
        {"stat_runtime", std::to_string(static_cast<long long>(r.uptime))},
        {"stat_ram", std::to_string(static_cast<long long>(r.mem))},
        {"stat_cpu", std::to_string(static_cast<long long>(r.cpu))}, {"stat_breakdown", "0"},
        {"stat_anti_hacking", "3"}, {"stat_anti_freeloader", "2"}, {"stat_anti_heart_bleed", "0"}}},
      {"station_info",
       {{"stat_client", "3"}, {"all_downspeed", "2048"}, {"all_upspeed", "512"}, {"need_permit", "1"},
        {"suspicious_dev_cnt", "0"}}},
      {"safe_switch",
       {{"stat_urlcheck", "1"}, {"stat_anti_stealer", "1"}, {"stat_safe_dns", "1"}, {"stat_anti_dns_cheat", "1"},
        {"stat_brute_attack_switch", "1"}, {"stat_update_dev", "0"}, {"stat_privacy_protect_switch", "1"},
        {"stat_anti_heart_bleed", "1"}, {"stat_arp_attack_switch", "0"}, {"diff_ssid", "0"},
        {"visitor_auto_switch", "0"}}},
      {"internet_status", {{"isp", "Sim ISP"}, {"max_speed", "100"}, {"avg_speed", "64"}}},
  };
  json vdata = json::object();
  for (auto it = sections.begin(); it != sections.end(); ++it) {
    if (c.param(it.key()) != "1") continue;  // "0" or no flag leaves the section out
    json part = *it;
    const json& patch = g["router_info"].value(it.key(), json());
    if (patch.is_object()) part.update(patch);
    vdata[it.key()] = part;
  }
  return apiOk(vdata);
}

const RouterRoute kRouterRoutes[] = {
    {"/app/pptp_client/webs/pptp_client_config_show.cgi", Auth::Session, Envelope::Cgi, pptpShow},
    {"/app/l2tp_client/webs/l2tp_client_config_show.cgi", Auth::Session, Envelope::Cgi, l2tpShow},
    {"/app/pptp_client/webs/pptp_client_add.cgi", Auth::Session, Envelope::Cgi, pptpWrite},
    {"/app/l2tp_client/webs/l2tp_client_add.cgi", Auth::Session, Envelope::Cgi, l2tpWrite},
    {"/router/reboot.cgi", Auth::Session, Envelope::Cgi, reboot},
    {"/router/RestoreDefault.cgi", Auth::Session, Envelope::Cgi, restore},
    {"/router/reboot_timer_show.cgi", Auth::Session, Envelope::Cgi, rebootTimerShow},
    {"/router/reboot_timer_set.cgi", Auth::Session, Envelope::Cgi, rebootTimerSet},
    {"/router/version_check.cgi", Auth::Session, Envelope::Cgi, versionCheck},
    {"/webOrb/checkupdate.cgi", Auth::Session, Envelope::Orb, cloudCheckUpdate},
    {"/webOrb/download.cgi", Auth::Session, Envelope::Orb, cloudDownload},
    {"/webOrb/download_percent.cgi", Auth::Session, Envelope::Orb, cloudDownloadPercent},
    {"/webOrb/update.cgi", Auth::Session, Envelope::Orb, cloudUpdate},
    {"/router/get_wan_type.cgi", Auth::Setup, Envelope::Cgi, wanType},
    {"/router/dns_check.cgi", Auth::Session, Envelope::Cgi, dnsCheck},
    {"/router/detect_net.cgi", Auth::Session, Envelope::Cgi, detectNet},
    {"/router/set_wan_http_detect.cgi", Auth::Setup, Envelope::Cgi, setHttpDetect},
    {"/router/dump_wan_http_detect.cgi", Auth::Setup, Envelope::Cgi, dumpHttpDetect},
    {"/router/interface_status_show.cgi", Auth::Setup, Envelope::Cgi, interfaceStatus},
    {"/router/ajax_show_system_status.cgi", Auth::Session, Envelope::Cgi, systemStatus},
    {"/router/lan_show.cgi", Auth::Session, Envelope::Cgi, lanShow},
    {"/router/lan_set.cgi", Auth::Session, Envelope::Cgi, lanSet},
    {"/router/WebPortSet_show.cgi", Auth::Session, Envelope::Cgi, webPortShow},
    {"/router/WebPortSet.cgi", Auth::Session, Envelope::Cgi, webPortSet},
    {"/router/WebRemotePortShow.cgi", Auth::Session, Envelope::Cgi, remoteShow},
    {"/router/WebRemotePortSet.cgi", Auth::Session, Envelope::Cgi, remoteSet},
};

// The cloud relays each path to the router CGI of the same operation
// ("router/ucallcgi" relays by "cgi_path" and is the account table's).
const CloudRoute kCloudRoutes[] = {
    {"device/ugetpptpclientconfig", CloudScope::Router, "/app/pptp_client/webs/pptp_client_config_show.cgi", nullptr},
    {"device/umodifypptpclient", CloudScope::Router, "/app/pptp_client/webs/pptp_client_add.cgi", nullptr},
    {"device/ugetl2tpclientconfig", CloudScope::Router, "/app/l2tp_client/webs/l2tp_client_config_show.cgi", nullptr},
    {"device/umodifyl2tpclient", CloudScope::Router, "/app/l2tp_client/webs/l2tp_client_add.cgi", nullptr},
    {"router/ureboot", CloudScope::Router, "/router/reboot.cgi", nullptr},
    {"router/urestore", CloudScope::Router, "/router/RestoreDefault.cgi", nullptr},
    {"router/ushowreboottimer", CloudScope::Router, "/router/reboot_timer_show.cgi", nullptr},
    {"router/usetreboottimer", CloudScope::Router, "/router/reboot_timer_set.cgi", nullptr},
    {"system/checkupdate", CloudScope::Router, "/webOrb/checkupdate.cgi", nullptr},
    {"upd/uromdownload", CloudScope::Router, "/webOrb/download.cgi", nullptr},
    {"upd/ugetdownloadpercent", CloudScope::Router, "/webOrb/download_percent.cgi", nullptr},
    {"upd/uromupdateprogress", CloudScope::Router, "/webOrb/update.cgi", nullptr},
    {"wifi/udetectnet", CloudScope::Router, "/router/detect_net.cgi", nullptr},
    {"router/ugetifstatus", CloudScope::Router, "/router/interface_status_show.cgi", nullptr},
    {"router/ugetsystemstatus", CloudScope::Router, "/router/ajax_show_system_status.cgi", nullptr},
    {"device/ugetlaninfo", CloudScope::Router, "/router/lan_show.cgi", nullptr},
};

const JsonApiRoute kJsonApiRoutes[] = {
    {"router.getRouterInfo", "router/getRouterInfo", CloudScope::Router, routerInfo},
};

}  // namespace
}  // namespace system_routes

std::span<const RouterRoute> systemRouterRoutes() { return system_routes::kRouterRoutes; }
std::span<const CloudRoute> systemCloudRoutes() { return system_routes::kCloudRoutes; }
std::span<const JsonApiRoute> systemJsonApiRoutes() { return system_routes::kJsonApiRoutes; }

}  // namespace velk::sim
