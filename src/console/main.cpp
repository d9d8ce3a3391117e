// velk-console: the developer's command console.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/runloop.h"

namespace {

// A run against the embedded simulator keeps its session out of the
// person's data folder: unless VELK_HOME names one, it gets a temporary one.
class SimulatedHome {
 public:
  explicit SimulatedHome(const std::vector<std::string>& args) {
    bool sim = false;
    for (const auto& a : args) sim = sim || a == "--sim";
    const char* home = std::getenv("VELK_HOME");
    if (!sim || (home && *home)) return;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "velk-console-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) return;
    dir_ = pattern;
    setenv("VELK_HOME", dir_.c_str(), 1);
  }
  ~SimulatedHome() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  SimulatedHome home(args);
  velk::RunLoop::main().bindToCurrentThread();
  int rc = 0;
  {
    velk::console::Console console(std::cout, std::cerr);
    rc = console.run(args);
  }
  return rc;
}
