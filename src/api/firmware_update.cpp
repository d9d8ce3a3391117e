/*
 * Turns firmware replies into records and fills the body of the cloud download request. The static
 * makers let the field tables copy the plain keys and add by hand what a table does not cover,
 * such as an optional time. The cloud check parser accepts a list or a bare object and sends both
 * through one maker, so either shape yields the same fields.
 */
#include "api/firmware_update.h"

#include "core/date_additions.h"

using velk::api::fill;

// ---- records ----------------------------------------------------------------------

void VELKROMUpdateInfo::fillUpdateInfo(const nlohmann::json& dict) {
  fill<VELKROMUpdateInfo>(*this, dict);
}

std::shared_ptr<VELKROMUpdateInfo> VELKROMUpdateInfo::initWithDictionary(const nlohmann::json& dict) {
  auto info = std::make_shared<VELKROMUpdateInfo>();
  info->fillUpdateInfo(dict);
  return info;
}

std::shared_ptr<VELKROMDownloadInfo> VELKROMDownloadInfo::initWithDictionary(const nlohmann::json& dict) {
  auto info = std::make_shared<VELKROMDownloadInfo>();
  // The base fields come from the inherited method, which names the base type; the next call fills
  // by the derived type.
  info->fillUpdateInfo(dict);
  fill(*info, dict);
  return info;
}

std::string VELKWebOrbRomUpdateInfo::getTime() const {
  // The text is wrapped as JSON because doubleOf reads a JSON value; "1700000000000" gives
  // 1700000000 seconds, which is 2023/11/14 in UTC.
  const double millis = velk::api::doubleOf(nlohmann::json(timeStr));
  auto date = velk::dateWithTimeIntervalSince1970(millis / 1000);
  return date ? velk::formatDate(*date, "yyyy/MM/dd") : std::string();
}

std::shared_ptr<VELKRouterRomUpdataInfo> VELKRouterRomUpdataInfo::initWithDictionary(const nlohmann::json& dict) {
  auto info = velk::api::recordFrom<VELKRouterRomUpdataInfo>(dict);
  const nlohmann::json& time = velk::jsonv::member(dict, "time");
  // A null leaves timeNum unset, which keeps a reported 0 distinct from no time.
  if (!time.is_null()) info->timeNum = velk::api::doubleOf(time);
  return info;
}

std::string VELKRouterRomUpdataInfo::description() const {
  auto orNull = [](const std::string& s) { return s.empty() ? std::string("(null)") : s; };
  return "update type = " + std::to_string(update_type) + ", version = " + orNull(version) +
         ", url = " + orNull(verUri) + ", info = " + orNull(verNotice);
}

std::shared_ptr<VELKRouterRomUpdateProgressInfo> VELKRouterRomUpdateProgressInfo::initWithDic(
    const nlohmann::json& dict) {
  return velk::api::recordFrom<VELKRouterRomUpdateProgressInfo>(dict);
}

// ---- commands ---------------------------------------------------------------------

void VELKWebOrbRomDownloadCommand::addBody(nlohmann::json& body) const {
  if (uri.empty()) return;
  body["uri"] = uri;
  body["iplist"] = iplist;
  // Only downloadkey is optional here; commandBodys passes the isComplete result that covers
  // iplist and md5.
  if (!downloadkey.empty()) body["downloadkey"] = downloadkey;
  body["md5"] = md5;
}

// ---- parsers ----------------------------------------------------------------------

namespace {

std::shared_ptr<VELKWebOrbRomUpdateInfo> cloudUpdateInfo(const nlohmann::json& d) {
  return velk::api::recordFrom<VELKWebOrbRomUpdateInfo>(d);
}

}  // namespace

VELKResult VELKWebOrbRomUpdateCheckParser::parseResult(const nlohmann::json& payload) {
  if (payload.is_array()) return velk::api::fromFirstElement(payload, cloudUpdateInfo);
  return velk::api::fromObject(payload, cloudUpdateInfo);
}
