// The wiring of the request road at start-up: the error maps of both router
// families and the three services, registered with the dispatcher; then the
// device-identification cache (a library above the core, which the
// application hands in as a step).
#pragma once

#include <functional>

class VELKModueConfig {
 public:
  static VELKModueConfig& shareInstance();
  void doConfig();

  // The set-up of the device-identification cache (memory list and database
  // name); doConfig runs it after the services are registered.
  void setCloudQuerySetUp(std::function<void()> step) { cloudQuerySetUp_ = std::move(step); }

 private:
  VELKModueConfig() = default;
  std::function<void()> cloudQuerySetUp_;
};
