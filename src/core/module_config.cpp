/*
 * Connects the error managers, the services and the share kit in one pass that can be run again.
 * The alert handler and the error maps go to both managers first, then the CGI and WebOrb services
 * receive pointers to those managers, and then the three services enter an emptied dispatcher. The
 * share kit comes last, with a credential store that seals its texts into the secure store.
 */
#include "core/module_config.h"

#include "core/app_config.h"
#include "core/cgi_family.h"
#include "core/data_persister.h"
#include "core/error_manager.h"
#include "core/json_api_service.h"
#include "core/service.h"
#include "core/weborb_family.h"
#include "share/kz_share.h"

namespace {

constexpr double kServiceTimeout = 30;

void registerShareKeys() {
  velk::config::registerKey(kShareMicroblogAppKeyConfig, "1726305182", "the microblog service's application key");
  velk::config::registerKey(kShareChatAppIdConfig, "2c1b5a03d7e4f9c6",
                            "the messaging service's application id (its prefix and sixteen hexadecimal digits)");
}

std::vector<KZShareConfig> shareTargets() {
  // Registration comes before the two reads below, so the lookups concern keys the configuration
  // already knows.
  registerShareKeys();
  const std::string microblog = velk::config::value(kShareMicroblogAppKeyConfig);
  const std::string chat = velk::config::value(kShareChatAppIdConfig);
  return {
      {"新浪微博", "share_weibo", "share_weibo_press", 3, microblog},
      {"微信朋友", "share_wechat", "share_wechat_press", 1, chat},
      {"微信朋友圈", "share_wechatfriend", "share_wechatfriend_press", 2, chat},
  };
}

// The share kit's microblog user id and access token as encrypted items of
// the secure store, like the account record.
class ShareCredentialSeal : public VELKDataPersister {
 public:
  // Both functions must agree on item name, seed and record shape: one writes {"value": text}, the
  // other reads back that member.
  static KZShareCredentialStore store() {
    return {[](const std::string& key) -> std::optional<std::string> {
              const velk::SecureItem item(itemName(key));
              auto record = openItem(item, velk::config::kAccountKeySeed, nlohmann::json::value_t::object);
              // On a non-const JSON object, [] adds a null for a missing member instead of
              // throwing, so an absent or non-text value ends here as nothing.
              if (!record || !(*record)["value"].is_string()) return std::nullopt;
              return (*record)["value"].get<std::string>();
            },
            [](const std::string& key, const std::string& value) {
              auto sealed = sealText(prettyText(nlohmann::json{{"value", value}}), velk::config::kAccountKeySeed);
              // Without a sealed text nothing is written, and an item stored earlier under this
              // name stays.
              if (sealed) velk::SecureItemStore::standard().set(itemName(key), *sealed);
            }};
  }

 private:
  // The prefix sets these items apart by name: key "uid" becomes "share uid".
  static std::string itemName(const std::string& key) { return "share " + key; }
};

}  // namespace

VELKModueConfig& VELKModueConfig::shareInstance() {
  static VELKModueConfig config;
  return config;
}

void VELKModueConfig::doConfig() {
  auto& cgiManager = VELKCGIHttpSystemErrorManager::sharedManager();
  auto& orbManager = VELKWebOrbHttpSystemErrorManager::sharedManager();

  // The login-expired alert, with the application's jumper, for both managers.
  if (alertHandler_) {
    // The old handler has to be unregistered before the pointer is overwritten below, since that
    // pointer is what identifies it to the managers.
    cgiManager.unRegisteHandler(alertHandler_);
    orbManager.unRegisteHandler(alertHandler_);
  }
  alertHandler_ = std::make_shared<VELKAlertErrorHandler>();
  alertHandler_->jumper = VELKAppJumper::makeApplicationJumper();
  cgiManager.registeHandler(alertHandler_, 1);
  orbManager.registeHandler(alertHandler_, 1);

  auto& maps = VELKErrorMapperLoader::shareInstance();
  cgiManager.localErrorMaps = orbManager.localErrorMaps = maps.getCGIErrors();
  cgiManager.remoteErrorMaps = orbManager.remoteErrorMaps = maps.getRemoteErrors();

  auto json = VELKHttpService::service();
  auto cgi = VELKCGIHttpService::service();
  // A plain pointer, so the service doesn't own the manager, which must outlive it.
  cgi->errorSystemMgr = &cgiManager;
  cgi->serviceChecker = std::make_shared<VELKCGIHttpServiceChecker>();
  auto orb = VELKWebOrbHttpService::service();
  orb->errorSystemMgr = &orbManager;
  orb->serviceChecker = std::make_shared<VELKWebOrbHttpServiceChecker>();
  json->http_timeout = cgi->http_timeout = orb->http_timeout = kServiceTimeout;
  auto& dispatcher = VELKServiceDispacher::shareInstance();
  // A second run replaces the services of the first.
  dispatcher.removeAllServices();
  for (VELKServiceRef service : {VELKServiceRef(json), VELKServiceRef(cgi), VELKServiceRef(orb)}) {
    dispatcher.addService(service);
  }

  if (cloudQuerySetUp_) cloudQuerySetUp_();

  // The store is set before the targets are configured, so it is already in place when doConfig
  // runs.
  KZShare::shareInstance().setCredentialStore(ShareCredentialSeal::store());
  KZShare::shareInstance().doConfig(shareTargets());
}
