// A command header that reads the session, written with angle brackets and
// spaces: one layer up.
#pragma once

  #  include <session/account.h>
#include "core/road.h"
