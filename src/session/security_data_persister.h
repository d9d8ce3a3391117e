// The secure persister: the saved router, the administrator passwords per
// BSSID, the last router chosen per account, and the feature flags and push
// device token of the settings store.
//
// The administrator password lives only in the password list: the saved
// router is written without it and restored with the list's password.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data_persister.h"

class VELKRouter;
class VELKCorvane;

class VELKSecurityDataPersister : public VELKDataPersister {
 public:
  static VELKSecurityDataPersister& sharedInstance();
  VELKSecurityDataPersister(velk::SettingsStore& settings, velk::SecureItemStore& secureStore);

  // The most passwords the list keeps; a new BSSID beyond it drops the oldest.
  static constexpr std::size_t kMaxSavedPasswords = 50;

  // --- the saved router ("ROUTER") ---
  // Stores the router's stored form without its password; none clears the item.
  void saveRouter(const VELKRouter* router);
  // The saved router (local mode, online) with the password of the list for
  // its BSSID; nothing when none is saved or it does not decrypt or parse.
  std::shared_ptr<VELKCorvane> getRouter();

  // --- administrator passwords per BSSID ("VELKROUTER_IP") ---
  // An entry of a known BSSID is taken out, and put back at the end unless the
  // password is empty; a new BSSID is appended (with "" for no password). An
  // empty list deletes the item.
  void saveRouterLoginPsw(std::string_view psw, std::string_view bssid);
  // The password of the last entry whose BSSID matches (as MAC addresses); nothing when none.
  std::optional<std::string> getRouterLoginPsw(std::string_view bssid);
  void removeSavedPWDInfo();

  // --- the last router per account ("ROUTER_LAST") ---
  void saveSelectRouterOfRouterList(std::string_view qt, std::string_view mac);
  // The stored router BSSID when the stored ticket equals the given one exactly.
  std::optional<std::string> getSelectRouterOfRouterList(std::string_view qt);

  // --- flags and values of the settings store ---
  bool getWiFiPswDetectionValue() const;
  void setWiFiPswDetectionValue(bool value);
  // One flag for all routers: the BSSID is accepted and not used.
  bool isFirstLoginRouter(std::string_view bssid) const;
  void setIfFirstLoginRouter(std::string_view bssid, bool value);
  std::int64_t getRadioPower() const;
  void saveRadioPower(std::int64_t position);
  std::string getLastHonorImageURL() const;
  void saveLastHonorImageURL(std::string_view url);
  bool isFirstUseChildrenMode() const;
  void setFirstUseChildrenMode(bool value);
  bool isFirstUseTesk() const;
  void setFirstUseTesk(bool value);
  std::string deviceToken() const;
  // Stored only when non-empty and different from the stored one.
  void saveDeviceToken(std::string_view token);
  // The stored touch-to-connect state when its router MAC matches, else 0.
  std::int64_t quickLinkState(std::string_view mac) const;
  void setQuickLinkState(std::int64_t state, std::string_view mac);

 private:
  const std::vector<nlohmann::json>& passwordList();
  bool boolOr(const char* key, bool fallback) const;
  void setBoolFlushed(const char* key, bool value);

  velk::SecureItem passwordItem_;
  velk::SecureItem routerItem_;
  velk::SecureItem lastRouterItem_;
  std::optional<std::vector<nlohmann::json>> passwords_;  // read on first use
};
