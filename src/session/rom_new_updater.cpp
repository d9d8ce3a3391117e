/*
 * Checks for firmware with two chained requests: "check", then, once that is answered, "dump",
 * whose parsed record is kept. The isChecking_ flag spans both requests, and a failure of either
 * one clears it.
 */
#include "session/rom_new_updater.h"

#include "core/service.h"

VELKROMNewUpdater& VELKROMNewUpdater::shareInstance() {
  static VELKROMNewUpdater updater;
  return updater;
}

bool VELKROMNewUpdater::checkUpdate(Success success, Failure reqFailure) {
  if (isChecking_) return false;
  isChecking_ = true;
  auto command = velk::api::newCommand<VELKCGIRomUpdateCheckNewCommand>();
  command->op = "check";
  // Shared by both requests. The flag is cleared after the callback, so a checkUpdate made from
  // inside reqFailure still returns false.
  auto failed = [reqFailure](const VELKErrorRef& error) {
    if (reqFailure) reqFailure(error);
    VELKROMNewUpdater::shareInstance().isChecking_ = false;
  };
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [command, success, failed](const VELKResult&) {
        // The first reply's content is not used; the same command object is sent again with a new
        // op.
        command->op = "dump";
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKROMUpdateInfoParser>(),
            [success](const VELKResult& result) {
              auto& updater = VELKROMNewUpdater::shareInstance();
              const auto* info = velkResultAs<std::shared_ptr<VELKROMUpdateInfo>>(result);
              if (info && *info) {
                updater.nextRomInfo_ = *info;
                if (success) success(*info);
              }
              updater.isChecking_ = false;
            },
            failed);
      },
      failed);
  return true;
}

bool VELKROMNewUpdater::offersUpdate(const std::shared_ptr<VELKROMUpdateInfo>& info) {
  if (!info) return false;
  // Step 2 with version "1" is no offer, since one character is too short; status 20 with "3.1"
  // is.
  return (info->step == 2 || info->status == 20 || info->status == 21) && info->version_new.size() > 1;
}

void VELKROMNewUpdater::resetForTesting() {
  nextRomInfo_.reset();
  isChecking_ = false;
  doneQuietChecking_ = false;
}
