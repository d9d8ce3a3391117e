// The "push" command of the scripted mode: hands a payload to the application
// as the platform hands a received remote notification.
#pragma once

#include "platform/render/script_runner.h"

class VELKAppDelegate;

namespace velk::app {

//   push JSON   the payload (at most 64 KiB, nesting at most 16 levels):
//               "ok queued N" (the records in the push queue then) or an error
void addPushCommand(velk::ui::ScriptRunner& runner, VELKAppDelegate& delegate);

}  // namespace velk::app
