// The session may read everything below it.
#pragma once

#include "api/commands.h"
#include "core/road.h"
