#include "app/embedded_sim.h"

#include "api/cloud_account.h"
#include "core/app_config.h"
#include "platform/wifi.h"

namespace velk::app {

std::unique_ptr<velk::sim::Simulator> startEmbeddedSimulator(std::string* error) {
  auto sim = std::make_unique<velk::sim::Simulator>();
  if (!sim->start(error)) return nullptr;
  return sim;
}

void useSimulator(const velk::sim::Simulator& sim) {
  const auto& cfg = sim.config();
  config::setOverride(config::kRouterHost, cfg.host + ":" + std::to_string(sim.routerPort()));
  config::setOverride(config::kCloudApiBase, sim.cloudApiBase());
  config::setOverride(config::kJsonApiCloudBase, sim.cloudBase());
  config::setOverride(config::kJsonApiLocalUrl, sim.jsonApiLocalUrl());
  config::setOverride(config::kJsonApiPublicKeyPem, sim.jsonApiPublicKeyPem());
  // The simulated cloud also serves the maker's web site pages.
  config::setOverride(api::kRouterWebSiteKey, sim.cloudBase());
  config::setOverride(config::kCaCertificatePath, sim.caDerPath().string());
  config::setOverride(config::kAdminUserName, cfg.adminUser);
  config::setOverride(config::kFieldCipherIvSeed, cfg.cipher.ivSeed);
  config::setOverride(config::kFieldCipherAdd1, std::to_string(cfg.cipher.add1));
  config::setOverride(config::kFieldCipherMix, std::to_string(cfg.cipher.mix));
  config::setOverride(config::kFieldCipherAdd2, std::to_string(cfg.cipher.add2));
  config::setOverride(config::kAccountHttpsBase, sim.accountBase());
  config::setOverride(config::kAccountHttpBase, sim.accountHttpBase());
  config::setOverride(config::kAccountPublicKeyPem, sim.account().defaultPublicKeyPem());
  config::setOverride(config::kAccountUpgradeKeyPem, sim.account().upgradePublicKeyPem());
  config::setOverride(config::kAccountSignKey, cfg.account.signKey);
  config::setOverride(config::kAccountDesKey, cfg.account.clientDesKey);
  config::setOverride(config::kAccountCaCertificatePath, sim.caDerPath().string());
  auto router = sim.routerState();
  wifi::setNetworkOverride(wifi::Network{router.ssid, router.bssid});
}

}  // namespace velk::app
