/*
 * Builds the write bodies for the VPN client and the reboot schedule, and decodes a VPN client's
 * settings. Both VPN set commands go through vpnBody and differ there only in the pptp flag.
 */
#include "api/vpn_reboot_commands.h"

void VELKVPNClientInputs::vpnBody(nlohmann::json& body, bool pptp) const {
  auto putNonEmpty = [&](const char* key, const std::string& value) {
    if (!value.empty()) body[key] = value;
  };
  putNonEmpty("server", server);
  putNonEmpty("user", username);
  putNonEmpty("pass", password);
  putNonEmpty("deal", deal);
  // Tests for presence, not content: an empty text that was set is still sent.
  if (enable) body["enable"] = *enable;
  body["port"] = "1723";
  body["encrypt"] = "1";
  body["enable_nat"] = "1";
  const bool change = deal == "mod";
  if (pptp && change) body["pptp_mode"] = "isp";
  body["mode"] = "isp";
  body["uiname"] = "WAN1";
  body["servernet"] = "";
  body["servermask"] = "";
  body["is_ipaddr"] = "0";
  // With deal "mod" the id is "0"; any other deal sends it empty.
  body["id"] = change ? "0" : "";
}

void VELKCGIRebootTimeSetCommand::addBody(nlohmann::json& body) const {
  if (!rebootInfo) return;
  using I = VELKCGIRebootTimerInfo;
  for (auto [key, field] : {std::pair{"enable", &I::enable}, std::pair{"type", &I::type},
                            std::pair{"timer_day", &I::timer_day}, std::pair{"hour", &I::hour},
                            std::pair{"minute", &I::minute}}) {
    const std::string& value = (*rebootInfo).*field;
    if (!value.empty()) body[key] = value;
  }
}

VELKResult VELKCGISSHInfoParser::parseResult(const nlohmann::json& payload) {
  // The empty test must come before front(), which is undefined on an empty array.
  if (!payload.is_array() || payload.empty() || !payload.front().is_object()) return {};
  return velk::api::recordFrom<VELKCGISSHInfo>(payload.front());
}
