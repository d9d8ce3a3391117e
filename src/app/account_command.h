// The "account" command of the scripted mode: the signed-in account, and the
// embedded simulated account service's side of a sign-in or registration
// (the SMS codes it sent, the answer of the captcha on show, the binding's
// "not yet on the cloud" answers).
#pragma once

#include "platform/render/script_runner.h"
#include "sim/simulator.h"

namespace velk::app {

//   account                     the signed-in account ("帐号: 未登录" or "帐号: <name> (<qid>)")
//   account sms <number>        the last SMS code the service sent to the number
//   account captcha [sc]        the answer of a captcha picture (the newest without sc)
//   account bind-pending <n>    the router answers the next n bind requests with -4038
void addAccountCommand(velk::ui::ScriptRunner& runner, velk::sim::Simulator* sim);

}  // namespace velk::app
