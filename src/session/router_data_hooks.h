// What the router manager asks of subsystems that are built later, in the
// place where their real classes go:
// - the security centre's getter, which reads the current router's security
//   switches (a request that sends nothing until the security centre is built);
// - the push subsystem's device-token engine (session/device_token_engine.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/device_token_engine.h"

class VELKSecurityInfoGetter {
 public:
  virtual ~VELKSecurityInfoGetter() = default;
  // Reads the current router's security switches into its record (the
  // security centre supplies the requests).
  virtual void requestSecurityInfo() { ++requests; }
  int requests = 0;
};
