/*
 * Passes a prepared guest network write to the shared dispatcher and wraps both callbacks, so an
 * empty one is noticed when the outcome arrives and not before.
 */
#include "wifi/guest_mode_setter.h"

#include "core/service.h"

VELKVisitorModeSetter& VELKVisitorModeSetter::shareInstance() {
  static VELKVisitorModeSetter instance;
  return instance;
}

void VELKVisitorModeSetter::requestVisitorMode(std::shared_ptr<VELKCommand> command,
                                               std::shared_ptr<VELKBaseHttpParser> parser, Success sucess,
                                               Failed failed) {
  VELKServiceDispacher::shareInstance().sendCommand(
      std::move(command), std::move(parser),
      [sucess = std::move(sucess)](const VELKResult& result) {
        // Calling an empty std::function throws std::bad_function_call, hence the test.
        if (sucess) sucess(result);
      },
      [failed = std::move(failed)](const VELKErrorRef& error) {
        if (failed) failed(error);
      });
}
