#include "session/router_data_hooks.h"
