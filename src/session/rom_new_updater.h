// The one process-wide firmware checker: asks the managed router whether newer
// firmware exists and keeps its last answer, so that the home screen offers
// the update once per run and the settings list's record is seen by both.
#pragma once

#include <functional>
#include <memory>

#include "api/firmware_update.h"
#include "core/command.h"

class VELKROMNewUpdater {
 public:
  static VELKROMNewUpdater& shareInstance();

  using Success = std::function<void(const std::shared_ptr<VELKROMUpdateInfo>&)>;
  using Failure = std::function<void(const VELKErrorRef&)>;
  // Sends "check", then "dump"; a record from the dump becomes nextRomInfo
  // and goes to `success`; a failed request goes to `failure` and keeps the
  // record. False, with nothing sent and no call-back, while a check runs.
  bool checkUpdate(Success success, Failure reqFailure);

  const std::shared_ptr<VELKROMUpdateInfo>& nextRomInfo() const { return nextRomInfo_; }
  void setNextRomInfo(std::shared_ptr<VELKROMUpdateInfo> info) { nextRomInfo_ = std::move(info); }
  bool isChecking() const { return isChecking_; }
  void setIsChecking(bool checking) { isChecking_ = checking; }
  // Set by the home screen before its automatic check; never set back in a run.
  bool doneQuietChecking() const { return doneQuietChecking_; }
  void setDoneQuietChecking(bool done) { doneQuietChecking_ = done; }

  // Whether a record offers an update the home screen marks: step 2 or
  // status 20 or 21, with a new version longer than one character.
  static bool offersUpdate(const std::shared_ptr<VELKROMUpdateInfo>& info);

  // For tests: the state of a new process.
  void resetForTesting();

 private:
  VELKROMNewUpdater() = default;
  std::shared_ptr<VELKROMUpdateInfo> nextRomInfo_;
  bool isChecking_ = false;
  bool doneQuietChecking_ = false;
};
