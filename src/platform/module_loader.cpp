/*
 * Tries candidate paths in order with dlopen and leaves open the module whose symbol it returns,
 * since closing it could unmap that address.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace velk {

void* loadModuleEntry(const std::string& fileName, const std::string& builtPath, const char* entry) {
  std::vector<std::string> places;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, only this place is dropped.
  if (!ec) places.push_back((self.parent_path() / fileName).string());
  places.push_back(builtPath);
  for (const auto& place : places) {
    void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) continue;
    if (void* found = ::dlsym(module, entry)) return found;
    ::dlclose(module);
  }
  return nullptr;
}

}  // namespace velk
