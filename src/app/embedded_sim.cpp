#include "app/embedded_sim.h"

#include <cctype>
#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "platform/photo_library.h"
#include "sim/storage_sample_media.h"

#include "api/cloud_account.h"
#include "core/app_config.h"
#include "platform/runloop.h"
#include "platform/wifi.h"
#include "sim/host_population.h"

namespace velk::app {

namespace {

// How long after a change of its Wi-Fi a simulated device's radio goes down.
constexpr double kRadioDownAfterReply = 0.5;

std::string bssidKey(const std::string& bssid) {
  std::string out;
  for (char c : bssid)
    if (c != ':' && c != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The phone's side of the simulated devices' radio restarts, on the main run loop.
class RadioFollower : public std::enable_shared_from_this<RadioFollower> {
 public:
  explicit RadioFollower(velk::sim::Simulator& sim) : sim_(sim) {}

  void radioDown(const std::string& device, double seconds) {
    auto state = sim_.deviceState(device);
    if (!state) return;
    Away& away = away_[device];
    ++away.generation;
    const std::string key = bssidKey(state->bssid);
    // The network leaves the air (it may be away already from an earlier restart).
    auto inRange = wifi::networksInRange();
    for (std::size_t i = 0; i < inRange.size(); ++i) {
      if (bssidKey(inRange[i].bssid) != key) continue;
      away.inRange = true;
      away.position = i;
      away.gateway = inRange[i].gateway;
      inRange.erase(inRange.begin() + static_cast<std::ptrdiff_t>(i));
      wifi::setNetworksInRange(inRange);
      break;
    }
    auto joined = wifi::joinedNetwork();
    if (joined && bssidKey(joined->bssid) == key) {
      away.rejoin = true;
      away.joinedGateway = joined->gateway;
      wifi::leave();
    }
    std::weak_ptr<RadioFollower> weak = weak_from_this();
    const unsigned generation = away.generation;
    velk::RunLoop::main().postAfter(seconds, [weak, device, generation] {
      if (auto self = weak.lock()) self->radioUp(device, generation);
    });
  }

 private:
  struct Away {
    unsigned generation = 0;
    bool inRange = false;
    std::size_t position = 0;
    std::string gateway;
    bool rejoin = false;
    std::string joinedGateway;
  };

  void radioUp(const std::string& device, unsigned generation) {
    auto it = away_.find(device);
    // A later restart keeps the radio away longer.
    if (it == away_.end() || it->second.generation != generation) return;
    const Away away = it->second;
    away_.erase(it);
    auto state = sim_.deviceState(device);
    if (!state) return;
    if (away.inRange) {
      auto inRange = wifi::networksInRange();
      const std::size_t at = std::min(away.position, inRange.size());
      inRange.insert(inRange.begin() + static_cast<std::ptrdiff_t>(at), {state->ssid, state->bssid, away.gateway});
      wifi::setNetworksInRange(inRange);
    }
    // A phone that was on it and has joined nothing else meanwhile joins it again.
    if (away.rejoin && !wifi::joinedNetwork()) wifi::join({state->ssid, state->bssid, away.joinedGateway});
  }

  velk::sim::Simulator& sim_;
  std::map<std::string, Away> away_;
};

}  // namespace

void followRadioRestarts(velk::sim::Simulator& sim, double seconds) {
  for (const auto& name : sim.deviceNames())
    sim.updateDevice(name, [seconds](velk::sim::RouterState& r) { r.wifiRestartSeconds = seconds; });
  auto follower = std::make_shared<RadioFollower>(sim);
  // The simulator keeps the follower; the tasks it posts hold it weakly, so
  // that nothing runs once the simulator has gone.
  sim.setRadioRestartListener([follower](const std::string& device, double seconds) {
    std::weak_ptr<RadioFollower> weak = follower;
    // The radio goes down once the reply of the change has gone out: the
    // phone has it before it loses the network (on the virtual clock of the
    // tests time does not move while the reply is on its way).
    velk::RunLoop::main().post([weak, device, seconds] {
      velk::RunLoop::main().postAfter(kRadioDownAfterReply, [weak, device, seconds] {
        if (auto self = weak.lock()) self->radioDown(device, seconds);
      });
    });
  });
}

std::unique_ptr<velk::sim::Simulator> startEmbeddedSimulator(std::string* error, bool world, std::size_t logLimit) {
  velk::sim::SimConfig config;
  config.logLimit = logLimit;
  if (world) config.devices = velk::sim::secondRouterAndExtender();
  auto sim = std::make_unique<velk::sim::Simulator>(config);
  if (!sim->start(error)) return nullptr;
  // A restart or factory restore from the application takes the device away
  // for a while, as a real one does.
  for (const auto& name : sim->deviceNames())
    sim->updateDevice(name, [](velk::sim::RouterState& r) { r.restartSeconds = kEmbeddedRestartSeconds; });
  return sim;
}

std::filesystem::path simulatedWorldFile() { return velk::paths::dataRoot() / "simulated-world.json"; }

bool keepSimulatedWorld(velk::sim::Simulator& sim, std::string* error) {
  return sim.keepWorldIn(simulatedWorldFile(), error);
}

namespace {
// The phone is the first host of a simulated router's population.
std::string phoneAddress() { return velk::sim::hosts::generated(0).value("ip", std::string()); }
}  // namespace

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
  // The report web host of the weekly report page.
  config::setOverride("report_web_base", sim.reportWebBase());
  // The plain-HTTP pages of the simulated Internet: the DNS test page and the
  // files of the phone's own speed test.
  config::setOverride("dns_test_site", sim.identificationBase());
  config::setOverride("speed_test_site", sim.identificationBase());
  config::setOverride(config::kPushServiceHost, cfg.host + ":" + std::to_string(sim.pushPort()));
  config::setOverride(config::kIdentificationServerKeys, sim.identification().publicKeyHex());
  config::setOverride(config::kIdentificationNonce, cfg.identification.nonce);
  if (const auto* device = sim.smartDevice()) {
    // The smart-device kit reaches the simulated device on loopback: its
    // broadcasts on the loopback network's broadcast address, its groups
    // under the device's first octet, the phone's scan socket on a free port.
    config::setOverride(config::kSmartLinkBroadcastHost, "127.255.255.255");
    config::setOverride(config::kSmartLinkMulticastNetwork, std::to_string(device->config().groupFirstOctet));
    config::setOverride(config::kSmartLinkScanPort, "0");
    config::setOverride(config::kSmartLinkDeviceScanPort, std::to_string(device->scanPort()));
    config::setOverride(config::kSmartLinkBindPort, std::to_string(device->bindPort()));
    config::setOverride(config::kSmartLinkGustbindPort, std::to_string(device->gustbindPort()));
    config::setOverride(config::kSmartLinkTeaKey, device->config().teaKeyHex);
  }
  auto router = sim.routerState();
  wifi::setNetworkOverride(wifi::Network{router.ssid, router.bssid, "", phoneAddress()});
}

void useSimulatedWorld(const velk::sim::Simulator& sim) {
  std::vector<wifi::Network> networks;
  for (const auto& name : sim.deviceNames()) {
    auto state = sim.deviceState(name);
    if (state) networks.push_back({state->ssid, state->bssid, sim.deviceHost(name), phoneAddress()});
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
