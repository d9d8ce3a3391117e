/*
 * Adds a script command that parses its argument as JSON, hands it to the application delegate and
 * reports the push queue's length. Nothing reaches the delegate unless the size and parse checks
 * pass.
 */
#include "app/push_command.h"

#include "app/app_delegate.h"
#include "platform/bounded_json.h"
#include "platform/net/push_service_link.h"
#include "platform/runloop.h"
#include "push/records/push_queue.h"

namespace velk::app {

// The command keeps a reference to the delegate, which must outlive its use.
void addPushCommand(velk::ui::ScriptRunner& runner, VELKAppDelegate& delegate) {
  using Result = velk::ui::ScriptRunner::Result;
  runner.addCommand("push", [&delegate](const std::string& rest) {
    if (rest.size() > velk::push::kMaxFrame) return Result{false, "error: payload longer than 64 KiB", false};
    const nlohmann::json payload = velk::parseJsonBounded(rest, velk::push::kMaxPayloadDepth);
    if (payload.is_discarded()) return Result{false, "error: not JSON within 16 levels", false};
    delegate.didReceiveRemoteNotification(payload);
    // The record is queued on the main queue once the delegate has returned.
    velk::RunLoop::main().drain();
    // Counts the whole queue, including records from earlier pushes still in it.
    return Result{true, "ok queued " + std::to_string(VELKPushInfoHolder::shareInstance().queue().size()), false};
  });
}

}  // namespace velk::app
