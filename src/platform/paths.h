// Where the application keeps its files and finds its resources.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velk::paths {

// $VELK_HOME, else $XDG_DATA_HOME/velk, else ~/.local/share/velk. Created on first use.
std::filesystem::path dataRoot();
std::filesystem::path documents();  // <data root>/Documents
std::filesystem::path caches();     // <data root>/Caches

// The folder of installed resources: $VELK_RESOURCES, else "resources" beside the
// running binary, else the build tree's resource folder.
std::filesystem::path resourceDir();
// A resource by name and type ("ca", "der" -> <resources>/ca.der); nullopt when absent.
std::optional<std::filesystem::path> resource(const std::string& name, const std::string& type);

}  // namespace velk::paths
