#include "core/module_config.h"

#include "core/error_manager.h"
#include "core/json_api_service.h"
#include "core/service.h"
#include "core/weborb_family.h"
#include "core/cgi_family.h"

VELKModueConfig& VELKModueConfig::shareInstance() {
  static VELKModueConfig config;
  return config;
}

void VELKModueConfig::doConfig() {
  auto& cgiManager = VELKCGIHttpSystemErrorManager::sharedManager();
  auto& orbManager = VELKWebOrbHttpSystemErrorManager::sharedManager();
  auto& maps = VELKErrorMapperLoader::shareInstance();
  cgiManager.localErrorMaps = orbManager.localErrorMaps = maps.getCGIErrors();
  cgiManager.remoteErrorMaps = orbManager.remoteErrorMaps = maps.getRemoteErrors();

  auto json = VELKHttpService::service();
  auto cgi = VELKCGIHttpService::service();
  cgi->errorSystemMgr = &cgiManager;
  cgi->serviceChecker = std::make_shared<VELKCGIHttpServiceChecker>();
  auto orb = VELKWebOrbHttpService::service();
  orb->errorSystemMgr = &orbManager;
  orb->serviceChecker = std::make_shared<VELKWebOrbHttpServiceChecker>();
  json->http_timeout = cgi->http_timeout = orb->http_timeout = 30;
  auto& dispatcher = VELKServiceDispacher::shareInstance();
  for (VELKServiceRef service : {VELKServiceRef(json), VELKServiceRef(cgi), VELKServiceRef(orb)}) {
    dispatcher.addService(service);
  }
  if (cloudQuerySetUp_) cloudQuerySetUp_();
}
