/*
 * Builds the bodies of the login, password and first-setup Wi-Fi commands, and turns the router's
 * JSON replies into records. A command's addBody writes its fields into the JSON body, and the
 * login page request is prepared separately. On the way back a parser's parseResult checks the
 * shape of the payload, then returns a record, a text or an empty result. Only the login parser
 * also sets an error here.
 */
#include "api/router_identity.h"

#include "core/app_config.h"
#include "core/reply_limits.h"
#include "core/road_facts.h"
#include "platform/strings.h"

using velk::api::fill;

// ---- records --------------------------------------------------------------------

VELKFuncRouterInfo::VELKFuncRouterInfo(const nlohmann::json& dict) { fill(*this, dict); }

std::string VELKFuncRouterInfo::description() const {
  return "mode = " + std::to_string(mode) + "\nmodel = " + model + "\nfw_ver = " + fw_ver + "\nios_av = " + ios_av +
         "\nios_fu = " + std::to_string(ios_fu) + "\nandroid_av = " + android_av +
         "\nandroid_fu = " + std::to_string(android_fu) + "\nfeature = " + feature;
}

VELKFuncPlugInfo::VELKFuncPlugInfo(const nlohmann::json& dict) { fill(*this, dict); }

std::string VELKFuncPlugInfo::description() const {
  return "name = " + name + "\nver = " + ver + "\nstatus = " + std::to_string(status) + "\nfeature = " + feature;
}

// A null entry contributes an empty name, so position i in the result still matches
// pluginInfos[i].
std::optional<std::vector<std::string>> VELKFuncListInfo::allPluginNames() const {
  if (pluginInfos.empty()) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(pluginInfos.size());
  for (const auto& p : pluginInfos) names.push_back(p ? p->name : std::string());
  return names;
}

// The comparison is exact, including letter case, and null entries are skipped. The result shares
// ownership with the list, so a change made through it shows in the list too.
std::shared_ptr<VELKFuncPlugInfo> VELKFuncListInfo::plugInfoForPluginName(std::string_view name) const {
  for (const auto& p : pluginInfos) {
    if (p && p->name == name) return p;
  }
  return nullptr;
}

// ---- commands ---------------------------------------------------------------------

namespace {

constexpr double kLoginPageTimeout = 3;

void loginBody(nlohmann::json& body, const std::string& password) {
  body["user"] = velk::api::adminUserName();
  body["pass"] = password;
}

// The member pointer lets one helper serve every field. Without an info record it gives an empty
// text, so an "add" body still carries all its keys.
std::string orEmpty(const std::shared_ptr<VELKCGIRouterInitWiFiInfo>& info, std::string VELKCGIRouterInitWiFiInfo::*field) {
  return info ? (*info).*field : std::string();
}

}  // namespace

velk::net::HttpRequest velk::api::loadLoginRequest() {
  velk::net::HttpRequest request;
  request.url = "http://" + velk::config::routerHost() + "/login.htm";
  request.method = velk::net::HttpMethod::Get;
  request.timeoutSeconds = kLoginPageTimeout;
  request.validateStatus = false;
  // The answer is a web page, not JSON.
  request.decodeJson = false;
  request.direct = true;  // the router on the home network, never through a proxy
  velk::road::limitReply(request);
  return request;
}

VELKResult VELKCGILoginParser::parseResult(const nlohmann::json& payload) {
  VELKResult token = velk::api::textResult(payload, "token_id");
  const auto* text = velkResultAs<std::string>(token);
  // A result that holds no text skips this check and is returned as textResult gave it, with no
  // error set here.
  if (text && !velk::road::isUsableTokenId(*text)) {
    error = VELKCGIHttpError::errorWithType(
        VELKError::kTypeRouter, 110000, velk::localizedString("local router is exception"),
        velk::makeSourceError("VELKCGILoginParser", 0, nullptr, "the login reply's token_id cannot be sent as a header"));
    return {};
  }
  return token;
}

void VELKCGILoginCommand::addBody(nlohmann::json& body) const { loginBody(body, password); }

void VELKLoginRepeterCMD::addBody(nlohmann::json& body) const { loginBody(body, password); }

// The texts go out exactly as the caller set them; action and type are written as JSON integers,
// not as texts.
void VELKCGISetPasswordCommand::addBody(nlohmann::json& body) const {
  body["pwd1"] = pwd1;
  body["pwd2"] = pwd2;
  body["old_password"] = old_psw;
  body["action"] = action;
  body["type"] = type;
  body["user"] = velk::api::adminUserName();
}

void VELKCGIRouterInitWiFiSettingCommand::addBody(nlohmann::json& body) const {
  // A read needs only the operation name, so info is ignored and may be null.
  if (!isSetting) {
    body["op"] = "dump";
    return;
  }
  body["op"] = "add";
  using I = VELKCGIRouterInitWiFiInfo;
  body["wire_enable"] = orEmpty(info, &I::wire_enable);
  body["ap_mode"] = orEmpty(info, &I::ap_mode);
  body["AP_SSID"] = orEmpty(info, &I::app_ssid);
  body["wpa_key"] = orEmpty(info, &I::wpa_key);
  body["wpa_mode"] = orEmpty(info, &I::wpa_mode);
  body["wpa_tkaes_flag"] = orEmpty(info, &I::wpa_tkaes_flag);
  body["wpa_keytime"] = orEmpty(info, &I::wpa_keytime);
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKFuncListInfoParser::parseResult(const nlohmann::json& payload) {
  // An object always yields a record, even without "router" or "plugins": routerInfo is then still
  // a record and pluginInfos stays empty, which makes allPluginNames return nothing.
  if (!payload.is_object()) return {};
  auto info = std::make_shared<VELKFuncListInfo>();
  info->routerInfo = VELKFuncRouterInfo::initWithDictionary(velk::jsonv::member(payload, "router"));
  const nlohmann::json& plugins = velk::jsonv::member(payload, "plugins");
  if (plugins.is_array()) {
    for (const auto& element : plugins) {
      // An element that is not an object describes no plug-in.
      if (element.is_object()) info->pluginInfos.push_back(VELKFuncPlugInfo::initWithDictionary(element));
    }
  }
  return info;
}

// Null means there was no usable answer, while a record with success false means the router
// answered with a failure. For example, ["SUCCESS"] gives true, ["FAIL"] and [1] give false, and
// [] or a bare text gives null.
std::shared_ptr<VELKCGICommonSuccess> VELKCGICommonSuccessParser::commonSuccessOf(const nlohmann::json& payload) {
  if (payload.is_array()) {
    if (payload.empty()) return nullptr;
    auto record = std::make_shared<VELKCGICommonSuccess>();
    const auto& first = payload.front();
    // The type test must come first, because get_ref throws on a value that is not a string.
    record->success = first.is_string() && first.get_ref<const std::string&>() == "SUCCESS";
    return record;
  }
  if (payload.is_object()) {
    auto record = std::make_shared<VELKCGICommonSuccess>();
    record->success = !velk::api::boolOf(velk::jsonv::member(payload, "err_no"));
    return record;
  }
  return nullptr;
}

VELKResult VELKCGICommonSuccessParser::parseResult(const nlohmann::json& payload) {
  auto record = commonSuccessOf(payload);
  // Returns an empty result here, so callers never receive a result wrapping a null record.
  if (!record) return {};
  return record;
}
