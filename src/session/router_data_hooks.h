// What the router manager asks of the push subsystem: the device-token
// engine (session/device_token_engine.h) registers the account's routers and
// clears the token on sign-out.
#pragma once

#include "session/device_token_engine.h"
