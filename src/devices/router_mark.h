// The router a request was sent for, to tell when its answer comes for a
// router that is no longer the current one (another router was chosen, or
// the same one moved between local and remote management meanwhile).
#pragma once

#include <memory>

#include "session/current_router.h"

namespace velk::devices {

struct RouterMark {
  std::weak_ptr<VELKCorvane> router;
  bool hadRouter = false;
  bool localMode = false;

  static RouterMark now() {
    RouterMark m;
    auto r = VELKRouterManager::manager().currentRouter();
    m.router = r;
    m.hadRouter = static_cast<bool>(r);
    m.localMode = r && r->isLocalMode;
    return m;
  }
  bool stillCurrent() const {
    auto r = VELKRouterManager::manager().currentRouter();
    if (!hadRouter) return !r;
    return r && r == router.lock() && r->isLocalMode == localMode;
  }
};

}  // namespace velk::devices
