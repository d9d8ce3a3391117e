// The devices under management as the Wi-Fi change monitor, the local device
// detector, the security reads and the push registration see them: the router and the extender, the recognition of
// the device on the joined Wi-Fi, the slots those checks write and the
// extenders found on the home network. The router manager is this (there is
// one, made with the manager): those parts reach it here and
// never the manager itself, so that the manager builds on them and not the
// other way round.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class VELKCorvane;
struct VELKWebOrbRecognizerInfo;

class VELKManagedDevices {
 public:
  virtual ~VELKManagedDevices() = default;

  virtual std::shared_ptr<VELKCorvane> currentRouter() const { return nullptr; }
  virtual void setCurrentRouter(std::shared_ptr<VELKCorvane> router) {}
  virtual std::shared_ptr<VELKCorvane> currentRepeter() const { return nullptr; }
  virtual void setCurrentRepeter(std::shared_ptr<VELKCorvane> repeter) {}
  // The recognition result of the device on the joined Wi-Fi.
  virtual std::shared_ptr<VELKWebOrbRecognizerInfo> local_model_Info() const { return nullptr; }
  virtual void setLocal_model_Info(std::shared_ptr<VELKWebOrbRecognizerInfo> info) {}
  // Posts "lrouter online state changed".
  virtual void currentRouterOnlineStateChanged() {}
  // Posts "router security info changed" with the current router's switch record.
  virtual void currentRouterSafeSwitchChanged() {}
  // Whether a BSSID is one of the extenders found on the home network.
  virtual bool isFoundRepeter(const std::string& bssid) const { return false; }

  std::int64_t currentDeviceType = 4;         // 4 none, 1 router, 2 extender: the slot set last
  std::int64_t ignoredDeviceType = 4;         // 1 router, 2 extender, 3 nothing, 4 not yet set
  std::int64_t findRepeterWithOrbRouter = -1;  // -1 unknown, 1 recognised, 2 not

  // The devices under management: the router manager once it is made, else
  // none (no router or extender; what is written is dropped).
  static VELKManagedDevices& shared();
  // The router manager hands itself over when it is made.
  static void install(VELKManagedDevices* devices);
};
