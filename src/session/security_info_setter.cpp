/*
 * Turns on the items of the current router's catalogue that are off and reports one outcome.
 * recoverySecurityOneStep counts each such item and hands it to switchOn, which sends the command
 * for its name or sets the phone's own flag. Each answer raises successCount or failedCount and
 * calls compareResult, which reports once the two add up to the number of items started. The
 * counters are not reset, so an instance fits a single run.
 */
#include "session/security_info_setter.h"

#include <cstring>

#include "session/security_catalogue.h"
#include "api/security_protection.h"
#include "core/service.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "session/security_data_persister.h"

namespace sec = velk::security;

namespace {

bool isOneOfTheSix(const std::string& name) {
  for (const char* known : {sec::kPhoneNetworkItem, sec::kShoppingItem, sec::kArpItem, sec::kDnsItem,
                            sec::kWiFiPasswordItem, sec::kNetPermitItem})
    if (name == known) return true;
  return false;
}

}  // namespace

bool VELKSecurityInfoSetter::ignoreItems(VELKSecurityItem& item) {
  if (isOneOfTheSix(item.name)) return false;
  // No command exists for such a name; marking it on keeps it from holding the protection count
  // below the total.
  item.state = 1;
  return true;
}

void VELKSecurityInfoSetter::recoverySecurityOneStep(std::function<void()> successBlock,
                                                     std::function<void(const VELKErrorRef&)> failure) {
  // Stored before any check, because the early return below already calls success.
  success = std::move(successBlock);
  failed = std::move(failure);
  auto router = VELKRouterManager::manager().currentRouter();
  auto safeSwitch = router ? router->safeSwitch() : nullptr;
  if (safeSwitch && safeSwitch->areAllProtectionItemsOn()) {
    if (success) success();
    return;
  }
  if (safeSwitch) {
    for (const auto& category : safeSwitch->getCategories()) {
      for (const auto& item : category->items) {
        if (ignoreItems(*item)) continue;
        // Only an exact 0 is switched on; a state of 2, for example, is left as the router gave
        // it.
        if (item->state != 0) continue;
        ++allNeedProcessedItemCount;
        switchOn(item);
      }
    }
  }
  // With nothing to switch on, no answer will arrive to trigger the check. Here 0 successes equal
  // 0 items, so the run reports success.
  if (allNeedProcessedItemCount == 0) compareResult();
}

void VELKSecurityInfoSetter::switchOn(const std::shared_ptr<VELKSecurityItem>& item) {
  // Callbacks hold the setter weakly but the item strongly: if the setter is released early, the
  // item is still marked on and only the report is lost.
  std::weak_ptr<VELKSecurityInfoSetter> weak = shared_from_this();
  if (item->name == sec::kNetPermitItem) {
    // Posted rather than done inline: with one item counted so far, an immediate success would
    // match the count and end the run before later items are counted.
    velk::RunLoop::main().post([weak, item] {
      VELKSecurityDataPersister::sharedInstance().setWiFiPswDetectionValue(true);
      item->state = 1;
      if (auto self = weak.lock()) {
        ++self->successCount;
        self->compareResult();
      }
    });
    return;
  }
  std::shared_ptr<VELKCommand> command;
  // Both items depend on the same router switch, yet each sends its own request and is counted by
  // itself.
  if (item->name == sec::kPhoneNetworkItem || item->name == sec::kShoppingItem) {
    auto c = velk::api::newCommand<VELKCGIOrbSetInterceptSwitchCommand>();
    c->enable = true;
    command = c;
  } else if (item->name == sec::kArpItem) {
    auto c = velk::api::newCommand<VELKCGISetARPStatusCommand>();
    c->arp_mode = 1;
    command = c;
  } else if (item->name == sec::kDnsItem) {
    auto c = velk::api::newCommand<VELKWebOrbSetDNSTramperStateCommand>();
    c->on_off = 1;
    // Only the WiFi password item can get here, as ignoreItems has filtered out unknown names.
    command = c;
  } else {
    auto c = velk::api::newCommand<VELKCGISetDDOSStatusCommand>();
    c->wanping_status = 1;
    command = c;
  }
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak, item](const VELKResult&) {
        item->state = 1;
        if (auto self = weak.lock()) {
          ++self->successCount;
          self->compareResult();
        }
      },
      [weak](const VELKErrorRef&) {
        if (auto self = weak.lock()) {
          ++self->failedCount;
          self->compareResult();
        }
      });
}

void VELKSecurityInfoSetter::compareResult() {
  if (hasRet) return;
  if (successCount == allNeedProcessedItemCount) {
    // Set before the callbacks run, so a further call made from one of them returns at the top.
    hasRet = true;
    VELKRouterManager::manager().currentRouterSafeSwitchChanged();
    if (success) success();
  } else if (successCount + failedCount == allNeedProcessedItemCount) {
    hasRet = true;
    VELKRouterManager::manager().currentRouterSafeSwitchChanged();
    if (failed)
      failed(VELKError::errWithType(1, kRecoveryFailedCode, velk::localizedString("fail to recovery security setting"),
                                    nullptr));
  }
}
