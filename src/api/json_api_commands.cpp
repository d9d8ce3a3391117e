/*
 * Holds the request bodies, upload headers and reply parsing that need more than one expression;
 * the commands write only the keys that their inputs call for.
 */
#include "api/json_api_commands.h"

void VELKWiFiPasswordCommand::addBody(nlohmann::json& body) const {
  if (wifi2gSSID) body["ssid"] = *wifi2gSSID;
  if (wifi2gPWD) body["pwd"] = *wifi2gPWD;
  if (wifi5gSSID) body["ssid_5g"] = *wifi5gSSID;
  if (wifi5gPWD) body["pwd_5g"] = *wifi5gPWD;
}

void VELKDeleteFileCommand::addBody(nlohmann::json& body) const {
  std::string joined;
  for (std::size_t i = 0; i < fileNames.size(); ++i) {
    // The separator goes before each name except the first: "a" and "b" give "a;b", and an empty
    // list gives "".
    if (i) joined += ';';
    joined += fileNames[i];
  }
  body["filenames"] = joined;
}

nlohmann::json VELKUploadFileCommand::headers() const {
  nlohmann::json h = nlohmann::json::object();
  if (!contentRange.empty()) h["Content-Range"] = contentRange;
  return h;
}

VELKResult VELKWiFiPswStrengthParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_object()) return {};
  const nlohmann::json& type = velk::jsonv::member(payload, "type");
  if (velk::jsonv::has(payload, "type_5g")) {
    // The has check must come first, because operator[] on a const JSON object requires the key to
    // exist.
    const nlohmann::json& type5g = payload["type_5g"];
    // Ratings of 3 and 2 for "type" and "type_5g" return the 2; a tie falls through to "type".
    if (velk::jsonv::integer(type5g) < velk::jsonv::integer(type)) return type5g;
  }
  if (!velk::jsonv::has(payload, "type")) return {};
  return type;
}
