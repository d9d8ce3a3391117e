#include "app/embedded_sim.h"

#include <filesystem>

#include "platform/photo_library.h"
#include "sim/storage_sample_media.h"

#include "api/cloud_account.h"
#include "core/app_config.h"
#include "platform/wifi.h"

namespace velk::app {

std::unique_ptr<velk::sim::Simulator> startEmbeddedSimulator(std::string* error, bool world, std::size_t logLimit) {
  velk::sim::SimConfig config;
  config.logLimit = logLimit;
  if (world) config.devices = velk::sim::secondRouterAndExtender();
  auto sim = std::make_unique<velk::sim::Simulator>(config);
  if (!sim->start(error)) return nullptr;
  // A restart or factory restore from the application takes the router away
  // for a while, as a real one does.
  sim->updateRouter([](velk::sim::RouterState& r) { r.restartSeconds = kEmbeddedRestartSeconds; });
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
  config::setOverride(config::kIdentificationBase, sim.identificationBase());
  config::setOverride(config::kIdentificationServerKeys, sim.identification().publicKeyHex());
  config::setOverride(config::kIdentificationNonce, cfg.identification.nonce);
  auto router = sim.routerState();
  wifi::setNetworkOverride(wifi::Network{router.ssid, router.bssid});
}

void useSimulatedWorld(const velk::sim::Simulator& sim) {
  std::vector<wifi::Network> networks;
  for (const auto& name : sim.deviceNames()) {
    auto state = sim.deviceState(name);
    if (state) networks.push_back({state->ssid, state->bssid, sim.deviceHost(name)});
  }
  wifi::setNetworksInRange(std::move(networks));
  useSimulator(sim);
  const std::string nowhere = sim.noDeviceHost();
  config::setOverride(config::kRouterHost, nowhere);
  config::setOverride(config::kJsonApiLocalUrl, "http://" + nowhere + "/home1/");
}

bool makeSamplePhotoLibrary(std::string* error) {
  const std::string configured = config::value(config::kPhotoLibraryPath);
  const std::filesystem::path root = configured.empty() ? velk::photos::Library::shared().root()
                                                        : std::filesystem::path(configured);
  std::error_code ec;
  if (std::filesystem::exists(root, ec)) return true;
  return velk::sim::samples::makeSampleLibrary(root, error);
}

}  // namespace velk::app
