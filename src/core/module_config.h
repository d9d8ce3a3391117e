// The wiring of the request road at start-up: the error maps of both router
// families and the three services, registered with the dispatcher.
#pragma once

class VELKModueConfig {
 public:
  static VELKModueConfig& shareInstance();
  void doConfig();

 private:
  VELKModueConfig() = default;
};
