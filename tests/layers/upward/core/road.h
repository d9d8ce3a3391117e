// A road header that reads the command set: one layer up.
#pragma once

#include <string>

#include "api/commands.h"
#include "core/error.h"
