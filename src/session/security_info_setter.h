// The one-step recovery: switches on every protection of the current router
// that is off, all requests at once, marks each item on as its request
// succeeds and reports the run exactly once: success when every item came on,
// else one failure (code 110000) after the last answer. A setter serves one
// run; the security centre makes a new one per tap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/error.h"

class VELKSecurityItem;

class VELKSecurityInfoSetter : public std::enable_shared_from_this<VELKSecurityInfoSetter> {
 public:
  static constexpr std::int64_t kRecoveryFailedCode = 110000;

  // Returns at once; the outcome comes later on the main thread. With every
  // item on by the last count it succeeds at once, sending nothing.
  void recoverySecurityOneStep(std::function<void()> success, std::function<void(const VELKErrorRef&)> failure);
  // An item whose name is none of the six: marked on, and skipped.
  bool ignoreItems(VELKSecurityItem& item);
  // The result check after every answer.
  void compareResult();

  std::int32_t successCount = 0;
  std::int32_t failedCount = 0;
  std::int32_t allNeedProcessedItemCount = 0;
  std::function<void()> success;
  std::function<void(const VELKErrorRef&)> failed;
  bool hasRet = false;

 private:
  void switchOn(const std::shared_ptr<VELKSecurityItem>& item);
};
