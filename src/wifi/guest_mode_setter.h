// The one shared sender of the guest network's write: it hands the command to
// the service dispatcher and passes the outcome on. The dispatcher's request
// handle is not kept, so a write sent here runs to its end.
#pragma once

#include <functional>
#include <memory>

#include "core/command.h"
#include "core/error.h"

class VELKVisitorModeSetter {
 public:
  using Success = std::function<void(const VELKResult&)>;
  using Failed = std::function<void(const VELKErrorRef&)>;

  static VELKVisitorModeSetter& shareInstance();

  // A callback that was not given is skipped.
  void requestVisitorMode(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                          Success sucess, Failed failed);

  VELKVisitorModeSetter(const VELKVisitorModeSetter&) = delete;
  VELKVisitorModeSetter& operator=(const VELKVisitorModeSetter&) = delete;

 private:
  VELKVisitorModeSetter() = default;
};
