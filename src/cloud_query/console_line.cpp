/*
 * Passes a console line to the installed sink, or to standard error when none is set.
 */
#include "cloud_query/console_line.h"

#include <iostream>
#include <mutex>

namespace cloud_query {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> s;
  return s;
}
}  // namespace

void consoleLine(const std::string& line) {
  std::lock_guard lk(sinkMutex());
  if (sink()) {
    // The mutex is still held here, so a sink must not call consoleLine or setConsoleSink itself.
    sink()(line);
  } else {
    std::cerr << line << "\n";
  }
}

void setConsoleSink(std::function<void(const std::string&)> s) {
  std::lock_guard lk(sinkMutex());
  sink() = std::move(s);
}

}  // namespace cloud_query
