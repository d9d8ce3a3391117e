// A router as the command set's replies give it: its bind record (identity
// and credentials, which the bind reply fills and the router under management
// keeps) and one router of the account's cloud list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/router_data_records.h"
#include "core/command.h"

class VELKRouterBindInfo : public VELKJSONModel {
 public:
  VELKRouterBindInfo() = default;
  // Reads "count" (integer value), "has_bind" (boolean value) and the texts
  // "mac", "router_id", "ssid", "bssid", "ticket", "value" (into psw) as they
  // come; a missing key leaves its field unset.
  explicit VELKRouterBindInfo(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterBindInfo> initWithJSONDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterBindInfo>(dict);
  }
  // "count", "has_bind" and the five texts always (empty when unset); "value"
  // only when a password is set, also when it is the empty text.
  nlohmann::json JSONDictionary() const override;

  std::string routerId;
  std::string ssid;
  std::string bssid;
  std::int64_t count = 0;
  bool hasBind = false;
  std::string mac;
  std::string ticket;  // the local login cookie without its trailing ";path=/"
  std::optional<std::string> psw;  // the administrator password; unset and empty differ in the stored form
};

class VELKRouterRomUpdataInfo;

// One router of a cloud router list as the JSON API family's list reply gives it.
class VELKRouterModel {
 public:
  VELKRouterModel() = default;
  // "qid" as it comes; the texts only when non-empty; "is_online" integer value;
  // "has_bind" boolean value.
  explicit VELKRouterModel(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterModel> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterModel>(dict);
  }

  std::string qid;
  std::string board_id;
  std::string board_version;
  std::string rom_version;
  std::string mac;
  std::string router_id;
  std::string rtoken;
  std::string ssid;
  std::string ticket;
  std::int64_t is_online = 0;
  bool hasBind = false;
  // Not in the list: state the application may attach.
  std::string bssid;
  bool isLocalRouter = false;
  std::shared_ptr<VELKRouterStatus> status;
  bool isManagedByOrbAccount = false;
  std::shared_ptr<VELKRouterRomUpdataInfo> updateInfo;
  std::int32_t criticalErrorCode = 0;
  nlohmann::json anvirusLibInfo = nlohmann::json::object();

  // The administrator password: one value for every record, kept in the
  // secure store ("router_admin_psw"). Read from there while the held one is
  // none or empty; a changed value is stored, none removes it.
  std::optional<std::string> adminPsw();
  void setAdminPsw(const std::optional<std::string>& psw);
  static std::optional<std::string> getAdminPswFromFile();
  static void saveAdminPswToFile(const std::optional<std::string>& psw);

  // The same record, or the same MAC (letter case ignored), or the same router id.
  bool isEqualToRouter(const VELKRouterModel* other) const;
  bool isEqualToRouterId(const std::string& routerId) const { return router_id == routerId; }
  // Whether a Wi-Fi BSSID belongs to this router: the BSSID itself, or a
  // colon-form address whose first five octets are the MAC's and whose last
  // octet is 0 to 3 below the MAC's. Texts shorter than the colon form
  // (17 characters) never match by the octets.
  bool isEqualBSSID(const std::string& text) const;
  // Both numbers fall in the same group of four (integer division toward zero).
  static bool isTheSameRouter(std::int32_t a, std::int32_t b) { return a / 4 == b / 4; }
  // One line of the list fields. It holds the router token and ticket: never for the log.
  std::string description() const;

 private:
  std::optional<std::string> adminPsw_;
};
