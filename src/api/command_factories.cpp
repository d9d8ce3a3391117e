// The factories of every command of the command set, made once here (see
// makeTableCommand in api/command_table.h): the build lists every header of
// this folder in velk_api_headers.h, so a new header's commands are made too.
#include "api/command_factory.h"
#include "velk_api_headers.h"
