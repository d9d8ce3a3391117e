/*
 * Fills the request bodies of router cloud commands and turns replies into typed records. The
 * addBody methods write into the JSON body the caller passes in, either merging a ready dictionary
 * or copying the command's own fields. The parsers pick out the relevant part of a reply and give
 * it to shared helpers, together with a function that builds one record.
 */
#include "api/cloud_account.h"

#include "core/app_config.h"

namespace velk::api {

std::string routerWebSite() {
  // The static initialiser registers the key once, on the first call, and before the value is read
  // below.
  static const bool registered = [] {
    velk::config::registerKey(kRouterWebSiteKey, "https://127.0.0.1:18443",
                              "the maker's router web site that serves the honour page");
    return true;
  }();
  (void)registered;
  // Callers append a path starting with "/", so "host//" becomes "host"; the empty test must
  // precede back().
  std::string site = velk::config::value(kRouterWebSiteKey);
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

}  // namespace velk::api

namespace {

void mergeInto(nlohmann::json& body, const nlohmann::json& dic) {
  // On a shared key dic's value replaces the one in body; a null or non-object dic adds nothing,
  // where update() would throw.
  if (dic.is_object()) body.update(dic);
}

}  // namespace

void VELKWebOrbPushRegDeviceTokenCommand::addBody(nlohmann::json& body) const { mergeInto(body, dic); }

void VELKWebOrbPushClearDeviceTokenCommand::addBody(nlohmann::json& body) const { mergeInto(body, dic); }

void VELKWebOrbFeedBackCommand::addBody(nlohmann::json& body) const { mergeInto(body, dic); }

void VELKWebOrbSetPushMsgCommand::addBody(nlohmann::json& body) const {
  // Below 1 the body carries the routers and silence period without info_type; from 1 up it
  // describes a single device instead.
  if (info_type < 1) {
    body["router_ids"] = router_id;
    body["device_token"] = device_token;
    body["silence_start"] = silence_start;
    body["silence_end"] = silence_end;
    return;
  }
  body["info_type"] = info_type;
  body["mac"] = mac;
  body["hostname"] = hostname;
  body["vendor"] = vendor;
  body["brand"] = brand;
  body["osversion"] = osversion;
  body["model"] = model;
  body["type"] = type;
}

VELKWebOrbHonorInfoGetterCommand::VELKWebOrbHonorInfoGetterCommand() {
  setUrl(velk::api::routerWebSite() + "/honor.php");
}

// ---- parsers ----------------------------------------------------------------------

namespace {

std::shared_ptr<VELKWebOrbRouter> listedRouter(const nlohmann::json& d) {
  return velk::api::recordFrom<VELKWebOrbRouter>(d);
}

std::shared_ptr<VELKPreInstalledPluginInfo> preinstalledPlugin(const nlohmann::json& d) {
  return velk::api::recordFrom<VELKPreInstalledPluginInfo>(d);
}

}  // namespace

void VELKWebOrbRouterListParser::parseLocalWebOrbResponse(const nlohmann::json& response) {
  result = parseResult(velk::jsonv::member(response, "list"));
}

VELKResult VELKWebOrbRouterListParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, listedRouter, false);
}

bool VELKWebOrbHonorInfoParser::parseResponse(const nlohmann::json& response) {
  result = velk::api::fromObject(response, [](const nlohmann::json& d) {
    return velk::api::recordFrom<VELKWebOrbHonorInfo>(d);
  });
  // True is returned whatever fromObject produced, so the outcome has to be read from result.
  return true;
}

VELKResult VELKPreloadPluginParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(velk::jsonv::member(payload, "info"), preinstalledPlugin, true);
}
