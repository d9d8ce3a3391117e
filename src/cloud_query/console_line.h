// The identification library's console lines ("cloud query failed." ...):
// standard error by default; a test or a front end may take them instead.
#pragma once

#include <functional>
#include <string>

namespace cloud_query {

void consoleLine(const std::string& line);
// nullptr restores standard error. The sink may be called from any thread.
void setConsoleSink(std::function<void(const std::string&)> sink);

}  // namespace cloud_query
