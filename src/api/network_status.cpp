/*
 * Builds the request bodies for the router's uplink settings and turns its status replies into
 * results. Each addBody writes its command's keys into the JSON object it is given, and the LAN
 * and remote management ones add nothing while their record is null. The parsers test the
 * payload's shape before reading it and return an empty result when it does not fit, so callers
 * must expect that as well as a value.
 */
#include "api/network_status.h"

#include "core/app_config.h"

namespace velk::api {

std::pair<std::string, std::string> wanProbeHosts() {
  // The static initialiser registers both keys once, on the first call, and C++ makes concurrent
  // first callers wait for it. It has to stay ahead of the value() calls below, which look up the
  // same two keys.
  static const bool registered = [] {
    velk::config::registerKey("wan_probe_host_0", "www.bing.com", "first host of the router's HTTP probe (a search site)");
    velk::config::registerKey("wan_probe_host_1", "www.yahoo.com", "second host of the router's HTTP probe (a portal site)");
    return true;
  }();
  (void)registered;
  return {velk::config::value("wan_probe_host_0"), velk::config::value("wan_probe_host_1")};
}

}  // namespace velk::api

// ---- records ----------------------------------------------------------------------

std::string VELKCGIConnectStatusInfo::description() const {
  return "\n{\n   ip:" + ip + "\n   status:" + std::to_string(status) + "\n   WISP:{ ip:" + ip_wisp +
         "   status:" + std::to_string(status_wisp) + "}\n}\n";
}

// ---- commands ---------------------------------------------------------------------

void VELKCGIWanHttpDetectSetCommand::addBody(nlohmann::json& body) const {
  auto [first, second] = velk::api::wanProbeHosts();
  body["url_0"] = first;
  body["url_1"] = second;
}

bool VELKCGISetLanCommand::isComplete() const {
  // The pointer is tested first, so the text reads never go through null. dhcpEnable takes no
  // part, since off is as valid a choice as on.
  return lanInfo && !lanInfo->lanIp.empty() && !lanInfo->lanMask.empty() && !lanInfo->dhcpStart.empty() &&
         !lanInfo->dhcpEnd.empty();
}

void VELKCGISetLanCommand::addBody(nlohmann::json& body) const {
  if (!lanInfo) return;
  body["lan_ip"] = lanInfo->lanIp;
  body["lan_mask"] = lanInfo->lanMask;
  body["dhcp_enable_radio"] = 0;
  body["dhcp_enable"] = lanInfo->dhcpEnable ? 1 : 0;
  body["dhcp_start"] = lanInfo->dhcpStart;
  body["dhcp_end"] = lanInfo->dhcpEnd;
}

void VELKCGISetWebRemoteCommand::addBody(nlohmann::json& body) const {
  if (!remoteInfo) return;
  body["remotemE_radio"] = remoteInfo->remoteERadio;
  body["remotemE"] = remoteInfo->remotemE;
  body["remotemport"] = remoteInfo->remotemPort;
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKCGIWanHttpDetectResultParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_object()) return {};
  const nlohmann::json& urls = velk::jsonv::member(payload, "urls");
  if (urls.is_array()) {
    for (std::size_t i = 0; i < urls.size(); ++i) {
      const std::string key = "res_" + std::to_string(i);
      // The key follows the position: for [{"res_0": 0}, {"res_1": 1}] the second element is asked
      // for "res_1" and the answer is "1". One success ends the search.
      if (velk::jsonv::integer(velk::jsonv::member(urls[i], key.c_str())) == 1) return std::string("1");
    }
  }
  // A missing "urls" or one that is not a list also ends here; only a payload that is no object
  // gives an empty result.
  return std::string("0");
}

VELKResult VELKCGIConnectStatusParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_array() || payload.empty() || !payload.front().is_object()) return {};
  const nlohmann::json& element = payload.front();
  std::shared_ptr<VELKCGIConnectStatusInfo> info;
  const nlohmann::json& wan = velk::jsonv::member(element, "WAN1");
  if (wan.is_object()) {
    info = std::make_shared<VELKCGIConnectStatusInfo>();
    info->status = velk::jsonv::integer(velk::jsonv::member(wan, "status"));
    velk::api::textOf(velk::jsonv::member(wan, "ip"), info->ip);
  }
  const nlohmann::json& wisp = velk::jsonv::member(element, "WISP");
  if (wisp.is_object()) {
    // A reply with "WISP" alone still needs a record; its status then keeps the default -1.
    if (!info) info = std::make_shared<VELKCGIConnectStatusInfo>();
    info->status_wisp = velk::jsonv::integer(velk::jsonv::member(wisp, "status"));
    velk::api::textOf(velk::jsonv::member(wisp, "ip"), info->ip_wisp);
  }
  if (!info) return {};
  return info;
}

VELKResult VELKCGISystemStatusParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_object()) return {};
  using S = VELKCGISystemStatus;
  auto status = velk::api::recordFrom<S>(payload);
  // The figures are kept as the router gives them, when they are objects.
  for (auto [key, field] : {std::pair{"up_time", &S::upTime}, std::pair{"cpu", &S::cpu}, std::pair{"mem", &S::memory}}) {
    const nlohmann::json& v = velk::jsonv::member(payload, key);
    // The member pointer selects the field for this round, and a figure of another shape is
    // skipped.
    if (v.is_object()) (*status).*field = v;
  }
  return status;
}
